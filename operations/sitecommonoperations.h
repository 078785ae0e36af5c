#pragma once
// The long jobs on sites and on the sites folder: deleting, moving, copying and importing items,
// saving a site under a new name, deleting a site and copying the sites folder. Each runs on a
// worker (through SiteOperationRunner) and speaks to the user only through the three callbacks of
// SiteOperation; every run ends with exactly one OnClose.
//
// Jobs inside a site change it only through the caller's transaction; the caller commits it after
// the run, whatever the report. A stopped run undoes nothing (only a failed or stopped save-as
// removes its half-made copy).
#include <string>
#include <vector>

#include "engine/siteoperation.h"
#include "site/site.h"
#include "site/tree.h"

namespace Corvane {

class SiteManager;
class SiteTransaction;

// The codes a job passes to OnClose; the progress dialog turns them into its message.
enum class OperationReport : int {
    CorruptArchive = 0,
    IOError = 1,
    InvalidName = 2,
    AlbumPageDelete = 4,
    AlbumPageMoveCopy = 5,
    AlbumMerge = 6,
    IllegalLocation = 10,
    Finished = 11,
    Cancelled = 12,
};

class SiteCommonOperations : public SiteOperation {
public:
    SiteCommonOperations() = default;
    ~SiteCommonOperations() override;

    // The report for a failed edit of the site (never called with success).
    [[nodiscard]] static OperationReport ReportCodeForResult(SiteResult siteResult);

    // Appends every entry below the listed folders: files to files, folders to directories, level by
    // level, so every folder comes after its parent. Symbolic links and special files are passed over:
    // a job never reaches outside the folders it was given, and a link loop cannot make it walk forever.
    static void ExpandDirectories(std::vector<std::string>& files, std::vector<std::string>& directories);

    void DeleteItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders);
    void MoveItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                   const Folder* target);
    void CopyItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                   const Folder* target);
    // Disk files and folders into a folder of the open site.
    void ImportFiles(SiteTransaction* transaction, const std::vector<std::string>& paths, const Folder* target);
    // Copies the open site's folder to a new site folder and renames the open site in memory.
    void SaveSiteAs(SiteTransaction* transaction, SiteManager& manager, const std::string& newName);
    // Removes a (closed) site's folder from the disk.
    void DeleteSite(const std::string& siteName, SiteManager& manager);
    // Copies every site of one sites folder into another; the secrets files stay behind.
    void CopySitesFolder(const std::string& oldRoot, const std::string& newRoot);

private:
    template <typename Body> void Guarded(Body&& body);
    void Close(OperationReport code, const std::string& text);
    // The progress call alone; Progress also sends the cancel report when the answer is to stop.
    bool GoOn(const std::string& name, long long handled, long long total);
    bool Progress(const std::string& name, long long handled, long long total);
    OverwriteAnswer Ask(const std::string& name, bool several);

    bool closed_ = false;
};

} // namespace Corvane
