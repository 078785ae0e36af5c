#include "vanescript/projectdata.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/fileio.h"
#include "site/settings.h"
#include "support/language_core.h"
#include "support/sectionformat.h"

namespace Corvane::VaneScript {

namespace {

// A number the way the section reader reads it: blanks, a sign, digits up to the first other
// byte, clamped to the int range.
int ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Like the section reader, a line ends at CR or LF.
std::size_t LineEnd(std::string_view text, std::size_t from) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::size_t cr = text.substr(from, end - from).find('\r');
    return cr == std::string_view::npos ? end : from + cr;
}

// The lines of a text in memory.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    // The next line and the offset of its first byte; false at the end.
    bool Next(std::string_view& line, std::uint64_t& start) {
        if (pos_ >= text_.size())
            return false;
        const std::size_t end = LineEnd(text_, pos_);
        line = text_.substr(pos_, end - pos_);
        start = pos_;
        pos_ = end + 1;
        return true;
    }
    std::uint64_t Size() const { return text_.size(); }
    bool Failed() const { return false; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The lines of a file, read through one buffer that grows only for a line longer than it; a line
// stays valid until the next call.
class FileLines {
public:
    explicit FileLines(int fd) : fd_(fd) {}
    bool Next(std::string_view& line, std::uint64_t& start) {
        for (;;) {
            const std::string_view rest = std::string_view(buffer_).substr(pos_);
            const std::size_t end = LineEnd(rest, 0);
            if (end < rest.size() || (end > 0 && eof_)) {
                line = rest.substr(0, end);
                start = base_ + pos_;
                pos_ = std::min(pos_ + end + 1, buffer_.size());
                return true;
            }
            if (eof_)
                return false;
            buffer_.erase(0, pos_);
            base_ += pos_;
            pos_ = 0;
            const std::size_t old = buffer_.size();
            buffer_.resize(old + Chunk);
            const ssize_t n = Kestrix::ReadSome(fd_, buffer_.data() + old, Chunk);
            buffer_.resize(old + std::size_t(n > 0 ? n : 0));
            failed_ = n < 0;
            eof_ = n <= 0;
        }
    }
    std::uint64_t Size() const { return base_ + buffer_.size(); }
    bool Failed() const { return failed_; }

private:
    static constexpr std::size_t Chunk = 65536;
    int fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0; // offset of the buffer's first byte in the file
    bool eof_ = false;
    bool failed_ = false;
};

} // namespace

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

    // False when the bytes are no longer all there.
    bool Read(std::uint64_t offset, std::uint64_t size, std::string& out) const {
        if (fd_ < 0) {
            if (offset > text_.size() || size > text_.size() - offset)
                return false;
            out.assign(text_, offset, size);
            return true;
        }
        // The sections of a folder's files lie one after another: one read of a window serves a
        // folder's worth of lookups.
        if (offset < windowStart_ || offset - windowStart_ > window_.size() ||
            size > window_.size() - (offset - windowStart_)) {
            window_.resize(std::max<std::uint64_t>(size, kWindow));
            window_.resize(Kestrix::ReadFull(fd_, window_.data(), window_.size(), std::int64_t(offset)));
            windowStart_ = offset;
            if (size > window_.size())
                return false;
        }
        out.assign(window_, std::size_t(offset - windowStart_), std::size_t(size));
        return true;
    }

private:
    static constexpr std::uint64_t kWindow = 65536;
    int fd_ = -1;
    std::string text_;
    mutable std::string window_;
    mutable std::uint64_t windowStart_ = 0;
};

// One section's parameters with the section reader's getters: the last line of a name decides,
// and its type word must be the getter's. The storage is kept from section to section.
struct ProjectData::Section {
    struct Parameter {
        std::string name, type, value;
    };
    std::vector<Parameter> parameters;
    std::size_t count = 0;

    void Reset() { count = 0; }
    // False when the line is no parameter.
    bool Take(std::string_view line) {
        const std::size_t colon = line.find(':');
        const std::size_t equals = colon == std::string_view::npos ? colon : line.find('=', colon + 1);
        if (equals == std::string_view::npos)
            return false;
        if (count == parameters.size())
            parameters.emplace_back();
        Parameter& p = parameters[count++];
        p.name.assign(line.substr(0, colon));
        p.type.assign(line.substr(colon + 1, equals - colon - 1));
        p.value.assign(line.substr(equals + 1));
        return true;
    }
    bool TakeAll(std::string_view lines) {
        Reset();
        for (std::size_t pos = 0; pos < lines.size();) {
            const std::size_t end = LineEnd(lines, pos);
            if (end > pos && !Take(lines.substr(pos, end - pos)))
                return false;
            pos = end + 1;
        }
        return true;
    }
    const Parameter* Find(std::string_view name, std::string_view type) const {
        for (std::size_t i = count; i-- > 0;) {
            if (parameters[i].name == name)
                return parameters[i].type == type ? &parameters[i] : nullptr;
        }
        return nullptr;
    }
    bool GetInt(std::string_view name, int& out) const {
        const Parameter* p = Find(name, "int");
        if (p)
            out = ParseInt(p->value);
        return p;
    }
    bool GetBool(std::string_view name, bool& out) const {
        const Parameter* p = Find(name, "bool");
        if (p)
            out = ParseInt(p->value) == 1;
        return p;
    }
    bool GetString(std::string_view name, std::string& out) const {
        const Parameter* p = Find(name, "string");
        if (p) {
            out.clear();
            DecodeEscapedString(p->value.data(), p->value.data() + p->value.size(), out);
        }
        return p;
    }
};

ProjectData::ProjectData() = default;
ProjectData::~ProjectData() = default;
ProjectData::ProjectData(ProjectData&&) noexcept = default;
ProjectData& ProjectData::operator=(ProjectData&&) noexcept = default;

void ProjectData::Clear() {
    folders_.clear();
    files_.clear();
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
    // while they are collected; pages of the reserve that stay unused are never touched.
    files_.reserve(std::size_t(std::min<std::uint64_t>(textSize / 40 + 1, 1u << 20)));
}

bool ProjectData::Load(const std::string& path) {
    return Load(path, std::string());
}

namespace {

constexpr char kIndexMagic[] = "CVPIDX03";
constexpr char kIndexEnd[] = "IDXEND";

// What an index is tied to: the data file's size and a digest of all its bytes. A file's times and
// inode are no key: the host may rewrite the data with the same size within the file system's clock
// step, and a new inode can take a freed one's number.
class Digest {
public:
    void Add(const char* data, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, data + i, 8);
            a_ = (a_ ^ w) * 0x100000001B3ull;
            a_ ^= a_ >> 29;
            b_ = (b_ + w) * 0xFF51AFD7ED558CCDull;
            b_ ^= b_ >> 32;
        }
        for (; i < n; ++i) {
            a_ = (a_ ^ std::uint8_t(data[i])) * 0x100000001B3ull;
            b_ = (b_ + std::uint8_t(data[i]) + 1) * 0xC4CEB9FE1A85EC53ull;
        }
        size_ += n;
    }
    std::string Key() const {
        const std::uint64_t parts[] = {size_, a_, b_};
        return std::string(reinterpret_cast<const char*>(parts), sizeof parts);
    }

private:
    std::uint64_t a_ = 0x9E3779B97F4A7C15ull, b_ = 0xC2B2AE3D27D4EB4Full, size_ = 0;
};

bool DigestOf(int fd, std::string& key) {
    Digest digest;
    char buffer[65536];
    for (;;) {
        const ssize_t n = Kestrix::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        digest.Add(buffer, std::size_t(n));
    }
    key = digest.Key();
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

class IndexWriter {
public:
    template <class T> void Put(T value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void PutString(const std::string& s) {
        Put(std::uint32_t(s.size()));
        out += s;
    }
    std::string out;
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
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

} // namespace

bool ProjectData::Load(const std::string& path, const std::string& indexPath) {
    Clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    source_ = std::make_unique<Source>(fd);
    std::string key;
    const bool keyed = !indexPath.empty() && DigestOf(fd, key);
    std::uint64_t size = 0;
    if (keyed) {
        std::memcpy(&size, key.data(), sizeof size);
        if (ReadIndex(indexPath, key, size))
            return true;
    } else {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            size = std::uint64_t(st.st_size);
    }
    ReserveFor(size);
    FileLines lines(fd);
    if (!Scan(lines))
        return false;
    // Only the bytes the digest was taken of are indexed: a file that changed size meanwhile keeps
    // no index.
    if (keyed && lines.Size() == size)
        WriteIndex(indexPath, key);
    return true;
}

bool ProjectData::ReadIndex(const std::string& indexPath, const std::string& key, std::uint64_t dataSize) {
    std::string text;
    {
        const Kestrix::UniqueFd fd = Kestrix::OpenFd(indexPath, O_RDONLY | O_NOFOLLOW);
        if (!fd.IsOpen())
            return false;
        // An index of other data (the usual case after a change) is told by its head alone.
        const std::size_t headSize = sizeof kIndexMagic - 1 + key.size();
        std::string head(headSize, '\0');
        if (Kestrix::ReadFull(fd.Get(), head.data(), headSize, 0) != headSize ||
            head.compare(0, sizeof kIndexMagic - 1, kIndexMagic) != 0 ||
            head.compare(sizeof kIndexMagic - 1, key.size(), key) != 0)
            return false;
        if (::lseek(fd.Get(), 0, SEEK_SET) != 0 || !Kestrix::ReadToEnd(fd.Get(), text))
            return false;
    }
    // The index ends in a digest of its own bytes, so a damaged one is never taken for data.
    const std::size_t keySize = Digest().Key().size();
    if (text.size() < keySize)
        return false;
    Digest own;
    own.Add(text.data(), text.size() - keySize);
    if (text.compare(text.size() - keySize, keySize, own.Key()) != 0)
        return false;
    text.resize(text.size() - keySize);
    IndexReader in(text);
    std::uint8_t hasRoot = 0;
    std::uint32_t folderCount = 0;
    bool ok = in.Take(std::string_view(kIndexMagic, sizeof kIndexMagic - 1)) && in.Take(key) && in.Get(hasRoot) &&
              hasRoot == 1 && in.Get(rootId_) && in.Get(seq_) && in.GetString(description) && in.GetString(liveUrl) &&
              in.Get(folderCount);
    for (std::uint32_t i = 0; ok && i < folderCount; ++i) {
        ProjectFolder f;
        std::uint32_t fileCount = 0;
        ok = in.Get(f.id) && in.Get(f.parent) && in.Get(f.type) && in.Get(f.indexdoc) && in.Get(f.ordering) &&
             in.Get(f.seq) && in.Get(f.photoRows) && in.Get(f.photoCols) && in.Get(f.thumbWidth) &&
             in.Get(f.largeWidth) && in.GetString(f.name) && in.GetString(f.title) && in.GetString(f.description) &&
             in.Get(fileCount) && fileCount <= text.size() / sizeof(int);
        if (ok) {
            f.files.resize(fileCount);
            for (int& id : f.files)
                ok = ok && in.Get(id);
        }
        ok = ok && folders_.emplace(f.id, std::move(f)).second;
    }
    std::uint32_t entryCount = 0;
    ok = ok && folders_.count(rootId_) && in.Get(entryCount) && entryCount <= text.size() / sizeof(FileEntry);
    if (ok)
        files_.reserve(entryCount);
    for (std::uint32_t i = 0; ok && i < entryCount; ++i) {
        FileEntry e{};
        ok = in.Get(e.id) && in.Get(e.parent) && in.Get(e.type) && in.Get(e.subtype) && in.Get(e.offset) &&
             in.Get(e.size) && e.offset <= dataSize && e.size <= dataSize - e.offset &&
             (files_.empty() || files_.back().id < e.id ||
              (files_.back().id == e.id && files_.back().offset < e.offset));
        if (ok)
            files_.push_back(e);
    }
    ok = ok && in.Take(std::string_view(kIndexEnd, sizeof kIndexEnd - 1)) && in.AtEnd();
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

void ProjectData::WriteIndex(const std::string& indexPath, const std::string& key) const {
    IndexWriter out;
    out.out.append(kIndexMagic, sizeof kIndexMagic - 1);
    out.out += key;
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
    out.Put(std::uint32_t(files_.size()));
    for (const FileEntry& e : files_) {
        out.Put(e.id);
        out.Put(e.parent);
        out.Put(e.type);
        out.Put(e.subtype);
        out.Put(e.offset);
        out.Put(e.size);
    }
    out.out.append(kIndexEnd, sizeof kIndexEnd - 1);
    Digest own;
    own.Add(out.out.data(), out.out.size());
    out.out += own.Key();
    // The index only saves time: one that cannot be written (or is lost) is parsed for again.
    (void)Kestrix::WriteFileReplacing(indexPath, out.out);
}

bool ProjectData::Parse(std::string_view text) {
    Clear();
    source_ = std::make_unique<Source>(text);
    ReserveFor(text.size());
    TextLines lines(text);
    return Scan(lines);
}

template <class Lines> bool ProjectData::Scan(Lines& lines) {
    // The text before the first header and a "###" without a name belong to no section, but their
    // lines must parse all the same.
    std::string name;
    std::uint64_t bodyStart = 0;
    Section section;
    const auto finish = [&](std::uint64_t end) {
        if (!name.empty())
            Add(name, section, bodyStart, end > bodyStart ? end - bodyStart : 0);
    };
    bool ok = true;
    std::string_view line;
    std::uint64_t start = 0;
    while (ok && lines.Next(line, start)) {
        if (line.substr(0, 3) == "###") {
            finish(start);
            name.assign(line.substr(3));
            section.Reset();
            bodyStart = start + line.size() + 1;
        } else if (!line.empty()) {
            ok = section.Take(line);
        }
    }
    if (ok && !lines.Failed())
        finish(lines.Size());
    if (!ok || lines.Failed() || !hasRoot_) {
        Clear();
        return false;
    }
    // Placed in the order of the text, so among equal ids the first placed sorts first.
    std::sort(files_.begin(), files_.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.id != b.id ? a.id < b.id : a.offset < b.offset; });
    return true;
}

void ProjectData::Add(std::string_view name, const Section& section, std::uint64_t offset, std::uint64_t size) {
    if (name == "CORVANEPROJECT") {
        description.clear();
        liveUrl.clear();
        section.GetString("description", description);
        section.GetString("corvane_liveurl", liveUrl);
    } else if (name == "CORVANEDIR") {
        ProjectFolder folder;
        bool devdir = false;
        section.GetInt("type", folder.type);
        section.GetBool("corvane_devdir", devdir);
        if (devdir && folder.type == 0)
            folder.type = 2;
        section.GetString("title", folder.title);
        section.GetString("description", folder.description);
        section.GetInt("ordering", folder.ordering);
        section.GetInt("indexdoc", folder.indexdoc);
        section.GetInt("corvane_photorows", folder.photoRows);
        section.GetInt("corvane_photocols", folder.photoCols);
        section.GetInt("corvane_photothumbwidth", folder.thumbWidth);
        section.GetInt("corvane_photolargewidth", folder.largeWidth);
        section.GetString("name", folder.name);
        // A section without its id or parent cannot be placed; it is left out.
        if (!section.GetInt("id", folder.id) || !section.GetInt("parent", folder.parent))
            return;
        if (folder.parent == 0) {
            // A later root replaces the whole tree read so far.
            folders_.clear();
            files_.clear();
            hasRoot_ = true;
            rootId_ = folder.id;
        } else if (!folders_.count(folder.parent)) {
            return;
        }
        folder.seq = ++seq_;
        folders_.emplace(folder.id, std::move(folder));
    } else if (name == "CORVANEFILE") {
        FileEntry file{0, 0, 1, 0, offset, size};
        if (!section.GetInt("type", file.type) || !section.GetInt("id", file.id) ||
            !section.GetInt("parent", file.parent)) {
            return;
        }
        auto parent = folders_.find(file.parent);
        if (parent == folders_.end())
            return;
        section.GetInt("corvane_subtype", file.subtype);
        parent->second.files.push_back(file.id);
        if (file.type == 7 && file.subtype == 4)
            parent->second.type = 3;
        files_.push_back(file);
    }
}

const ProjectFile* ProjectData::FindFile(int id) const {
    const auto entry = std::lower_bound(files_.begin(), files_.end(), id,
                                        [](const FileEntry& e, int wanted) { return e.id < wanted; });
    if (entry == files_.end() || entry->id != id)
        return nullptr;
    if (auto known = read_.find(id); known != read_.end())
        return &known->second;
    ProjectFile file;
    file.id = entry->id;
    file.parent = entry->parent;
    file.type = entry->type;
    file.subtype = entry->subtype;
    // A section that can no longer be read (the file was cut meanwhile) keeps only what placed it.
    std::string lines;
    Section section;
    if (source_ && source_->Read(entry->offset, entry->size, lines) && section.TakeAll(lines)) {
        section.GetString("title", file.title);
        section.GetString("description", file.description);
        section.GetString("keywords", file.keywords);
        section.GetInt("ordering", file.ordering);
        section.GetInt("corvane_sitemaptype", file.sitemaptype);
        section.GetString("name", file.name);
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
