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

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = Parent(path);
    if (!parent.empty() && parent != path && !MakeFolders(parent))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void OutputWriter::SetScratchFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    scratch_ = folder.empty() ? std::string() : folder + "/engine-tmp";
    scratchReady_ = false;
}

void OutputWriter::SweepStale() {
    if (scratch_.empty())
        return;
    DIR* dir = ::opendir(scratch_.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (end == name || *end != '-' || pid <= 0)
            continue;
        if (pid == long(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink((scratch_ + "/" + name).c_str());
    }
    ::closedir(dir);
}

int OutputWriter::OpenTemp(const std::string& folder, const std::string& prefix, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter_) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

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

bool OutputWriter::Write(const std::string& path, std::string_view data, int sourceFd, std::string& reason) {
    const std::string folder = Parent(path);
    if (!MakeFolders(folder)) {
        reason = "Cannot create the folder \"" + folder + "\"";
        return false;
    }
    if (!scratch_.empty() && !scratchReady_)
        scratchReady_ = MakeFolders(scratch_);

    // First choice: the scratch folder, so that a kill leaves nothing in the output tree.
    // Where the rename cannot cross file systems, the temporary stands beside the output.
    for (int pass = 0; pass < 2; ++pass) {
        const bool scratch = pass == 0;
        if (scratch && !scratchReady_)
            continue;
        std::string tempPath;
        const int fd = scratch ? OpenTemp(scratch_, "", tempPath) : OpenTemp(folder, "." + Name(path) + ".", tempPath);
        if (fd < 0) {
            if (scratch)
                continue;
            reason = std::strerror(errno);
            return false;
        }
        if (sourceFd >= 0 && pass == 1)
            ::lseek(sourceFd, 0, SEEK_SET);
        const bool written = WriteTo(fd, data, sourceFd, reason);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            if (written)
                reason = std::strerror(errno);
            ::unlink(tempPath.c_str());
            return false;
        }
        if (::rename(tempPath.c_str(), path.c_str()) == 0)
            return true;
        const int err = errno;
        ::unlink(tempPath.c_str());
        if (scratch && err == EXDEV)
            continue;
        reason = std::strerror(err);
        return false;
    }
    reason = "No temporary file could be created";
    return false;
}

bool OutputWriter::WriteFile(const std::string& path, std::string_view data, std::string& reason) {
    return Write(path, data, -1, reason);
}

bool OutputWriter::CopyFile(const std::string& source, const std::string& path, std::string& reason) {
    const int fd = OpenRegularFile(source, reason);
    if (fd < 0)
        return false;
    const bool ok = Write(path, {}, fd, reason);
    ::close(fd);
    return ok;
}

} // namespace Corvane::VaneScript
