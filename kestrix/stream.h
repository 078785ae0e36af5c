#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "kestrix/fileio.h"

namespace Kestrix {

class Stream {
public:
    virtual ~Stream() = default;
    // Returns the bytes read; 0 at the end or on error.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Returns the bytes written; fewer than count means failure.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual bool EndOfStream() = 0;

    std::size_t Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Copies from the position to the end in chunks; returns the bytes copied.
    std::uint64_t SendAllTo(Stream& target, std::size_t chunk = 16384);
    // Copies at most limit bytes; returns the bytes copied.
    std::uint64_t LimitedSendTo(Stream& target, std::uint64_t limit, std::size_t chunk = 16384);
};

// A stream with a length and a position; Read and Write work at the position and advance it.
class RandomStream : public virtual Stream {
public:
    using Stream::Write; // keep Write(std::string) visible beside the override
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    bool EndOfStream() override;

    virtual std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    virtual std::size_t DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
    virtual bool SetFileLength(std::uint64_t length) = 0;
    virtual std::uint64_t GetFileLength() = 0;

    std::uint64_t GetOffset() const { return offset_; }
    virtual bool SetOffset(std::uint64_t offset);
    void MoveForward(std::uint64_t n) { offset_ += n; }
    void MoveBack(std::uint64_t n) { offset_ = n > offset_ ? 0 : offset_ - n; }

protected:
    std::uint64_t offset_ = 0;
};

class FileStream : public RandomStream {
public:
    // A held lock on a byte range; destroying it releases the lock.
    class Lock {
    public:
        virtual ~Lock() = default;
    };

    // Null when the file cannot be opened.
    static std::unique_ptr<FileStream> OpenRead(const std::string& path);
    static std::unique_ptr<FileStream> OpenWrite(const std::string& path, bool create = true, bool exclusive = false,
                                                 mode_t mode = 0644);
    static std::unique_ptr<FileStream> OpenRW(const std::string& path, bool create = true, bool exclusive = false,
                                              mode_t mode = 0644);
    ~FileStream() override;

    std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) override;
    std::size_t DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) override;
    bool SetFileLength(std::uint64_t length) override;
    std::uint64_t GetFileLength() override;

    // An exclusive lock shared with every other open of the file (open-file-description lock),
    // taken at once or not at all: null when someone else holds an overlapping range.
    std::unique_ptr<Lock> LockRegion(std::uint64_t offset, std::uint64_t length);
    // Pushes written data to the disk.
    bool Sync();
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }

private:
    FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    static std::unique_ptr<FileStream> Open(const std::string& path, int flags, mode_t mode);
    int fd_;
    std::string path_;
};

// A growable in-memory stream.
class MemoryRWStream : public RandomStream {
public:
    MemoryRWStream() = default;
    explicit MemoryRWStream(std::string initial) : data_(initial.begin(), initial.end()) {}

    std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) override;
    std::size_t DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) override;
    bool SetFileLength(std::uint64_t length) override;
    std::uint64_t GetFileLength() override { return data_.size(); }

    const std::vector<char>& Data() const { return data_; }
    std::string ToString() const { return std::string(data_.begin(), data_.end()); }

private:
    std::vector<char> data_;
};

// A read-only stream over bytes it does not own.
class MemoryReadStream : public RandomStream {
public:
    MemoryReadStream(const void* data, std::size_t size) : data_(static_cast<const char*>(data)), size_(size) {}

    std::size_t DirectRead(std::uint64_t offset, void* buffer, std::size_t count) override;
    std::size_t DirectWrite(std::uint64_t, const void*, std::size_t) override { return 0; }
    bool SetFileLength(std::uint64_t length) override { return length == size_; }
    std::uint64_t GetFileLength() override { return size_; }

private:
    const char* data_;
    std::size_t size_;
};

// Swallows everything written; reads nothing.
class NullStream : public Stream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override { return count; }
    bool EndOfStream() override { return true; }
};

// Reads from the position to the end.
std::vector<char> ReadStreamIntoVector(Stream& stream);

} // namespace Kestrix
