/*
 * Keeps the sites folder on disk: one folder per site under root_, plus a "lock" file whose locked
 * region keeps two instances from creating or renaming sites at once. TakeLockFile and
 * ReleaseLockFile serve both the manager's own lock and, in DeleteSite, the lock file inside a
 * site's folder. CreateSite and RenameSite take the manager lock first and release it again before
 * every return that follows. DeleteSite needs only the site's own lock: it moves the folder to a
 * hidden name and then removes it. Every path is built from root_, which SetSitesFolder sets.
 */
#include "site/sitemanager.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/language.h"

#include <atomic>
#include <unistd.h>

namespace Corvane {

LockResult TakeLockFile(const std::string& path, std::unique_ptr<Kestrix::FileStream>& file,
                        std::unique_ptr<Kestrix::FileStream::Lock>& lock) {
    file = Kestrix::FileStream::OpenRW(path, true, false, 0644);
    if (!file) {
        Kestrix::ErrStream() << "Couldn't open lockfile";
        return LockResult::CannotOpen;
    }
    // A fixed length of 10 bytes gives the locked region a nonzero size even when the file was
    // just created empty.
    file->SetFileLength(10);
    lock = file->LockRegion(0, file->GetFileLength());
    if (!lock) {
        Kestrix::ErrStream() << "Couldn't lock region";
        // The file is closed again, so a failed call leaves neither a file nor a lock held.
        file.reset();
        return LockResult::Locked;
    }
    return LockResult::Ok;
}

void ReleaseLockFile(std::unique_ptr<Kestrix::FileStream>& file, std::unique_ptr<Kestrix::FileStream::Lock>& lock) {
    // The region goes before its file.
    lock.reset();
    file.reset();
}

SiteManager::~SiteManager() {
    Unlock();
}

void SiteManager::SetSitesFolder(const std::string& path) {
    root_ = path.empty() ? Kestrix::MergePath(GetAppDataFolder(), "Corvane Sites") : path;
}

std::string SiteManager::GetSitePath(const std::string& name) const {
    return Kestrix::MergePath(root_, name);
}

std::vector<std::string> SiteManager::ListSites() const {
    std::vector<std::string> sites;
    Kestrix::Directory dir(root_, "*");
    while (dir.Next()) {
        const std::string& entry = dir.Name();
        // Skips ".", ".." and the hidden ".#deleting-" folders that DeleteSite makes; the root
        // "lock" file is dropped by the Folder test below.
        if (entry.empty() || entry[0] == '.')
            continue;
        if (dir.Status().kind == Kestrix::PathStatus::Kind::Folder)
            sites.push_back(entry);
    }
    return sites;
}

bool SiteManager::SiteExists(const std::string& name) const {
    // The file system tells letter cases apart; site names do not.
    Kestrix::Directory dir(root_, "*");
    // Any kind of entry counts, so the root "lock" file makes a site named "Lock" count as
    // existing.
    while (dir.Next())
        if (StrCaseCompare(dir.Name(), name) == 0)
            return true;
    return false;
}

bool SiteManager::CreateSite(const std::string& name) {
    // Holding the manager lock keeps another instance from creating the same name between the
    // existence check and the creation.
    if (!Lock())
        return false;
    bool created = false;
    if (SiteExists(name)) {
        Kestrix::ErrStream() << "Site folder exists already: " << name;
    } else {
        const std::string dir = GetSitePath(name);
        created = Kestrix::CreateDirRecursive(dir) && Kestrix::CreateDirRecursive(Kestrix::MergePath(dir, "content")) &&
                  Kestrix::CreateDirRecursive(Kestrix::MergePath(dir, "preview")) &&
                  Kestrix::CreateDirRecursive(Kestrix::MergePath(dir, "cache"));
    }
    Unlock();
    return created;
}

bool SiteManager::DeleteSite(const std::string& name) {
    const std::string dir = GetSitePath(name);
    std::unique_ptr<Kestrix::FileStream> siteLockFile;
    std::unique_ptr<Kestrix::FileStream::Lock> siteLock;
    if (TakeLockFile(Kestrix::MergePath(dir, "lock"), siteLockFile, siteLock) != LockResult::Ok)
        return false;

    // A name starting with "." is never listed as a site, and "#" is in no valid site name. The
    // site's own name stays out, since it may already be as long as a name can be.
    static std::atomic<unsigned> counter{0};
    std::string doomed;
    bool moved = false;
    // Tries up to 100 names, such as ".#deleting-4321-0", and stops at the first one not on disk,
    // whether or not the move then succeeds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        doomed = GetSitePath(".#deleting-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (Kestrix::PathStatus::Stat(doomed).Exists())
            continue;
        moved = Kestrix::MovePathNoReplace(dir, doomed);
        break;
    }
    if (moved)
        Kestrix::RemoveDirRecursive(doomed);
    ReleaseLockFile(siteLockFile, siteLock);
    return moved;
}

SiteResult SiteManager::RenameSite(Site& site, const std::string& newName, LockResult* relockResult) {
    if (!Lock())
        return SiteResult::DiskFailure;
    // The site's own lock is released before the rename and taken again under the new name; the
    // rename result is returned even when that relock fails.
    site.Unlock();
    SiteResult result = site.RenameDirectory(newName);
    LockResult relocked = site.Lock();
    if (relocked != LockResult::Ok)
        Kestrix::ErrStream() << "Couldn't lock the site again after renaming it: " << site.GetName();
    if (relockResult)
        *relockResult = relocked;
    Unlock();
    return result;
}

bool SiteManager::Lock() {
    // The root is created first so that the lock file can be opened in a sites folder that does
    // not exist yet.
    Kestrix::CreateDirRecursive(root_);
    return TakeLockFile(Kestrix::MergePath(root_, "lock"), lockFile_, lock_) == LockResult::Ok;
}

void SiteManager::Unlock() {
    ReleaseLockFile(lockFile_, lock_);
}

} // namespace Corvane
