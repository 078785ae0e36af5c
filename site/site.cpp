#include "site/site.h"

#include "kestrix/errstream.h"
#include "kestrix/fileio.h"
#include "kestrix/path.h"
#include "site/projectfile.h"
#include "site/secretfile.h"
#include "site/sitemanager.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvane {

namespace {

bool Exists(const std::string& path) {
    return Kestrix::PathStatus::Stat(path).Exists();
}

// Moves a fully written temporary file over the real one. A temporary that cannot be moved goes,
// so no copy of the secrets lingers under another name.
bool MoveOver(const std::string& temporary, const std::string& target, bool written) {
    if (!written)
        return false;
    if (Kestrix::MovePath(temporary, target))
        return true;
    Kestrix::RemoveFile(temporary);
    return false;
}

// Names an interrupted save leaves in the site folder: the temporaries of the atomic writes
// (".project.upf.XXXXXX" and the like) and the two files it renames into place.
bool IsSaveLeftover(const std::string& name) {
    if (name == "project.upf" || name == "project.usf")
        return true;
    const std::string prefix = ".project.";
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::size_t dot = name.size() - 7;
    if (name[dot] != '.')
        return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Removes those leftovers; only regular files, never through a link. They may hold old passwords.
void RemoveSaveLeftovers(const std::string& folder) {
    Kestrix::UniqueFd dir = Kestrix::OpenFd(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir)
        return;
    std::vector<std::string> doomed;
    Kestrix::Directory listing(folder, "*");
    while (listing.Next())
        if (IsSaveLeftover(listing.Name()))
            doomed.push_back(listing.Name());
    for (const std::string& name : doomed) {
        struct stat st;
        if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dir.Get(), name.c_str(), 0) == 0)
            Kestrix::ErrStream() << "Removed " << name << ", left by an interrupted save";
        else
            Kestrix::ErrStream() << "Cannot remove " << name << ": " << Kestrix::ErrnoText(errno);
    }
}

} // namespace

Site::Site(SiteManager* manager) : manager_(manager) {}

Site::~Site() {
    Unlock();
}

std::string Site::GetDirectory() const {
    return manager_ ? manager_->GetSitePath(name_) : name_;
}

std::string Site::GetPreviewDirectory() const {
    return Kestrix::MergePath(GetDirectory(), "preview");
}

const File* Site::FindFileById(int id) const {
    return root_ ? root_->FindFileByIdRecursive(id) : nullptr;
}

const Folder* Site::FindFolderById(int id) const {
    return root_ ? root_->FindFolderById(id) : nullptr;
}

const File* Site::FindFileByPath(const std::string& path) const {
    return root_ ? root_->FindFileByPath(path) : nullptr;
}

const Folder* Site::FindFolderByPath(const std::string& path) const {
    return root_ ? root_->FindFolderByPath(path) : nullptr;
}

const File* Site::FindFileByDiskPath(const std::string& diskPath) const {
    const std::string prefix = Kestrix::MergePath(GetDirectory(), "content");
    if (diskPath.size() < prefix.size() || diskPath.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    if (diskPath.size() <= prefix.size() + 1)
        return nullptr;
    // Only a separator may follow, or "content2/x" would be taken for "x".
    if (diskPath[prefix.size()] != '/')
        return nullptr;
    return FindFileByPath(diskPath.substr(prefix.size() + 1));
}

LoadResult Site::Load(const std::string& siteName) {
    name_ = siteName;
    const std::string dir = GetDirectory();
    const std::string projectPath = Kestrix::MergePath(dir, "project.cvp");
    const std::string secretPath = Kestrix::MergePath(dir, "project.secret");

    bool projectExists = Exists(projectPath);
    Kestrix::ErrStream() << "Test: " << projectPath << ", exists: " << (projectExists ? 1 : 0);
    if (!projectExists) {
        // Older versions named the three files after the site.
        const std::string oldProject = Kestrix::MergePath(dir, name_ + ".cvp");
        bool oldExists = Exists(oldProject);
        Kestrix::ErrStream() << "Test: " << oldProject << ", exists: " << (oldExists ? 1 : 0);
        if (!oldExists)
            return LoadResult::NoProjectFile;
        Kestrix::MovePath(oldProject, projectPath);
        Kestrix::MovePath(Kestrix::MergePath(dir, name_ + ".tpl"), Kestrix::MergePath(dir, "template.tpl"));
        Kestrix::MovePath(Kestrix::MergePath(dir, name_ + ".prl"), Kestrix::MergePath(dir, "profile.prl"));
        Kestrix::RemoveFile(projectPath + ".pub");
    }

    Kestrix::ErrStream() << "Try to read project file";
    if (!ProjectFileReader(*this).ReadFromFile(projectPath)) {
        Kestrix::ErrStream() << "Failed to read project file";
        return LoadResult::Unreadable;
    }
    if (Exists(secretPath)) {
        Kestrix::ErrStream() << "Try to read secret  file";
        if (!SecretFileReader(*this).ReadFromFile(secretPath)) {
            Kestrix::ErrStream() << "Failed to read secret file";
            return LoadResult::Unreadable;
        }
    }
    return LoadResult::Ok;
}

LoadResult Site::ReadProject(const std::string& siteName, Kestrix::Stream& stream) {
    name_ = siteName;
    return ProjectFileReader(*this).ReadFromStream(stream) ? LoadResult::Ok : LoadResult::Unreadable;
}

bool Site::WriteProject(Kestrix::Stream& stream) const {
    if (projectTextValid_)
        return ProjectFileWriter::WriteTextToStream(*projectText_, stream);
    return ProjectFileWriter(*this).WriteToStream(stream);
}

std::shared_ptr<const std::string> Site::GetProjectText() const {
    if (projectTextValid_)
        return projectText_;
    return std::make_shared<const std::string>(ProjectFileWriter(*this).Text());
}

bool Site::Save() {
    if (!root_)
        return false;
    const std::string dir = GetDirectory();
    const std::string projectTemp = Kestrix::MergePath(dir, "project.upf");
    // Kept for the engine's snapshot of the project, which holds the same bytes.
    projectTextValid_ = false;
    if (!projectText_ || projectText_.use_count() > 1) {
        const std::size_t previous = projectText_ ? projectText_->size() : 0;
        projectText_ = std::make_shared<std::string>();
        projectText_->reserve(previous + previous / 8);
    }
    projectText_->clear();
    ProjectFileWriter(*this).AppendText(*projectText_);
    projectTextValid_ = true;
    if (onProjectTextMade_)
        onProjectTextMade_(*this);
    bool projectSaved = MoveOver(projectTemp, Kestrix::MergePath(dir, "project.cvp"),
                                 Kestrix::WriteFileSynced(projectTemp, *projectText_));
    if (!projectSaved)
        Kestrix::ErrStream() << "Failed to write project file";
    // Written whatever the project file gave, so a password change is not lost with it.
    // Passwords seldom change: a secrets file that holds them already is left as it is.
    const std::string secretTemp = Kestrix::MergePath(dir, "project.usf");
    const std::string secretPath = Kestrix::MergePath(dir, "project.secret");
    const SecretFileWriter secrets(*this);
    const bool secretKept = secrets.IsOnDisk(secretPath);
    if (secretKept)
        ::unlink(secretTemp.c_str()); // what an interrupted save may have left
    const bool secretSaved = secretKept || MoveOver(secretTemp, secretPath, secrets.WriteToFile(secretTemp));
    if (!secretSaved)
        Kestrix::ErrStream() << "Failed to write secret file";
    // The files are on disk already; one flush of the folder makes their new names durable too.
    if (projectSaved || (secretSaved && !secretKept))
        Kestrix::SyncFolder(dir);
    return projectSaved && secretSaved;
}

LockResult Site::Lock() {
    const LockResult locked = TakeLockFile(Kestrix::MergePath(GetDirectory(), "lock"), lockFile_, lock_);
    // Only the holder of the lock saves, so what a save left behind is no other instance's work.
    if (locked == LockResult::Ok)
        RemoveSaveLeftovers(GetDirectory());
    return locked;
}

void Site::Unlock() {
    ReleaseLockFile(lockFile_, lock_);
}

SitePtr ShareNewSite(Site* site) {
    // The pointer constructor deletes the site itself when the count cannot be allocated, and the
    // destructor releases the lock.
    return SitePtr(site);
}

} // namespace Corvane
