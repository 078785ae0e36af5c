// The edit operations of a site: each changes the content folder on disk and the tree together.
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "support/language.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

namespace {

// An album page is a VaneScript page whose subtype is PhotoAlbum; such pages are refused by
// CopyFile and MoveFile, and DeleteFile removes them only when forced.
bool IsAlbumPage(const File* f) {
    return f->GetType() == FileType::VaneScript && f->GetSettings().subtype == PageSubtype::PhotoAlbum;
}

// The comparison ignores case, so "INDEX.HTML" matches too. DeleteFile removes a folder's
// "index.html" from the preview folder as the output of its index document, and CreateFolder and
// RenameFolder keep subfolders off that name.
bool IsIndexHtml(const std::string& name) {
    return StrCaseCompare(name, "index.html") == 0;
}

bool Exists(const std::string& path) {
    return Kestrix::PathStatus::Stat(path).Exists();
}

// Removes by position. The index comes from FindFileEntry or FindSubfolderEntry, taken before the
// disk was changed, and must still be within the list.
template <class T> void EraseEntry(std::vector<std::shared_ptr<T>>& list, std::size_t index) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// A sibling name that no item can have ("#" is in no valid name) and that nothing holds yet. It
// leaves the item's own name out, which may already be as long as a name can be.
std::string DoomedName(const std::string& path) {
    // The counter is shared by every call in the process, and the process id is part of the name,
    // so two callers never build the same candidate; for example ".#deleting-4321-0" and then
    // ".#deleting-4321-1".
    static std::atomic<unsigned> counter{0};
    const std::string dir = Kestrix::GetDirectoryFromPath(path);
    for (;;) {
        std::string candidate =
            Kestrix::MergePath(dir, ".#deleting-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Candidates that exist are skipped. The caller still moves with MovePathNoReplace, so a
        // name taken between this check and the move makes the move fail instead of replacing that
        // entry.
        if (!Exists(candidate))
            return candidate;
    }
}

// Output in the preview folder is removed or moved along with its item only when the preview folder
// is a real folder: through a link it would change files elsewhere.
bool PreviewIsRealFolder(const std::string& preview) {
    // lstat does not follow links, so a preview that is a link to a folder reports as a link and
    // counts as not real; a missing preview also gives false.
    struct stat st;
    return ::lstat(preview.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The smallest positive id none of the items has.
std::optional<int> SmallestFreeId(std::vector<int> used) {
    // After sorting, one pass finds the first gap. For used {3,1,2,5}: 1, 2 and 3 raise the
    // candidate to 4, then 5 > 4 returns 4. Duplicates and ids below 1 are skipped, and an empty
    // list gives 1.
    std::sort(used.begin(), used.end());
    int candidate = 1;
    for (int id : used) {
        if (id < candidate)
            continue;
        if (id > candidate)
            return candidate;
        // The largest int is taken and every smaller id is taken too, so no id is left; callers
        // turn this into NoFreeId.
        if (candidate == std::numeric_limits<int>::max())
            return std::nullopt;
        ++candidate;
    }
    return candidate;
}

// The counter's id when it has one, else the smallest free one.
std::optional<int> NextId(int next, const std::function<std::vector<int>()>& usedIds) {
    // While the counter is positive, the tree is not walked; the lambda runs only once the counter
    // has dropped to 0.
    if (next > 0)
        return next;
    return SmallestFreeId(usedIds());
}

// Once the largest id is taken the counter stays at 0 and free ids are looked for from then on.
void CountId(int& next, int taken) {
    // The counter advances past the id just handed out without overflowing: taking 7 sets it to 8,
    // and taking the largest int sets it to 0. At 0 it stays there, and each later id comes from
    // SmallestFreeId.
    if (next > 0)
        next = taken < std::numeric_limits<int>::max() ? taken + 1 : 0;
}

} // namespace

std::optional<int> Site::NextFileId() const {
    // Collects the id of every file in the tree; without a root the list is empty and the first id
    // is 1.
    return NextId(nextFileId_, [this] {
        std::vector<int> ids;
        if (root_)
            for (const File* file : root_->GetFilesRecursive())
                ids.push_back(file->GetId());
        return ids;
    });
}

std::optional<int> Site::NextFolderId() const {
    return NextId(nextFolderId_, [this] {
        std::vector<int> ids;
        if (root_) {
            // The root folder's id is put in the list as well, so it is never handed out again.
            ids.push_back(root_->GetId());
            for (const Folder* folder : root_->GetFoldersRecursive())
                ids.push_back(folder->GetId());
        }
        return ids;
    });
}

// The tree's items are never created const; a site changes its own items through the const
// pointers everyone else holds.
File* Site::Mutable(const File* f) {
    // Every tree change goes through here. It drops the cached project text so that GetProjectText
    // and WriteProject rebuild it; this also happens on paths that then return an error without
    // changing anything.
    projectTextValid_ = false;
    return const_cast<File*>(f);
}
Folder* Site::Mutable(const Folder* f) {
    projectTextValid_ = false;
    return const_cast<Folder*>(f);
}

// The steps run in this order: name check, clash check, id, then the disk file, and only then the
// tree. A failure at any step leaves the tree as it was and uses no id.
CreatedFile Site::CreateFile(const Folder* folder, const std::string& fileName, const FileSettings& fileSettings,
                             Kestrix::RandomStream* source) {
    if (!IsValidFileName(fileName, false))
        return {SiteResult::InvalidName, nullptr};
    // Files and subfolders share one folder on disk, so a name clashes with either kind.
    if (folder->FindSubfolderByName(fileName) || folder->FindFileByName(fileName))
        return {SiteResult::NameInUse, nullptr};

    const std::optional<int> id = NextFileId();
    if (!id)
        return {SiteResult::NoFreeId, nullptr};

    const std::string path = Kestrix::MergePath(folder->GetDiskPath(), fileName);
    auto out = Kestrix::FileStream::OpenWrite(path, true, true, 0644);
    if (!out)
        return {SiteResult::DiskFailure, nullptr};
    // Setting the length to 0 drops any earlier content, so a shorter copy leaves no old bytes at
    // the end. With no source the new file stays empty.
    bool written = out->SetFileLength(0);
    if (written && source) {
        // The copy counts only when the bytes sent, in chunks of 16384, equal the source's length;
        // a short copy is a failure.
        written = source->SetOffset(0) && source->SendAllTo(*out, 16384) == source->GetFileLength();
    }
    if (!written) {
        // The stream is closed before the partial file is removed, so no file is left on disk
        // without an item in the tree.
        out.reset();
        Kestrix::RemoveFile(path);
        return {SiteResult::DiskFailure, nullptr};
    }

    Folder* parent = Mutable(folder);
    auto file = std::make_shared<File>(this, parent, *id, fileSettings, fileName);
    // The counter moves only after the disk file is complete, so a failed create takes no id.
    CountId(nextFileId_, *id);
    const File* created = file.get();
    parent->AppendFile(std::move(file));
    // The first Word document added to a folder without an index document becomes that folder's
    // index.
    if (!parent->GetIndexFile() && fileSettings.type == FileType::WordDocument)
        parent->settings_.indexdoc = created->GetId();
    return {SiteResult::Ok, created};
}

CreatedFolder Site::CreateFolder(const Folder* parent, const std::string& folderName,
                                 const FolderSettings& folderSettings) {
    if (!IsValidFileName(folderName, false))
        return {SiteResult::InvalidName, nullptr};
    if (IsIndexHtml(folderName))
        return {SiteResult::InvalidName, nullptr};
    if (parent->FindFileByName(folderName) || parent->FindSubfolderByName(folderName))
        return {SiteResult::NameInUse, nullptr};
    const std::optional<int> id = NextFolderId();
    if (!id)
        return {SiteResult::NoFreeId, nullptr};
    // The disk folder comes before the tree entry; if it cannot be made, nothing in the tree
    // changes.
    if (!Kestrix::CreateDirRecursive(Kestrix::MergePath(parent->GetDiskPath(), folderName)))
        return {SiteResult::DiskFailure, nullptr};

    Folder* p = Mutable(parent);
    auto folder = std::make_shared<Folder>(this, p, *id, folderSettings, folderName);
    CountId(nextFolderId_, *id);
    // A Normal folder made inside a Development folder becomes Development itself; other types are
    // kept.
    if (folder->settings_.type == FolderType::Normal && p->settings_.type == FolderType::Development)
        folder->settings_.type = FolderType::Development;
    const Folder* created = folder.get();
    p->AppendSubfolder(std::move(folder));
    return {SiteResult::Ok, created};
}

CreatedFile Site::CopyFile(const File* file, const Folder* target) {
    std::string copyName = file->GetName();
    // Copying within the same folder takes a unique name. Copying into another folder keeps the
    // name, so a clash there comes back from CreateFile as NameInUse.
    if (target == file->GetParent())
        copyName = target->GetUniqueName(copyName);
    if (IsAlbumPage(file))
        return {SiteResult::AlbumPageMoveCopy, nullptr};

    // If the original cannot be opened, the same name checks as in CreateFile run first, so a bad
    // or taken name is still reported as such rather than as DiskFailure.
    auto source = Kestrix::FileStream::OpenRead(file->GetDiskPath());
    if (!source) {
        // An unreadable original must not turn into an empty copy; the name checks still come first.
        if (!IsValidFileName(copyName, false))
            return {SiteResult::InvalidName, nullptr};
        if (target->FindSubfolderByName(copyName) || target->FindFileByName(copyName))
            return {SiteResult::NameInUse, nullptr};
        return {SiteResult::DiskFailure, nullptr};
    }
    // The copy gets the original's settings and a new id from CreateFile.
    return CreateFile(target, copyName, file->GetSettings(), source.get());
}

CreatedFolder Site::CopyFolder(const Folder* folder, const Folder* target) {
    std::string copyName = folder->GetName();
    if (target == folder->GetParent())
        copyName = target->GetUniqueName(copyName);
    // A folder cannot be copied into itself or below itself. Only the folder is created here, with
    // the original's settings; its files and subfolders are not part of this call.
    if (target == folder || folder->IsAncestorOf(target))
        return {SiteResult::IllegalTarget, nullptr};
    return CreateFolder(target, copyName, folder->GetSettings());
}

SiteResult Site::MoveFile(const File* file, const Folder* target) {
    // Mutable runs before any check, so even the early Ok return marks the project text stale.
    Folder* oldFolder = Mutable(file->GetParent());
    if (target == oldFolder)
        return SiteResult::Ok;
    // A subfolder with the file's name is reported as DiskFailure; a file with that name gives
    // NameInUse.
    if (target->FindSubfolderByName(file->GetName()))
        return SiteResult::DiskFailure;
    if (target->FindFileByName(file->GetName()))
        return SiteResult::NameInUse;
    if (IsAlbumPage(file))
        return SiteResult::AlbumPageMoveCopy;
    // The entry is found before the disk move, so an inconsistent tree throws while the disk is
    // still untouched.
    auto entry = oldFolder->FindFileEntry(file);
    if (!entry)
        throw std::runtime_error("Cannot find the parent folder, internal corvane error");
    // Never over an untracked file that happens to stand at the target.
    if (!Kestrix::MovePathNoReplace(file->GetDiskPath(), Kestrix::MergePath(target->GetDiskPath(), file->GetName())))
        return SiteResult::DiskFailure;

    File* f = Mutable(file);
    Folder* newFolder = Mutable(target);
    f->parent_ = newFolder;
    // A moved index document stops being its old folder's index; it does not become the index of
    // the new folder.
    if (oldFolder->settings_.indexdoc == f->id_)
        oldFolder->settings_.indexdoc = 0;
    // The shared pointer is copied into the new list before it is erased from the old one, so the
    // File stays alive throughout.
    newFolder->files_.push_back(oldFolder->files_[*entry]);
    EraseEntry(oldFolder->files_, *entry);
    return SiteResult::Ok;
}

SiteResult Site::MoveFolder(const Folder* folder, const Folder* target) {
    Folder* oldParent = Mutable(folder->GetParent());
    if (target == oldParent)
        return SiteResult::Ok;
    if (!oldParent)
        throw std::runtime_error("Cannot move the root folder, internal corvane error");
    if (target == folder || folder->IsAncestorOf(target))
        return SiteResult::IllegalTarget;
    if (target->FindSubfolderByName(folder->GetName()))
        return SiteResult::NameInUse;
    // Checked before the disk move, so disk and tree never disagree.
    auto entry = oldParent->FindSubfolderEntry(folder);
    if (!entry)
        throw std::runtime_error("Cannot find the parent folder, internal corvane error");
    if (!Kestrix::MovePathNoReplace(folder->GetDiskPath(),
                                    Kestrix::MergePath(target->GetDiskPath(), folder->GetName())))
        return SiteResult::DiskFailure;

    Folder* f = Mutable(folder);
    Folder* newParent = Mutable(target);
    // A Normal folder moved under a Development folder becomes Development; moving it out again
    // does not change it back.
    if (f->settings_.type == FolderType::Normal && newParent->settings_.type == FolderType::Development)
        f->SetDevelopment(true);
    f->parent_ = newParent;
    newParent->subfolders_.push_back(oldParent->subfolders_[*entry]);
    EraseEntry(oldParent->subfolders_, *entry);
    return SiteResult::Ok;
}

SiteResult Site::DeleteFile(const File* file, bool force) {
    Folder* folder = Mutable(file->GetParent());
    auto entry = folder->FindFileEntry(file);
    if (!entry)
        throw std::runtime_error("Parent of file could not be found, internal error in corvane");
    if (!force && IsAlbumPage(file))
        return SiteResult::AlbumPageNoForce;
    const std::string diskPath = file->GetDiskPath();
    // A failed removal is accepted when the file is already gone, so an item whose disk file is
    // missing can still be deleted.
    if (!Kestrix::RemoveFile(diskPath) && Exists(diskPath))
        return SiteResult::DiskFailure;

    const std::string preview = GetPreviewDirectory();
    if (!PreviewIsRealFolder(preview)) {
        // Left alone.
    } else if (file->IsWordDocument()) {
        // A Word document's preview output is removed as a folder at its path, and an index
        // document also takes its folder's "index.html".
        if (file->IsIndexFile())
            Kestrix::RemoveFile(Kestrix::MergePath(folder->GetPath(preview, true), "index.html"));
        Kestrix::RemoveDirRecursive(file->GetPath(preview, true));
    } else {
        Kestrix::RemoveFile(file->GetPath(preview, true));
    }
    if (folder->GetIndexFile() == file)
        folder->settings_.indexdoc = 0;
    EraseEntry(folder->files_, *entry);
    return SiteResult::Ok;
}

SiteResult Site::DeleteFolder(const Folder* folder) {
    Folder* parent = Mutable(folder->GetParent());
    if (!parent)
        return SiteResult::RootFolder;
    auto entry = parent->FindSubfolderEntry(folder);
    if (!entry)
        throw std::runtime_error("Parent of file could not be found, internal error in corvane");

    const std::string diskPath = folder->GetDiskPath();
    // A folder missing from disk is only dropped from the tree.
    if (Exists(diskPath)) {
        // Out of the way first, so a removal that stops halfway leaves no half-deleted folder under
        // the real name; the temporary name can neither replace nor clash with a sibling.
        const std::string doomed = DoomedName(diskPath);
        if (!Kestrix::MovePathNoReplace(diskPath, doomed))
            return SiteResult::DiskFailure;
        // The result is ignored: whatever cannot be removed stays under the doomed name, which no
        // item in the tree uses.
        Kestrix::RemoveDirRecursive(doomed);
    }
    if (PreviewIsRealFolder(GetPreviewDirectory()))
        Kestrix::RemoveDirRecursive(folder->GetPath(GetPreviewDirectory(), true));
    EraseEntry(parent->subfolders_, *entry);
    return SiteResult::Ok;
}

SiteResult Site::RenameFile(const File* file, const std::string& newName) {
    // Only an exact match returns early. A change of case alone goes on to the checks, where the
    // file itself is skipped, so "a.html" becomes "A.html" without a clash.
    if (StrCompare(newName, file->GetName()) == 0)
        return SiteResult::Ok;
    if (!IsValidFileName(newName, false))
        return SiteResult::InvalidName;
    Folder* folder = Mutable(file->GetParent());
    for (const auto& other : folder->files_)
        if (other.get() != file && StrCaseCompare(other->GetName(), newName) == 0)
            return SiteResult::NameInUse;
    if (folder->FindSubfolderByName(newName))
        return SiteResult::NameInUse;
    // The disk rename comes first; if it fails, the tree keeps the old name.
    if (!Kestrix::MovePathNoReplace(file->GetDiskPath(), Kestrix::MergePath(folder->GetDiskPath(), newName)))
        return SiteResult::DiskFailure;

    const std::string preview = GetPreviewDirectory();
    if (PreviewIsRealFolder(preview))
        Kestrix::MovePath(file->GetPath(preview, true),
                          folder->GetPath(preview, true) + "/" + ConvertLatin1ToUtf8(newName));
    File* f = Mutable(file);
    f->name_ = newName;
    // The type is worked out again from the new extension. A Word document renamed to another type
    // loses its role as the folder's index.
    f->UpdateTypeFromName(newName);
    if (folder->GetIndexFile() == file && f->settings_.type != FileType::WordDocument)
        folder->settings_.indexdoc = 0;
    return SiteResult::Ok;
}

SiteResult Site::RenameFolder(const Folder* folder, const std::string& newName) {
    if (StrCompare(newName, folder->GetName()) == 0)
        return SiteResult::Ok;
    if (!IsValidFileName(newName, false))
        return SiteResult::InvalidName;
    if (IsIndexHtml(newName))
        return SiteResult::InvalidName;
    Folder* parent = Mutable(folder->GetParent());
    if (parent->FindFileByName(newName))
        return SiteResult::NameInUse;
    for (const auto& other : parent->subfolders_)
        if (other.get() != folder && StrCaseCompare(other->GetName(), newName) == 0)
            return SiteResult::NameInUse;
    if (!Kestrix::MovePathNoReplace(folder->GetDiskPath(), Kestrix::MergePath(parent->GetDiskPath(), newName)))
        return SiteResult::DiskFailure;

    const std::string preview = GetPreviewDirectory();
    if (PreviewIsRealFolder(preview))
        Kestrix::MovePath(folder->GetPath(preview, true),
                          parent->GetPath(preview, true) + "/" + ConvertLatin1ToUtf8(newName));
    Mutable(folder)->name_ = newName;
    return SiteResult::Ok;
}

SiteResult Site::RenameDirectory(const std::string& newName) {
    if (!IsValidFileName(newName, false))
        return SiteResult::InvalidName;
    if (StrCompare(newName, name_) == 0)
        return SiteResult::Ok;
    if (!manager_)
        return SiteResult::DiskFailure;
    // A change of case alone skips SiteExists, which would otherwise find this very site; for
    // example, "Blog" becoming "blog".
    if (StrCaseCompare(newName, name_) != 0 && manager_->SiteExists(newName))
        return SiteResult::NameInUse;
    if (!Kestrix::MovePathNoReplace(GetDirectory(), manager_->GetSitePath(newName)))
        return SiteResult::DiskFailure;
    // The name changes only after the move succeeds, so GetDirectory then points at the moved
    // folder.
    name_ = newName;
    return SiteResult::Ok;
}

SiteResult Site::SetPublishStatus(const File* file, PublishStatus::Type status) {
    // Held in memory only, so the saved project text stays valid.
    const_cast<File*>(file)->SetPublishStatus(status);
    return SiteResult::Ok;
}

SiteResult Site::SetFileSettings(const File* file, const FileSettings& fileSettings) {
    Mutable(file)->SetSettings(fileSettings);
    return SiteResult::Ok;
}

SiteResult Site::SetFolderSettings(const Folder* folder, const FolderSettings& folderSettings) {
    Folder* f = Mutable(folder);
    f->settings_ = folderSettings;
    // Assigning the type is followed by SetDevelopment, which is given whether the new type is
    // Development.
    f->SetDevelopment(folderSettings.type == FolderType::Development);
    return SiteResult::Ok;
}

SiteResult Site::SetSiteSettings(const SiteSettings& siteSettings) {
    projectTextValid_ = false;
    settings_ = siteSettings;
    return SiteResult::Ok;
}

SiteResult Site::SetIndexDocument(const Folder* folder, const File* file) {
    // A file from another folder is refused with DiskFailure; a null file clears the folder's
    // index.
    if (file && file->GetParent() != folder)
        return SiteResult::DiskFailure;
    Mutable(folder)->settings_.indexdoc = file ? file->GetId() : 0;
    return SiteResult::Ok;
}

} // namespace Corvane
