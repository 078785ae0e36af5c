#pragma once
// The folder and file tree of an open site. Only the site's edit operations and the project-file
// reader change it; everyone else sees const items.
#include "site/settings.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

class Site;
class Folder;
class File;

using FilePtr = std::shared_ptr<File>;
using FolderPtr = std::shared_ptr<Folder>;
// Valid only while the tree is not changed.
using FileObjList = std::vector<const File*>;
using FolderObjList = std::vector<const Folder*>;

class File {
public:
    File(Site* site, Folder* parent, int id, FileSettings settings, std::string name);
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static int TypeFromExtension(const std::string& extension);
    static std::string ExtensionForType(int type);

    int GetId() const { return id_; }
    const std::string& GetName() const { return name_; }
    const FileSettings& GetSettings() const { return settings_; }
    int GetType() const { return settings_.type; }
    PublishStatus::Type GetPublishStatus() const { return publishStatus_; }
    Site* GetSite() const { return site_; }
    const Folder* GetParent() const { return parent_; }
    Folder* GetParent() { return parent_; }

    bool IsPublishable() const;
    bool UsesTemplate() const;
    bool IsGeneratedPage() const;
    bool IsPreviewable() const;
    bool IsIndexFile() const;
    bool IsWordDocument() const { return settings_.type == FileType::WordDocument; }

    // base + "/" + the folder names + "/" + the file name; with latin1ToUtf8 every name is
    // converted as the preview output names it.
    std::string GetPath(const std::string& base, bool latin1ToUtf8) const;
    std::string GetDiskPath() const;

    // A not-publishable file keeps status 1.
    void SetPublishStatus(PublishStatus::Type status);
    // A photo-album page makes its folder a photo album.
    void SetSettings(const FileSettings& newSettings);
    // The caller sets the name itself.
    void UpdateTypeFromName(const std::string& newName);

private:
    friend class Site;
    friend class Folder;

    FileSettings settings_;
    Site* site_;
    Folder* parent_;
    int id_;
    std::string name_;
    PublishStatus::Type publishStatus_;
};

class Folder {
public:
    Folder(Site* site, Folder* parent, int id, FolderSettings settings, std::string name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int GetId() const { return id_; }
    const std::string& GetName() const { return name_; }
    const FolderSettings& GetSettings() const { return settings_; }
    int GetType() const { return settings_.type; }
    Site* GetSite() const { return site_; }
    const Folder* GetParent() const { return parent_; }
    Folder* GetParent() { return parent_; }
    bool IsRoot() const { return parent_ == nullptr; }

    // Names compare without ASCII case; paths byte for byte. Null when nothing matches.
    const File* FindFileByName(const std::string& name) const;
    const Folder* FindSubfolderByName(const std::string& name) const;
    const File* FindFileById(int id) const;
    const File* FindFileByIdRecursive(int id) const;
    const Folder* FindFolderById(int id) const;
    const File* FindFileByPath(const std::string& path) const;
    const Folder* FindFolderByPath(const std::string& path) const;
    std::optional<std::size_t> FindFileEntry(const File* file) const;
    std::optional<std::size_t> FindSubfolderEntry(const Folder* folder) const;

    // The own file named "index.html" (any case), else the one named by indexdoc.
    const File* GetIndexFile() const;
    std::string GetPath(const std::string& base, bool latin1ToUtf8) const;
    std::string GetDiskPath() const;
    // The name itself when free, else "stem (n).ext" with the smallest free n from 2.
    std::string GetUniqueName(const std::string& name) const;

    FileObjList GetFiles() const;
    FolderObjList GetSubfolders(bool includeDevelopment) const;
    FileObjList GetFilesRecursive() const;
    // All direct subfolders first, then each one's own recursion.
    FolderObjList GetFoldersRecursive() const;
    std::size_t FileCount() const { return files_.size(); }
    std::size_t SubfolderCount() const { return subfolders_.size(); }

    // Normal folders become development folders (or back); photo albums are never touched.
    void SetDevelopment(bool development);
    // True when this folder is other or one of its ancestors.
    bool IsAncestorOf(const Folder* other) const;

    // Building the tree: the new child is appended at the end of its list.
    void AppendFile(FilePtr file) { files_.push_back(std::move(file)); }
    void AppendSubfolder(FolderPtr folder) { subfolders_.push_back(std::move(folder)); }

private:
    friend class Site;
    friend class File;
    friend class ProjectFileReader;

    void CollectFiles(FileObjList& out) const;
    void CollectFolders(FolderObjList& out) const;

    Site* site_;
    Folder* parent_;
    std::vector<FolderPtr> subfolders_;
    std::vector<FilePtr> files_;
    FolderSettings settings_;
    int id_;
    std::string name_;
};

} // namespace Corvane
