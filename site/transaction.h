#pragma once
// Every change of an open site goes through a transaction: it tells its owner about each file
// before the file changes, calls the site's edit operation, records what changed, and on commit
// saves the site and hands back the condensed events.
#include "site/site.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class SiteManager;

class SiteTransaction {
public:
    enum FileEventType : int { FileChanged = 1, FileCreated = 2, FileMoved = 3 };
    enum FolderEventType : int {
        FolderSettingsChanged = 5,
        FolderContentsChanged = 6,
        FolderCreated = 7,
        FolderMoved = 8
    };

    struct FileEvent {
        int type;
        const File* file;
        bool operator==(const FileEvent&) const = default;
    };
    struct FolderEvent {
        int type;
        const Folder* folder;
        bool operator==(const FolderEvent&) const = default;
    };

    struct Events {
        std::vector<FileEvent> fileEvents;
        std::vector<FolderEvent> folderEvents;
        std::vector<long> removedFileIds;
        std::vector<long> removedFolderIds;
        // The whole site is to be treated as changed.
        bool siteChanged = false;
        // Set by Commit when the project or secrets file could not be saved; callers report it.
        bool saveFailed = false;
        // A site rename could not lock the site again; another instance may now open it.
        bool lockLost = false;

        bool Empty() const {
            return fileEvents.empty() && folderEvents.empty() && removedFileIds.empty() && removedFolderIds.empty() &&
                   !siteChanged;
        }
    };

    // Called with each file before it is changed, moved, renamed or deleted, also when the site then
    // refuses the change.
    using FileChangingCallback = std::function<void(const File*)>;

    // The transaction acts on whatever site the holder has when an operation runs.
    SiteTransaction(SiteManager* manager, SitePtr& holder, FileChangingCallback onFileChanging = {});
    SiteTransaction(const SiteTransaction&) = delete;
    SiteTransaction& operator=(const SiteTransaction&) = delete;

    // The site's results, passed on unchanged; events are recorded only for Ok.
    [[nodiscard]] SiteResult DeleteFile(const File* file, bool force);
    [[nodiscard]] SiteResult DeleteFolder(const Folder* folder);
    // Never fails.
    SiteResult SetPublishStatus(const File* file, PublishStatus::Type status);
    [[nodiscard]] SiteResult SetFileSettings(const File* file, const FileSettings& settings);
    [[nodiscard]] SiteResult SetFolderSettings(const Folder* folder, const FolderSettings& settings);
    [[nodiscard]] SiteResult SetSiteSettings(const SiteSettings& settings);
    [[nodiscard]] CreatedFile CopyFile(const File* file, const Folder* target);
    [[nodiscard]] CreatedFolder CopyFolder(const Folder* folder, const Folder* target);
    [[nodiscard]] SiteResult MoveFile(const File* file, const Folder* target);
    [[nodiscard]] SiteResult MoveFolder(const Folder* folder, const Folder* target);
    [[nodiscard]] CreatedFile CreateFile(const Folder* folder, const std::string& name, const FileSettings& settings,
                                         Kestrix::RandomStream* source);
    [[nodiscard]] CreatedFolder CreateFolder(const Folder* parent, const std::string& name,
                                             const FolderSettings& settings);
    [[nodiscard]] SiteResult RenameFile(const File* file, const std::string& newName);
    [[nodiscard]] SiteResult RenameFolder(const Folder* folder, const std::string& newName);
    // Renames the site folder through the manager.
    [[nodiscard]] SiteResult RenameSite(const std::string& newName);
    // Replaces the name in memory only; nothing on disk changes.
    [[nodiscard]] SiteResult SetSiteName(const std::string& newName);
    [[nodiscard]] SiteResult SetIndexDocument(const Folder* folder, const File* file);
    void SetSiteChanged();

    // Condenses and clears the pending events, saves the site and returns the events; a failed save
    // is marked in them.
    Events Commit();

    // What has been recorded since the last commit, as it stands.
    const Events& Pending() const { return pending_; }
    // The site the holder has now; null when none.
    Site* GetSite() const { return holder_.get(); }

private:
    Site& CurrentSite() const;
    void Notify(const File* file) const;
    void NotifyAll(const FileObjList& files) const;
    void RecordFile(int type, const File* file) { pending_.fileEvents.push_back({type, file}); }
    void RecordFolder(int type, const Folder* folder) { pending_.folderEvents.push_back({type, folder}); }
    void FilterFileEvents(const File* file);
    void FilterEvents(const FileObjList& files, const FolderObjList& folders);
    static Events CollapseEvents(const Events& events);

    SiteManager* manager_;
    SitePtr& holder_;
    FileChangingCallback onFileChanging_;
    Events pending_;
};

using SiteTransactionPtr = std::shared_ptr<SiteTransaction>;

} // namespace Corvane
