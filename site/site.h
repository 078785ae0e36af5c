#pragma once
// One site held in memory: settings, tree, id counters and, while open, the lock on its folder.
#include "site/settings.h"
#include "site/tree.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrix/stream.h"

namespace Corvane {

class SiteManager;

// Expected failures of the edit operations.
enum class SiteResult : int {
    Ok = 0,
    NameInUse = 1,
    AlbumPageNoForce = 2,
    AlbumPageMoveCopy = 4,
    RootFolder = 6,
    IllegalTarget = 7,
    InvalidName = 8,
    DiskFailure = 10,
    // Every id a new item could take is in use already.
    NoFreeId = 11,
};

// Results of Site::Load and Site::ReadProject.
enum class LoadResult : int { Ok = 0, NoProjectFile = 1, Unreadable = 2 };

// Results of Site::Lock.
enum class LockResult : int { Ok = 0, CannotOpen = 2, Locked = 3 };

// A created or copied item: null unless the code is Ok.
template <class Item> struct Created {
    SiteResult code = SiteResult::Ok;
    const Item* item = nullptr;
};
using CreatedFile = Created<File>;
using CreatedFolder = Created<Folder>;

class Site {
public:
    explicit Site(SiteManager* manager);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    SiteManager* GetManager() const { return manager_; }
    std::string GetDirectory() const;

    const File* FindFileById(int id) const;
    const Folder* FindFolderById(int id) const;
    const File* FindFileByPath(const std::string& path) const;
    const Folder* FindFolderByPath(const std::string& path) const;
    const File* FindFileByDiskPath(const std::string& diskPath) const;

    [[nodiscard]] LoadResult Load(const std::string& siteName);
    [[nodiscard]] LoadResult ReadProject(const std::string& siteName, Kestrix::Stream& stream);
    // False when the stream took fewer bytes than written.
    [[nodiscard]] bool WriteProject(Kestrix::Stream& stream) const;
    // The project file text as Save writes it: the bytes of the last Save while nothing they hold
    // has changed since, else made anew. Not while another thread changes the site.
    std::shared_ptr<const std::string> GetProjectText() const;
    // Replaces the project and secrets files atomically; false when either could not be written.
    [[nodiscard]] bool Save();
    // Called by Save, on its thread, once the new project text is made (GetProjectText gives it)
    // and before the files are written and flushed: what reads the text can start meanwhile.
    void SetOnProjectTextMade(std::function<void(const Site&)> handler) { onProjectTextMade_ = std::move(handler); }

    // The lock is per open file, so it also keeps out a second Site in this process. Once locked,
    // the temporaries of an interrupted save (regular files only) are removed.
    [[nodiscard]] LockResult Lock();
    void Unlock();
    bool IsLocked() const { return lock_ != nullptr; }

    // Edit operations.
    [[nodiscard]] CreatedFile CreateFile(const Folder* folder, const std::string& fileName,
                                         const FileSettings& fileSettings, Kestrix::RandomStream* source);
    [[nodiscard]] CreatedFolder CreateFolder(const Folder* parent, const std::string& folderName,
                                             const FolderSettings& folderSettings);
    [[nodiscard]] CreatedFile CopyFile(const File* file, const Folder* target);
    [[nodiscard]] CreatedFolder CopyFolder(const Folder* folder, const Folder* target);
    [[nodiscard]] SiteResult MoveFile(const File* file, const Folder* target);
    [[nodiscard]] SiteResult MoveFolder(const Folder* folder, const Folder* target);
    [[nodiscard]] SiteResult DeleteFile(const File* file, bool force);
    [[nodiscard]] SiteResult DeleteFolder(const Folder* folder);
    [[nodiscard]] SiteResult RenameFile(const File* file, const std::string& newName);
    [[nodiscard]] SiteResult RenameFolder(const Folder* folder, const std::string& newName);
    // Renames the site folder; the site must not hold its lock meanwhile.
    [[nodiscard]] SiteResult RenameDirectory(const std::string& newName);
    // Never fails.
    SiteResult SetPublishStatus(const File* file, PublishStatus::Type status);
    [[nodiscard]] SiteResult SetFileSettings(const File* file, const FileSettings& fileSettings);
    [[nodiscard]] SiteResult SetFolderSettings(const Folder* folder, const FolderSettings& folderSettings);
    [[nodiscard]] SiteResult SetSiteSettings(const SiteSettings& siteSettings);
    [[nodiscard]] SiteResult SetIndexDocument(const Folder* folder, const File* file);

    // Replaces the stored base path in memory; used when the site folder was found elsewhere.
    void CorrectBasePath(const std::string& basePath) {
        projectTextValid_ = false;
        settings_.basepath = basePath;
    }

    std::string GetPreviewDirectory() const;

    const SiteSettings& GetSettings() const { return settings_; }
    const Folder* GetRoot() const { return root_.get(); }
    const std::string& GetName() const { return name_; }
    int GetNextFileId() const { return nextFileId_; }
    int GetNextFolderId() const { return nextFolderId_; }

private:
    friend class ProjectFileReader;
    friend class SecretFileReader;
    friend class SiteTransaction;

    // The id the next created file or folder gets; nothing when every positive id is taken.
    std::optional<int> NextFileId() const;
    std::optional<int> NextFolderId() const;
    // The edit operations change tree items only through these; they drop the saved project text.
    File* Mutable(const File* file);
    Folder* Mutable(const Folder* folder);

    SiteManager* manager_;
    SiteSettings settings_;
    FolderPtr root_;
    std::string name_;
    // What the last Save wrote to the project file, valid until the tree or settings change. The
    // buffer is kept and refilled by the next save, unless someone still holds it: a fresh buffer
    // of a few megabytes costs more in page faults than the text takes to make.
    std::shared_ptr<std::string> projectText_;
    bool projectTextValid_ = false;
    std::function<void(const Site&)> onProjectTextMade_;
    // 0 once the largest possible id is taken: free ids are then looked for among the used ones.
    int nextFileId_ = 1;
    int nextFolderId_ = 1;
    std::unique_ptr<Kestrix::FileStream> lockFile_;
    std::unique_ptr<Kestrix::FileStream::Lock> lock_;
};

using SitePtr = boost::shared_ptr<Site>;

// Owns a newly constructed site. Should the count not be allocated, the site is unlocked and
// destroyed and the allocation failure passes on.
SitePtr ShareNewSite(Site* site);

} // namespace Corvane
