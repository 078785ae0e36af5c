/*
 * Turns script paths into disk paths and opens sources so that no name leads outside the folders
 * the host gave. The prefix of a script path picks one of three folders. The rest is refused when
 * it holds "." or ".." segments or NUL, and is appended otherwise. "direct::" paths must already
 * be absolute and lie inside a folder by name. SourceRoots keeps the real paths of the folders,
 * resolved once by Set, and OpenSource checks an opened descriptor's own resolved path against
 * them, so Set must run before any source is opened.
 */
#include "vanescript/paths.h"

#include "kestrix/fileio.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane::VaneScript {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Trailing slashes are dropped, but a lone "/" is kept. The path must go on with a '/' right after
// the folder, so folder "/a/b/" holds "/a/b/c" but neither "/a/bc" nor "/a/b" itself.
bool Inside(std::string_view path, std::string_view folder) {
    if (folder.empty())
        return false;
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return StartsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

// Leading slashes of `rest` are dropped, so "currentsite::/a.html" and "currentsite::a.html" give
// the same file. Example: folder "/srv/site" and rest "/a/b.html" give "/srv/site/a/b.html". An
// empty folder or rest, a dot segment or a NUL leaves `diskPath` untouched and returns false.
bool Below(const std::string& folder, std::string_view rest, std::string& diskPath) {
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    if (folder.empty() || rest.empty() || !HasNoDotSegments(rest) || rest.find('\0') != std::string_view::npos) {
        return false;
    }
    diskPath = folder;
    // Safe because an empty folder was refused above.
    if (diskPath.back() != '/')
        diskPath += '/';
    diskPath += rest;
    return true;
}

} // namespace

bool HasNoDotSegments(std::string_view path) {
    std::size_t start = 0;
    // The test is `<=` so that the segment after a trailing slash is checked too. Empty segments
    // from "//" or an empty path pass. Example: "a/../b" yields "a" and then "..", so it is false.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view seg = path.substr(start, end - start);
        if (seg == "." || seg == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsCleanAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/' && HasNoDotSegments(path) && path.find('\0') == std::string_view::npos;
}

bool ResolveScriptPath(const Folders& folders, const std::string& scriptPath, std::string& diskPath,
                       std::string& reason) {
    const std::string_view p = scriptPath;
    bool ok = false;
    // Each substr offset is the length of its prefix (13, 17, 9, 4, 8, 8). "currentsitebase::"
    // does not start with "currentsite::" because they differ at the twelfth character, so the
    // order of the tests is harmless.
    if (StartsWith(p, "currentsite::")) {
        ok = Below(folders.contentDir, p.substr(13), diskPath);
    } else if (StartsWith(p, "currentsitebase::")) {
        ok = Below(folders.baseDir, p.substr(17), diskPath);
    } else if (StartsWith(p, "corvane::")) {
        // An empty install root is refused before concatenation, so "corvane::" and "cv::" never
        // resolve below "/modules" or "/lib" of the machine root.
        ok = !folders.installRoot.empty() && Below(folders.installRoot + "/modules", p.substr(9), diskPath);
    } else if (StartsWith(p, "cv::")) {
        ok = !folders.installRoot.empty() && Below(folders.installRoot + "/lib", p.substr(4), diskPath);
    } else if (StartsWith(p, "direct::")) {
        const std::string_view rest = p.substr(8);
        // The path is kept as given. It is checked only by name here; links in it are judged
        // later, when OpenSource resolves the descriptor.
        ok = IsCleanAbsolutePath(rest) &&
             (Inside(rest, folders.installRoot) || Inside(rest, folders.contentDir) || Inside(rest, folders.baseDir));
        if (ok)
            diskPath = std::string(rest);
    } else if (StartsWith(p, "module::")) {
        reason = "There is no built-in module \"" + std::string(p.substr(8)) + "\"";
        return false;
    } else {
        reason = "Unknown script path \"" + scriptPath + "\"";
        return false;
    }
    // This covers every prefix branch whose check failed; unknown and "module::" paths returned
    // their own reason above.
    if (!ok)
        reason = "The script path \"" + scriptPath + "\" leads outside the site and the installation";
    return ok;
}

// Links are followed. The type check runs on the opened descriptor with fstat, so the file checked
// is the file returned. `size` is the size at open time.
int OpenRegularFile(const std::string& path, std::string& reason, std::uint64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "Not a regular file";
        ::close(fd);
        return -1;
    }
    if (size)
        *size = std::uint64_t(st.st_size);
    return fd;
}

// A folder that is empty, or that realpath cannot resolve, leaves its slot empty, and Contains
// skips that slot. Calling Set again clears the roots of the previous call.
void SourceRoots::Set(const Folders& folders) {
    const std::string* given[3] = {&folders.contentDir, &folders.baseDir, &folders.installRoot};
    for (int i = 0; i < 3; ++i) {
        roots_[i].clear();
        if (given[i]->empty())
            continue;
        char real[PATH_MAX];
        if (::realpath(given[i]->c_str(), real))
            roots_[i] = real;
    }
}

bool SourceRoots::Contains(std::string_view realPath) const {
    for (const std::string& root : roots_) {
        if (root.empty())
            continue;
        // "/" is matched on its own because Inside with folder "/" would need a second '/' after
        // the first character.
        if (root == "/" || Inside(realPath, root))
            return true;
    }
    return false;
}

int OpenSource(const SourceRoots& roots, const std::string& path, std::string& reason, bool refuseLink, bool* refused) {
    if (refused)
        *refused = false;
    // O_NOFOLLOW refuses only a link as the last component. Links in parent folders are resolved
    // and then judged by the real-path check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (refuseLink ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const bool link = refuseLink && errno == ELOOP;
        // With O_NOFOLLOW, ELOOP means the file itself is a link. Only then is `refused` set on an
        // open failure.
        reason = link ? "The file is a link" : std::strerror(errno);
        if (refused)
            *refused = link;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "Not a regular file";
        ::close(fd);
        return -1;
    }
    // The descriptor's own path, so that nothing can swap the file between the check and the read.
    char real[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not end the name with NUL, so `n` alone gives its length.
    const ssize_t n = ::readlink(self.c_str(), real, PATH_MAX);
    if (n <= 0 || !roots.Contains(std::string_view(real, std::size_t(n)))) {
        reason = "The file lies outside the site and the installation";
        // A source outside the roots also counts as refused, unlike one that is no regular file.
        if (refused)
            *refused = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadFileText(const std::string& path, std::string& out, std::string& reason) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(path, reason, &size);
    if (fd < 0)
        return false;
    out.clear();
    // The reserve uses the size seen at open time. ReadAll still reads to the end, however much is
    // there.
    out.reserve(std::size_t(size));
    const Kestrix::UniqueFd owned(fd);
    return ReadAll(owned.Get(), out, reason);
}

bool ReadAll(int fd, std::string& out, std::string& reason) {
    if (!Kestrix::ReadToEnd(fd, out)) {
        // The reason comes from the errno left by the failed read.
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace Corvane::VaneScript
