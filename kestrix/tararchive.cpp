/*
 * Writes tar archives into a Stream and reads them back from one, through libarchive callbacks
 * that move bytes between the library and the Stream. The writer emits one header at a time;
 * CreateFileStream hands out an EntryStream that must take exactly the announced bytes and be
 * closed before the next header, and the writer's entryOpen_ flag enforces that order. The reader
 * walks headers with NextEntry, keeps the current one, and CopyEntry drains its data into another
 * Stream. Every libarchive call runs under a temporary UTF-8 locale.
 */
#include "kestrix/tararchive.h"

#include "kestrix/errstream.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <ctime>
#include <locale.h>

namespace Kestrix {

namespace {
// Chunk size for each source read and each piece of entry data copied out; both reader buffers are
// this large.
constexpr std::size_t ReadBlock = 65536;

// The library converts names through the calling thread's locale. Names here are UTF-8 bytes, so
// every call runs under a UTF-8 locale: names pass unchanged and extended headers say UTF-8, as
// other tar programs expect. Only this thread is affected, and only for the call.
class Utf8Locale {
public:
    Utf8Locale() {
        // Built once, on first use; when neither locale exists utf8 stays null and the thread
        // keeps its own locale.
        static const locale_t utf8 = [] {
            locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
            return l ? l : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        }();
        if (utf8)
            previous_ = ::uselocale(utf8);
    }
    ~Utf8Locale() {
        if (previous_)
            ::uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

// Owns one libarchive entry for a single header write and frees it on every return path.
struct EntryHolder {
    archive_entry* entry = archive_entry_new();
    ~EntryHolder() { archive_entry_free(entry); }
};
} // namespace

// The writer itself is the client data for WriteCallback. Any setup failure marks it both failed
// and closed, so later CreateDir, CreateFileStream and Close refuse or report false without
// touching the archive.
TarArchiveWriter::TarArchiveWriter(Stream& target) : target_(target) {
    Utf8Locale locale;
    archive_ = archive_write_new();
    // pax only where a name, size or character needs it; plain ustar headers otherwise.
    if (!archive_ || archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
        archive_write_open(archive_, this, nullptr, &TarArchiveWriter::WriteCallback, nullptr) != ARCHIVE_OK) {
        ErrStream() << "tar writer could not be set up" << (archive_ ? archive_error_string(archive_) : "");
        failed_ = true;
        closed_ = true;
    }
}

// Closing first means a writer that is only destroyed still writes the end of the archive.
TarArchiveWriter::~TarArchiveWriter() {
    Utf8Locale locale;
    Close();
    if (archive_)
        archive_write_free(archive_);
}

// A short write to the target counts as failure: failed_ is set, where EntryStream::Close also
// looks, and -1 tells the library the output is lost.
long TarArchiveWriter::WriteCallback(archive*, void* self, const void* buffer, std::size_t length) {
    auto* writer = static_cast<TarArchiveWriter*>(self);
    if (writer->target_.Write(buffer, length) != length) {
        writer->failed_ = true;
        return -1;
    }
    return static_cast<long>(length);
}

// Header warnings are accepted; only results below ARCHIVE_WARN are refused. A modified time of 0
// stands for now.
bool TarArchiveWriter::CreateDir(const std::string& name, std::int64_t modified) {
    Utf8Locale locale;
    if (closed_ || failed_ || entryOpen_ || name.empty())
        return false;
    EntryHolder holder;
    archive_entry_copy_pathname(holder.entry, name.c_str());
    archive_entry_set_filetype(holder.entry, AE_IFDIR);
    archive_entry_set_perm(holder.entry, 0755);
    archive_entry_set_mtime(holder.entry, modified ? modified : std::time(nullptr), 0);
    if (archive_write_header(archive_, holder.entry) < ARCHIVE_WARN) {
        ErrStream() << "tar writer refused " << name << ": " << archive_error_string(archive_);
        return false;
    }
    return true;
}

// Unlike CreateDir, modified is stored as given, so 0 gives the epoch. entryOpen_ stays set until
// the returned stream closes, blocking every other header meanwhile.
std::unique_ptr<TarArchiveWriter::EntryStream>
TarArchiveWriter::CreateFileStream(const std::string& name, std::uint64_t size, std::int64_t modified) {
    Utf8Locale locale;
    if (closed_ || failed_ || entryOpen_ || name.empty())
        return nullptr;
    EntryHolder holder;
    archive_entry_copy_pathname(holder.entry, name.c_str());
    archive_entry_set_filetype(holder.entry, AE_IFREG);
    archive_entry_set_perm(holder.entry, 0644);
    archive_entry_set_size(holder.entry, static_cast<la_int64_t>(size));
    archive_entry_set_mtime(holder.entry, modified, 0);
    if (archive_write_header(archive_, holder.entry) < ARCHIVE_WARN) {
        ErrStream() << "tar writer refused " << name << ": " << archive_error_string(archive_);
        return nullptr;
    }
    entryOpen_ = true;
    return std::unique_ptr<EntryStream>(new EntryStream(*this, size));
}

bool TarArchiveWriter::Close() {
    Utf8Locale locale;
    if (closed_)
        return !failed_;
    closed_ = true;
    if (archive_write_close(archive_) != ARCHIVE_OK)
        failed_ = true;
    return !failed_;
}

TarArchiveWriter::EntryStream::~EntryStream() {
    Close();
}

// Loops because the library may take fewer bytes than offered; a result of 0 or less stops it, and
// the bytes taken so far are still counted.
std::size_t TarArchiveWriter::EntryStream::Write(const void* buffer, std::size_t count) {
    Utf8Locale locale;
    if (closed_ || failed_)
        return 0;
    // More than announced would shift every later header.
    if (count > size_ - written_) {
        failed_ = true;
        return 0;
    }
    const char* p = static_cast<const char*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        la_ssize_t n = archive_write_data(writer_.archive_, p, left);
        if (n <= 0) {
            failed_ = true;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += count - left;
    return count - left;
}

// The entry is finished and entryOpen_ cleared even after a failure, so the writer can go on; a
// failure WriteCallback set on the writer is folded in here.
bool TarArchiveWriter::EntryStream::Close() {
    Utf8Locale locale;
    if (closed_)
        return !failed_;
    closed_ = true;
    // A short entry is padded by the writer so the archive stays readable, but it is reported.
    if (written_ != size_)
        failed_ = true;
    if (archive_write_finish_entry(writer_.archive_) != ARCHIVE_OK || writer_.failed_)
        failed_ = true;
    writer_.entryOpen_ = false;
    return !failed_;
}

// buffer_ belongs to the library between read callbacks and data_ receives entry data, so copying
// out never overwrites bytes the library still reads.
TarArchiveReader::TarArchiveReader(Stream& source)
    : source_(source), buffer_(new char[ReadBlock]), data_(new char[ReadBlock]) {
    Utf8Locale locale;
    archive_ = archive_read_new();
}

TarArchiveReader::~TarArchiveReader() {
    Utf8Locale locale;
    if (archive_)
        archive_read_free(archive_);
}

// Each call refills the same buffer_; a return of 0 tells the library the source has ended.
long TarArchiveReader::ReadCallback(archive*, void* self, const void** buffer) {
    auto* reader = static_cast<TarArchiveReader*>(self);
    *buffer = reader->buffer_.get();
    return static_cast<long>(reader->source_.Read(reader->buffer_.get(), ReadBlock));
}

// Readers are only built here, on the heap, so the client data pointer given to the library stays
// valid for the reader's life.
std::unique_ptr<TarArchiveReader> TarArchiveReader::Open(Stream& source) {
    Utf8Locale locale;
    std::unique_ptr<TarArchiveReader> reader(new TarArchiveReader(source));
    if (!reader->archive_ || archive_read_support_format_tar(reader->archive_) != ARCHIVE_OK ||
        archive_read_open(reader->archive_, reader.get(), nullptr, &TarArchiveReader::ReadCallback, nullptr) !=
            ARCHIVE_OK) {
        ErrStream() << "tar reader could not be opened"
                    << (reader->archive_ ? archive_error_string(reader->archive_) : "");
        return nullptr;
    }
    return reader;
}

// Loops only to skip the archive's top folder; End and Damaged set finished_, so later calls
// return the stored entry unchanged.
TarArchiveReader::Entry TarArchiveReader::NextEntry() {
    Utf8Locale locale;
    while (!finished_) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(archive_, &entry);
        if (rc == ARCHIVE_EOF) {
            current_ = Entry{};
            finished_ = true;
            break;
        }
        if (rc < ARCHIVE_WARN) {
            const char* error = archive_error_string(archive_);
            ErrStream() << "tar reader: " << (error ? error : "damaged archive");
            current_ = Entry{Kind::Damaged, {}, 0, 0};
            finished_ = true;
            break;
        }
        // Raw bytes first: our names are UTF-8 bytes; a converted form only where the raw one is missing.
        const char* raw = archive_entry_pathname(entry);
        const char* utf8 = raw ? nullptr : archive_entry_pathname_utf8(entry);
        std::string name = raw ? raw : (utf8 ? utf8 : "");
        // Example: "./a/b/" loses "./" and then "/", giving "a/b"; a bare "./" becomes empty.
        while (name.size() >= 2 && name.compare(0, 2, "./") == 0)
            name.erase(0, 2);
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        const auto type = archive_entry_filetype(entry);
        Kind kind = Kind::Damaged;
        // A hard or symbolic link is refused whatever its file type says.
        if (archive_entry_hardlink(entry) == nullptr && archive_entry_symlink(entry) == nullptr) {
            if (type == AE_IFDIR)
                kind = Kind::Directory;
            else if (type == AE_IFREG)
                kind = Kind::File;
        }
        if (kind == Kind::Directory && (name.empty() || name == "."))
            continue; // the archive's own top folder, as "tar -C dir ." writes it
        if (kind == Kind::Damaged || name.empty()) {
            ErrStream() << "tar reader: entry of kind " << static_cast<int>(type) << " refused: " << name;
            current_ = Entry{Kind::Damaged, name, 0, 0};
            finished_ = true;
            break;
        }
        current_ = Entry{kind, name, kind == Kind::File ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0,
                         static_cast<std::int64_t>(archive_entry_mtime(entry))};
        return current_;
    }
    return current_;
}

// Reads until the library reports the entry's end, then checks the total against the header size.
// A second call on the same entry reads nothing more, so it is false unless the entry is empty.
bool TarArchiveReader::CopyEntry(Stream& target) {
    Utf8Locale locale;
    if (finished_ || current_.kind != Kind::File)
        return false;
    std::uint64_t copied = 0;
    for (;;) {
        la_ssize_t n = archive_read_data(archive_, data_.get(), ReadBlock);
        if (n < 0) {
            const char* error = archive_error_string(archive_);
            ErrStream() << "tar reader: " << (error ? error : "entry cut short");
            return false;
        }
        if (n == 0)
            break;
        if (target.Write(data_.get(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
            return false;
        copied += static_cast<std::uint64_t>(n);
    }
    return copied == current_.size;
}

} // namespace Kestrix
