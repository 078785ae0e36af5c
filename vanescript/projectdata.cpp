#include "vanescript/projectdata.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/fileio.h"
#include "kestrix/path.h"
#include "site/projectkeys.h"
#include "site/settings.h"
#include "support/language_core.h"
#include "support/sectionformat.h"

namespace Corvane::VaneScript {

namespace {

// A number the way the section reader reads it: blanks, a sign, digits up to the first other
// byte, clamped to the int range.
// Like the section reader, a line ends at CR or LF.
std::size_t LineEnd(std::string_view text, std::size_t from) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::size_t cr = text.substr(from, end - from).find('\r');
    return cr == std::string_view::npos ? end : from + cr;
}

// What an index is tied to: the data file's size and a digest of all its bytes. A file's times and
// inode alone are no key: the host may rewrite the data with the same size within the file system's
// clock step, and a new inode can take a freed one's number. They stand in for the digest only where
// the file's last change is older than the index (see IdentityHolds). Four independent lanes keep the digest of a
// megabyte-sized file at a fraction of reading it; bytes are taken in blocks of 32 whatever pieces
// they arrive in.
class Digest {
public:
    void Add(const char* data, std::size_t n) {
        size_ += n;
        if (pending_ > 0) {
            const std::size_t take = std::min(n, sizeof block_ - pending_);
            std::memcpy(block_ + pending_, data, take);
            pending_ += take;
            data += take;
            n -= take;
            if (pending_ < sizeof block_)
                return;
            Mix(block_);
            pending_ = 0;
        }
        for (; n >= sizeof block_; data += sizeof block_, n -= sizeof block_)
            Mix(data);
        std::memcpy(block_, data, n);
        pending_ = n;
    }
    std::string Key() const {
        std::uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
        for (std::size_t i = 0; i < pending_; ++i)
            lane[i % 4] = Step(lane[i % 4], std::uint8_t(block_[i]) + 1);
        const std::uint64_t parts[] = {size_, Final(lane[0] + Final(lane[1] ^ size_)),
                                       Final(lane[2] + Final(lane[3] ^ ~size_))};
        return std::string(reinterpret_cast<const char*>(parts), sizeof parts);
    }

private:
    static std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
        lane = (lane ^ word) * 0x9FB21C651E98DF25ull;
        return lane ^ (lane >> 29);
    }
    static std::uint64_t Final(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        return x ^ (x >> 33);
    }
    void Mix(const char* block) {
        std::uint64_t w[4];
        std::memcpy(w, block, sizeof w);
        for (int i = 0; i < 4; ++i)
            lane_[i] = Step(lane_[i], w[i]);
    }

    std::uint64_t lane_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                              0x85EBCA77C2B2AE63ull};
    std::uint64_t size_ = 0;
    char block_[32] = {};
    std::size_t pending_ = 0;
};

// The text in memory, one window over all of it.
class TextWindow {
public:
    explicit TextWindow(std::string_view text)
        : text_(text), mayHoldCr_(std::memchr(text.data(), '\r', text.size()) != nullptr) {}
    std::string_view View() const { return text_; }
    std::uint64_t Start() const { return 0; }
    bool More(std::uint64_t) { return false; }
    bool MayHoldCr() const { return mayHoldCr_; }
    std::uint64_t Size() const { return text_.size(); }
    bool Failed() const { return false; }

private:
    std::string_view text_;
    bool mayHoldCr_;
};

// A file read once from its start through one buffer: each read drops what lies before the offset
// the parser still needs (the start of its section) and appends the next piece, which the digest
// takes as it comes. The buffer grows only for a section longer than it.
class FileWindow {
public:
    FileWindow(int fd, Digest& digest) : fd_(fd), digest_(digest) {}
    std::string_view View() const { return std::string_view(buffer_.data(), used_); }
    std::uint64_t Start() const { return start_; }
    // False at the end of the file or on an error.
    bool More(std::uint64_t keep) {
        if (eof_)
            return false;
        const std::size_t drop = std::size_t(std::min<std::uint64_t>(keep - start_, used_));
        std::memmove(buffer_.data(), buffer_.data() + drop, used_ - drop);
        used_ -= drop;
        start_ += drop;
        if (buffer_.size() - used_ < Chunk)
            buffer_.resize(used_ + Chunk);
        const ssize_t n = Kestrix::ReadSome(fd_, buffer_.data() + used_, buffer_.size() - used_);
        failed_ = n < 0;
        eof_ = n <= 0;
        if (n <= 0)
            return false;
        digest_.Add(buffer_.data() + used_, std::size_t(n));
        mayHoldCr_ = mayHoldCr_ || std::memchr(buffer_.data() + used_, '\r', std::size_t(n)) != nullptr;
        used_ += std::size_t(n);
        return true;
    }
    // Back to the start of the file with a fresh digest; false when the file cannot be rewound.
    bool Restart() {
        digest_ = Digest();
        used_ = 0;
        start_ = 0;
        eof_ = failed_ = mayHoldCr_ = false;
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    // False while no byte read so far is a CR, as in files the host writes.
    bool MayHoldCr() const { return mayHoldCr_; }
    std::uint64_t Size() const { return start_ + used_; }
    bool Failed() const { return failed_; }

private:
    static constexpr std::size_t Chunk = 65536;
    int fd_;
    Digest& digest_;
    std::string buffer_;
    std::size_t used_ = 0;
    std::uint64_t start_ = 0; // offset of the buffer's first byte in the file
    bool eof_ = false;
    bool failed_ = false;
    bool mayHoldCr_ = false;
};

namespace ProjectKey = ProjectKeys::Project;
namespace FolderKey = ProjectKeys::Folder;
namespace FileKey = ProjectKeys::File;

} // namespace

enum class ProjectData::Kind { None, Project, Folder, File };

// The parameters of one section that the loader asks for, each as where its last line lies, with
// the section reader's getters: the last line of a name decides, and its type word must be the
// getter's. Lines are kept as offsets, so the text they lie in may move until they are read.
struct ProjectData::Fields {
    struct Line {
        std::uint64_t start = 0;
        std::uint32_t colon = 0, equals = 0, end = 0;
        bool present = false;
    };
    Line lines[ProjectKeys::MaxNames];
    const std::string_view* names = nullptr;
    std::size_t count = 0;
    std::size_t hint = 0;
    // The text the offsets are resolved in.
    std::string_view text;
    std::uint64_t textStart = 0;

    void Start(Kind kind) {
        switch (kind) {
        case Kind::Project:
            names = ProjectKey::Names.data();
            count = ProjectKey::Names.size();
            break;
        case Kind::Folder:
            names = FolderKey::Names.data();
            count = FolderKey::Names.size();
            break;
        case Kind::File:
            names = FileKey::Names.data();
            count = FileKey::Names.size();
            break;
        case Kind::None:
            names = nullptr;
            count = 0;
            break;
        }
        for (std::size_t i = 0; i < count; ++i)
            lines[i].present = false;
        hint = 0;
    }
    // False when the line is no parameter.
    bool Take(std::string_view line, std::uint64_t start) {
        std::size_t colon = 0, equals = 0;
        if (!FindParameterSeparators(line, colon, equals))
            return false;
        const std::size_t i = ProjectKeys::Find(names, count, line.substr(0, colon), hint);
        if (i == count)
            return true;
        lines[i] = Line{start, std::uint32_t(colon), std::uint32_t(equals), std::uint32_t(line.size()), true};
        return true;
    }
    // The type word and value of the parameter's last line.
    bool Find(std::size_t key, std::string_view& type, std::string_view& value) const {
        if (key >= count || !lines[key].present)
            return false;
        const Line& l = lines[key];
        const std::string_view line = text.substr(std::size_t(l.start - textStart), l.end);
        type = line.substr(l.colon + 1, l.equals - l.colon - 1);
        value = line.substr(l.equals + 1);
        return true;
    }
    bool GetInt(std::size_t key, int& out) const {
        std::string_view type, value;
        return Find(key, type, value) && ReadIntParameter(type, value, out);
    }
    bool GetBool(std::size_t key, bool& out) const {
        std::string_view type, value;
        return Find(key, type, value) && ReadBoolParameter(type, value, out);
    }
    bool GetString(std::size_t key, std::string& out) const {
        std::string_view type, value;
        return Find(key, type, value) && ReadStringParameter(type, value, out);
    }
    // Every line of a section's body; false when one is no parameter.
    bool TakeAll(Kind kind, std::string_view body) {
        Start(kind);
        text = body;
        textStart = 0;
        for (std::size_t pos = 0; pos < body.size();) {
            const std::size_t end = LineEnd(body, pos);
            if (end > pos && !Take(body.substr(pos, end - pos), pos))
                return false;
            pos = end + 1;
        }
        return true;
    }
};

// Where the sections of a loaded text are read back from: the open file, or the text itself.
class ProjectData::Source {
public:
    explicit Source(int fd) : fd_(fd) {}
    explicit Source(std::string_view text) : text_(text) {}
    ~Source() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    int Fd() const { return fd_; }
    // The bytes, valid until the next call; false when they are no longer all there.
    bool Read(std::uint64_t offset, std::uint64_t size, std::string_view& out) const {
        if (fd_ < 0) {
            if (offset > text_.size() || size > text_.size() - offset)
                return false;
            out = std::string_view(text_).substr(std::size_t(offset), std::size_t(size));
            return true;
        }
        // The sections of a folder's files lie one after another: one read of a window around the
        // wanted one serves a folder's worth of lookups, before and after it.
        if (offset < windowStart_ || offset - windowStart_ > window_.size() ||
            size > window_.size() - (offset - windowStart_)) {
            const std::uint64_t start = offset - std::min<std::uint64_t>(offset, kWindow / 4);
            window_.resize(std::max<std::uint64_t>(size + (offset - start), kWindow));
            window_.resize(Kestrix::ReadFull(fd_, window_.data(), window_.size(), std::int64_t(start)));
            windowStart_ = start;
            if (offset - start + size > window_.size())
                return false;
        }
        out = std::string_view(window_).substr(std::size_t(offset - windowStart_), std::size_t(size));
        return true;
    }

private:
    static constexpr std::uint64_t kWindow = 65536;
    int fd_ = -1;
    std::string text_;
    mutable std::string window_;
    mutable std::uint64_t windowStart_ = 0;
};

ProjectData::ProjectData() = default;
ProjectData::~ProjectData() = default;
ProjectData::ProjectData(ProjectData&&) noexcept = default;
ProjectData& ProjectData::operator=(ProjectData&&) noexcept = default;

void ProjectData::Clear() {
    folders_.clear();
    store_.clear();
    fileCount_ = 0;
    owedIndexPath_.clear();
    read_.clear();
    source_.reset();
    description.clear();
    liveUrl.clear();
    hasRoot_ = false;
    rootId_ = 0;
    seq_ = 0;
    children_.clear();
    childrenKnown_ = false;
}

void ProjectData::ReserveFor(std::uint64_t textSize) {
    // Every file section is longer than this, so the entries of a text of this size never move
    // while they are collected, and an index's tail mostly fits behind them; pages of the reserve
    // that stay unused are never touched.
    store_.reserve(kHeadRecords + 2 + std::size_t(std::min<std::uint64_t>(textSize / 40, 1u << 20)));
    store_.resize(kHeadRecords);
}

bool ProjectData::Load(const std::string& path) {
    return Load(path, std::string());
}

namespace {

constexpr char kIndexMagic[] = "CVPIDX05";

// The file an index was made from, in its second head record.
struct Identity {
    std::uint64_t dev, ino, modifiedNs, changedNs;
};

std::uint64_t Nanoseconds(const timespec& t) {
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

Identity IdentityOf(const struct stat& st) {
    return Identity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), Nanoseconds(st.st_mtim),
                    Nanoseconds(st.st_ctim)};
}

// The index describes the data without a look at its bytes when it was made from this very file, and
// the file has not changed since the index was written: its change time is older than the index.
// Any write to the file, and any new file taking its inode number, comes after the index was written
// (its maker holds the file open until then), so it gives a change time no older than the index's.
// A file changed within the clock step of the index's writing is told by its digest.
bool IdentityHolds(const char* headBytes, const struct stat& data, const struct stat& index) {
    static_assert(sizeof(Identity) == 32 && std::has_unique_object_representations_v<Identity>);
    const Identity now = IdentityOf(data);
    return std::memcmp(headBytes + 32, &now, sizeof now) == 0 && now.changedNs < Nanoseconds(index.st_mtim);
}
constexpr char kIndexEnd[] = "IDXEND";
constexpr std::size_t kKeySize = 24;

// Writes into space sized for it beforehand.
class IndexWriter {
public:
    explicit IndexWriter(char* out) : out_(out) {}
    template <class T> void Put(T value) {
        std::memcpy(out_, &value, sizeof value);
        out_ += sizeof value;
    }
    void PutBytes(std::string_view s) {
        std::memcpy(out_, s.data(), s.size());
        out_ += s.size();
    }
    void PutString(const std::string& s) {
        Put(std::uint32_t(s.size()));
        PutBytes(s);
    }

private:
    char* out_;
};

// Reads what IndexWriter wrote; every read is bounds-checked, and a short or foreign index reads as
// failed.
class IndexReader {
public:
    explicit IndexReader(std::string_view data) : data_(data) {}
    template <class T> bool Get(T& value) {
        if (data_.size() - pos_ < sizeof value)
            return false;
        std::memcpy(&value, data_.data() + pos_, sizeof value);
        pos_ += sizeof value;
        return true;
    }
    bool GetString(std::string& s) {
        std::uint32_t n = 0;
        if (!Get(n) || data_.size() - pos_ < n)
            return false;
        s.assign(data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Take(std::string_view expected) {
        if (data_.substr(pos_, expected.size()) != expected)
            return false;
        pos_ += expected.size();
        return true;
    }
    // True when only the zero bytes that pad the last record are left.
    bool AtPadding(std::size_t record) const {
        const std::string_view rest = data_.substr(pos_);
        return rest.size() < record && rest.find_first_not_of('\0') == std::string_view::npos;
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

} // namespace

// An index is a whole number of file-entry records: a head record (the magic and the data's key),
// the entries, the tail (site settings and folders, zero-padded), and a last record with the entry
// count and a digest of every byte before that digest.
bool ProjectData::Load(const std::string& path, const std::string& indexPath, IndexWrite write) {
    static_assert(sizeof(FileEntry) == 32 && std::has_unique_object_representations_v<FileEntry>);
    static_assert(sizeof kIndexMagic - 1 + kKeySize == sizeof(FileEntry));
    Clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    source_ = std::make_unique<Source>(fd);
    struct stat st {};
    const std::uint64_t size = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    Digest digest;
    FileWindow window(fd, digest);
    if (!indexPath.empty()) {
        // An index of other data is mostly told by the size in its head; one of data of the same
        // size by the file it was made from, or else by the digest of all its bytes.
        const Kestrix::UniqueFd index = Kestrix::OpenFd(indexPath, O_RDONLY | O_NOFOLLOW);
        char headBytes[kHeadRecords * sizeof(FileEntry)] = {};
        std::uint64_t indexedSize = 0;
        struct stat indexStat {};
        if (index.IsOpen() && Kestrix::ReadFull(index.Get(), headBytes, sizeof headBytes, 0) == sizeof headBytes &&
            ::fstat(index.Get(), &indexStat) == 0)
            std::memcpy(&indexedSize, headBytes + sizeof kIndexMagic - 1, sizeof indexedSize);
        if (indexedSize == size && std::memcmp(headBytes, kIndexMagic, sizeof kIndexMagic - 1) == 0) {
            if (IdentityHolds(headBytes, st, indexStat) && ReadIndex(index.Get(), indexStat, headBytes, size))
                return true;
            while (window.More(window.Size())) {
            }
            const std::string key = digest.Key();
            if (!window.Failed() && key.compare(0, kKeySize, headBytes + sizeof kIndexMagic - 1, kKeySize) == 0 &&
                ReadIndex(index.Get(), indexStat, headBytes, size)) {
                // Tied to this file, later engines need not read it all again.
                RetieIndex(st);
                OweIndex(indexPath, write);
                return true;
            }
            if (!window.Restart()) {
                Clear();
                return false;
            }
        }
    }
    ReserveFor(size);
    if (!Scan(window))
        return false;
    // The key is the one of the bytes just parsed, whatever happened to the file meanwhile.
    if (!indexPath.empty() && MakeIndex(digest.Key(), st))
        OweIndex(indexPath, write);
    return true;
}

void ProjectData::OweIndex(const std::string& indexPath, IndexWrite write) {
    owedIndexPath_ = indexPath;
    if (write == IndexWrite::Now)
        WriteOwedIndex();
}

bool ProjectData::ReadIndex(int fd, const struct stat& st, const char* head, std::uint64_t dataSize) {
    constexpr std::size_t record = sizeof(FileEntry);
    if (!S_ISREG(st.st_mode) || st.st_size < off_t(2 * record) || std::uint64_t(st.st_size) % record != 0)
        return false;
    const std::size_t bytes = std::size_t(st.st_size);
    const std::size_t records = bytes / record;
    store_.resize(records);
    const char* data = reinterpret_cast<const char*>(store_.data());
    bool ok = Kestrix::ReadFull(fd, store_.data(), bytes, 0) == bytes && std::memcmp(data, head, record) == 0;
    // The index ends in a digest of its own bytes, so a damaged one is never taken for data.
    if (ok) {
        Digest own;
        own.Add(data, bytes - kKeySize);
        ok = own.Key().compare(0, kKeySize, data + bytes - kKeySize, kKeySize) == 0;
    }
    std::uint64_t entryCount = 0;
    std::memcpy(&entryCount, data + bytes - record, sizeof entryCount);
    ok = ok && entryCount <= records - kHeadRecords - 1;
    if (ok) {
        fileCount_ = std::size_t(entryCount);
        for (const FileEntry* e = FilesBegin(); ok && e != FilesEnd(); ++e) {
            ok = e->offset <= dataSize && e->size <= dataSize - e->offset &&
                 (e == FilesBegin() || e[-1].id < e->id || (e[-1].id == e->id && e[-1].offset < e->offset));
        }
    }
    const std::size_t tailStart = (kHeadRecords + fileCount_) * record;
    IndexReader in(ok ? std::string_view(data + tailStart, bytes - record - tailStart) : std::string_view());
    std::uint8_t hasRoot = 0;
    std::uint32_t folderCount = 0;
    ok = ok && in.Get(hasRoot) && hasRoot == 1 && in.Get(rootId_) && in.Get(seq_) && in.GetString(description) &&
         in.GetString(liveUrl) && in.Get(folderCount);
    for (std::uint32_t i = 0; ok && i < folderCount; ++i) {
        ProjectFolder f;
        std::uint32_t fileCount = 0;
        ok = in.Get(f.id) && in.Get(f.parent) && in.Get(f.type) && in.Get(f.indexdoc) && in.Get(f.ordering) &&
             in.Get(f.seq) && in.Get(f.photoRows) && in.Get(f.photoCols) && in.Get(f.thumbWidth) &&
             in.Get(f.largeWidth) && in.GetString(f.name) && in.GetString(f.title) && in.GetString(f.description) &&
             in.Get(fileCount) && fileCount <= bytes / sizeof(int);
        if (ok) {
            f.files.resize(fileCount);
            for (int& id : f.files)
                ok = ok && in.Get(id);
        }
        ok = ok && folders_.emplace(f.id, std::move(f)).second;
    }
    ok = ok && folders_.count(rootId_) && in.Take(std::string_view(kIndexEnd, sizeof kIndexEnd - 1)) &&
         in.AtPadding(record);
    if (!ok) {
        // Parsing starts afresh from the data file, which stays open.
        auto source = std::move(source_);
        Clear();
        source_ = std::move(source);
        return false;
    }
    hasRoot_ = true;
    return true;
}

bool ProjectData::MakeIndex(const std::string& key, const struct stat& data) {
    constexpr std::size_t record = sizeof(FileEntry);
    constexpr std::size_t limit = UINT32_MAX;
    std::size_t tail = sizeof(std::uint8_t) + 2 * sizeof(int) + 3 * sizeof(std::uint32_t) + description.size() +
                       liveUrl.size() + sizeof kIndexEnd - 1;
    bool fits = description.size() <= limit && liveUrl.size() <= limit && folders_.size() <= limit;
    for (const auto& [id, f] : folders_) {
        tail += 10 * sizeof(int) + 4 * sizeof(std::uint32_t) + f.name.size() + f.title.size() + f.description.size() +
                f.files.size() * sizeof(int);
        fits = fits && f.name.size() <= limit && f.title.size() <= limit && f.description.size() <= limit &&
               f.files.size() <= limit;
    }
    if (!fits)
        return false;
    const std::size_t first = kHeadRecords + fileCount_;
    store_.resize(first + (tail + record - 1) / record + 1);
    char* const bytes = reinterpret_cast<char*>(store_.data());
    const std::size_t size = store_.size() * record;
    IndexWriter out(bytes + first * record);
    out.Put(std::uint8_t(hasRoot_ ? 1 : 0));
    out.Put(rootId_);
    out.Put(seq_);
    out.PutString(description);
    out.PutString(liveUrl);
    out.Put(std::uint32_t(folders_.size()));
    for (const auto& [id, f] : folders_) {
        for (int v : {f.id, f.parent, f.type, f.indexdoc, f.ordering, f.seq, f.photoRows, f.photoCols, f.thumbWidth,
                      f.largeWidth})
            out.Put(v);
        out.PutString(f.name);
        out.PutString(f.title);
        out.PutString(f.description);
        out.Put(std::uint32_t(f.files.size()));
        for (int file : f.files)
            out.Put(file);
    }
    out.PutBytes(std::string_view(kIndexEnd, sizeof kIndexEnd - 1));
    std::memcpy(bytes, kIndexMagic, sizeof kIndexMagic - 1);
    std::memcpy(bytes + sizeof kIndexMagic - 1, key.data(), kKeySize);
    const std::uint64_t entryCount = fileCount_;
    std::memcpy(bytes + size - record, &entryCount, sizeof entryCount);
    RetieIndex(data);
    return true;
}

void ProjectData::RetieIndex(const struct stat& data) {
    constexpr std::size_t record = sizeof(FileEntry);
    char* const bytes = reinterpret_cast<char*>(store_.data());
    const std::size_t size = store_.size() * record;
    const Identity identity = IdentityOf(data);
    std::memcpy(bytes + record, &identity, sizeof identity);
    Digest own;
    own.Add(bytes, size - kKeySize);
    std::memcpy(bytes + size - kKeySize, own.Key().data(), kKeySize);
}

namespace {

// An engine ended while it wrote an index leaves the temporary file behind; the next one to write
// removes those that no writer can still be busy with.
void RemoveLeftTemporaries(const std::string& indexPath) {
    const std::string folder = Kestrix::GetDirectoryFromPath(indexPath);
    std::string prefix = ".";
    prefix += Kestrix::GetNameFromPath(indexPath);
    prefix += '.';
    constexpr std::size_t kRandomPart = 6;
    constexpr time_t kOldSeconds = 60;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        struct stat st {};
        if (name.size() == prefix.size() + kRandomPart && name.substr(0, prefix.size()) == prefix &&
            ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtime < now - kOldSeconds)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

void ProjectData::WriteOwedIndex() {
    if (owedIndexPath_.empty())
        return;
    const std::string path = std::move(owedIndexPath_);
    owedIndexPath_.clear();
    RemoveLeftTemporaries(path);
    // The index only saves time: one that cannot be written (or is lost) is parsed for again.
    (void)Kestrix::WriteFileReplacing(path, store_.data(), store_.size() * sizeof(FileEntry));
}

bool ProjectData::Parse(std::string_view text) {
    Clear();
    source_ = std::make_unique<Source>(text);
    ReserveFor(text.size());
    TextWindow window(text);
    return Scan(window);
}

template <class Window> bool ProjectData::Scan(Window& window) {
    // The text before the first header, a "###" without a name and sections of other names belong to
    // nothing, but their lines must parse all the same.
    Kind kind = Kind::None;
    Fields fields;
    fields.Start(kind);
    std::uint64_t sectionStart = 0, bodyStart = 0;
    const auto finish = [&](std::uint64_t end) {
        if (kind == Kind::None)
            return;
        fields.text = window.View();
        fields.textStart = window.Start();
        Add(kind, fields, bodyStart, end > bodyStart ? end - bodyStart : 0);
    };
    bool ok = true;
    std::uint64_t pos = 0;
    for (;;) {
        // The window keeps the current section's lines, which the fields point into.
        const std::uint64_t keep = kind == Kind::None ? pos : sectionStart;
        std::string_view view = window.View();
        std::size_t from = std::size_t(pos - window.Start());
        if (from >= view.size()) {
            if (window.More(keep))
                continue;
            break;
        }
        const void* lf = std::memchr(view.data() + from, '\n', view.size() - from);
        if (!lf) {
            if (window.More(keep))
                continue;
            // The last line has no LF; the attempt to read on may have moved the window.
            view = window.View();
            from = std::size_t(pos - window.Start());
        }
        std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - view.data()) : view.size();
        if (const void* cr = window.MayHoldCr() ? std::memchr(view.data() + from, '\r', end - from) : nullptr)
            end = std::size_t(static_cast<const char*>(cr) - view.data());
        const std::string_view line = view.substr(from, end - from);
        const std::uint64_t start = pos;
        pos = start + line.size() + 1;
        if (line.size() >= 3 && line[0] == '#' && line[1] == '#' && line[2] == '#') {
            finish(start);
            const std::string_view name = line.substr(3);
            kind = name == "CORVANEFILE"      ? Kind::File
                   : name == "CORVANEDIR"     ? Kind::Folder
                   : name == "CORVANEPROJECT" ? Kind::Project
                                              : Kind::None;
            fields.Start(kind);
            sectionStart = start;
            bodyStart = pos;
        } else if (!line.empty() && !fields.Take(line, start)) {
            ok = false;
            break;
        }
    }
    if (ok && !window.Failed())
        finish(window.Size());
    if (!ok || window.Failed() || !hasRoot_) {
        Clear();
        return false;
    }
    // Placed in the order of the text, so among equal ids the first placed sorts first.
    FileEntry* const begin = store_.data() + kHeadRecords;
    std::sort(begin, begin + fileCount_,
              [](const FileEntry& a, const FileEntry& b) { return a.id != b.id ? a.id < b.id : a.offset < b.offset; });
    return true;
}

void ProjectData::Add(Kind kind, const Fields& section, std::uint64_t offset, std::uint64_t size) {
    if (kind == Kind::Project) {
        description.clear();
        liveUrl.clear();
        section.GetString(ProjectKey::Description, description);
        section.GetString(ProjectKey::LiveUrl, liveUrl);
    } else if (kind == Kind::Folder) {
        using namespace FolderKey;
        ProjectFolder folder;
        bool devdir = false;
        section.GetInt(Type, folder.type);
        section.GetBool(DevDir, devdir);
        if (devdir && folder.type == 0)
            folder.type = 2;
        section.GetString(Title, folder.title);
        section.GetString(Description, folder.description);
        section.GetInt(Ordering, folder.ordering);
        section.GetInt(IndexDoc, folder.indexdoc);
        section.GetInt(PhotoRows, folder.photoRows);
        section.GetInt(PhotoCols, folder.photoCols);
        section.GetInt(PhotoThumbWidth, folder.thumbWidth);
        section.GetInt(PhotoLargeWidth, folder.largeWidth);
        section.GetString(Name, folder.name);
        // A section without its id or parent cannot be placed; it is left out.
        if (!section.GetInt(Id, folder.id) || !section.GetInt(Parent, folder.parent))
            return;
        if (folder.parent == 0) {
            // A later root replaces the whole tree read so far.
            folders_.clear();
            store_.resize(kHeadRecords);
            fileCount_ = 0;
            hasRoot_ = true;
            rootId_ = folder.id;
        } else if (!folders_.count(folder.parent)) {
            return;
        }
        folder.seq = ++seq_;
        folders_.emplace(folder.id, std::move(folder));
    } else if (kind == Kind::File) {
        using namespace FileKey;
        FileEntry file{0, 0, 1, 0, offset, size};
        if (!section.GetInt(Type, file.type) || !section.GetInt(Id, file.id) || !section.GetInt(Parent, file.parent))
            return;
        auto parent = folders_.find(file.parent);
        if (parent == folders_.end())
            return;
        section.GetInt(Subtype, file.subtype);
        parent->second.files.push_back(file.id);
        if (file.type == 7 && file.subtype == 4)
            parent->second.type = 3;
        store_.push_back(file);
        ++fileCount_;
    }
}

const ProjectFile* ProjectData::FindFile(int id) const {
    if (fileCount_ == 0)
        return nullptr;
    const FileEntry* entry =
        std::lower_bound(FilesBegin(), FilesEnd(), id, [](const FileEntry& e, int wanted) { return e.id < wanted; });
    if (entry == FilesEnd() || entry->id != id)
        return nullptr;
    if (auto known = read_.find(id); known != read_.end())
        return &known->second;
    ProjectFile file;
    file.id = entry->id;
    file.parent = entry->parent;
    file.type = entry->type;
    file.subtype = entry->subtype;
    // A section that can no longer be read (the file was cut meanwhile) keeps only what placed it.
    std::string_view body;
    Fields section;
    if (source_ && source_->Read(entry->offset, entry->size, body) && section.TakeAll(Kind::File, body)) {
        using namespace FileKey;
        section.GetString(Title, file.title);
        section.GetString(Description, file.description);
        section.GetString(Keywords, file.keywords);
        section.GetInt(Ordering, file.ordering);
        section.GetInt(SitemapType, file.sitemaptype);
        section.GetString(Name, file.name);
    }
    return &read_.emplace(id, std::move(file)).first->second;
}

const ProjectFolder* ProjectData::FindFolder(int id) const {
    auto it = folders_.find(id);
    return it == folders_.end() ? nullptr : &it->second;
}

bool ProjectData::IsIndexFile(const ProjectFile& file) const {
    const ProjectFolder* folder = FindFolder(file.parent);
    if (!folder)
        return false;
    for (int id : folder->files) {
        const ProjectFile* f = FindFile(id);
        if (f && StrCaseCompare(f->name, "index.html") == 0)
            return f->id == file.id;
    }
    if (folder->indexdoc == 0)
        return false;
    for (int id : folder->files) {
        if (id == folder->indexdoc)
            return id == file.id;
    }
    return false;
}

int ProjectData::IndexFileOf(int folderId) const {
    const ProjectFolder* folder = FindFolder(folderId);
    if (!folder)
        return 0;
    for (int id : folder->files) {
        const ProjectFile* f = FindFile(id);
        if (f && StrCaseCompare(f->name, "index.html") == 0)
            return id;
    }
    for (int id : folder->files) {
        if (id == folder->indexdoc && folder->indexdoc != 0)
            return id;
    }
    return 0;
}

const std::vector<int>& ProjectData::ChildFolders(int folderId) const {
    if (!childrenKnown_) {
        children_.clear();
        for (const auto& [id, folder] : folders_) {
            if (folder.parent != 0)
                children_[folder.parent].push_back(id);
        }
        for (auto& [parent, list] : children_) {
            std::sort(list.begin(), list.end(), [this](int a, int b) {
                const ProjectFolder& x = folders_.at(a);
                const ProjectFolder& y = folders_.at(b);
                return x.ordering != y.ordering ? x.ordering < y.ordering : x.seq < y.seq;
            });
        }
        childrenKnown_ = true;
    }
    static const std::vector<int> none;
    auto it = children_.find(folderId);
    return it == children_.end() ? none : it->second;
}

std::vector<int> ProjectData::FilesInOrder(int folderId) const {
    const ProjectFolder* folder = FindFolder(folderId);
    if (!folder)
        return {};
    std::vector<std::pair<int, std::size_t>> keyed;
    for (std::size_t i = 0; i < folder->files.size(); ++i) {
        const ProjectFile* f = FindFile(folder->files[i]);
        keyed.emplace_back(f ? f->ordering : 0, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed)
        out.push_back(folder->files[k.second]);
    return out;
}

int TypeFromExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? FileType::Other : FileTypeFromExtension(fileName.substr(dot));
}

} // namespace Corvane::VaneScript
