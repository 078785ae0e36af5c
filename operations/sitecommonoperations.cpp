/*
 * Carries out the long site jobs behind the progress dialog: deleting, moving and copying items
 * inside a site, importing disk files, saving a site under a new name, deleting a site and copying
 * the whole sites folder. Each job body runs inside Guarded, or in SaveSiteAs an equivalent of it,
 * and each path through it ends with one Close that sends the final report. closed_ records that
 * this report was sent, so an exception does not send a second one. Progress reports each item and
 * turns a cancel into a Cancelled close, and Ask puts overwrite questions to the dialog. The item
 * jobs handle folders before files and find each item's destination through its parent, so what
 * happens to a folder decides where, or whether, everything below it goes.
 */
#include "operations/sitecommonoperations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "site/settings.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/helpers.h"

namespace Corvane {

namespace {

constexpr SiteResult Ok = SiteResult::Ok;

bool IsPhotoAlbum(const Folder* folder) {
    return folder->GetSettings().type == FolderType::PhotoAlbum;
}

// Device and inode of what the path names, links followed; false when it cannot be read.
bool Identity(const std::string& path, dev_t& device, ino_t& inode) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// False when either path cannot be read, so a target that does not exist yet never counts as the
// same object.
bool SameObject(const std::string& a, const std::string& b) {
    dev_t da = 0, db = 0;
    ino_t ia = 0, ib = 0;
    return Identity(a, da, ia) && Identity(b, db, ib) && da == db && ia == ib;
}

// A new folder that did not exist before: an existing one (or anything else of that name) fails.
bool CreateNewDirectory(const std::string& path) {
    const std::string parent = Kestrix::GetDirectoryFromPath(path);
    if (!parent.empty() && !Kestrix::CreateDirRecursive(parent))
        return false;
    // Unlike CreateDirRecursive, mkdir fails with EEXIST on an existing folder, which is how
    // SaveSiteAs knows the folder is its own. The 0777 mode is narrowed by the process umask.
    if (::mkdir(path.c_str(), 0777) != 0) {
        Kestrix::ErrStream() << "Cannot create folder " << path << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

SiteCommonOperations::~SiteCommonOperations() = default;

// Results without a case of their own, Ok included, are reported as IOError.
OperationReport SiteCommonOperations::ReportCodeForResult(SiteResult siteResult) {
    switch (siteResult) {
    case SiteResult::AlbumPageNoForce:
        return OperationReport::AlbumPageDelete;
    case SiteResult::AlbumPageMoveCopy:
        return OperationReport::AlbumPageMoveCopy;
    case SiteResult::IllegalTarget:
        return OperationReport::IllegalLocation;
    case SiteResult::InvalidName:
        return OperationReport::InvalidName;
    default:
        return OperationReport::IOError;
    }
}

// Runs one job body. closed_ is cleared first, so every job starts with no final report sent.
// Anything thrown is logged and, unless the body already closed, turned into an IOError close
// carrying the exception text.
template <typename Body> void SiteCommonOperations::Guarded(Body&& body) {
    closed_ = false;
    std::string failure;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    Kestrix::ErrStream() << "Site job failed: " << failure;
    // The dialog waits for one final report; a job cut short by an error still sends it.
    if (!closed_)
        Close(OperationReport::IOError, failure);
}

// closed_ is set before the report goes out, so an exception thrown while reporting does not make
// Guarded close a second time.
void SiteCommonOperations::Close(OperationReport code, const std::string& text) {
    closed_ = true;
    ReportClose(static_cast<int>(code), text);
}

// The percent is handled over total in whole numbers: 3 of 8 gives 37. A total of 0 reports 0
// rather than dividing by zero. True means the job may go on.
bool SiteCommonOperations::GoOn(const std::string& name, long long handled, long long total) {
    const int percent = total > 0 ? static_cast<int>(handled * 100 / total) : 0;
    return ReportProgress(name, percent);
}

// After a cancel the Cancelled close has already been sent, so callers only return.
bool SiteCommonOperations::Progress(const std::string& name, long long handled, long long total) {
    if (GoOn(name, handled, total))
        return true;
    Close(OperationReport::Cancelled, "");
    return false;
}

SiteOperation::OverwriteAnswer SiteCommonOperations::Ask(const std::string& name, bool several) {
    return AskOverwrite(name, several);
}

// ---- the disk walk ----

void SiteCommonOperations::ExpandDirectories(std::vector<std::string>& files, std::vector<std::string>& directories) {
    // Appends every file below the given folders to files and every subfolder to directories,
    // breadth first, so each folder comes after its parent; the given folders keep their places at
    // the front. For directories {A}, where A holds f and B, and B holds g, files gains A/f and
    // A/B/g and directories becomes {A, A/B}.
    std::vector<std::string> subdirectories;
    // A worklist level by level rather than recursion: deep trees cannot exhaust the stack.
    std::vector<std::string> level = directories;
    while (!level.empty()) {
        std::vector<std::string> next;
        for (const std::string& directory : level) {
            Kestrix::Directory listing(directory, "*");
            while (listing.Next()) {
                const std::string& name = listing.Name();
                if (name == "." || name == "..")
                    continue;
                const std::string path = listing.FullPath();
                Kestrix::ErrStream() << "File: " << path;
                const Kestrix::PathStatus status = listing.Status();
                // Links and special files are neither listed nor followed, so a link cannot lead
                // the walk out of the tree or round in a loop.
                if (status.isSymlink || status.kind == Kestrix::PathStatus::Kind::Other) {
                    Kestrix::ErrStream() << "Passed over (link or special file): " << path;
                    continue;
                }
                if (status.kind == Kestrix::PathStatus::Kind::Folder)
                    next.push_back(path);
                else if (status.kind == Kestrix::PathStatus::Kind::File)
                    files.push_back(path);
            }
        }
        // A whole level is appended before the next one is listed, which keeps the breadth-first
        // order.
        subdirectories.insert(subdirectories.end(), next.begin(), next.end());
        level = std::move(next);
    }
    directories.insert(directories.end(), subdirectories.begin(), subdirectories.end());
}

// ---- deleting items ----

namespace {

// An item below another selected folder goes with that folder; deleting it on its own as well would
// touch an item that is gone by then.
bool BelowOneOf(const Folder* item, const FolderObjList& folders, const Folder* self) {
    // self is left out so a folder is not dropped just for being selected itself. A null item,
    // such as the parent of a file at the root, lies below nothing.
    for (const Folder* folder : folders)
        if (folder != self && item && folder->IsAncestorOf(item))
            return true;
    return false;
}

} // namespace

// Drops files and folders that lie below another selected folder, and drops repeated folders. It
// then deletes the remaining files before the folders, and the first failing delete ends the job
// with that item's name. Progress gets ++handled here, so the last item reports 100 percent.
void SiteCommonOperations::DeleteItems(SiteTransaction* transaction, const FileObjList& selectedFiles,
                                       const FolderObjList& selectedFolders) {
    Guarded([&] {
        FileObjList files;
        FolderObjList folders;
        for (const File* file : selectedFiles)
            if (!BelowOneOf(file->GetParent(), selectedFolders, nullptr))
                files.push_back(file);
        for (const Folder* folder : selectedFolders)
            if (!BelowOneOf(folder, selectedFolders, folder) &&
                std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        const long long total = static_cast<long long>(files.size()) + static_cast<long long>(folders.size());
        long long handled = 0;
        for (const File* file : files) {
            const std::string name = file->GetName();
            if (!Progress(name, ++handled, total))
                return;
            const SiteResult result = transaction->DeleteFile(file, false);
            if (result != Ok)
                return Close(ReportCodeForResult(result), name);
        }
        for (const Folder* folder : folders) {
            const std::string name = folder->GetName();
            if (!Progress(name, ++handled, total))
                return;
            const SiteResult result = transaction->DeleteFolder(folder);
            if (result != Ok)
                return Close(ReportCodeForResult(result), name);
        }
        Close(OperationReport::Finished, "");
    });
}

// ---- moving and copying items ----

namespace {

// The items of a move or copy: the selected folders and files first, then everything below each
// selected folder. total is the sum of both counts and drives the progress percent.
struct WorkLists {
    FolderObjList folders;
    FileObjList files;
    long long total = 0;
};

WorkLists BuildWorkLists(const FileObjList& files, const FolderObjList& folders) {
    WorkLists lists;
    lists.folders = folders;
    lists.files = files;
    for (const Folder* folder : folders) {
        const FolderObjList below = folder->GetFoldersRecursive();
        lists.folders.insert(lists.folders.end(), below.begin(), below.end());
    }
    // Everything found below comes after all the selected items, so each selected folder gets its
    // destination before anything directly inside it is looked up.
    for (const Folder* folder : folders) {
        const FileObjList below = folder->GetFilesRecursive();
        lists.files.insert(lists.files.end(), below.begin(), below.end());
    }
    lists.total = static_cast<long long>(lists.folders.size()) + static_cast<long long>(lists.files.size());
    return lists;
}

using DestinationMap = std::map<long, const Folder*>;

// Maps the parent of each selected item, by folder id, to target. An item whose parent has no
// entry is left where it is. A selected folder without a parent, the root, adds no entry.
DestinationMap StartDestinations(const FileObjList& files, const FolderObjList& folders, const Folder* target) {
    DestinationMap map;
    for (const Folder* folder : folders)
        if (folder->GetParent())
            map[folder->GetParent()->GetId()] = target;
    for (const File* file : files)
        map[file->GetParent()->GetId()] = target;
    return map;
}

// Null for a null source or for a parent with no entry, which the loops read as leaving the item
// alone.
const Folder* Lookup(const DestinationMap& map, const Folder* source) {
    if (!source)
        return nullptr;
    const auto it = map.find(source->GetId());
    return it == map.end() ? nullptr : it->second;
}

// Any answer other than Skip or Stop means taking over the existing item.
bool IsMerge(SiteOperation::OverwriteAnswer answer) {
    return answer != SiteOperation::OverwriteAnswer::Skip && answer != SiteOperation::OverwriteAnswer::Stop;
}

} // namespace

// Moves items into target. A folder that is moved, skipped or merged leaves an entry under its own
// id, and that entry decides what happens to the items below it. Merged source folders are deleted
// at the end if they are empty.
void SiteCommonOperations::MoveItems(SiteTransaction* transaction, const FileObjList& files,
                                     const FolderObjList& folders, const Folder* target) {
    Guarded([&] {
        DestinationMap destinations = StartDestinations(files, folders, target);
        const WorkLists work = BuildWorkLists(files, folders);
        const bool several = work.total > 1;
        // A single Word document moved on its own may become the index page of target.
        const bool loneWordDocument = files.size() == 1 && folders.empty() && files.front()->IsWordDocument();
        std::vector<long> merged;
        long long handled = 0;

        for (const Folder* folder : work.folders) {
            const Folder* destination = Lookup(destinations, folder->GetParent());
            // A destination equal to the parent means the item needs no action, because it moved
            // along with its folder or its folder was skipped.
            if (!destination || destination == folder->GetParent())
                continue;
            const std::string name = folder->GetName();
            if (!Progress(name, handled++, work.total))
                return;
            const Folder* existing = destination->FindSubfolderByName(name);
            if (!existing) {
                const SiteResult result = transaction->MoveFolder(folder, destination);
                if (result != Ok)
                    return Close(ReportCodeForResult(result), name);
                // The folder is mapped to itself, so the items below it, which still have it as
                // parent, resolve to their own parent and are passed over: they moved with it.
                destinations[folder->GetId()] = folder;
                continue;
            }
            const OverwriteAnswer answer = Ask(name, several);
            if (answer == OverwriteAnswer::Stop)
                return Close(OperationReport::Cancelled, "");
            if (answer == OverwriteAnswer::Skip) {
                // Also mapped to itself, so everything below it stays in place with the skipped
                // folder.
                destinations[folder->GetId()] = folder;
                continue;
            }
            // Merging a photo album with a normal folder, in either direction, ends the job.
            if (IsPhotoAlbum(existing) != IsPhotoAlbum(folder))
                return Close(OperationReport::AlbumMerge, existing->GetName());
            // The existing folder takes the moved folder's settings, and the moved folder's items
            // are then moved into it one by one.
            const SiteResult result = transaction->SetFolderSettings(existing, folder->GetSettings());
            if (result != Ok)
                return Close(ReportCodeForResult(result), existing->GetName());
            destinations[folder->GetId()] = existing;
            merged.push_back(folder->GetId());
        }

        for (const File* file : work.files) {
            const Folder* destination = Lookup(destinations, file->GetParent());
            if (!destination || destination == file->GetParent())
                continue;
            const std::string name = file->GetName();
            if (!Progress(name, handled++, work.total))
                return;
            // True when the file was its folder's index, or is the lone Word document, and target
            // has no index yet. The index is then set on the destination after the move.
            const bool makeIndex =
                (file->GetParent()->GetIndexFile() == file || loneWordDocument) && target->GetIndexFile() == nullptr;
            if (const File* existing = destination->FindFileByName(name)) {
                const OverwriteAnswer answer = Ask(name, several);
                if (answer == OverwriteAnswer::Stop)
                    return Close(OperationReport::Cancelled, "");
                if (answer == OverwriteAnswer::Skip)
                    continue;
                const std::string existingName = existing->GetName();
                // The existing file is deleted before the move so the moved file can take its
                // name.
                const SiteResult result = transaction->DeleteFile(existing, true);
                if (result != Ok)
                    return Close(ReportCodeForResult(result), existingName);
            }
            SiteResult result = transaction->MoveFile(file, destination);
            if (result != Ok)
                return Close(ReportCodeForResult(result), name);
            if (makeIndex) {
                result = transaction->SetIndexDocument(destination, file);
                if (result != Ok)
                    return Close(ReportCodeForResult(result), name);
            }
        }

        // Deepest first, so a merged parent is empty once its merged children are gone. A folder
        // that still holds items the user chose to keep (skipped at a question) stays.
        const Site* site = transaction->GetSite();
        for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
            // Looked up by id, not by pointer; a folder no longer in the site is passed over.
            const Folder* folder = site ? site->FindFolderById(static_cast<int>(*it)) : nullptr;
            if (!folder)
                continue;
            if (folder->FileCount() > 0 || folder->SubfolderCount() > 0) {
                Kestrix::ErrStream() << "Merged folder kept, it still holds skipped items: " << folder->GetName();
                continue;
            }
            const std::string name = folder->GetName();
            const SiteResult result = transaction->DeleteFolder(folder);
            if (result != Ok)
                return Close(ReportCodeForResult(result), name);
        }
        Close(OperationReport::Finished, "");
    });
}

// Copies items into target. Unlike a move, a copy into the item's own folder goes ahead without an
// overwrite question.
void SiteCommonOperations::CopyItems(SiteTransaction* transaction, const FileObjList& files,
                                     const FolderObjList& folders, const Folder* target) {
    Guarded([&] {
        DestinationMap destinations = StartDestinations(files, folders, target);
        const WorkLists work = BuildWorkLists(files, folders);
        const bool several = work.total > 1;
        long long handled = 0;

        for (const Folder* folder : work.folders) {
            const Folder* destination = Lookup(destinations, folder->GetParent());
            // Only an unmapped parent stops a copy here; a destination equal to the parent is a
            // copy within the same folder.
            if (!destination)
                continue;
            const std::string name = folder->GetName();
            if (!Progress(name, handled++, work.total))
                return;
            const Folder* existing =
                destination == folder->GetParent() ? nullptr : destination->FindSubfolderByName(name);
            if (!existing) {
                const auto [result, copy] = transaction->CopyFolder(folder, destination);
                if (result != Ok)
                    return Close(ReportCodeForResult(result), name);
                // Items below this folder resolve under its id from now on and go into the new
                // copy.
                destinations[folder->GetId()] = copy;
                continue;
            }
            const OverwriteAnswer answer = Ask(name, several);
            if (answer == OverwriteAnswer::Stop)
                return Close(OperationReport::Cancelled, "");
            if (!IsMerge(answer))
                continue; // no destination: the whole subtree is passed over
            if (IsPhotoAlbum(existing) != IsPhotoAlbum(folder))
                return Close(OperationReport::AlbumMerge, existing->GetName());
            const SiteResult result = transaction->SetFolderSettings(existing, folder->GetSettings());
            if (result != Ok)
                return Close(ReportCodeForResult(result), existing->GetName());
            // Merged: the items below go into the existing folder, which has taken the source
            // folder's settings.
            destinations[folder->GetId()] = existing;
        }

        for (const File* file : work.files) {
            const Folder* destination = Lookup(destinations, file->GetParent());
            if (!destination)
                continue;
            const std::string name = file->GetName();
            if (!Progress(name, handled++, work.total))
                return;
            // Checked against the destination rather than target, so the copy becomes the index
            // only of a folder that has none.
            const bool makeIndex = file->GetParent()->GetIndexFile() == file && destination->GetIndexFile() == nullptr;
            if (destination != file->GetParent()) {
                if (const File* existing = destination->FindFileByName(name)) {
                    const OverwriteAnswer answer = Ask(name, several);
                    if (answer == OverwriteAnswer::Stop)
                        return Close(OperationReport::Cancelled, "");
                    if (answer == OverwriteAnswer::Skip)
                        continue;
                    const std::string existingName = existing->GetName();
                    const SiteResult result = transaction->DeleteFile(existing, true);
                    if (result != Ok)
                        return Close(ReportCodeForResult(result), existingName);
                }
            }
            const auto [result, copy] = transaction->CopyFile(file, destination);
            if (result != Ok)
                return Close(ReportCodeForResult(result), name);
            if (makeIndex) {
                // The index is set on the new copy, not on the source file.
                const SiteResult indexResult = transaction->SetIndexDocument(destination, copy);
                if (indexResult != Ok)
                    return Close(ReportCodeForResult(indexResult), name);
            }
        }
        Close(OperationReport::Finished, "");
    });
}

// ---- importing disk files ----

void SiteCommonOperations::ImportFiles(SiteTransaction* transaction, const std::vector<std::string>& paths,
                                       const Folder* target) {
    // Imports disk files and folders into target. Given paths that exist are sorted into files and
    // folders, and their parent paths are mapped to target. The folders are then expanded, site
    // folders are created before any file is read in, and each item is placed through its disk
    // parent path.
    Guarded([&] {
        std::vector<std::string> files;
        std::vector<std::string> directories;
        for (const std::string& given : paths) {
            // Collapsed before use, so the parent path used as a map key has one form.
            const std::string path = Kestrix::CollapsePathString(given);
            const Kestrix::PathStatus status = Kestrix::PathStatus::Stat(path);
            if (status.kind == Kestrix::PathStatus::Kind::Missing)
                continue;
            if (status.kind == Kestrix::PathStatus::Kind::Folder)
                directories.push_back(path);
            else if (status.kind == Kestrix::PathStatus::Kind::File)
                files.push_back(path);
            else // reading a pipe or a device would wait for ever
                Kestrix::ErrStream() << "Passed over (special file): " << path;
        }
        std::map<std::string, const Folder*> folderMap;
        // The parent path of each given item maps to target, so the given items themselves land in
        // target.
        for (const std::string& file : files)
            folderMap[GetParentPath(file)] = target;
        for (const std::string& directory : directories)
            folderMap[GetParentPath(directory)] = target;
        ExpandDirectories(files, directories);
        const long long total = static_cast<long long>(files.size()) + static_cast<long long>(directories.size());
        const bool several = total > 1;
        long long handled = 0;
        const auto lookup = [&](const std::string& path) -> const Folder* {
            const auto it = folderMap.find(GetParentPath(path));
            return it == folderMap.end() ? nullptr : it->second;
        };

        for (const std::string& directory : directories) {
            const Folder* parent = lookup(directory);
            if (!parent)
                continue;
            const std::string name = Kestrix::GetNameFromPath(directory);
            // freeName is used only when a new folder is made. An existing subfolder of the same
            // name is reused, so the import merges into it.
            const std::string freeName = parent->GetUniqueName(name);
            if (!Progress(name, handled++, total))
                return;
            const Folder* folder = parent->FindSubfolderByName(name);
            if (!folder) {
                const auto [result, created] =
                    transaction->CreateFolder(parent, freeName, FolderSettings(FolderType::Normal));
                if (result != Ok)
                    return Close(ReportCodeForResult(result), directory);
                folder = created;
            }
            // Entries below this directory now resolve to the site folder just found or created.
            folderMap[directory] = folder;
        }

        for (const std::string& path : files) {
            const Folder* folder = lookup(path);
            if (!folder)
                continue;
            const std::string name = Kestrix::GetNameFromPath(path);
            Kestrix::ErrStream() << "Importing file: " << name << " to folder: " << folder->GetName();
            if (!Progress(name, handled++, total))
                return;
            // A file that cannot be opened ends the whole job, reporting its path.
            std::unique_ptr<Kestrix::FileStream> stream = Kestrix::FileStream::OpenRead(path);
            if (!stream)
                return Close(OperationReport::IOError, path);
            // Settings are taken from the opened file before any overwrite question, and the same
            // stream is then passed to CreateFile.
            const FileSettings settings = FileSettings::FromFile(*stream, path);
            if (const File* existing = folder->FindFileByName(name)) {
                const OverwriteAnswer answer = Ask(name, several);
                if (answer == OverwriteAnswer::Stop)
                    return Close(OperationReport::Cancelled, "");
                if (answer == OverwriteAnswer::Skip)
                    continue;
                const std::string existingName = existing->GetName();
                const SiteResult result = transaction->DeleteFile(existing, true);
                if (result != Ok)
                    return Close(ReportCodeForResult(result), existingName);
            }
            const auto [result, created] = transaction->CreateFile(folder, name, settings, stream.get());
            (void)created;
            if (result != Ok)
                return Close(ReportCodeForResult(result), path);
        }
        Close(OperationReport::Finished, "");
    });
}

// ---- saving a site under a new name ----

void SiteCommonOperations::SaveSiteAs(SiteTransaction* transaction, SiteManager& manager, const std::string& newName) {
    // Copies the open site's folder to a new site folder, then renames the open site. It is not
    // run through Guarded because a failure must first remove the half-made folder. fail removes
    // that folder only when this run created it, clears created so removal cannot happen twice,
    // and then closes.
    const std::string newFolder = manager.GetSitePath(newName);
    bool created = false;
    // Only a folder this run made itself is ever removed again.
    const auto fail = [&](OperationReport code, const std::string& text) {
        if (created && !Kestrix::RemoveDirRecursive(newFolder))
            Kestrix::ErrStream() << "Cannot remove the unfinished copy " << newFolder;
        created = false;
        Close(code, text);
    };
    closed_ = false;
    try {
        const Site* site = transaction->GetSite();
        if (!site)
            throw std::runtime_error("Save site as without an open site");
        // An invalid name ends the job before anything is made.
        if (!IsValidFileName(newName, false))
            return fail(OperationReport::InvalidName, newName);
        const std::string source = site->GetDirectory();

        // Under the manager's lock, so a second instance cannot make the same site meanwhile.
        if (!manager.Lock())
            return fail(OperationReport::IOError, newFolder);
        const bool taken = manager.SiteExists(newName);
        // Checked and created while locked. CreateNewDirectory also fails if the folder appeared
        // in between, so created is true only for a folder this run made.
        created = !taken && CreateNewDirectory(newFolder);
        // Unlocked right after the check and creation, before any of the fail paths that follow.
        manager.Unlock();
        if (!created)
            return fail(OperationReport::IOError, newFolder);

        // The site files are copied as they are; only designsettings.xml may be missing.
        for (const char* name : {"project.cvp", "template.tpl", "designsettings.xml", "profile.prl"}) {
            const std::string from = Kestrix::MergePath(source, name);
            if (std::string(name) == "designsettings.xml" && !Kestrix::PathStatus::Stat(from).Exists())
                continue;
            if (!Kestrix::CopySingleFile(from, Kestrix::MergePath(newFolder, name)))
                return fail(OperationReport::IOError, name);
        }
        // preview and cache start out empty in the copy.
        for (const char* name : {"preview", "cache"})
            if (!Kestrix::CreateDirRecursive(Kestrix::MergePath(newFolder, name)))
                return fail(OperationReport::IOError, name);

        std::vector<std::string> files;
        std::vector<std::string> directories{Kestrix::MergePath(source, "content")};
        ExpandDirectories(files, directories);
        const long long total = static_cast<long long>(files.size()) + static_cast<long long>(directories.size());
        // Maps each source folder to its copy and is seeded with the site folder itself.
        // directories lists each folder after its parent, so copyPath always finds the parent's
        // copy. content comes first and becomes newFolder/content.
        std::map<std::string, std::string> copies{{source, newFolder}};
        long long handled = 0;
        const auto copyPath = [&](const std::string& path) {
            return Kestrix::MergePath(copies[GetParentPath(path)], Kestrix::GetNameFromPath(path));
        };
        for (const std::string& directory : directories) {
            const std::string copy = copyPath(directory);
            // The removal comes before the report.
            if (!GoOn(Kestrix::GetNameFromPath(directory), handled++, total))
                return fail(OperationReport::Cancelled, "");
            if (!Kestrix::CreateDirRecursive(copy))
                return fail(OperationReport::IOError, directory);
            copies[directory] = copy;
        }
        for (const std::string& file : files) {
            const std::string copy = copyPath(file);
            if (!GoOn(Kestrix::GetNameFromPath(file), handled++, total))
                return fail(OperationReport::Cancelled, "");
            if (!Kestrix::CopySingleFile(file, copy))
                return fail(OperationReport::IOError, file);
        }
        // Only after every file is copied does the open site take the new name; a failure here
        // still removes the copy.
        const SiteResult result = transaction->SetSiteName(newName);
        if (result != Ok)
            return fail(ReportCodeForResult(result), newName);
        Close(OperationReport::Finished, "");
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Site job failed: " << e.what();
        if (!closed_)
            fail(OperationReport::IOError, e.what());
    }
}

// ---- deleting a site ----

void SiteCommonOperations::DeleteSite(const std::string& siteName, SiteManager& manager) {
    // Removes a site folder. Files below content go first, one at a time with progress, then the
    // content folders, then the whole site folder.
    Guarded([&] {
        // A name is one folder of the sites folder, never a path that leads out of it.
        if (!IsValidFileName(siteName, false))
            return Close(OperationReport::InvalidName, siteName);
        const std::string siteFolder = manager.GetSitePath(siteName);
        const std::string content = Kestrix::MergePath(siteFolder, "content");
        std::vector<std::string> files;
        std::vector<std::string> directories{content};
        // A content folder that is a link is removed as a link, never walked.
        if (!Kestrix::PathStatus::Stat(content).isSymlink)
            ExpandDirectories(files, directories);
        const long long total = static_cast<long long>(files.size()) + static_cast<long long>(directories.size());
        long long handled = 0;
        for (const std::string& file : files) {
            if (!Progress(Kestrix::GetNameFromPath(file), handled++, total))
                return;
            if (!Kestrix::RemoveFile(file))
                return Close(OperationReport::IOError, file);
        }
        for (const std::string& directory : directories) {
            if (!Progress(Kestrix::GetNameFromPath(directory), handled++, total))
                return;
            // content is removed together with everything below it on the first pass, so the
            // subfolders listed after it no longer exist and the Exists check passes over them.
            if (Kestrix::PathStatus::Stat(directory).Exists() && !Kestrix::RemoveDirRecursive(directory))
                return Close(OperationReport::IOError, directory);
        }
        // Whatever else lies in the site folder goes with it here.
        if (!Kestrix::RemoveDirRecursive(siteFolder))
            return Close(OperationReport::IOError, siteFolder);
        Close(OperationReport::Finished, "");
    });
}

// ---- copying the sites folder ----

void SiteCommonOperations::CopySitesFolder(const std::string& oldRootGiven, const std::string& newRootGiven) {
    // Copies every site folder from one sites folder to another: each site's own files, preview
    // and cache folders, and all of content. It asks before replacing a file that already exists
    // in the target.
    Guarded([&] {
        const std::string oldRoot = Kestrix::CollapsePathString(oldRootGiven);
        const std::string newRoot = Kestrix::CollapsePathString(newRootGiven);
        // One folder under two spellings: copying would only replace every file by itself.
        if (SameObject(oldRoot, newRoot))
            return Close(OperationReport::IOError, newRoot);

        std::vector<std::string> folders;
        std::vector<std::string> files;
        Kestrix::Directory listing(oldRoot, "*");
        while (listing.Next()) {
            const std::string& name = listing.Name();
            // Only folders count as sites; loose files in the sites folder are left behind.
            if (name == "." || name == ".." || !listing.Status().IsFolder())
                continue;
            const std::string site = listing.FullPath();
            folders.push_back(site);
            // The secrets file stays behind: passwords never travel with a copy.
            for (const std::string& file :
                 {std::string("project.cvp"), std::string("template.tpl"), std::string("profile.prl"),
                  std::string("designsettings.xml"), name + ".cvp", name + ".tpl", name + ".prl"}) {
                const std::string path = Kestrix::MergePath(site, file);
                if (Kestrix::PathStatus::Stat(path).Exists())
                    files.push_back(path);
            }
            // Added whether or not they exist in the source, so every copied site gets them.
            folders.push_back(Kestrix::MergePath(site, "preview"));
            folders.push_back(Kestrix::MergePath(site, "cache"));
            std::vector<std::string> content{Kestrix::MergePath(site, "content")};
            ExpandDirectories(files, content);
            folders.insert(folders.end(), content.begin(), content.end());
        }
        const long long total = static_cast<long long>(folders.size()) + static_cast<long long>(files.size());
        const bool several = total > 1;
        // Each folder comes after its parent in folders: the site, then its preview, cache and
        // content, then content's subfolders. That order lets targetOf always find the parent's
        // target.
        std::map<std::string, std::string> targets{{oldRoot, newRoot}};
        long long handled = 0;
        const auto targetOf = [&](const std::string& path) {
            return Kestrix::MergePath(targets[Kestrix::GetDirectoryFromPath(path)], Kestrix::GetNameFromPath(path));
        };

        for (const std::string& folder : folders) {
            const std::string target = targetOf(folder);
            if (!Progress(Kestrix::GetNameFromPath(folder), handled++, total))
                return;
            // An existing target folder is used as it is, and the copy merges into it.
            if (!Kestrix::PathStatus::Stat(target).Exists() && !Kestrix::CreateDirRecursive(target))
                return Close(OperationReport::IOError, folder);
            targets[folder] = target;
        }
        for (const std::string& file : files) {
            const std::string target = targetOf(file);
            if (!Progress(Kestrix::GetNameFromPath(file), handled++, total))
                return;
            const Kestrix::PathStatus status = Kestrix::PathStatus::Stat(target);
            // A folder standing where a file should go ends the job.
            if (status.IsFolder())
                return Close(OperationReport::IOError, file);
            if (status.Exists()) {
                // Reached through a link or a second spelling: the file is its own target.
                if (SameObject(file, target))
                    return Close(OperationReport::IOError, file);
                const OverwriteAnswer answer = Ask(Kestrix::GetNameFromPath(file), several);
                if (answer == OverwriteAnswer::Stop)
                    return Close(OperationReport::Cancelled, "");
                if (answer == OverwriteAnswer::Skip)
                    continue;
                // The copy replaces the target in one rename, so a failed copy keeps the old file.
            }
            if (!Kestrix::CopySingleFile(file, target))
                return Close(OperationReport::IOError, file);
        }
        Close(OperationReport::Finished, "");
    });
}

} // namespace Corvane
