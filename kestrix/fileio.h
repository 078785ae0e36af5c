#pragma once
// The one file layer: an owned descriptor, the system calls retried after a signal, the whole-file
// reader and the atomic writer. Every function that fails logs the system's reason where the call
// failed and returns false (or an empty descriptor).
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Kestrix {

// Owns one open descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return IsOpen(); }
    // Gives the descriptor up without closing it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (once: Linux releases it even when close reports an interruption)
    // and takes the new one.
    void Reset(int fd = -1) noexcept;
    // Closes now; false (logged) when the system reports an error, which for a written file may mean
    // lost data.
    bool Close();

private:
    int fd_ = -1;
};

// open(2) and openat(2) with O_CLOEXEC added and retried after a signal. A failure leaves errno
// set and is not logged: a missing file is often an expected answer.
UniqueFd OpenFd(const std::string& path, int flags, mode_t mode = 0);
UniqueFd OpenFdAt(int dirFd, const std::string& name, int flags, mode_t mode = 0);

// One read(2), retried after a signal: the bytes read, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t count);
// One write(2), retried after a signal: the bytes written or -1.
ssize_t WriteSome(int fd, const void* data, std::size_t count);
// Reads until count bytes or the end; the bytes read. pread(2) from offset when offset >= 0.
std::size_t ReadFull(int fd, void* buffer, std::size_t count, std::int64_t offset = -1);
// Writes everything; false on an error or a write that takes nothing. pwrite(2) when offset >= 0.
bool WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset = -1);
// Appends everything from the descriptor's position to its end onto out; false on a read error.
bool ReadToEnd(int fd, std::string& out);

// Reads a whole file; false (logged) when it cannot be opened or read, out then unchanged.
bool ReadFileToString(const std::string& path, std::string& out);

// The atomic save of files the program owns: writes a temporary file in the same folder with the
// given mode, checks that every byte was written, flushes it to disk and renames it over the target.
// On any failure the old file is intact, the temporary file is removed and the result is false.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode = 0644);
inline bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0644) {
    return WriteFileAtomic(path, data.data(), data.size(), mode);
}
// The same without flushing to disk, for files made again from others whenever they are missing or
// stale (snapshots, indexes): readers still see the old or the new file whole.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size, mode_t mode = 0644);
inline bool WriteFileReplacing(const std::string& path, const std::string& data, mode_t mode = 0644) {
    return WriteFileReplacing(path, data.data(), data.size(), mode);
}
// WriteFileAtomic without the folder flush at its end: the new file is complete on disk, but its
// name may not survive a crash until SyncFolder. For callers that rename further or replace several
// files in one folder, and then flush the folder once.
bool WriteFileSynced(const std::string& path, const void* data, std::size_t size, mode_t mode = 0644);
inline bool WriteFileSynced(const std::string& path, const std::string& data, mode_t mode = 0644) {
    return WriteFileSynced(path, data.data(), data.size(), mode);
}
// Flushes a folder's entries (renames, new names) to disk; false (logged) on failure.
bool SyncFolder(const std::string& dir);
// Without this, WriteFileAtomic(path, "text", 0600) would take the mode as the byte count.
inline bool WriteFileAtomic(const std::string& path, const char* text, mode_t mode = 0644) {
    return WriteFileAtomic(path, std::string(text), mode);
}

// The system's text for errno, for log lines.
std::string ErrnoText(int error);

} // namespace Kestrix
