/*
 * Wraps the POSIX file calls: an owning descriptor type, read and write loops that retry after
 * EINTR, a whole-file reader, and a save that goes through a temporary file. The three public
 * savers share one routine that differs only in how far it flushes: file and folder, file only, or
 * nothing. Failures capture errno before logging, because building the log line may change it.
 */
#include "kestrix/fileio.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kestrix {

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

void UniqueFd::Reset(int fd) noexcept {
    // Resetting to the descriptor already held keeps it open instead of closing the number it is
    // about to store.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::Close() {
    if (fd_ < 0)
        return true;
    // The descriptor is released first, so the object is empty even when close fails and the
    // descriptor is never closed twice.
    const int fd = Release();
    if (::close(fd) == 0)
        return true;
    // errno is saved and restored around the log line, so the caller still sees close's error.
    const int error = errno;
    ErrStream() << "Closing a file failed: " << ErrnoText(error);
    errno = error;
    return false;
}

UniqueFd OpenFd(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

UniqueFd OpenFdAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t WriteSome(int fd, const void* data, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(fd, data, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::size_t ReadFull(int fd, void* buffer, std::size_t count, std::int64_t offset) {
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    // Stops at the end (0) or at an error other than EINTR and returns what was read, so a short
    // count is the only sign of either. With an offset, pread reads at offset plus done and leaves
    // the descriptor's position alone.
    while (done < count) {
        const ssize_t n = offset >= 0 ? ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done))
                                      : ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset) {
    const char* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = offset >= 0 ? ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done))
                                      : ::write(fd, in + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing would loop forever; reporting it as ENOSPC gives the
            // caller an errno to log.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadToEnd(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ReadFileToString(const std::string& path, std::string& out) {
    UniqueFd fd = OpenFd(path, O_RDONLY);
    if (!fd) {
        const int error = errno;
        ErrStream() << "Cannot open " << path << ": " << ErrnoText(error);
        return false;
    }
    // The data goes into a local string so that out stays unchanged when reading fails.
    std::string data;
    struct stat st;
    // Space is reserved only for regular files with a size, because pipes and similar files report
    // 0; either way the read runs to the end.
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    if (!ReadToEnd(fd.Get(), data)) {
        const int error = errno;
        ErrStream() << "Cannot read " << path << ": " << ErrnoText(error);
        return false;
    }
    out = std::move(data);
    return true;
}

namespace {

// How far a write through a temporary goes to disk.
enum class Flush { None, File, FileAndFolder };

bool FlushFolder(const std::string& dir) {
    // An empty directory part means the current folder.
    UniqueFd dirFd = OpenFd(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    return dirFd && ::fsync(dirFd.Get()) == 0;
}

bool WriteThroughTemporary(const std::string& path, const void* data, std::size_t size, mode_t mode, Flush flush) {
    const std::string name = GetNameFromPath(path);
    if (name.empty()) {
        ErrStream() << "Cannot write " << path << ": no file name";
        return false;
    }
    const std::string dir = GetDirectoryFromPath(path);
    // The temporary file lies in the target's own folder so that the final rename stays within one
    // file system and replaces the target in one step; for a target named report it is
    // .report.XXXXXX, and mkostemp replaces the six X characters.
    const std::string tmp = MergePath(dir.empty() ? "." : dir, "." + name + ".XXXXXX");
    // mkostemp rewrites the template in place, so it needs a writable, NUL-terminated copy;
    // afterwards tmpl holds the real name for rename and unlink.
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        ErrStream() << "Cannot create a temporary file for " << path << ": " << ErrnoText(error);
        return false;
    }

    const char* failed = nullptr;
    // mkostemp creates the file with mode 0600, so the requested mode is set here. The steps run
    // in order and stop at the first failure, which is named in the log line. The file is closed
    // before the rename, and when flushing is asked for, the data reaches disk before the name
    // points at it.
    if (::fchmod(fd.Get(), mode) != 0)
        failed = "set the mode of";
    else if (!WriteAll(fd.Get(), data, size))
        failed = "write";
    else if (flush != Flush::None && ::fsync(fd.Get()) != 0)
        failed = "flush";
    else if (!fd.Close())
        failed = "close";
    else if (::rename(tmpl.data(), path.c_str()) != 0)
        failed = "rename the temporary file over";
    if (failed) {
        const int error = errno;
        ErrStream() << "Cannot " << failed << " " << path << ": " << ErrnoText(error);
        // Closes the descriptor if the failure came before close, then removes the temporary file;
        // the target itself was never touched.
        fd.Reset();
        ::unlink(tmpl.data());
        return false;
    }
    // Make the rename itself durable; the data is already safe, so a failure here changes nothing.
    if (flush == Flush::FileAndFolder)
        FlushFolder(dir);
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    return WriteThroughTemporary(path, data, size, mode, Flush::FileAndFolder);
}

bool WriteFileSynced(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    return WriteThroughTemporary(path, data, size, mode, Flush::File);
}

bool SyncFolder(const std::string& dir) {
    // Unlike the silent flush inside the savers, this public form logs its failure.
    if (FlushFolder(dir))
        return true;
    const int error = errno;
    ErrStream() << "Cannot flush the folder " << dir << ": " << ErrnoText(error);
    return false;
}

bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    return WriteThroughTemporary(path, data, size, mode, Flush::None);
}

} // namespace Kestrix
