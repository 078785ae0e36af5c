/*
 * Writes engine output files below the site folder's "preview" and "live" trees so that a reader
 * never sees a half-written file. Write checks the path, then opens the output folder by walking
 * down from the site folder without following links, and keeps that descriptor for as long as the
 * path still leads to the same inode. It tries an unnamed O_TMPFILE file linked into place first.
 * Failing that, it falls back to a named temporary, in a scratch folder under the compile cache or
 * beside the output, renamed over the target. SetFolders must come before any write and drops the
 * kept descriptors; SweepStale removes scratch temporaries of engines no longer running, and Prune
 * deletes files a predicate marks in one output folder.
 */
#include "vanescript/output.h"

#include "vanescript/paths.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane::VaneScript {

namespace {

// Scratch folder created inside the compile cache; SweepStale clears only this folder.
constexpr const char* kScratchName = "engine-tmp";
constexpr const char* kOutputRoots[] = {"preview", "live"};

// Drops trailing slashes but keeps a lone root: "/srv/site//" becomes "/srv/site", and "/" stays
// "/".
std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// `path` below `folder`: the part after "folder/"; false when it is not below.
bool Below(std::string_view path, std::string_view folder, std::string_view& rest) {
    // Example: path "/s/live/a" with folder "/s" gives rest "live/a". "/sx/a" fails the slash
    // check below, and a path equal to the folder fails the length check.
    if (folder.empty() || !StartsWith(path, folder))
        return false;
    // Under the root every absolute path is below, and rest loses only the leading slash.
    if (folder == "/") {
        rest = path.substr(1);
        return true;
    }
    if (path.size() <= folder.size() || path[folder.size()] != '/')
        return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

// A temporary of ours: "<pid>-<counter>.tmp", digits only.
bool IsOwnTemporary(const char* name, long& pid) {
    const char* p = name;
    const char* start = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // The pid part must have 1 to 10 digits followed by '-'. Names with a prefix, like the
    // ".name.<pid>-<n>.tmp" files made beside outputs, start with '.' and never match.
    if (p == start || p - start > 10 || *p != '-')
        return false;
    pid = std::strtol(start, nullptr, 10);
    const char* counter = ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // "12-3.tmp" gives pid 12 and true; "12-.tmp", "12-3.tmpx" and a pid of 0 are rejected.
    return p != counter && std::strcmp(p, ".tmp") == 0 && pid > 0;
}

// Resets to -1, so a second call on the same variable closes nothing twice.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

OutputWriter::~OutputWriter() {
    CloseFd(scratchFd_);
    CloseFd(outFd_);
}

void OutputWriter::SetFolders(std::string siteFolder, std::string compileCache) {
    site_ = StripSlashes(std::move(siteFolder));
    cache_ = StripSlashes(std::move(compileCache));
    // Clearing scratchTried_ makes the next OpenScratch try the new cache folder.
    CloseFd(scratchFd_);
    scratchTried_ = false;
    ForgetOutputFolder();
}

void OutputWriter::ForgetOutputFolder() {
    CloseFd(outFd_);
    outFolder_.clear();
}

int OutputWriter::OpenOutputFolder(const std::string& folder, std::string& reason) {
    // The kept folder is used only while its path still leads to it: a folder removed, replaced or
    // moved away meanwhile is opened afresh, without following links, as the first time. An open
    // descriptor keeps its folder's inode from being reused, so equal identities mean the same folder.
    if (outFd_ >= 0 && folder == outFolder_) {
        struct stat st {};
        // With the site at "/", this avoids building a "//" path.
        const std::string path = site_ == "/" ? "/" + folder : site_ + "/" + folder;
        if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            (unsigned long long)st.st_dev == outDev_ && (unsigned long long)st.st_ino == outIno_)
            return outFd_;
    }
    ForgetOutputFolder();
    const int fd = OpenBelowSite(folder, reason);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    outFd_ = fd;
    outFolder_ = folder;
    // The identity recorded here is what the check above compares against on later calls.
    outDev_ = (unsigned long long)st.st_dev;
    outIno_ = (unsigned long long)st.st_ino;
    return outFd_;
}

bool OutputWriter::IsOutputPath(const std::string& path) const {
    std::string_view rest;
    if (!IsCleanAbsolutePath(path) || !Below(path, site_, rest))
        return false;
    for (const char* root : kOutputRoots) {
        // "live" and "live/x" match; "lively" does not, because a slash must follow the root name.
        if (rest == root ||
            (StartsWith(rest, root) && rest.size() > std::strlen(root) && rest[std::strlen(root)] == '/'))
            return true;
    }
    return false;
}

// Opens one component at a time with O_NOFOLLOW, creating any that are missing. Empty components
// from "a//b" or a trailing slash are skipped, and an empty `relative` returns the site folder
// itself, which is opened without O_NOFOLLOW.
int OutputWriter::OpenBelowSite(const std::string& relative, std::string& reason) {
    int fd = ::open(site_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = "Cannot open the site folder \"" + site_ + "\": " + std::strerror(errno);
        return -1;
    }
    std::string walked = site_;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        walked += "/" + name;
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means another process created the folder meanwhile; it is opened like one
            // found in place.
            if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                reason = "Cannot create the folder \"" + walked + "\": " + std::strerror(errno);
                CloseFd(fd);
                return -1;
            }
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Under O_NOFOLLOW a link gives ELOOP, and a file where a folder is expected gives
            // ENOTDIR.
            reason = errno == ELOOP || errno == ENOTDIR
                         ? "The folder \"" + walked + "\" is a link or no folder; nothing is written through it"
                         : "Cannot open the folder \"" + walked + "\": " + std::strerror(errno);
            CloseFd(fd);
            return -1;
        }
        CloseFd(fd);
        fd = next;
    }
    return fd;
}

int OutputWriter::OpenScratch() {
    // The outcome of the first try, failure included, is kept until SetFolders.
    if (scratchTried_)
        return scratchFd_;
    scratchTried_ = true;
    if (cache_.empty())
        return -1;
    std::string reason;
    std::string_view rest;
    int cacheFd = -1;
    // A cache inside the site is reached by the link-free walk. Any other cache has only its last
    // component created and is opened normally.
    if (!site_.empty() && Below(cache_, site_, rest) && IsCleanAbsolutePath(cache_)) {
        cacheFd = OpenBelowSite(std::string(rest), reason);
    } else {
        if (::mkdir(cache_.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        cacheFd = ::open(cache_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (cacheFd < 0)
        return -1;
    if (::mkdirat(cacheFd, kScratchName, 0777) != 0 && errno != EEXIST) {
        CloseFd(cacheFd);
        return -1;
    }
    // O_NOFOLLOW makes a link standing at the scratch name fail instead of being used.
    scratchFd_ = ::openat(cacheFd, kScratchName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CloseFd(cacheFd);
    return scratchFd_;
}

void OutputWriter::SweepStale() {
    const int fd = OpenScratch();
    if (fd < 0)
        return;
    // closedir closes the descriptor it was given, so a duplicate is listed and scratchFd_ stays
    // open.
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    const long self = long(::getpid());
    while (dirent* entry = ::readdir(dir)) {
        long pid = 0;
        // This process's own temporaries may still be in use and are never removed here.
        if (!IsOwnTemporary(entry->d_name, pid) || pid == self)
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Signal 0 only probes: ESRCH means no such process, while EPERM (a process of another
        // user) keeps the file.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string OutputWriter::NextTempName(const std::string& prefix) {
    if (pid_ == 0)
        pid_ = long(::getpid());
    // With pid 4711 and an empty prefix, the first call gives "4711-1.tmp" and the next
    // "4711-2.tmp".
    return prefix + std::to_string(pid_) + "-" + std::to_string(++counter_) + ".tmp";
}

int OutputWriter::OpenTemp(int folderFd, const std::string& prefix, std::string& tempName) {
    // O_EXCL makes an existing name fail with EEXIST, and the next name is tried, up to 100. Any
    // other error returns -1 with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = NextTempName(prefix);
        const int fd = ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// With no source, `data` is written. Otherwise `data` is ignored and the source is copied in 64
// KiB blocks from its current offset to its end. EINTR is retried and partial writes are resumed.
bool OutputWriter::WriteTo(int fd, std::string_view data, int sourceFd, std::string& reason) {
    auto writeAll = [&](const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                reason = std::strerror(errno);
                return false;
            }
            p += w;
            n -= std::size_t(w);
        }
        return true;
    };
    if (sourceFd < 0)
        return writeAll(data.data(), data.size());
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(sourceFd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(buf, std::size_t(n)))
            return false;
    }
}

OutputWriter::Unnamed OutputWriter::WriteUnnamed(int outFd, const std::string& name, std::string_view data,
                                                 int sourceFd, std::string& reason) {
    // An unnamed file in the output's own folder, named once written whole: a kill leaves nothing,
    // and no rename crosses folders, which the file system does one at a time for all engines.
    const int fd = ::openat(outFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Unsupported sends Write to its named-temporary fallback; Failed carries a reason.
    if (fd < 0)
        return Unnamed::Unsupported;
    if (!WriteTo(fd, data, sourceFd, reason)) {
        ::close(fd);
        return Unnamed::Failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    Unnamed result = Unnamed::Written;
    // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW gives the unnamed inode its name;
    // EEXIST means the name is taken.
    if (::linkat(AT_FDCWD, self.c_str(), outFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno != EEXIST) {
            // Without /proc the file cannot be named; the named temporaries below take over.
            ::close(fd);
            // WriteTo has consumed the source, so it is rewound for the fallback to copy from the
            // start.
            if (sourceFd >= 0)
                ::lseek(sourceFd, 0, SEEK_SET);
            return Unnamed::Unsupported;
        }
        // Something has the name already: a named temporary beside it is renamed over it, which
        // also replaces a link there instead of writing through it.
        std::string tempName;
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            // The temporary stands in the output folder, as in ".index.html.4711-2.tmp", so the
            // rename stays in one folder.
            tempName = NextTempName("." + name + ".");
            linked = ::linkat(AT_FDCWD, self.c_str(), outFd, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST)
                break;
        }
        if (!linked) {
            reason = std::strerror(errno);
            result = Unnamed::Failed;
        } else if (::renameat(outFd, tempName.c_str(), outFd, name.c_str()) != 0) {
            reason = std::strerror(errno);
            ::unlinkat(outFd, tempName.c_str(), 0);
            result = Unnamed::Failed;
        }
    }
    // A failing close turns an otherwise successful write into Failed, even though the file
    // already carries its name.
    if (::close(fd) != 0 && result == Unnamed::Written) {
        reason = std::strerror(errno);
        result = Unnamed::Failed;
    }
    return result;
}

bool OutputWriter::Write(const std::string& path, std::string_view data, int sourceFd, std::string& reason) {
    if (!IsOutputPath(path)) {
        reason = "The output lies outside the site's output folders";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    std::string_view folder;
    // The folder between the site and the name: "/s/live/a/b.html" gives "live/a".
    Below(std::string_view(path).substr(0, slash), site_, folder);
    if (!IsPlainName(name)) {
        reason = "The output has no valid name";
        return false;
    }
    const int outFd = OpenOutputFolder(std::string(folder), reason);
    if (outFd < 0)
        return false;

    switch (WriteUnnamed(outFd, name, data, sourceFd, reason)) {
    case Unnamed::Written:
        return true;
    case Unnamed::Failed:
        return false;
    case Unnamed::Unsupported:
        break;
    }
    // Otherwise the scratch folder, so that a kill leaves nothing in the output tree. Where the
    // rename cannot cross file systems, the temporary stands beside the output.
    bool ok = false;
    // This default reason stands when both passes find no folder to use.
    reason = "No temporary file could be created";
    for (int pass = 0; pass < 2 && !ok; ++pass) {
        // Pass 0 uses the scratch folder; pass 1 uses the output folder itself.
        const int tempFolder = pass == 0 ? OpenScratch() : outFd;
        if (tempFolder < 0)
            continue;
        std::string tempName;
        const int fd = OpenTemp(tempFolder, pass == 0 ? std::string() : "." + name + ".", tempName);
        if (fd < 0) {
            if (pass == 1)
                reason = std::strerror(errno);
            continue;
        }
        // Pass 1 follows a pass 0 that may have copied the whole source, so the source is rewound
        // first.
        if (sourceFd >= 0 && pass == 1)
            ::lseek(sourceFd, 0, SEEK_SET);
        const bool written = WriteTo(fd, data, sourceFd, reason);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            // A failed write has set its reason already; when only close failed, errno comes from
            // close.
            if (written)
                reason = std::strerror(errno);
            ::unlinkat(tempFolder, tempName.c_str(), 0);
            break;
        }
        // renameat replaces a link standing at the output's name instead of writing through it.
        if (::renameat(tempFolder, tempName.c_str(), outFd, name.c_str()) == 0) {
            ok = true;
            break;
        }
        const int err = errno;
        ::unlinkat(tempFolder, tempName.c_str(), 0);
        reason = std::strerror(err);
        // Only a cross-file-system rename failure on pass 0 moves on to pass 1; any other failure
        // ends with `reason` set.
        if (!(pass == 0 && err == EXDEV))
            break;
    }
    return ok;
}

void OutputWriter::Prune(const std::string& folder, const std::function<bool(const std::string& name)>& stale) {
    std::string_view rest;
    std::string reason;
    // Only folders inside the output trees are pruned, and lstat refuses a link standing at the
    // folder's path.
    if (!IsOutputPath(folder) || !Below(folder, site_, rest))
        return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const int fd = OpenBelowSite(std::string(rest), reason);
    if (fd < 0)
        return;
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        return;
    }
    // Every entry the predicate accepts, "." and ".." included if it does, is removed only when it
    // is a regular file, checked without following links.
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!stale(name))
            continue;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(dir);
    ::close(fd);
}

bool OutputWriter::WriteFile(const std::string& path, std::string_view data, std::string& reason) {
    // `data` is written; no source descriptor is given.
    return Write(path, data, -1, reason);
}

bool OutputWriter::CopyFrom(int sourceFd, const std::string& path, std::string& reason) {
    // The source is copied from its current offset; `data` is unused.
    return Write(path, {}, sourceFd, reason);
}

} // namespace Corvane::VaneScript
