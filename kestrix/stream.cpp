/*
 * Byte streams. Stream copies between any two streams. RandomStream keeps a position and turns
 * each Read or Write into a DirectRead or DirectWrite at that offset, advancing by the bytes
 * moved. FileStream does positioned I/O on a descriptor it owns and locks byte ranges through a
 * duplicated descriptor. MemoryRWStream grows a vector, MemoryReadStream reads a borrowed buffer,
 * and ReadStreamIntoVector drains any stream, reserving room when the remaining length is known.
 */
#include "kestrix/stream.h"

#include "kestrix/path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrix {

std::uint64_t Stream::SendAllTo(Stream& target, std::size_t chunk) {
    return LimitedSendTo(target, std::numeric_limits<std::uint64_t>::max(), chunk);
}

// With limit 40000 and chunk 16384 it reads 16384, 16384 and then 7232 bytes. The total counts
// bytes written, so after a short write the unwritten rest of that chunk is not counted, though
// the source has already moved past it.
std::uint64_t Stream::LimitedSendTo(Stream& target, std::uint64_t limit, std::size_t chunk) {
    if (chunk == 0)
        chunk = 16384;
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    while (total < limit) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - total));
        std::size_t got = Read(buffer.data(), want);
        if (got == 0)
            break;
        std::size_t put = target.Write(buffer.data(), got);
        total += put;
        if (put < got)
            break;
    }
    return total;
}

std::size_t RandomStream::Read(void* buffer, std::size_t count) {
    std::size_t n = DirectRead(offset_, buffer, count);
    offset_ += n;
    return n;
}

std::size_t RandomStream::Write(const void* buffer, std::size_t count) {
    std::size_t n = DirectWrite(offset_, buffer, count);
    offset_ += n;
    return n;
}

bool RandomStream::EndOfStream() {
    // An offset past the end, which SetOffset allows, also counts as the end.
    return offset_ >= GetFileLength();
}

bool RandomStream::SetOffset(std::uint64_t offset) {
    offset_ = offset;
    return true;
}

namespace {

// exclusive has an effect only together with create; the two together fail when the file already
// exists.
int CreateFlags(bool create, bool exclusive) {
    return (create ? O_CREAT : 0) | (create && exclusive ? O_EXCL : 0);
}

class RegionLock : public FileStream::Lock {
public:
    RegionLock(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
    // The lock belongs to the open file description, which this duplicate shares with the stream's
    // descriptor. Closing the duplicate alone would not drop the lock while that descriptor stays
    // open, so the same range is unlocked first.
    ~RegionLock() override {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset_);
        fl.l_len = static_cast<off_t>(length_);
        ::fcntl(fd_, F_OFD_SETLK, &fl);
        ::close(fd_);
    }

private:
    int fd_; // our own duplicate: the lock outlives its stream and never touches a reused descriptor
    std::uint64_t offset_;
    std::uint64_t length_;
};

} // namespace

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, int flags, mode_t mode) {
    UniqueFd fd = OpenFd(path, flags, mode);
    if (!fd)
        return nullptr;
    // A folder opens for reading on Linux, but as a stream it would only ever read nothing.
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;
    // The stream takes the descriptor and closes it in its destructor.
    return std::unique_ptr<FileStream>(new FileStream(fd.Release(), path));
}

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path) {
    return Open(path, O_RDONLY, 0);
}

std::unique_ptr<FileStream> FileStream::OpenWrite(const std::string& path, bool create, bool exclusive, mode_t mode) {
    return Open(path, O_WRONLY | CreateFlags(create, exclusive), mode);
}

std::unique_ptr<FileStream> FileStream::OpenRW(const std::string& path, bool create, bool exclusive, mode_t mode) {
    return Open(path, O_RDWR | CreateFlags(create, exclusive), mode);
}

FileStream::~FileStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t FileStream::DirectRead(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    return ReadFull(fd_, buffer, count, static_cast<std::int64_t>(offset));
}

std::size_t FileStream::DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    // Partial writes count: the caller compares the count with what it asked for.
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Writes in chunks of at most 1 GiB. For 2.5 GiB with the second chunk failing, done is 1
        // GiB, because a failed chunk adds nothing.
        const std::size_t chunk = std::min<std::size_t>(count - done, std::size_t{1} << 30);
        if (!WriteAll(fd_, in + done, chunk, static_cast<std::int64_t>(offset + done)))
            break;
        done += chunk;
    }
    return done;
}

bool FileStream::SetFileLength(std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    int r;
    do {
        // Retries only when a signal interrupts the call; a larger length extends the file, and a
        // smaller one cuts it.
        r = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

std::uint64_t FileStream::GetFileLength() {
    struct stat st;
    // A failed fstat gives length 0, so EndOfStream then reports the end at every position.
    if (::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::unique_ptr<FileStream::Lock> FileStream::LockRegion(std::uint64_t offset, std::uint64_t length) {
    const auto maxOff = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > maxOff || length > maxOff)
        return nullptr;
    // The close-on-exec duplicate keeps the description, and so the lock, alive even after the
    // stream is destroyed.
    int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return nullptr;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    // As fcntl defines it, a length of 0 locks from the offset to any future end of file. Locks
    // taken through one stream share a description and do not conflict with each other.
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(dup, F_OFD_SETLK, &fl) != 0) {
        ::close(dup);
        return nullptr;
    }
    return std::make_unique<RegionLock>(dup, offset, length);
}

bool FileStream::Sync() {
    return ::fsync(fd_) == 0;
}

std::size_t MemoryRWStream::DirectRead(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset >= data_.size())
        return 0;
    // With 10 bytes held, offset 7 and count 5, it copies 3.
    std::size_t n = std::min<std::uint64_t>(count, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, n);
    return n;
}

std::size_t MemoryRWStream::DirectWrite(std::uint64_t offset, const void* buffer, std::size_t count) {
    if (count == 0)
        return 0;
    // Tested in this order so that offset + count cannot overflow.
    if (offset > data_.max_size() || count > data_.max_size() - offset)
        return 0;
    try {
        // Growing fills any gap with zero bytes: writing 2 bytes at offset 6 of a 4-byte buffer
        // gives 8 bytes, with bytes 4 and 5 zero.
        if (offset + count > data_.size())
            data_.resize(offset + count);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    std::memcpy(data_.data() + offset, buffer, count);
    return count;
}

bool MemoryRWStream::SetFileLength(std::uint64_t length) {
    if (length > data_.max_size())
        return false;
    try {
        // The position is not changed, so after shrinking it may lie past the end.
        data_.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

std::size_t MemoryReadStream::DirectRead(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset >= size_)
        return 0;
    std::size_t n = std::min<std::uint64_t>(count, size_ - offset);
    std::memcpy(buffer, data_ + offset, n);
    return n;
}

std::vector<char> ReadStreamIntoVector(Stream& stream) {
    std::vector<char> out;
    if (auto* random = dynamic_cast<RandomStream*>(&stream)) {
        std::uint64_t length = random->GetFileLength();
        std::uint64_t offset = random->GetOffset();
        // Reserves only when less than 2 GiB remain; with a larger or unknown length the vector
        // grows as it reads.
        if (length > offset && length - offset < (std::uint64_t{1} << 31))
            out.reserve(length - offset);
    }
    char buffer[65536];
    for (;;) {
        std::size_t n = stream.Read(buffer, sizeof buffer);
        // Read returns 0 on error as well as at the end, so an error also ends the result here.
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

} // namespace Kestrix
