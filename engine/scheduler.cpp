#include "engine/scheduler.h"

#include <algorithm>
#include <stdexcept>

#include "engine/fileurl.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "support/vclthread.h"

namespace Corvane {

namespace {

const char* const ResyncFailed = "Failed to resync the project file";

bool IsPhotoAlbumPage(const File* file) {
    return file->GetType() == FileType::VaneScript && file->GetSettings().subtype == PageSubtype::PhotoAlbum;
}

bool InDevelopmentFolder(const File* file) {
    const Folder* parent = file->GetParent();
    return parent && parent->GetType() == FolderType::Development;
}

int FolderId(const File* file) {
    const Folder* parent = file->GetParent();
    return parent ? parent->GetId() : 0;
}

} // namespace

// Files in development folders come first; files in one folder go by id with photo album pages
// last; files in different folders go by folder id, with a parentless file counting as folder 0.
// Example: ids 7 and 3 in one folder sort 3 then 7, unless 3 is a photo album page.
bool CompareFilesForPublishing(const File* a, const File* b) {
    const bool developmentA = InDevelopmentFolder(a);
    const bool developmentB = InDevelopmentFolder(b);
    if (developmentA != developmentB)
        return developmentA;
    if (a->GetParent() == b->GetParent()) {
        // Two photo album pages compare as equal in either order.
        if (IsPhotoAlbumPage(a))
            return false;
        if (IsPhotoAlbumPage(b))
            return true;
        return a->GetId() < b->GetId();
    }
    return FolderId(a) < FolderId(b);
}

// ---- Queue ----

Scheduler::Queue::Queue(Scheduler& scheduler, Solovane& host)
    : host_(host), scheduler_(scheduler), worker_(std::make_unique<Kestrix::VCLThread>([this] { Run(); })) {}

// Pending work is dropped and the running item aborted first, so the Terminate item becomes the
// front and Run returns on it.
Scheduler::Queue::~Queue() {
    Clear();
    Push(std::make_shared<TodoTerminate>());
    worker_->WaitFor();
    worker_.reset();
}

void Scheduler::Queue::StartWorker() {
    // Run only begins after this call; until then Clear and RemoveFileLocked treat the worker as
    // one that will never finish the front item.
    worker_->Resume();
}

void Scheduler::Queue::Push(const TodoPtr& item) {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    Insert(item);
}

void Scheduler::Queue::PushAll(const std::vector<TodoPtr>& items) {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    // The whole batch goes in under one lock, so the worker sees it complete and in sorted order.
    for (const TodoPtr& item : items)
        Insert(item);
}

void Scheduler::Queue::RemoveFile(int fileId) {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    RemoveFileLocked(fileId);
}

void Scheduler::Queue::Clear() {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    // The front item is the running one and is kept until the worker finishes it; everything
    // behind it goes.
    if (items_.size() > 1)
        items_.erase(items_.begin() + 1, items_.end());
    while (!items_.empty()) {
        if (!worker_->IsStarted() || worker_->IsFinished()) {
            // Nobody will ever finish the front item.
            items_.clear();
            break;
        }
        AbortCurrent();
        // The wait releases the lock so the worker can finish; the abort repeats every AbortRetry
        // until the front is gone, which also outlasts a resync that FinishItem runs again.
        lock_.WaitUntil(Kestrix::ConditionMutex::Clock::now() + AbortRetry);
    }
}

void Scheduler::Queue::AbortCurrent() {
    host_.Stop();
}

std::vector<TodoPtr> Scheduler::Queue::Snapshot() {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    return items_;
}

void Scheduler::Queue::Insert(const TodoPtr& item) {
    switch (item->GetType()) {
    case Todo::Resync:
        if (MergeResync(static_cast<const TodoResync&>(*item)))
            return;
        items_.push_back(item);
        break;
    case Todo::FileRender: {
        const auto& file = static_cast<const TodoFile&>(*item);
        if (MergeFile(file))
            return;
        items_.push_back(item);
        // Only a newly queued render posts Queued; a merged request posts nothing.
        scheduler_.PostFileStatus(file.fileId, PublishStatus::Queued);
        break;
    }
    default:
        items_.push_back(item);
        break;
    }
    // Wakes the worker in WaitNext and any Clear or RemoveFileLocked wait.
    lock_.SignalAll();
}

bool Scheduler::Queue::MergeResync(const TodoResync& item) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->GetType() != Todo::Resync)
            continue;
        auto& queued = static_cast<TodoResync&>(*items_[i]);
        // The same item pushed a second time counts as merged.
        if (&queued == &item)
            return true;
        queued.settings = item.settings;
        // The queued snapshot's stream is emptied, rewritten with the newer snapshot and rewound
        // so it reads from the start.
        queued.projectData.SetFileLength(0);
        queued.projectData.SetOffset(0);
        const std::vector<char>& data = item.projectData.Data();
        queued.projectData.Write(data.data(), data.size());
        queued.projectData.SetOffset(0);
        queued.early = item.early;
        // Index 0 is the resync now running from its own copy; again makes the worker run it once
        // more with the new data instead of removing it.
        if (i == 0)
            queued.again = true;
        return true;
    }
    return false;
}

bool Scheduler::Queue::MergeFile(const TodoFile& item) {
    // Example: with [render 5, resync] queued, a new render of 5 removes the older one and returns
    // false, so the new one is appended behind the resync.
    bool matched = false;
    for (const TodoPtr& queued : items_) {
        if (queued->GetType() == Todo::FileRender && static_cast<const TodoFile&>(*queued).fileId == item.fileId) {
            matched = true;
            // Every queued request for the file keeps the smaller priority value.
            queued->priority = std::min(queued->priority, item.priority);
        } else if (matched && queued->GetType() == Todo::Resync) {
            // The waiting request would render with the old project data.
            RemoveFileLocked(item.fileId);
            return false;
        }
    }
    return matched;
}

void Scheduler::Queue::RemoveFileLocked(int fileId) {
    // A request being rendered is aborted and waited for until FinishItem takes it off the front;
    // with no live worker the loop ends and the front item is erased directly below.
    while (IsRunningFile(fileId)) {
        if (!worker_->IsStarted() || worker_->IsFinished())
            break;
        AbortCurrent();
        lock_.WaitUntil(Kestrix::ConditionMutex::Clock::now() + AbortRetry);
    }
    auto it = std::find_if(items_.begin(), items_.end(), [fileId](const TodoPtr& queued) {
        return queued->GetType() == Todo::FileRender && static_cast<const TodoFile&>(*queued).fileId == fileId;
    });
    if (it != items_.end()) {
        items_.erase(it);
        Kestrix::ErrStream() << "Lock size is now: " << items_.size();
    }
}

bool Scheduler::Queue::IsRunningFile(int fileId) const {
    return !items_.empty() && items_.front()->GetType() == Todo::FileRender &&
           static_cast<const TodoFile&>(*items_.front()).fileId == fileId;
}

void Scheduler::Queue::Run() {
    Kestrix::ErrStream() << "Start queue thread";
    for (;;) {
        TodoPtr item = WaitNext();
        // Terminate returns without FinishItem, so it stays in items_ until the queue is
        // destroyed.
        if (item->GetType() == Todo::Terminate)
            return;
        do {
            if (item->GetType() == Todo::FileRender) {
                const auto& file = static_cast<const TodoFile&>(*item);
                PublishFile(file.fileId, file.settings);
            } else if (item->GetType() == Todo::Resync) {
                // A merge may change the queued item meanwhile; this run works on a copy, in a
                // buffer kept from run to run (fresh megabytes cost page faults each time).
                Solovane::ProjectSettings settings;
                std::string path;
                bool early = false;
                bool done = false;
                {
                    Kestrix::ConditionMutex::AutoLock guard(lock_);
                    auto& resync = static_cast<TodoResync&>(*item);
                    settings = resync.settings;
                    path = resync.projectFilePath;
                    early = resync.early;
                    const std::vector<char>& bytes = resync.projectData.Data();
                    // The engine started on the early resync of this snapshot has it already.
                    done = earlyDone_ && !early && settings == earlySettings_ && bytes == resyncBytes_;
                    if (!done)
                        resyncBytes_.assign(bytes.begin(), bytes.end());
                }
                // Cleared before every resync, so only the resync just before can let this one be
                // skipped.
                earlyDone_ = false;
                // Example: ResyncEarly and then Resync of an unchanged site: the early one writes
                // the data and starts the engine; the second finds the same settings and bytes and
                // is skipped.
                if (!done && ResyncProject(settings, resyncBytes_, path) && early) {
                    host_.StartForProject();
                    earlyDone_ = true;
                    earlySettings_ = settings;
                }
            } else {
                throw std::runtime_error("Unknown queue item type");
            }
        } while (FinishItem());
    }
}

TodoPtr Scheduler::Queue::WaitNext() {
    bool idle = false;
    {
        Kestrix::ConditionMutex::AutoLock guard(lock_);
        idle = items_.empty();
        // Idle is posted under the lock, once for each wait that begins with an empty queue.
        if (idle)
            scheduler_.PostSchedulerStatus(SchedulerItemType::Idle, 0);
    }
    // The next edit then finds its engine started. Outside the lock, which the interface thread
    // takes to queue work. Not between an early resync and the change it belongs to, which comes
    // within milliseconds and would wait for the start.
    if (idle && !earlyDone_)
        host_.PrepareSpare();
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    while (items_.empty())
        lock_.Wait();
    // The item is not removed; it stays the front, and so the running item, until FinishItem.
    return items_.front();
}

bool Scheduler::Queue::FinishItem() {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    bool again = false;
    if (!items_.empty()) {
        // again is set by MergeResync on a running resync; the item is then kept and run again
        // instead of being erased.
        if (items_.front()->again) {
            items_.front()->again = false;
            again = true;
        } else {
            items_.erase(items_.begin());
        }
    }
    // Signals even when nothing was removed, so Clear and RemoveFileLocked waits check the front
    // again.
    lock_.SignalAll();
    return again;
}

void Scheduler::Queue::PublishFile(int fileId, const Solovane::FileSettings& settings) {
    scheduler_.PostSchedulerStatus(SchedulerItemType::Working, fileId);
    host_.PublishFile(settings);
    host_.SetOnError([this](const Solovane::VanescriptError& error) { OnPublishError(error); });
    // Done posts UpToDate and DoneWithErrors posts Failed; a stopped render posts no new status,
    // only a log line.
    switch (host_.WaitForResult()) {
    case Solovane::Result::Done:
        scheduler_.PostFileStatus(fileId, PublishStatus::UpToDate);
        break;
    case Solovane::Result::DoneWithErrors:
        scheduler_.PostFileStatus(fileId, PublishStatus::Failed);
        break;
    case Solovane::Result::Stopped:
        Kestrix::ErrStream() << "Publishing was cancelled";
        break;
    default:
        break;
    }
}

bool Scheduler::Queue::ResyncProject(const Solovane::ProjectSettings& settings, const std::vector<char>& bytes,
                                     const std::string& projectFilePath) {
    // Written beside the old file and renamed over it, so an engine reading it meanwhile sees the
    // old or the new data whole; a short write fails. Not flushed: every open writes it anew, and
    // the engine falls back to the project file when it does not parse.
    if (bytes.empty() ||
        !Kestrix::WriteFileReplacing(projectFilePath + ".pub", static_cast<const void*>(bytes.data()), bytes.size())) {
        // An empty snapshot or a failed write is reported as an error for the whole project and
        // returns false, so Run does not start the engine for an early resync.
        Solovane::VanescriptError failure;
        failure.kind = Solovane::VanescriptError::Kind::Error;
        failure.message = ResyncFailed;
        failure.publishType = Solovane::PublishType::PublishOther;
        scheduler_.PostFileError(failure);
        return false;
    }
    // The host gets the new settings only after the data file is in place.
    host_.SetProjectSettings(settings);
    return true;
}

void Scheduler::Queue::OnPublishError(const Solovane::VanescriptError& error) {
    // An error or custom error while publishing a page also fails every page render still waiting.
    if (error.publishType == Solovane::PublishType::PublishPage &&
        (error.kind == Solovane::VanescriptError::Kind::Error ||
         error.kind == Solovane::VanescriptError::Kind::CustomError))
        FailPendingPages();
    scheduler_.PostFileError(error);
}

void Scheduler::Queue::FailPendingPages() {
    Kestrix::ConditionMutex::AutoLock guard(lock_);
    if (items_.empty())
        return;
    std::vector<TodoPtr> kept;
    kept.reserve(items_.size());
    // The front item is the render running now and is kept.
    kept.push_back(items_.front());
    for (std::size_t i = 1; i < items_.size(); ++i) {
        const TodoPtr& item = items_[i];
        if (item->GetType() == Todo::FileRender && static_cast<const TodoFile&>(*item).isPage) {
            // Dropped page renders are reported Failed instead of being rendered.
            scheduler_.PostFileStatus(static_cast<const TodoFile&>(*item).fileId, PublishStatus::Failed);
        } else {
            kept.push_back(item);
        }
    }
    items_.swap(kept);
}

// ---- Communicator ----

Scheduler::Communicator::~Communicator() {
    onFileStatus_ = nullptr;
    onSchedulerStatus_ = nullptr;
    onFileError_ = nullptr;
    onCloseMarker_ = nullptr;
}

void Scheduler::Communicator::HandleMessage(MessagePtr message) {
    // Fields are read in the order the Post methods wrote them, beginning with the kind.
    const int kind = message->GetInteger();
    switch (kind) {
    case FileStatus: {
        const long fileId = message->GetInteger();
        const auto status = static_cast<PublishStatus::Type>(message->GetInteger());
        if (onFileStatus_)
            onFileStatus_(fileId, status);
        else
            Kestrix::ErrStream() << "BUG: On File Status has not been set";
        break;
    }
    case Working:
    // PostSchedulerStatus writes the SchedulerItemType value itself as the kind, so this case
    // matches only while Working and Idle equal those values, and kind is cast straight back.
    case Idle: {
        const long fileId = message->GetInteger();
        if (onSchedulerStatus_)
            onSchedulerStatus_(static_cast<SchedulerItemType>(kind), fileId);
        else
            Kestrix::ErrStream() << "BUG: On Scheduler Status has not been set";
        break;
    }
    case FileError: {
        Solovane::VanescriptError error;
        error.publishType = static_cast<Solovane::PublishType>(message->GetInteger());
        error.kind = static_cast<Solovane::VanescriptError::Kind>(message->GetInteger());
        error.file = message->GetString();
        error.line = message->GetInteger();
        error.column = message->GetInteger();
        error.message = message->GetString();
        if (onFileError_)
            onFileError_(error);
        else
            Kestrix::ErrStream() << "BUG: OnFileError has not been set";
        break;
    }
    case CloseMarker: {
        // A close marker with no callback is dropped without a log line, unlike the other kinds.
        const int serial = message->GetInteger();
        if (onCloseMarker_)
            onCloseMarker_(serial);
        break;
    }
    // Unknown kinds are ignored, and any fields after the kind are left unread.
    default:
        break;
    }
}

void Scheduler::Communicator::PostFileStatus(long fileId, PublishStatus::Type status) {
    auto message = std::make_shared<Message>();
    message->AddInteger(FileStatus);
    // The id is narrowed to 32 bits for the message.
    message->AddInteger(static_cast<std::int32_t>(fileId));
    message->AddInteger(status);
    Post(std::move(message));
}

void Scheduler::Communicator::PostSchedulerStatus(SchedulerItemType type, long fileId) {
    auto message = std::make_shared<Message>();
    message->AddInteger(static_cast<std::int32_t>(type));
    message->AddInteger(static_cast<std::int32_t>(fileId));
    Post(std::move(message));
}

void Scheduler::Communicator::PostCloseMarker(int serial) {
    auto message = std::make_shared<Message>();
    message->AddInteger(CloseMarker);
    message->AddInteger(serial);
    Post(std::move(message));
}

void Scheduler::Communicator::SetOnFileStatus(std::function<void(long, PublishStatus::Type)> callback) {
    onFileStatus_ = std::move(callback);
}

void Scheduler::Communicator::SetOnSchedulerStatus(std::function<void(SchedulerItemType, long)> callback) {
    onSchedulerStatus_ = std::move(callback);
}

void Scheduler::Communicator::SetOnFileError(std::function<void(const Solovane::VanescriptError&)> callback) {
    onFileError_ = std::move(callback);
}

void Scheduler::Communicator::SetOnCloseMarker(std::function<void(int)> callback) {
    onCloseMarker_ = std::move(callback);
}

void Scheduler::Communicator::PostFileError(const Solovane::VanescriptError& error) {
    auto message = std::make_shared<Message>();
    // The order of these fields must match the FileError case of HandleMessage.
    message->AddInteger(FileError);
    message->AddInteger(static_cast<std::int32_t>(error.publishType));
    message->AddInteger(static_cast<std::int32_t>(error.kind));
    message->AddString(error.file);
    message->AddInteger(error.line);
    message->AddInteger(error.column);
    message->AddString(error.message);
    Post(std::move(message));
}

// ---- Scheduler ----

Scheduler::Scheduler(Solovane& host)
    : queue_(std::make_unique<Queue>(*this, host)), communicator_(std::make_unique<Communicator>()) {
    Kestrix::ErrStream() << "Inside scheduler constructor";
    // Registered before the worker starts, since the worker's first WaitNext posts Idle through
    // the communicator at once.
    ThreadCommunicator::Register(communicator_.get());
    queue_->StartWorker();
    Kestrix::ErrStream() << "Done with scheduler constructor";
}

Scheduler::~Scheduler() {
    // The worker posts through the communicator until it has ended.
    queue_.reset();
    ThreadCommunicator::Unregister(communicator_.get());
    communicator_.reset();
}

std::shared_ptr<TodoFile> Scheduler::MakeFileItem(const File& file, int priority) {
    // A file that is not publishable or has no parent folder gives null, and QueueFile then queues
    // nothing.
    if (!file.IsPublishable() || !file.GetParent())
        return nullptr;
    Solovane::FileSettings settings = Solovane::GetFileSettings(file, std::string());
    const std::string preview = Kestrix::MergePath(file.GetSite()->GetDirectory(), "preview");
    // The output folder mirrors the file's folder path under the site's preview directory.
    settings.outputFolder = file.GetParent()->GetPath(preview, true);
    settings.outputBaseUrl = FileUrl(preview);
    return std::make_shared<TodoFile>(file.GetId(), file.UsesTemplate(), settings, priority);
}

std::shared_ptr<TodoResync> Scheduler::MakeResyncItem(const Site& site) {
    auto item = std::make_shared<TodoResync>(Solovane::ProjectSettingsFor(site),
                                             Kestrix::MergePath(site.GetDirectory(), "project.cvp"));
    // A short snapshot fails the resync later with its own message.
    if (!site.WriteProject(item->projectData))
        Kestrix::ErrStream() << "Could not take a snapshot of the project of " << site.GetName();
    item->projectData.SetOffset(0);
    return item;
}

void Scheduler::QueueFile(const File* file, int priority) {
    if (!file)
        return;
    if (auto item = MakeFileItem(*file, priority))
        queue_->Push(item);
}

void Scheduler::QueueFiles(const FileObjList& files, int priority) {
    FileObjList batch;
    for (const File* file : files) {
        // The same test as in MakeFileItem, so no null item enters the batch.
        if (file && file->IsPublishable() && file->GetParent())
            batch.push_back(file);
    }
    // Sorted before queueing, since the queue runs items in the order they arrive.
    std::sort(batch.begin(), batch.end(), CompareFilesForPublishing);
    std::vector<TodoPtr> items;
    items.reserve(batch.size());
    for (const File* file : batch) {
        items.push_back(MakeFileItem(*file, priority));
        Kestrix::ErrStream() << "Publish file: " << file->GetName() << " (" << file->GetId() << ")";
    }
    queue_->PushAll(items);
}

void Scheduler::Resync(Site* site) {
    if (site)
        queue_->Push(MakeResyncItem(*site));
}

void Scheduler::ResyncEarly(const Site& site) {
    auto item = MakeResyncItem(site);
    // An early resync also starts the engine once its data is written, so a following identical
    // resync is skipped.
    item->early = true;
    queue_->Push(item);
}

void Scheduler::RemoveFile(long fileId) {
    // Narrowed to int to match the fileId of queued render items.
    queue_->RemoveFile(static_cast<int>(fileId));
}

void Scheduler::Clear() {
    queue_->Clear();
}

void Scheduler::SetOnFileStatus(std::function<void(long, PublishStatus::Type)> callback) {
    communicator_->SetOnFileStatus(std::move(callback));
}

void Scheduler::SetOnSchedulerStatus(std::function<void(SchedulerItemType, long)> callback) {
    communicator_->SetOnSchedulerStatus(std::move(callback));
}

void Scheduler::SetOnFileError(std::function<void(const Solovane::VanescriptError&)> callback) {
    communicator_->SetOnFileError(std::move(callback));
}

void Scheduler::SetOnCloseMarker(std::function<void(int)> callback) {
    communicator_->SetOnCloseMarker(std::move(callback));
}

void Scheduler::PostCloseMarker(int serial) {
    communicator_->PostCloseMarker(serial);
}

void Scheduler::PostFileStatus(long fileId, PublishStatus::Type status) {
    communicator_->PostFileStatus(fileId, status);
}

void Scheduler::PostSchedulerStatus(SchedulerItemType type, long fileId) {
    communicator_->PostSchedulerStatus(type, fileId);
}

void Scheduler::PostFileError(const Solovane::VanescriptError& error) {
    communicator_->PostFileError(error);
}

} // namespace Corvane
