#include "kestrix/path.h"

#include "kestrix/fileio.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kestrix {

namespace {

// Linux releases the descriptor even when close reports EINTR; retrying could close a reused one.
int CloseFd(int fd) {
    return ::close(fd);
}

bool CopyFd(int in, int out) {
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ReadSome(in, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

// Copies a regular file into a fresh temporary beside the target, then renames it into place, so a
// failed copy never leaves a half-written target. With noReplace an existing target makes it fail.
bool CopyFileInto(const std::string& from, const std::string& to, bool noReplace) {
    int in = OpenFd(from, O_RDONLY).Release();
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseFd(in);
        return false;
    }
    std::string dir = GetDirectoryFromPath(to);
    std::string name = GetNameFromPath(to);
    if (name.empty()) {
        CloseFd(in);
        return false;
    }
    std::string tmp = MergePath(dir.empty() ? "." : dir, "." + name + ".XXXXXX");
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        CloseFd(in);
        return false;
    }
    bool ok = ::fchmod(out, st.st_mode & 07777) == 0 && CopyFd(in, out);
    CloseFd(in);
    if (CloseFd(out) != 0)
        ok = false;
    if (ok) {
        if (noReplace)
            ok = ::renameat2(AT_FDCWD, tmpl.data(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ||
                 ((errno == EINVAL || errno == ENOSYS) && ::link(tmpl.data(), to.c_str()) == 0);
        else
            ok = ::rename(tmpl.data(), to.c_str()) == 0;
    }
    ::unlink(tmpl.data()); // after a rename this fails harmlessly; after a link it drops the extra name
    return ok;
}

// Copies a folder tree to a target that must not exist. Only folders, regular files and symbolic
// links are copied; anything else makes the copy fail.
bool CopyTree(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return CopyFileInto(from, to, true);
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return false;
        return ::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) == 0;
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return false;
    Directory dir(from);
    if (!dir.IsOpen())
        return false;
    while (dir.Next()) {
        if (dir.Name() == "." || dir.Name() == "..")
            continue;
        if (!CopyTree(dir.FullPath(), MergePath(to, dir.Name())))
            return false;
    }
    ::chmod(to.c_str(), st.st_mode & 07777); // the tree is copied; a mode it cannot take is no loss of data
    return true;
}

// Moves across file systems by copying and then removing the source. A partial copy is removed.
bool MoveByCopy(const std::string& from, const std::string& to, bool noReplace) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode)) {
        if (!CopyFileInto(from, to, noReplace))
            return false;
        // When the source cannot go, the copy stays too: removing it could lose a replaced target.
        return ::unlink(from.c_str()) == 0;
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    struct stat target;
    if (::lstat(to.c_str(), &target) == 0 || errno != ENOENT)
        return false;
    if (!CopyTree(from, to)) {
        RemoveDirRecursive(to);
        return false;
    }
    if (RemoveDirRecursive(from))
        return true;
    // The source could not be removed entirely; the copy is complete, so the data now lives in both.
    return false;
}

bool RemoveAt(int parent, const char* name);

// Empties the folder open at fd (which this takes over), never leaving it through a symbolic link.
bool EmptyFolder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        CloseFd(fd);
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(std::move(n));
    }
    bool ok = errno == 0;
    for (const std::string& n : names)
        if (!RemoveAt(::dirfd(dir), n.c_str()))
            ok = false;
    ::closedir(dir);
    return ok;
}

bool RemoveAt(int parent, const char* name) {
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    int fd = OpenFdAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW).Release();
    if (fd < 0)
        return false;
    bool ok = EmptyFolder(fd);
    return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

} // namespace

std::string MergePath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::size_t end = a.find_last_not_of('/');
    std::size_t begin = b.find_first_not_of('/');
    std::string left = end == std::string::npos ? std::string() : a.substr(0, end + 1);
    std::string right = begin == std::string::npos ? std::string() : b.substr(begin);
    return left + "/" + right;
}

bool MovePath(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return MovePathNoReplace(from, to); // rename(2) would replace an empty folder
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    return MoveByCopy(from, to, false);
}

bool MovePathNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return MoveByCopy(from, to, true);
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: a hard link refuses an existing target.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT)
            return false;
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) == 0)
        return true;
    ::unlink(to.c_str());
    return false;
}

bool CreateDirRecursive(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveDirRecursive(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    int fd = OpenFd(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW).Release();
    if (fd >= 0)
        EmptyFolder(fd);
    ::rmdir(path.c_str());
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool RemoveEntryAt(int dirFd, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    return RemoveAt(dirFd, name.c_str());
}

bool ListFolderAt(int dirFd, std::vector<std::string>& names) {
    names.clear();
    // The listing closes its own duplicate and leaves the caller's descriptor as it was.
    const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return false;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        CloseFd(dup);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(std::move(n));
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool CopySingleFile(const std::string& from, const std::string& to) {
    return CopyFileInto(from, to, false);
}

std::string GetNameFromPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetDirectoryFromPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

namespace {
// Position of the extension's dot in path, or npos. A name's leading dot (".htaccess") starts no
// extension, so such a name keeps its whole self as title.
std::size_t ExtensionDot(const std::string& path) {
    std::size_t nameStart = path.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return std::string::npos;
    return dot;
}
} // namespace

std::string GetExtensionFromPath(const std::string& path) {
    std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string StripExtensionFromPath(const std::string& path) {
    std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string CollapsePathString(const std::string& path) {
    if (path.empty())
        return path;
    bool absolute = path.front() == '/';
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string seg = path.substr(pos, next - pos);
        pos = next + 1;
        if (seg.empty() || seg == ".")
            continue;
        if (seg == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(seg); // a relative path may climb above its start; the root may not
            continue;
        }
        parts.push_back(std::move(seg));
    }
    std::string out;
    if (absolute)
        out.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.push_back('/');
        out.append(parts[i]);
    }
    if (out.empty())
        out.push_back('.');
    return out;
}

namespace {
PathStatus StatAt(int dirFd, const char* name) {
    PathStatus result;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    if (S_ISLNK(st.st_mode)) {
        result.isSymlink = true;
        if (::fstatat(dirFd, name, &st, 0) != 0)
            return result;
    }
    if (S_ISDIR(st.st_mode))
        result.kind = PathStatus::Kind::Folder;
    else if (S_ISREG(st.st_mode))
        result.kind = PathStatus::Kind::File;
    else
        result.kind = PathStatus::Kind::Other;
    result.size = static_cast<std::uint64_t>(st.st_size);
    result.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return result;
}
} // namespace

PathStatus PathStatus::Stat(const std::string& path) {
    if (path.empty())
        return PathStatus();
    return StatAt(AT_FDCWD, path.c_str());
}

struct Directory::Impl {
    DIR* dir = nullptr;
};

Directory::Directory(const std::string& path, const std::string& mask)
    : impl_(std::make_unique<Impl>()), path_(path), mask_(mask.empty() ? "*" : mask) {
    impl_->dir = ::opendir(path.c_str());
}

Directory::~Directory() {
    if (impl_->dir)
        ::closedir(impl_->dir);
}

bool Directory::IsOpen() const {
    return impl_->dir != nullptr;
}

bool Directory::Next() {
    if (!impl_->dir)
        return false;
    while (struct dirent* e = ::readdir(impl_->dir)) {
        if (mask_ == "*" || ::fnmatch(mask_.c_str(), e->d_name, FNM_NOESCAPE) == 0) {
            name_ = e->d_name;
            return true;
        }
    }
    name_.clear();
    return false;
}

std::string Directory::FullPath() const {
    return MergePath(path_, name_);
}

PathStatus Directory::Status() const {
    if (!impl_->dir || name_.empty())
        return PathStatus();
    return StatAt(::dirfd(impl_->dir), name_.c_str());
}

} // namespace Kestrix
