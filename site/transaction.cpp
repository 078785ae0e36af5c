/*
 * Most edits pass the files they affect to onFileChanging_ first, then call the matching Site
 * operation on whatever site holder_ has at that moment, and append file and folder events to
 * pending_ only when the site returns Ok. Deletions also drop pending events that point at the
 * removed objects and keep their ids instead. Events build up over any number of operations until
 * Commit, which condenses them with CollapseEvents, clears pending_ and saves the site. RenameSite
 * is the one edit that goes through the SiteManager, which renames the folder while holding its
 * lock.
 */
#include "site/transaction.h"

#include "site/sitemanager.h"

#include <stdexcept>
#include <unordered_set>

namespace Corvane {

// holder_ is a reference to the caller's SitePtr, so the transaction must not outlive it; a site
// swapped in there is picked up by the next operation.
SiteTransaction::SiteTransaction(SiteManager* manager, SitePtr& holder, FileChangingCallback onFileChanging)
    : manager_(manager), holder_(holder), onFileChanging_(std::move(onFileChanging)) {}

Site& SiteTransaction::CurrentSite() const {
    // Every site call goes through here, so an operation without an open site throws
    // std::runtime_error before the site is touched.
    if (!holder_)
        throw std::runtime_error("No open site for the transaction");
    return *holder_;
}

void SiteTransaction::Notify(const File* file) const {
    // A null file, such as a missing former index in SetIndexDocument, is skipped.
    if (file && onFileChanging_)
        onFileChanging_(file);
}

void SiteTransaction::NotifyAll(const FileObjList& files) const {
    for (const File* f : files)
        Notify(f);
}

void SiteTransaction::FilterFileEvents(const File* file) {
    // Keeps every pending event about other files, in their original order.
    std::vector<FileEvent> kept;
    for (const auto& e : pending_.fileEvents)
        if (e.file != file)
            kept.push_back(e);
    pending_.fileEvents.swap(kept);
}

void SiteTransaction::FilterEvents(const FileObjList& files, const FolderObjList& folders) {
    std::unordered_set<const File*> goneFiles(files.begin(), files.end());
    std::unordered_set<const Folder*> goneFolders(folders.begin(), folders.end());
    std::vector<FileEvent> keptFiles;
    for (const auto& e : pending_.fileEvents)
        if (!goneFiles.count(e.file))
            keptFiles.push_back(e);
    std::vector<FolderEvent> keptFolders;
    for (const auto& e : pending_.folderEvents)
        if (!goneFolders.count(e.folder))
            keptFolders.push_back(e);
    pending_.fileEvents.swap(keptFiles);
    pending_.folderEvents.swap(keptFolders);
}

SiteResult SiteTransaction::DeleteFile(const File* file, bool force) {
    Notify(file);
    // Parent and id are read before the site deletes the file; the callback has already run, even
    // if the site then refuses.
    const Folder* folder = file->GetParent();
    const long id = file->GetId();
    SiteResult result = CurrentSite().DeleteFile(file, force);
    if (result != SiteResult::Ok)
        return result;
    // Pending events about the deleted file are dropped and only its id is kept.
    FilterFileEvents(file);
    pending_.removedFileIds.push_back(id);
    RecordFolder(FolderContentsChanged, folder);
    return result;
}

SiteResult SiteTransaction::DeleteFolder(const Folder* folder) {
    // Files and folders below are gathered while the subtree still exists; the folder itself is
    // added later because GetFoldersRecursive leaves it out.
    FileObjList files = folder->GetFilesRecursive();
    NotifyAll(files);
    FolderObjList folders = folder->GetFoldersRecursive();
    const Folder* parent = folder->GetParent();
    const long id = folder->GetId();
    SiteResult result = CurrentSite().DeleteFolder(folder);
    if (result != SiteResult::Ok)
        return result;
    folders.push_back(folder);
    FilterEvents(files, folders);
    pending_.removedFolderIds.push_back(id);
    RecordFolder(FolderContentsChanged, parent);
    return result;
}

SiteResult SiteTransaction::SetPublishStatus(const File* file, PublishStatus::Type status) {
    // Neither notifies nor records any event.
    return CurrentSite().SetPublishStatus(file, status);
}

SiteResult SiteTransaction::SetFileSettings(const File* file, const FileSettings& settings) {
    Notify(file);
    SiteResult result = CurrentSite().SetFileSettings(file, settings);
    if (result != SiteResult::Ok)
        return result;
    RecordFile(FileChanged, file);
    RecordFolder(FolderContentsChanged, file->GetParent());
    return result;
}

SiteResult SiteTransaction::SetFolderSettings(const Folder* folder, const FolderSettings& settings) {
    SiteResult result = CurrentSite().SetFolderSettings(folder, settings);
    if (result != SiteResult::Ok)
        return result;
    RecordFolder(FolderSettingsChanged, folder);
    // The root has no parent, so it gets only its own settings event; every folder below also gets
    // FolderSettingsChanged.
    if (folder->GetParent())
        RecordFolder(FolderContentsChanged, folder->GetParent());
    for (const Folder* below : folder->GetFoldersRecursive())
        RecordFolder(FolderSettingsChanged, below);
    return result;
}

SiteResult SiteTransaction::SetSiteSettings(const SiteSettings& settings) {
    // Records nothing; callers can mark the whole site with SetSiteChanged.
    return CurrentSite().SetSiteSettings(settings);
}

CreatedFile SiteTransaction::CopyFile(const File* file, const Folder* target) {
    // No notification, since the source file itself does not change.
    auto result = CurrentSite().CopyFile(file, target);
    if (result.code != SiteResult::Ok)
        return result;
    RecordFile(FileCreated, result.item);
    RecordFolder(FolderContentsChanged, target);
    return result;
}

CreatedFolder SiteTransaction::CopyFolder(const Folder* folder, const Folder* target) {
    auto result = CurrentSite().CopyFolder(folder, target);
    if (result.code != SiteResult::Ok)
        return result;
    RecordFolder(FolderCreated, result.item);
    RecordFolder(FolderContentsChanged, target);
    return result;
}

SiteResult SiteTransaction::MoveFile(const File* file, const Folder* target) {
    Notify(file);
    const Folder* former = file->GetParent();
    SiteResult result = CurrentSite().MoveFile(file, target);
    if (result != SiteResult::Ok)
        return result;
    RecordFile(FileMoved, file);
    RecordFolder(FolderContentsChanged, former);
    RecordFolder(FolderContentsChanged, target);
    return result;
}

SiteResult SiteTransaction::MoveFolder(const Folder* folder, const Folder* target) {
    // Moving a folder into its current parent returns Ok at once, with no notification and no
    // events.
    if (target == folder->GetParent())
        return SiteResult::Ok;
    NotifyAll(folder->GetFilesRecursive());
    const Folder* former = folder->GetParent();
    SiteResult result = CurrentSite().MoveFolder(folder, target);
    if (result != SiteResult::Ok)
        return result;
    RecordFolder(FolderMoved, folder);
    RecordFolder(FolderContentsChanged, former);
    RecordFolder(FolderContentsChanged, target);
    for (const Folder* below : folder->GetFoldersRecursive())
        RecordFolder(FolderSettingsChanged, below);
    return result;
}

CreatedFile SiteTransaction::CreateFile(const Folder* folder, const std::string& name, const FileSettings& settings,
                                        Kestrix::RandomStream* source) {
    auto result = CurrentSite().CreateFile(folder, name, settings, source);
    if (result.code != SiteResult::Ok)
        return result;
    RecordFile(FileCreated, result.item);
    RecordFolder(FolderContentsChanged, result.item->GetParent());
    return result;
}

CreatedFolder SiteTransaction::CreateFolder(const Folder* parent, const std::string& name,
                                            const FolderSettings& settings) {
    auto result = CurrentSite().CreateFolder(parent, name, settings);
    if (result.code != SiteResult::Ok)
        return result;
    RecordFolder(FolderContentsChanged, parent);
    RecordFolder(FolderCreated, result.item);
    return result;
}

SiteResult SiteTransaction::RenameFile(const File* file, const std::string& newName) {
    Notify(file);
    const Folder* folder = file->GetParent();
    const File* indexBefore = folder->GetIndexFile();
    SiteResult result = CurrentSite().RenameFile(file, newName);
    if (result != SiteResult::Ok)
        return result;
    RecordFile(FileChanged, file);
    RecordFolder(FolderContentsChanged, folder);
    // GetIndexFile prefers a file named index.html: renaming "home.html" to "index.html" in a
    // folder whose indexdoc names "start.html" makes home the index, so start.html also gets
    // FileChanged.
    const File* indexAfter = folder->GetIndexFile();
    if (indexBefore && indexAfter && indexBefore->GetId() != indexAfter->GetId())
        RecordFile(FileChanged, indexBefore);
    return result;
}

SiteResult SiteTransaction::RenameFolder(const Folder* folder, const std::string& newName) {
    NotifyAll(folder->GetFilesRecursive());
    SiteResult result = CurrentSite().RenameFolder(folder, newName);
    if (result != SiteResult::Ok)
        return result;
    RecordFolder(FolderSettingsChanged, folder);
    RecordFolder(FolderContentsChanged, folder->GetParent());
    return result;
}

SiteResult SiteTransaction::RenameSite(const std::string& newName) {
    Site& site = CurrentSite();
    // Exact comparison, so a change of letter case alone still renames the folder.
    if (newName == site.name_)
        return SiteResult::Ok;
    if (site.root_)
        NotifyAll(site.root_->GetFilesRecursive());
    if (!manager_)
        throw std::runtime_error("No sites folder for the transaction");
    LockResult relock = LockResult::Ok;
    // lockLost is set whatever the rename result was; siteChanged is set only on Ok.
    SiteResult result = manager_->RenameSite(site, newName, &relock);
    if (relock != LockResult::Ok)
        pending_.lockLost = true;
    if (result == SiteResult::Ok)
        pending_.siteChanged = true;
    return result;
}

SiteResult SiteTransaction::SetSiteName(const std::string& newName) {
    Site& site = CurrentSite();
    if (newName == site.name_)
        return SiteResult::Ok;
    if (site.root_)
        NotifyAll(site.root_->GetFilesRecursive());
    // Only the in-memory name changes, yet all files are still announced and the whole site is
    // marked changed.
    site.name_ = newName;
    pending_.siteChanged = true;
    return SiteResult::Ok;
}

SiteResult SiteTransaction::SetIndexDocument(const Folder* folder, const File* file) {
    const File* former = folder->GetIndexFile();
    // Setting the current index again returns Ok without notifying; either the former or the new
    // file may be null.
    if (former == file)
        return SiteResult::Ok;
    Notify(former);
    Notify(file);
    SiteResult result = CurrentSite().SetIndexDocument(folder, file);
    if (result != SiteResult::Ok)
        return result;
    if (former)
        RecordFile(FileChanged, former);
    if (file)
        RecordFile(FileChanged, file);
    RecordFolder(FolderSettingsChanged, folder);
    return result;
}

void SiteTransaction::SetSiteChanged() {
    pending_.siteChanged = true;
}

SiteTransaction::Events SiteTransaction::CollapseEvents(const Events& events) {
    // Only the topmost folder of a new subtree keeps its creation event; everything inside is implied.
    std::unordered_set<const Folder*> created;
    for (const auto& e : events.folderEvents)
        if (e.type == FolderCreated)
            created.insert(e.folder);
    Events out;
    // Example: creating folder A, then folder B inside A, then file f inside B keeps A's
    // FolderCreated and every FolderContentsChanged event, but drops B's and f's creation events,
    // because their parents are in created. Parents are read as they stand at commit time.
    for (const auto& e : events.folderEvents)
        if (!(e.type == FolderCreated && created.count(e.folder->GetParent())))
            out.folderEvents.push_back(e);
    for (const auto& e : events.fileEvents)
        if (!(e.type == FileCreated && created.count(e.file->GetParent())))
            out.fileEvents.push_back(e);
    out.removedFileIds = events.removedFileIds;
    out.removedFolderIds = events.removedFolderIds;
    out.siteChanged = events.siteChanged;
    out.lockLost = events.lockLost;
    return out;
}

SiteTransaction::Events SiteTransaction::Commit() {
    // pending_ is cleared before saving, so a failed save still empties it; the events come back
    // with saveFailed set.
    Events events = CollapseEvents(pending_);
    pending_ = Events();
    events.saveFailed = !CurrentSite().Save();
    return events;
}

} // namespace Corvane
