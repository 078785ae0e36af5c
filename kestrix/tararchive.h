#pragma once
// tar archives written to and read from streams. Names are UTF-8 paths with "/" separators; long
// names and 64-bit sizes are carried in extended headers, so the system's tar reads them.
#include "kestrix/stream.h"

#include <cstdint>
#include <memory>
#include <string>

struct archive;

namespace Kestrix {

class TarArchiveWriter {
public:
    explicit TarArchiveWriter(Stream& target);
    // Closes when not yet closed.
    ~TarArchiveWriter();
    TarArchiveWriter(const TarArchiveWriter&) = delete;
    TarArchiveWriter& operator=(const TarArchiveWriter&) = delete;

    bool CreateDir(const std::string& name, std::int64_t modified = 0);
    // The data stream of a new file entry of exactly size bytes; null when the entry could not be
    // started. Close it (or destroy it) before the next entry; Close is false unless exactly size
    // bytes arrived.
    class EntryStream;
    std::unique_ptr<EntryStream> CreateFileStream(const std::string& name, std::uint64_t size, std::int64_t modified);
    // Writes the end of the archive; false when anything could not be written.
    bool Close();
    bool Failed() const { return failed_; }

private:
    friend class EntryStream;
    static long WriteCallback(archive*, void* self, const void* buffer, std::size_t length);

    Stream& target_;
    archive* archive_ = nullptr;
    bool closed_ = false;
    bool failed_ = false;
    bool entryOpen_ = false;
};

class TarArchiveWriter::EntryStream : public Stream {
public:
    ~EntryStream() override;
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override;
    using Stream::Write;
    bool EndOfStream() override { return true; }
    bool Close();

private:
    friend class TarArchiveWriter;
    EntryStream(TarArchiveWriter& writer, std::uint64_t size) : writer_(writer), size_(size) {}
    TarArchiveWriter& writer_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    bool closed_ = false;
    bool failed_ = false;
};

class TarArchiveReader {
public:
    // Only folders and regular files are ever yielded: links, devices and everything else make the
    // archive count as damaged.
    enum class Kind : int { End = 0, Directory = 1, File = 2, Damaged = 3 };
    struct Entry {
        Kind kind = Kind::End;
        std::string name; // as stored, without a trailing "/" or a leading "./"
        std::uint64_t size = 0;
        std::int64_t modified = 0;
    };

    // Null when no reader could be set up over the stream.
    static std::unique_ptr<TarArchiveReader> Open(Stream& source);
    ~TarArchiveReader();
    TarArchiveReader(const TarArchiveReader&) = delete;
    TarArchiveReader& operator=(const TarArchiveReader&) = delete;

    // The next entry; after End or Damaged every further call gives the same.
    Entry NextEntry();
    // Copies the current file entry's data; false when it is cut short or the target refuses it.
    bool CopyEntry(Stream& target);

private:
    explicit TarArchiveReader(Stream& source);
    static long ReadCallback(archive*, void* self, const void** buffer);

    Stream& source_;
    archive* archive_ = nullptr;
    std::unique_ptr<char[]> buffer_; // handed to the library by ReadCallback
    std::unique_ptr<char[]> data_;   // entry data copied out
    Entry current_;
    bool finished_ = false;
};

} // namespace Kestrix
