#pragma once
// One site held in memory: settings, tree, id counters and, while open, the lock on its folder.
#include "site/settings.h"
#include "site/tree.h"

#include <boost/shared_ptr.hpp>
#include <memory>
#include <string>
#include <utility>

#include "kestrix/stream.h"

namespace Corvane {

class SiteManager;

// Expected failures of the edit operations.
namespace SiteResult {
enum : int {
    Ok = 0,
    NameInUse = 1,
    AlbumPageNoForce = 2,
    AlbumPageMoveCopy = 4,
    RootFolder = 6,
    IllegalTarget = 7,
    InvalidName = 8,
    DiskFailure = 10,
};
}

// Results of Site::Load and Site::ReadProject.
namespace LoadResult {
enum : int { Ok = 0, NoProjectFile = 1, Unreadable = 2 };
}

// Results of Site::Lock.
namespace LockResult {
enum : int { Ok = 0, CannotOpen = 2, Locked = 3 };
}

class Site {
public:
    explicit Site(SiteManager* manager);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    SiteManager* GetManager() const { return manager; }
    std::string GetDirectory() const;

    const File* FindFileById(int id) const;
    const Folder* FindFolderById(int id) const;
    const File* FindFileByPath(const std::string& path) const;
    const Folder* FindFolderByPath(const std::string& path) const;
    const File* FindFileByDiskPath(const std::string& diskPath) const;

    // LoadResult codes.
    int Load(const std::string& siteName);
    int ReadProject(const std::string& siteName, Kestrix::Stream& stream);
    // False when the stream took fewer bytes than written.
    bool WriteProject(Kestrix::Stream& stream) const;
    // Replaces the project and secrets files atomically; false when either could not be written.
    bool Save();

    // LockResult codes. The lock is per open file, so it also keeps out a second Site in this process.
    int Lock();
    int Unlock();
    bool IsLocked() const { return lock != nullptr; }

    // Edit operations; SiteResult codes. The pair's item is null unless the code is 0.
    std::pair<int, const File*> CreateFile(const Folder* folder, const std::string& fileName,
                                           const FileSettings& fileSettings, Kestrix::RandomStream* source);
    std::pair<int, const Folder*> CreateFolder(const Folder* parent, const std::string& folderName,
                                               const FolderSettings& folderSettings);
    std::pair<int, const File*> CopyFile(const File* file, const Folder* target);
    std::pair<int, const Folder*> CopyFolder(const Folder* folder, const Folder* target);
    int MoveFile(const File* file, const Folder* target);
    int MoveFolder(const Folder* folder, const Folder* target);
    int DeleteFile(const File* file, bool force);
    int DeleteFolder(const Folder* folder);
    int RenameFile(const File* file, const std::string& newName);
    int RenameFolder(const Folder* folder, const std::string& newName);
    // Renames the site folder; the site must not hold its lock meanwhile.
    int RenameDirectory(const std::string& newName);
    int SetPublishStatus(const File* file, PublishStatus::Type status);
    int SetFileSettings(const File* file, const FileSettings& fileSettings);
    int SetFolderSettings(const Folder* folder, const FolderSettings& folderSettings);
    int SetSiteSettings(const SiteSettings& siteSettings);
    int SetIndexDocument(const Folder* folder, const File* file);

    std::string GetPreviewDirectory() const;

private:
    SiteManager* manager;

public:
    // Read and written directly by the readers, the transaction and the Janitor.
    SiteSettings settings;
    FolderPtr root;
    std::string name;
    int nextFileId = 1;
    int nextFolderId = 1;

private:
    std::unique_ptr<Kestrix::FileStream> lockFile;
    std::unique_ptr<Kestrix::FileStream::Lock> lock;
};

using SitePtr = boost::shared_ptr<Site>;

// Owns a newly constructed site. Should the count not be allocated, the site is unlocked and
// destroyed and the allocation failure passes on.
SitePtr ShareNewSite(Site* site);

} // namespace Corvane
