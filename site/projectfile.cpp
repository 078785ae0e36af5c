/*
 * Converts a Site's settings and folder tree to and from the project file's section format.
 * Writing walks the tree depth-first: the CORVANEPROJECT section, then for each folder its
 * CORVANEDIR section, its files' CORVANEFILE sections and then its subfolders, all through
 * SectionText, which grows one string or flushes it to a stream in chunks. Reading splits the text
 * into lines and collects each section's key lines into Field slots indexed through ProjectKeys.
 * At each section boundary it hands them to ReadProject, ReadFolder or ReadFile, which stage a new
 * tree; only a fully parsed text moves it into the Site.
 */
#include "site/projectfile.h"

#include "kestrix/errstream.h"
#include "kestrix/fileio.h"
#include "kestrix/stream.h"
#include "site/projectkeys.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/sectionformat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Corvane {

namespace {

// ---- writing ----

// Appends lines of the section format to one buffer.
class SectionText {
public:
    // With a stream, the text goes there in pieces of about Chunk bytes as it is made.
    explicit SectionText(std::string& out, Kestrix::Stream* stream = nullptr) : out_(out), stream_(stream) {}

    // Chunk is both the buffer size that triggers a flush in Section and the piece size used by
    // WriteTextToStream.
    static constexpr std::size_t Chunk = 16384;

    void Section(std::string_view name) {
        // The buffer is flushed only at a section boundary, so it can grow past Chunk by one
        // section's text before it is sent; WriteToStream reserves twice Chunk for that reason.
        if (stream_ && out_.size() >= Chunk)
            Flush();
        out_ += "###";
        out_ += name;
        out_ += '\n';
    }
    void Int(std::string_view key, int value) {
        // Sixteen bytes hold any 32-bit int in decimal, at most 11 characters for -2147483648.
        // to_chars writes no terminator, so the append uses the end pointer it returns.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_ += key;
        out_ += ":int=";
        out_.append(digits, end);
        out_ += '\n';
    }
    void Bool(std::string_view key, bool value) {
        out_ += key;
        out_ += value ? ":bool=1\n" : ":bool=0\n";
    }
    void String(std::string_view key, const std::string& value) {
        out_ += key;
        out_ += ":string=";
        // Runs that need no escape are copied whole; the codec handles each byte that does.
        const char* p = value.data();
        const char* const end = p + value.size();
        while (p != end) {
            const char* run = p;
            while (p != end && !NeedsEscape(static_cast<unsigned char>(*p)))
                ++p;
            out_.append(run, p);
            if (p != end) {
                // Each byte that needs escaping is encoded on its own and appended to out_. For
                // the value a"b, "a" is copied, the quote goes through the codec, and then "b" is
                // copied.
                EncodeEscapedString(p, p + 1, out_);
                ++p;
            }
        }
        out_ += '\n';
    }

    // False when the stream took fewer bytes than written; nothing is written after that.
    bool Finish() {
        if (stream_)
            Flush();
        return ok_;
    }

private:
    // Control bytes below 32, newline among them, would otherwise end the line early for the
    // reader, which splits lines at LF and CR; these bytes, quotes and backslash all go through
    // the codec.
    static bool NeedsEscape(unsigned char c) { return c < 32 || c == '"' || c == '\'' || c == '\\'; }

    void Flush() {
        // Once a write fails, ok_ stays false and the short-circuit skips every later stream
        // write. The buffer is still cleared, so its size stays bounded.
        ok_ = ok_ && ProjectFileWriter::WriteTextToStream(out_, *stream_);
        out_.clear();
    }

    // A reference to the caller's string: AppendText leaves the text in it, while with a stream it
    // only stages text between flushes.
    std::string& out_;
    Kestrix::Stream* stream_;
    bool ok_ = true;
};

// Writes a folder before its files and its files before its subfolders, so the reader always meets
// a folder's CORVANEDIR section before any section that names it as parent.
void WriteFolder(SectionText& out, const Folder& folder) {
    const FolderSettings& s = folder.GetSettings();
    out.Section("CORVANEDIR");
    out.String("name", folder.GetName());
    out.String("title", s.title);
    out.String("description", s.description);
    out.Int("id", folder.GetId());
    out.Int("ordering", s.ordering);
    // The root is written with parent 0, which ReadFolder takes as the mark of a root folder.
    out.Int("parent", folder.GetParent() ? folder.GetParent()->GetId() : 0);
    out.Int("indexdoc", s.indexdoc);
    out.Int("corvane_photorows", s.photorows);
    out.Int("corvane_photocols", s.photocols);
    out.Int("corvane_photothumbwidth", s.photothumbwidth);
    out.Int("corvane_photolargewidth", s.photolargewidth);
    out.Int("type", s.type);

    for (const File* file : folder.GetFiles()) {
        const FileSettings& f = file->GetSettings();
        out.Section("CORVANEFILE");
        // Every file of a folder comes in one run right after that folder, so FindFolder's
        // one-entry cache hits for each file after the first.
        out.Int("parent", folder.GetId());
        out.String("name", file->GetName());
        out.String("title", f.title);
        out.String("description", f.description);
        out.String("keywords", f.keywords);
        out.Int("ordering", f.ordering);
        out.Int("type", f.type);
        out.Int("corvane_subtype", f.subtype);
        out.Int("corvane_sitemaptype", f.sitemaptype);
        out.Int("id", file->GetId());
    }
    // Recursion writes each subtree whole before moving on to the next sibling; its depth equals
    // the depth of the tree.
    for (const Folder* sub : folder.GetSubfolders(true))
        WriteFolder(out, *sub);
}

// ---- reading ----

using Field = ProjectFileReader::Field;

namespace ProjectKey = ProjectKeys::Project;
namespace FolderKey = ProjectKeys::Folder;
namespace FileKey = ProjectKeys::File;

// The getters leave `out` alone when the key is missing or its type is not exactly theirs.
bool GetInt(const Field& field, int& out) {
    // present is false for any key the current section lacked, because every slot is reset at each
    // section header.
    return field.present && ReadIntParameter(field.type, field.value, out);
}

bool GetBool(const Field& field, bool& out) {
    return field.present && ReadBoolParameter(field.type, field.value, out);
}

bool GetString(const Field& field, std::string& out) {
    return field.present && ReadStringParameter(field.type, field.value, out);
}

// Other covers unknown section names and any lines before the first header; their key lines are
// parsed but matched against no names.
enum class SectionKind { Other, Project, Folder, File };

// Pairs a header name with its ProjectKeys name table, so that Find's indexes line up with the
// enum that ReadProject, ReadFolder and ReadFile use.
struct SectionKeys {
    std::string_view name;
    SectionKind kind;
    const std::string_view* keys;
    std::size_t count;
};
constexpr std::array<SectionKeys, 3> KnownSections = {{
    {"CORVANEPROJECT", SectionKind::Project, ProjectKey::Names.data(), ProjectKey::Names.size()},
    {"CORVANEDIR", SectionKind::Folder, FolderKey::Names.data(), FolderKey::Names.size()},
    {"CORVANEFILE", SectionKind::File, FileKey::Names.data(), FileKey::Names.size()},
}};

// The output extension and default page are written as the fixed values ".html" and "index.html".
// The reader has no slots for them, so they are not read back. Passwords are not written here,
// although ReadProject still accepts them.
void WriteProject(SectionText& text, const Site& site) {
    const SiteSettings& s = site.GetSettings();
    text.Section("CORVANEPROJECT");
    text.String("description", s.description);
    text.String("outputfolder", s.outputfolder);
    text.String("outputextension", ".html");
    text.String("defaultpage", "index.html");
    text.Int("corvane_updateprotocol", s.updateprotocol);
    text.String("corvane_ftphostname", s.ftphostname);
    text.Int("corvane_ftpport", s.ftpport);
    text.String("corvane_ftpfolder", s.ftpfolder);
    text.Bool("corvane_ftppassive", s.ftppassive);
    text.String("corvane_ftplogin", s.ftplogin);
    text.Bool("corvane_ftppasswordstore", s.ftppasswordstore);
    text.String("corvane_webdavhostname", s.webdavhostname);
    text.Int("corvane_webdavport", s.webdavport);
    text.String("corvane_webdavfolder", s.webdavfolder);
    text.Bool("corvane_webdavsecure", s.webdavsecure);
    text.String("corvane_webdavlogin", s.webdavlogin);
    text.Bool("corvane_webdavpasswordstore", s.webdavpasswordstore);
    text.String("corvane_remotepath", s.remotepath);
    text.String("corvane_liveurl", s.liveurl);
    text.String("corvane_basepath", s.basepath);
    WriteFolder(text, *site.GetRoot());
}

} // namespace

// With no stream given, the whole text is appended to whatever out already holds.
void ProjectFileWriter::AppendText(std::string& out) const {
    SectionText text(out);
    WriteProject(text, site_);
}

bool ProjectFileWriter::WriteToStream(Kestrix::Stream& stream) const {
    // Made and sent piece by piece: no copy of the whole text next to the stream's own.
    std::string buffer;
    buffer.reserve(SectionText::Chunk * 2);
    SectionText text(buffer, &stream);
    WriteProject(text, site_);
    // Finish sends the remainder still under Chunk, and reports false if any piece was taken
    // short.
    return text.Finish();
}

std::string ProjectFileWriter::Text() const {
    std::string out;
    AppendText(out);
    return out;
}

bool ProjectFileWriter::WriteTextToStream(std::string_view text, Kestrix::Stream& stream) {
    // In pieces, as streams over pipes and archives expect them.
    for (std::size_t done = 0; done < text.size();) {
        // Example: a 40000-byte text goes out as pieces of 16384, 16384 and 7232 bytes. An empty
        // text writes nothing and returns true.
        const std::size_t want = std::min(SectionText::Chunk, text.size() - done);
        // A short write stops at once, leaving only a prefix of the text in the stream.
        if (stream.Write(text.data() + done, want) != want)
            return false;
        done += want;
    }
    return true;
}

// ---- reading ----

bool ProjectFileReader::ReadFromFile(const std::string& path) {
    std::string text;
    if (!Kestrix::ReadFileToString(path, text))
        return false;
    return ReadText(text);
}

bool ProjectFileReader::ReadFromStream(Kestrix::Stream& stream) {
    // The whole stream is read into memory first. The Field views point into data, which lives
    // until ReadText returns, and the Read functions copy what they keep into strings before then.
    const std::vector<char> data = Kestrix::ReadStreamIntoVector(stream);
    return ReadText(std::string_view(data.data(), data.size()));
}

bool ProjectFileReader::ReadText(std::string_view text) {
    // Clears everything an earlier call left, so no tree, map entry or id counter carries over
    // into this read.
    root_.reset();
    settings_.reset();
    folders_.clear();
    fileIds_.clear();
    lastFolder_ = nullptr;
    highestFileId_ = 0;
    highestFolderId_ = 0;

    // Fields are views into text and are valid only during this call.
    std::array<Field, ProjectKeys::MaxNames> fields;
    SectionKind kind = SectionKind::Other;
    const std::string_view* names = nullptr;
    std::size_t nameCount = 0;
    std::size_t hint = 0;
    // Called at each header and once at the end, so a section reaches its handler only when the
    // next header or the end of the text closes it, with the last value read for each key.
    const auto finishSection = [&] {
        if (kind == SectionKind::Project)
            ReadProject(fields.data());
        else if (kind == SectionKind::Folder)
            ReadFolder(fields.data());
        else if (kind == SectionKind::File)
            ReadFile(fields.data());
    };

    const char* const begin = text.data();
    const std::size_t size = text.size();
    // A line ends at CR or LF, whichever comes first; files written here hold no CR at all.
    const bool hasCr = std::memchr(begin, '\r', size) != nullptr;
    std::size_t pos = 0;
    while (pos < size) {
        const char* lf = static_cast<const char*>(std::memchr(begin + pos, '\n', size - pos));
        std::size_t end = lf ? static_cast<std::size_t>(lf - begin) : size;
        // Example: for "a:int=1\r\nb:int=2", the first line ends at the CR. pos then lands on the
        // LF, which yields an empty line that is skipped.
        if (const void* cr = hasCr ? std::memchr(begin + pos, '\r', end - pos) : nullptr)
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        const std::string_view line(begin + pos, end - pos);
        // For a last line with no LF, end equals size and pos becomes size + 1, which ends the
        // loop.
        pos = end + 1;
        if (line.empty())
            continue;
        // The open section is closed before the new name is looked up, so its fields are handled
        // with the names of its own table.
        if (line.size() >= 3 && line.compare(0, 3, "###") == 0) {
            finishSection();
            const std::string_view name = line.substr(3);
            kind = SectionKind::Other;
            names = nullptr;
            nameCount = 0;
            for (const SectionKeys& known : KnownSections)
                if (name == known.name) {
                    kind = known.kind;
                    names = known.keys;
                    nameCount = known.count;
                }
            // Slots and hint are reset so that no key of the previous section leaks into this one.
            fields.fill(Field());
            hint = 0;
            continue;
        }
        std::size_t colon = 0, equals = 0;
        // A non-empty, non-header line without the separators fails the whole read, even inside an
        // unknown section. The site is untouched at that point, because nothing has been moved
        // into it yet.
        if (!FindParameterSeparators(line, colon, equals))
            return false;
        // A key missing from the table yields nameCount and is dropped. In an unknown section
        // nameCount is 0, so every line is dropped.
        const std::size_t key = ProjectKeys::Find(names, nameCount, line.substr(0, colon), hint);
        if (key < nameCount)
            fields[key] = Field{line.substr(colon + 1, equals - colon - 1), line.substr(equals + 1), true};
    }
    finishSection();

    site_.projectTextValid_ = false;
    // The root is replaced even when none was read, which leaves the site without a tree and makes
    // the call return false.
    site_.root_ = std::move(root_);
    // When the text had no CORVANEPROJECT section, the site keeps its current settings.
    if (settings_)
        site_.settings_ = std::move(*settings_);
    // Past the largest id the next ones are looked for among the free ones.
    site_.nextFileId_ = highestFileId_ < std::numeric_limits<int>::max() ? highestFileId_ + 1 : 0;
    site_.nextFolderId_ = highestFolderId_ < std::numeric_limits<int>::max() ? highestFolderId_ + 1 : 0;
    return site_.root_ != nullptr;
}

void ProjectFileReader::ReadProject(const Field* f) {
    using namespace ProjectKey;
    // Starts from default SiteSettings, so keys missing here take their defaults rather than the
    // site's current values, and a second CORVANEPROJECT section replaces the first entirely.
    SiteSettings s;
    GetString(f[Description], s.description);
    GetString(f[OutputFolder], s.outputfolder);
    GetInt(f[Protocol], s.updateprotocol);
    GetString(f[FtpHostName], s.ftphostname);
    GetInt(f[FtpPort], s.ftpport);
    GetString(f[FtpFolder], s.ftpfolder);
    GetBool(f[FtpPassive], s.ftppassive);
    GetString(f[FtpLogin], s.ftplogin);
    GetBool(f[FtpPasswordStore], s.ftppasswordstore);
    GetString(f[WebDavHostName], s.webdavhostname);
    GetInt(f[WebDavPort], s.webdavport);
    GetString(f[WebDavFolder], s.webdavfolder);
    GetBool(f[WebDavSecure], s.webdavsecure);
    GetString(f[WebDavLogin], s.webdavlogin);
    GetBool(f[WebDavPasswordStore], s.webdavpasswordstore);
    GetString(f[RemotePath], s.remotepath);
    GetString(f[LiveUrl], s.liveurl);
    GetString(f[BasePath], s.basepath);
    // Older project files kept the passwords here.
    GetString(f[FtpPassword], s.ftppassword);
    GetString(f[WebDavPassword], s.webdavpassword);
    settings_ = std::move(s);
}

// Checks a one-entry cache before the hash map. A lookup that finds nothing leaves the cache as it
// was.
Folder* ProjectFileReader::FindFolder(int id) {
    if (lastFolder_ && lastFolderId_ == id)
        return lastFolder_;
    const auto it = folders_.find(id);
    if (it == folders_.end())
        return nullptr;
    lastFolderId_ = id;
    lastFolder_ = it->second;
    return lastFolder_;
}

void ProjectFileReader::ReadFolder(const Field* f) {
    using namespace FolderKey;
    // corvane_devdir, which the writer never emits, only turns a Normal type into Development; any
    // other type read from the section wins over it.
    int type = FolderType::Normal;
    bool devdir = false;
    GetInt(f[Type], type);
    GetBool(f[DevDir], devdir);
    if (devdir && type == FolderType::Normal)
        type = FolderType::Development;

    FolderSettings s(type);
    GetString(f[Title], s.title);
    GetString(f[Description], s.description);
    GetInt(f[Ordering], s.ordering);
    GetInt(f[IndexDoc], s.indexdoc);
    GetInt(f[PhotoRows], s.photorows);
    GetInt(f[PhotoCols], s.photocols);
    GetInt(f[PhotoThumbWidth], s.photothumbwidth);
    GetInt(f[PhotoLargeWidth], s.photolargewidth);
    std::string name;
    int id = 0, parent = 0;
    GetString(f[Name], name);
    const bool hasId = GetInt(f[Id], id);
    const bool hasParent = GetInt(f[Parent], parent);
    // The highest id is tracked before validation, so the next folder id lies above every id in
    // the text, skipped folders included.
    if (hasId)
        highestFolderId_ = std::max(highestFolderId_, id);
    if (!hasId || !hasParent) {
        Kestrix::ErrStream() << "Project file: skipped a folder without id or parent";
        return;
    }

    if (parent == 0) {
        // A later root replaces the tree read so far.
        root_ = std::make_shared<Folder>(&site_, nullptr, id, std::move(s), std::move(name));
        // After the maps are cleared, only the new root's tree can take children. A later section
        // whose parent belonged to the replaced tree finds no folder and is dropped.
        folders_.clear();
        fileIds_.clear();
        lastFolder_ = nullptr;
        folders_.emplace(id, root_.get());
        return;
    }
    // A folder whose parent has not been read before it, because the id is unknown or appears
    // later in the text, is dropped without a log line.
    Folder* parentFolder = FindFolder(parent);
    if (!parentFolder)
        return;
    if (!IsValidFileName(name, false)) {
        Kestrix::ErrStream() << "Project file: skipped folder " << id << " with invalid name \""
                             << EncodeEscapedString(name) << "\"";
        return;
    }
    // folders_ includes the root, so a folder that reuses the root's id is skipped too.
    if (folders_.count(id)) {
        Kestrix::ErrStream() << "Project file: skipped folder \"" << EncodeEscapedString(name) << "\" with repeated id "
                             << id;
        return;
    }
    // The parent takes ownership of the new folder. folders_ keeps only a raw pointer, which stays
    // valid while the tree under root_ lives.
    auto folder = std::make_shared<Folder>(&site_, parentFolder, id, std::move(s), std::move(name));
    folders_.emplace(id, folder.get());
    parentFolder->AppendSubfolder(std::move(folder));
}

void ProjectFileReader::ReadFile(const Field* f) {
    using namespace FileKey;
    int type = 0;
    // Unlike a folder section, a file section must give its type; without one the file is skipped.
    const bool hasType = GetInt(f[Type], type);
    FileSettings s(type);
    GetString(f[Title], s.title);
    GetString(f[Description], s.description);
    GetString(f[Keywords], s.keywords);
    GetInt(f[Ordering], s.ordering);
    GetInt(f[Subtype], s.subtype);
    GetInt(f[SitemapType], s.sitemaptype);
    std::string name;
    int id = 0, parent = 0;
    GetString(f[Name], name);
    const bool hasId = GetInt(f[Id], id);
    const bool hasParent = GetInt(f[Parent], parent);
    if (hasId)
        highestFileId_ = std::max(highestFileId_, id);
    if (!hasType || !hasId || !hasParent) {
        Kestrix::ErrStream() << "Project file: skipped a file without type, id or parent";
        return;
    }

    Folder* folder = FindFolder(parent);
    if (!folder)
        return;
    if (!IsValidFileName(name, false)) {
        Kestrix::ErrStream() << "Project file: skipped file " << id << " with invalid name \""
                             << EncodeEscapedString(name) << "\"";
        return;
    }
    // fileIds_ is kept apart from folders_, so a file may share an id with a folder, but not with
    // another file.
    if (!fileIds_.insert(id).second) {
        Kestrix::ErrStream() << "Project file: skipped file \"" << EncodeEscapedString(name) << "\" with repeated id "
                             << id;
        return;
    }
    // Computed before s is moved into the File. A VaneScript page of the PhotoAlbum subtype turns
    // its folder into a photo album, whatever type the folder section gave.
    const bool album = s.type == FileType::VaneScript && s.subtype == PageSubtype::PhotoAlbum;
    folder->AppendFile(std::make_shared<File>(&site_, folder, id, std::move(s), std::move(name)));
    if (album)
        folder->settings_.type = FolderType::PhotoAlbum;
}

} // namespace Corvane
