/*
 * Owns the engine and its scheduler, and stands between the open site, the scheduler and the
 * listeners. SiteOpen loads, locks and resyncs the site. Transactions report file access through
 * OnAccessFile. SiteChanged turns commit events into queued files. Scheduler reports arrive
 * through the On* callbacks. After a close they are dropped until the matching marker arrives.
 * While a site job runs they are queued, then replayed in order when the job-ended handler fires.
 * Otherwise they are applied at once and passed to each listener. The path helpers map files to
 * preview output and back.
 */
#include "engine/janitor.h"

#include <algorithm>
#include <stdexcept>

#include "engine/fileurl.h"
#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "support/language.h"

namespace Corvane {

Janitor::Janitor(const std::string& installRoot, SiteManager& manager)
    : manager_(manager), installRoot_(installRoot), engine_(std::make_unique<Solovane>(installRoot)) {
    // The scheduler keeps a reference to the engine, so the engine is built first.
    scheduler_ = std::make_unique<Scheduler>(*engine_);
    Kestrix::ErrStream() << "Inside janitor constructor";
    // The debug listener is always the first one notified.
    AddListener(&debugListener_);
    scheduler_->SetOnFileStatus([this](long id, PublishStatus::Type status) { OnFileStatus(id, status); });
    scheduler_->SetOnSchedulerStatus([this](SchedulerItemType type, long id) { OnSchedulerStatus(type, id); });
    scheduler_->SetOnFileError([this](const Solovane::VanescriptError& error) { OnFileError(error); });
    scheduler_->SetOnCloseMarker([this](int serial) { OnCloseMarker(serial); });
    jobEndedToken_ = SiteJobGuard::AddEndedHandler([this] { ReplayHeldReports(); });
    Kestrix::ErrStream() << "Done with janitor constructor";
}

Janitor::~Janitor() {
    // The job-ended handler is removed first, so no replay can run during teardown. The scheduler
    // is cleared and released before the engine it refers to.
    SiteJobGuard::RemoveEndedHandler(jobEndedToken_);
    if (site_)
        site_->SetOnProjectTextMade(nullptr);
    scheduler_->Clear();
    scheduler_.reset();
    engine_.reset();
    listeners_.clear();
    site_.reset();
}

void Janitor::AddListener(JanitorCallbackInterface* listener) {
    listeners_.push_back(listener);
}

void Janitor::RemoveListener(JanitorCallbackInterface* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// ---- Opening and closing ----

Janitor::OpenResult Janitor::SiteOpen(const std::string& name) {
    // A second open while a site is held throws instead of replacing it.
    Kestrix::ErrStream() << "Inside janitor opensite";
    if (site_)
        throw std::runtime_error("janitor::SiteOpen was run while other site was not closed yet.");
    OpenResult result;
    // site_ stays empty after an invalid name, so another open may follow.
    if (!IsValidFileName(name, false)) {
        result.code = OpenCode::InvalidName;
        return result;
    }

    site_ = ShareNewSite(new Site(&manager_));
    const LoadResult loaded = site_->Load(name);
    if (loaded != LoadResult::Ok) {
        // After a failed load site_ is released again; any load result other than the two named
        // ones throws.
        site_.reset();
        if (loaded == LoadResult::Unreadable) {
            result.code = OpenCode::Unreadable;
            return result;
        }
        if (loaded == LoadResult::NoProjectFile) {
            result.code = OpenCode::NoProjectFile;
            return result;
        }
        throw std::runtime_error("This code should never be reached (janitor::SiteOpen)");
    }

    // Locked before anything is written: the site may be open in another instance.
    const LockResult locked = site_->Lock();
    // After a lock failure site_ stays held; CannotOpen is reported as Unreadable.
    if (locked == LockResult::Locked) {
        result.code = OpenCode::LockedElsewhere;
        return result;
    }
    if (locked == LockResult::CannotOpen) {
        result.code = OpenCode::Unreadable;
        return result;
    }

    const std::string directory = site_->GetDirectory();
    // A stored base path that differs from the real directory is corrected. A failed save is
    // logged and flagged, but the site still counts as opened.
    if (directory != site_->GetSettings().basepath) {
        site_->CorrectBasePath(directory);
        result.basePathCorrected = true;
        if (!site_->Save()) {
            Kestrix::ErrStream() << "Failed to save the corrected base path of " << name;
            result.saveFailed = true;
        }
    }

    // The scheduler is resynced before the early-resync hook is installed.
    scheduler_->Resync(site_.get());
    // The engine reads a change's project data while the save is flushed to disk.
    site_->SetOnProjectTextMade([this](const Site& site) { scheduler_->ResyncEarly(site); });
    result.code = OpenCode::Opened;
    return result;
}

bool Janitor::CanCloseSite() {
    // The first listener that refuses stops the loop; later listeners are not asked.
    for (JanitorCallbackInterface* listener : listeners_)
        if (!listener->CloseSiteRequest())
            return false;
    return true;
}

bool Janitor::CloseSite() {
    if (!CanCloseSite())
        return false;
    // Order: the scheduler's work is cleared, the hook is removed, the site is released and held
    // reports for it are discarded.
    scheduler_->Clear();
    if (site_)
        site_->SetOnProjectTextMade(nullptr);
    site_.reset();
    heldReports_.clear();
    // The scheduler's messages already on their way belong to the closed site; they are dropped
    // until this marker, queued behind them, comes through.
    dropStaleReports_ = true;
    // The serial grows with each close. After two quick closes the markers are 1 and 2, and only
    // marker 2 ends the dropping.
    ++closeSerial_;
    scheduler_->PostCloseMarker(closeSerial_);
    return true;
}

// ---- Changes ----

SiteTransactionPtr Janitor::BeginTransaction() {
    // Each transaction shares the current site_ (possibly empty) and calls back into OnAccessFile.
    return std::make_shared<SiteTransaction>(&manager_, site_, [this](const File* file) { OnAccessFile(file); });
}

void Janitor::OnAccessFile(const File* file) {
    Kestrix::ErrStream() << "Access file: " << file->GetName() << " ( " << file->GetId() << " ) ";
    // Removes the file from the scheduler's work by its id.
    scheduler_->RemoveFile(file->GetId());
}

void Janitor::SiteChanged(const SiteTransaction::Events& events) {
    if (!site_)
        throw std::runtime_error("janitor::SiteChanged without an open site");
    // Listeners hear of the republish first, then the scheduler is resynced and fed, and listeners
    // get the events last.
    NotifyExplicitRepublish();
    scheduler_->Resync(site_.get());
    ScheduleRepublish(*scheduler_, *site_, events);
    for (JanitorCallbackInterface* listener : listeners_)
        listener->SiteChanged(site_.get(), events);
}

void Janitor::ScheduleRepublish(Scheduler& scheduler, Site& site, const SiteTransaction::Events& events) {
    // A site-wide change queues every file and ignores the single events.
    if (events.siteChanged) {
        scheduler.QueueFiles(site.GetRoot()->GetFilesRecursive(), TodoPriority::WholeSite);
        return;
    }
    FileObjList files;
    for (const SiteTransaction::FolderEvent& event : events.folderEvents) {
        const Folder* folder = event.folder;
        if (event.type == SiteTransaction::FolderSettingsChanged ||
            event.type == SiteTransaction::FolderContentsChanged) {
            Kestrix::ErrStream() << "Republish index file: " << folder->GetName() << " ( " << folder->GetId() << " ) ";
            if (const File* index = folder->GetIndexFile())
                files.insert(files.begin(), index);
        }
        // The else-if means a photo album's settings change adds only its own files, not
        // subfolders.
        if (event.type == SiteTransaction::FolderSettingsChanged && folder->GetType() == FolderType::PhotoAlbum) {
            const FileObjList own = folder->GetFiles();
            files.insert(files.begin(), own.begin(), own.end());
        } else if (event.type == SiteTransaction::FolderCreated || event.type == SiteTransaction::FolderMoved) {
            const FileObjList below = folder->GetFilesRecursive();
            files.insert(files.begin(), below.begin(), below.end());
        }
    }
    for (const SiteTransaction::FileEvent& event : events.fileEvents) {
        if (event.type == SiteTransaction::FileChanged || event.type == SiteTransaction::FileCreated ||
            event.type == SiteTransaction::FileMoved)
            files.push_back(event.file);
    }
    scheduler.QueueFiles(files, TodoPriority::Committed);
}

void Janitor::RepublishFile(const File* file, int priority) {
    NotifyExplicitRepublish();
    scheduler_->QueueFile(file, priority);
}

void Janitor::RepublishFiles(const FileObjList& files, int priority) {
    NotifyExplicitRepublish();
    scheduler_->QueueFiles(files, priority);
}

// ---- Scheduler reports ----

bool Janitor::HoldBack() const {
    // Reports are also held while older ones still wait, so a new report never overtakes the
    // queued ones.
    return SiteJobGuard::IsRunning() || !heldReports_.empty();
}

void Janitor::OnCloseMarker(int serial) {
    // Only the marker of the latest close clears the flag.
    if (serial == closeSerial_)
        dropStaleReports_ = false;
}

void Janitor::OnFileStatus(long fileId, PublishStatus::Type status) {
    Kestrix::ErrStream() << "-> File " << fileId << " " << static_cast<int>(status);
    if (dropStaleReports_)
        return;
    if (HoldBack()) {
        // A status report keeps its file id and status; the other fields stay default.
        heldReports_.push_back(HeldReport{HeldReport::Status, fileId, status, {}, {}});
        return;
    }
    ApplyFileStatus(fileId, status, false);
}

void Janitor::OnSchedulerStatus(SchedulerItemType type, long fileId) {
    // Idle concerns no file and is passed on also for a closed site.
    if (dropStaleReports_ && type != SchedulerItemType::Idle)
        return;
    if (HoldBack()) {
        heldReports_.push_back(HeldReport{HeldReport::Working, fileId, {}, type, {}});
        return;
    }
    ApplySchedulerStatus(type, fileId, false);
}

void Janitor::OnFileError(const Solovane::VanescriptError& error) {
    if (dropStaleReports_)
        return;
    if (HoldBack()) {
        // Errors carry no file id and are shown only while a site is open.
        heldReports_.push_back(HeldReport{HeldReport::Error, 0, {}, {}, error});
        return;
    }
    if (site_)
        NotifyFileMessage(error);
}

bool Janitor::SiteStillOpen() const {
    if (site_)
        return true;
    Kestrix::ErrStream() << "BUG !!! The scheduler send us a status update about a file";
    Kestrix::ErrStream() << "but the site is already closed !!!";
    return false;
}

// replayed separates the expected case, a file deleted by the job, from an unexpected missing
// file; both give null.
const File* Janitor::FindReportedFile(long fileId, bool replayed) const {
    if (!SiteStillOpen())
        return nullptr;
    const File* file = site_->FindFileById(static_cast<int>(fileId));
    if (!file) {
        // A job may well have deleted a file whose report it held back.
        if (replayed)
            Kestrix::ErrStream() << "Held-back status of removed file " << fileId << " dropped";
        else
            Kestrix::ErrStream() << "BUG!!! The scheduler send us a status update about a non existing file";
    }
    return file;
}

void Janitor::ApplyFileStatus(long fileId, PublishStatus::Type status, bool replayed) {
    const File* file = FindReportedFile(fileId, replayed);
    if (!file)
        return;
    // The status is stored through a new transaction before listeners are told.
    SiteTransactionPtr transaction = BeginTransaction();
    transaction->SetPublishStatus(file, status);
    NotifyFileStatusChanged(file, status);
}

void Janitor::ApplySchedulerStatus(SchedulerItemType type, long fileId, bool replayed) {
    // Idle goes out with a null file even with no site open; types other than Working and Idle are
    // ignored.
    if (type == SchedulerItemType::Idle) {
        NotifySchedulerStatus(SchedulerItemType::Idle, nullptr);
        return;
    }
    if (!SiteStillOpen() || type != SchedulerItemType::Working)
        return;
    const File* file = FindReportedFile(fileId, replayed);
    if (!file)
        return;
    NotifySchedulerStatus(SchedulerItemType::Working, file);
}

void Janitor::ReplayHeldReports() {
    // Reports arriving during a listener's modal loop queue up behind the ones being replayed.
    while (!heldReports_.empty() && !SiteJobGuard::IsRunning()) {
        const HeldReport report = heldReports_.front();
        // The report is removed before it is applied, so one that throws is not retried.
        heldReports_.pop_front();
        // Replayed from a runner's destructor: a failing listener must neither end the program nor
        // leave the later reports held for good.
        try {
            switch (report.kind) {
            case HeldReport::Status:
                ApplyFileStatus(report.fileId, report.status, true);
                break;
            case HeldReport::Working:
                ApplySchedulerStatus(report.state, report.fileId, true);
                break;
            case HeldReport::Error:
                if (site_)
                    NotifyFileMessage(report.error);
                break;
            }
        } catch (const std::exception& e) {
            Kestrix::ErrStream() << "Held-back scheduler report failed: " << e.what();
        } catch (...) {
            Kestrix::ErrStream() << "Held-back scheduler report failed";
        }
    }
}

// ---- Notifications ----

void Janitor::NotifyFileStatusChanged(const File* file, PublishStatus::Type status) {
    // Each Notify method calls listeners in registration order.
    for (JanitorCallbackInterface* listener : listeners_)
        listener->FileStatusChanged(file, status);
}

void Janitor::NotifySchedulerStatus(SchedulerItemType state, const File* file) {
    for (JanitorCallbackInterface* listener : listeners_)
        listener->SchedulerStatus(state, file);
}

void Janitor::NotifyFileMessage(const Solovane::VanescriptError& error) {
    for (JanitorCallbackInterface* listener : listeners_)
        listener->FileMessage(error);
}

void Janitor::NotifyExplicitRepublish() {
    for (JanitorCallbackInterface* listener : listeners_)
        listener->ExplicitRepublish();
}

// ---- Paths ----

const Site& Janitor::OpenSite() const {
    // Every path helper goes through here and throws when no site is held.
    if (!site_)
        throw std::runtime_error("janitor: no site is open");
    return *site_;
}

std::string Janitor::GetSiteFolder() const {
    return OpenSite().GetDirectory();
}

std::string Janitor::GetPreviewFolder() const {
    return Kestrix::MergePath(GetSiteFolder(), "preview");
}

std::string Janitor::GetTemplatePath() const {
    return Kestrix::MergePath(GetSiteFolder(), "template.tpl");
}

std::string Janitor::GetProfilePath() const {
    return Kestrix::MergePath(GetSiteFolder(), "profile.prl");
}

std::string Janitor::GetPreviewPath(const File* file) const {
    const std::string preview = GetPreviewFolder();
    // An index file's output is index.html in its parent folder's preview directory, returned only
    // when it is a regular file.
    if (file->IsIndexFile()) {
        std::string path = Kestrix::MergePath(file->GetParent()->GetPath(preview, true), "index.html");
        return Kestrix::PathStatus::Stat(path).IsFile() ? path : std::string();
    }
    std::string path = file->GetPath(preview, true);
    const Kestrix::PathStatus status = Kestrix::PathStatus::Stat(path);
    if (status.IsFile())
        return path;
    if (status.IsFolder()) {
        // A Word document's output is a folder named after it.
        std::string index = Kestrix::MergePath(path, "index.html");
        // Inside a folder, any existing entry named index.html is accepted.
        return Kestrix::PathStatus::Stat(index).Exists() ? index : std::string();
    }
    return std::string();
}

QString Janitor::GetPreviewUrl(const File* file) const {
    const std::string preview = GetPreviewFolder();
    const bool index = file->IsIndexFile();
    // Builds the same paths as GetPreviewPath, joined with "/", but never checks the disk.
    std::string path = index ? file->GetParent()->GetPath(preview, true) : file->GetPath(preview, true);
    if (index || file->IsWordDocument())
        path += "/index.html";
    return QString::fromStdString(FileUrl(path));
}

const File* Janitor::FindFileByPreviewPath(const std::string& path) const {
    // The empty check keeps substr(1) in range; the first character, the separator, is skipped.
    if (path.empty())
        return nullptr;
    std::string rest = path.substr(1);
    const Folder* folder = OpenSite().GetRoot();
    while (folder) {
        const std::size_t slash = rest.find('/');
        const std::string segment = slash == std::string::npos ? rest : rest.substr(0, slash);
        // A leading '^' is stripped when matching file names but kept when matching folders. For
        // "/docs/^a.html": "docs" gives the folder docs, then "^a.html" finds file "a.html".
        const std::string name = !segment.empty() && segment[0] == '^' ? segment.substr(1) : segment;
        if (const File* file = folder->FindFileByName(ConvertUtf8ToLatin1(name)))
            return file;
        // A remaining "index.html", in any letter case, is looked up as that folder's index file.
        if (StrCaseCompare(rest, "index.html") == 0)
            return folder->GetIndexFile();
        folder = folder->FindSubfolderByName(ConvertUtf8ToLatin1(segment));
        if (slash != std::string::npos)
            rest = rest.substr(slash + 1);
    }
    return nullptr;
}

} // namespace Corvane
