/*
 * Builds a described site as a tree of Nodes under root_, either through AddFolder and AddFile or
 * through Add, which tokenises each line and routes key=value pairs to per-type setter tables.
 * Folders and Files flatten the tree depth-first, with each folder's files before its subfolders,
 * the same order ProjectText writes. ProjectText and SecretText serialise the settings in the
 * section text format; LoadInto passes that text to Site::ReadProject, and WriteTo lays the site
 * folder out on disk together with the content files. Ids come from two counters: folders from 2
 * (the root is 1) and files from 1.
 */
#include "tests/common/site_fixture/site_fixture.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "site/site.h"
#include "site/tree.h"
#include "support/sectionformat.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Corvane::Testing {

// ---- the described site ----

struct SiteFixture::Node {
    // One file of a folder, with the bytes WriteTo writes for it.
    struct FileEntry {
        std::string name;
        FileSettings settings;
        int id;
        std::string content;
    };
    std::string name;
    FolderSettings settings{FolderType::Normal};
    int id = 0;
    std::vector<std::unique_ptr<Node>> folders;
    std::vector<FileEntry> files;
};

SiteFixture::SiteFixture(std::string name) : name_(std::move(name)), root_(std::make_unique<Node>()) {
    root_->id = 1;
}

SiteFixture::~SiteFixture() = default;
SiteFixture::SiteFixture(SiteFixture&&) noexcept = default;

FolderSettings& SiteFixture::RootSettings() {
    return root_->settings;
}

// Walks the parts between '/' and skips empty ones, so "", "/a" and "a//b" work and "" returns the
// root. A missing part is created with default settings and the next folder id when create is set,
// otherwise std::invalid_argument is thrown. Example: on a fresh fixture "a/b" creates a with id 2
// and b with id 3.
SiteFixture::Node& SiteFixture::FolderNode(const std::string& path, bool create) {
    Node* node = root_.get();
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        auto it = std::find_if(node->folders.begin(), node->folders.end(),
                               [&](const auto& child) { return child->name == part; });
        if (it == node->folders.end()) {
            if (!create)
                throw std::invalid_argument("no folder " + path);
            auto child = std::make_unique<Node>();
            child->name = part;
            child->id = nextFolderId_++;
            node->folders.push_back(std::move(child));
            node = node->folders.back().get();
        } else {
            node = it->get();
        }
    }
    return *node;
}

// The folder's settings are replaced even if it already existed; an id of 0 keeps the id it was
// given on creation, so parents made here still use up folder counter values.
SiteFixture& SiteFixture::AddFolder(const std::string& path, const FolderSettings& settings, int id) {
    Node& node = FolderNode(path, true);
    node.settings = settings;
    if (id)
        node.id = id;
    return *this;
}

SiteFixture& SiteFixture::AddFile(const std::string& path, const FileSettings& settings, const std::string& content,
                                  int id) {
    // Missing parent folders are created; an explicit id does not advance nextFileId_, and id 0
    // takes the next counter value.
    Node& folder = FolderNode(Kestrix::GetDirectoryFromPath(path), true);
    folder.files.push_back({Kestrix::GetNameFromPath(path), settings, id ? id : nextFileId_++, content});
    return *this;
}

SiteFixture& SiteFixture::AddFile(const std::string& path, const std::string& content) {
    // The settings' type comes from the path's extension.
    return AddFile(path, FileSettings(File::TypeFromExtension(Kestrix::GetExtensionFromPath(path))), content);
}

namespace {

// Splits on whitespace, and a quoted run may appear inside a token, so title="About us" becomes
// the single token title=About us. Inside quotes a backslash keeps itself and the next character
// in raw, so an escaped quote does not end the run, and DecodeEscapedString then decodes the run;
// an unclosed quote throws.
std::vector<std::string> Tokenize(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string token;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                std::string raw;
                ++i;
                while (i < line.size() && line[i] != '"') {
                    if (line[i] == '\\' && i + 1 < line.size())
                        raw += line[i++];
                    raw += line[i++];
                }
                if (i >= line.size())
                    throw std::invalid_argument("unclosed quote in: " + line);
                ++i;
                token += DecodeEscapedString(raw);
            } else {
                token += line[i++];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

// std::stoi throws std::invalid_argument or std::out_of_range on a bad number and accepts a
// numeric prefix, e.g. "12x" gives 12.
int ToInt(const std::string& v) {
    return std::stoi(v);
}
// Any other text, including "yes" or "TRUE", is false.
bool ToBool(const std::string& v) {
    return v == "1" || v == "true";
}

// Maps a description key to the lambda that parses the value into that field.
template <class T> using Setters = std::map<std::string, std::function<void(T&, const std::string&)>>;

const Setters<SiteSettings>& SiteSetters() {
    static const Setters<SiteSettings> s = {
        {"description", [](auto& x, auto& v) { x.description = v; }},
        {"outputfolder", [](auto& x, auto& v) { x.outputfolder = v; }},
        {"outputextension", [](auto& x, auto& v) { x.outputextension = v; }},
        {"liveurl", [](auto& x, auto& v) { x.liveurl = v; }},
        {"updateprotocol", [](auto& x, auto& v) { x.updateprotocol = ToInt(v); }},
        {"ftphostname", [](auto& x, auto& v) { x.ftphostname = v; }},
        {"ftpfolder", [](auto& x, auto& v) { x.ftpfolder = v; }},
        {"ftppassive", [](auto& x, auto& v) { x.ftppassive = ToBool(v); }},
        {"ftpport", [](auto& x, auto& v) { x.ftpport = ToInt(v); }},
        {"ftplogin", [](auto& x, auto& v) { x.ftplogin = v; }},
        {"ftppassword", [](auto& x, auto& v) { x.ftppassword = v; }},
        {"ftppasswordstore", [](auto& x, auto& v) { x.ftppasswordstore = ToBool(v); }},
        {"remotepath", [](auto& x, auto& v) { x.remotepath = v; }},
        {"webdavhostname", [](auto& x, auto& v) { x.webdavhostname = v; }},
        {"webdavfolder", [](auto& x, auto& v) { x.webdavfolder = v; }},
        {"webdavsecure", [](auto& x, auto& v) { x.webdavsecure = ToBool(v); }},
        {"webdavport", [](auto& x, auto& v) { x.webdavport = ToInt(v); }},
        {"webdavlogin", [](auto& x, auto& v) { x.webdavlogin = v; }},
        {"webdavpassword", [](auto& x, auto& v) { x.webdavpassword = v; }},
        {"webdavpasswordstore", [](auto& x, auto& v) { x.webdavpasswordstore = ToBool(v); }},
        {"basepath", [](auto& x, auto& v) { x.basepath = v; }},
    };
    return s;
}

const Setters<FolderSettings>& FolderSetters() {
    static const Setters<FolderSettings> s = {
        {"title", [](auto& x, auto& v) { x.title = v; }},
        {"description", [](auto& x, auto& v) { x.description = v; }},
        {"ordering", [](auto& x, auto& v) { x.ordering = ToInt(v); }},
        {"indexdoc", [](auto& x, auto& v) { x.indexdoc = ToInt(v); }},
        {"type", [](auto& x, auto& v) { x.type = ToInt(v); }},
        {"photorows", [](auto& x, auto& v) { x.photorows = ToInt(v); }},
        {"photocols", [](auto& x, auto& v) { x.photocols = ToInt(v); }},
        {"photothumbwidth", [](auto& x, auto& v) { x.photothumbwidth = ToInt(v); }},
        {"photolargewidth", [](auto& x, auto& v) { x.photolargewidth = ToInt(v); }},
    };
    return s;
}

const Setters<FileSettings>& FileSetters() {
    static const Setters<FileSettings> s = {
        {"title", [](auto& x, auto& v) { x.title = v; }},
        {"description", [](auto& x, auto& v) { x.description = v; }},
        {"keywords", [](auto& x, auto& v) { x.keywords = v; }},
        {"ordering", [](auto& x, auto& v) { x.ordering = ToInt(v); }},
        {"type", [](auto& x, auto& v) { x.type = ToInt(v); }},
        {"subtype", [](auto& x, auto& v) { x.subtype = ToInt(v); }},
        {"sitemaptype", [](auto& x, auto& v) { x.sitemaptype = ToInt(v); }},
    };
    return s;
}

// An unknown key throws, so a misspelt key is reported instead of being dropped.
template <class T> void Apply(T& target, const Setters<T>& setters, const std::string& key, const std::string& value) {
    auto it = setters.find(key);
    if (it == setters.end())
        throw std::invalid_argument("unknown key: " + key);
    it->second(target, value);
}

// Splits at the first '=', so the value may contain '=' (content=a=b gives value "a=b") and may be
// empty.
std::pair<std::string, std::string> SplitPair(const std::string& token) {
    auto eq = token.find('=');
    if (eq == std::string::npos)
        throw std::invalid_argument("expected key=value: " + token);
    return {token.substr(0, eq), token.substr(eq + 1)};
}

} // namespace

// Lines are handled one at a time and blank lines are skipped; a line is a comment when its first
// token starts with "//". An error thrown midway leaves the earlier lines applied.
SiteFixture& SiteFixture::Add(std::string_view description) {
    std::stringstream lines{std::string(description)};
    std::string line;
    while (std::getline(lines, line)) {
        auto tokens = Tokenize(line);
        if (tokens.empty() || tokens[0].starts_with("//"))
            continue;
        const std::string& kind = tokens[0];
        if (kind == "site") {
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                auto [k, v] = SplitPair(tokens[i]);
                Apply(site_, SiteSetters(), k, v);
            }
        } else if (kind == "root" || kind == "folder") {
            // Pairs start after the keyword for root and after the path for folder.
            std::size_t first = kind == "root" ? 1 : 2;
            if (kind == "folder" && tokens.size() < 2)
                throw std::invalid_argument("folder without path");
            Node& node = kind == "root" ? *root_ : FolderNode(tokens[1], true);
            for (std::size_t i = first; i < tokens.size(); ++i) {
                auto [k, v] = SplitPair(tokens[i]);
                // An "id" pair sets the folder's id directly and leaves nextFolderId_ unchanged.
                if (k == "id")
                    node.id = ToInt(v);
                else
                    Apply(node.settings, FolderSetters(), k, v);
            }
        } else if (kind == "file") {
            if (tokens.size() < 2)
                throw std::invalid_argument("file without path");
            const std::string& path = tokens[1];
            // The extension's type is set before the pairs, so a type= pair overrides it.
            FileSettings settings(File::TypeFromExtension(Kestrix::GetExtensionFromPath(path)));
            std::string content;
            int id = 0;
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                auto [k, v] = SplitPair(tokens[i]);
                if (k == "id")
                    id = ToInt(v);
                else if (k == "content")
                    content = v;
                else
                    Apply(settings, FileSetters(), k, v);
            }
            // An id of 0 here lets AddFile take the next file counter value.
            AddFile(path, settings, content, id);
        } else {
            throw std::invalid_argument("unknown line: " + line);
        }
    }
    return *this;
}

// Preorder walk: each folder comes before its subfolders, paths are joined with '/' from "" at the
// root, and the root's parent id is 0.
std::vector<FixtureFolder> SiteFixture::Folders() const {
    std::vector<FixtureFolder> out;
    std::function<void(const Node&, const std::string&, int)> walk = [&](const Node& n, const std::string& path,
                                                                         int parent) {
        out.push_back({path, n.id, parent, n.settings});
        for (const auto& sub : n.folders)
            walk(*sub, path.empty() ? sub->name : path + "/" + sub->name, n.id);
    };
    walk(*root_, "", 0);
    return out;
}

std::vector<FixtureFile> SiteFixture::Files() const {
    std::vector<FixtureFile> out;
    // A folder's own files are listed before those of its subfolders, with the folder's id as the
    // parent id.
    std::function<void(const Node&, const std::string&)> walk = [&](const Node& n, const std::string& path) {
        for (const auto& f : n.files)
            out.push_back({path.empty() ? f.name : path + "/" + f.name, f.id, n.id, f.settings, f.content});
        for (const auto& sub : n.folders)
            walk(*sub, path.empty() ? sub->name : path + "/" + sub->name);
    };
    walk(*root_, "");
    return out;
}

// ---- writing ----

namespace {

// Each entry is one line "key:type=value" under a "###name" section line; strings go through
// EncodeEscapedString, e.g. Int("id", 3) appends "id:int=3".
struct TextWriter {
    std::string out;
    void Section(const char* name) { out += std::string("###") + name + "\n"; }
    void Int(const char* key, int v) { out += std::string(key) + ":int=" + std::to_string(v) + "\n"; }
    void Bool(const char* key, bool v) { out += std::string(key) + ":bool=" + (v ? "1" : "0") + "\n"; }
    void String(const char* key, const std::string& v) {
        out += std::string(key) + ":string=" + EncodeEscapedString(v) + "\n";
    }
};

} // namespace

// Any result other than LoadResult::Ok throws std::runtime_error.
void SiteFixture::LoadInto(Site& site) const {
    const std::string text = ProjectText();
    Kestrix::MemoryReadStream stream(text.data(), text.size());
    if (site.ReadProject(name_, stream) != LoadResult::Ok)
        throw std::runtime_error("The fixture's project text was not read");
}

// outputextension and defaultpage are written as constants, and the passwords are left to
// SecretText.
std::string SiteFixture::ProjectText() const {
    TextWriter w;
    const SiteSettings& s = site_;
    w.Section("CORVANEPROJECT");
    w.String("description", s.description);
    w.String("outputfolder", s.outputfolder);
    w.String("outputextension", ".html");
    w.String("defaultpage", "index.html");
    w.Int("corvane_updateprotocol", s.updateprotocol);
    w.String("corvane_ftphostname", s.ftphostname);
    w.Int("corvane_ftpport", s.ftpport);
    w.String("corvane_ftpfolder", s.ftpfolder);
    w.Bool("corvane_ftppassive", s.ftppassive);
    w.String("corvane_ftplogin", s.ftplogin);
    w.Bool("corvane_ftppasswordstore", s.ftppasswordstore);
    w.String("corvane_webdavhostname", s.webdavhostname);
    w.Int("corvane_webdavport", s.webdavport);
    w.String("corvane_webdavfolder", s.webdavfolder);
    w.Bool("corvane_webdavsecure", s.webdavsecure);
    w.String("corvane_webdavlogin", s.webdavlogin);
    w.Bool("corvane_webdavpasswordstore", s.webdavpasswordstore);
    w.String("corvane_remotepath", s.remotepath);
    w.String("corvane_liveurl", s.liveurl);
    w.String("corvane_basepath", s.basepath);

    // Each folder section is followed by one section per file, whose parent is this folder's id,
    // and then by its subfolders recursively; the root is passed parent 0.
    std::function<void(const Node&, int)> folder = [&](const Node& n, int parent) {
        const FolderSettings& f = n.settings;
        w.Section("CORVANEDIR");
        w.String("name", n.name);
        w.String("title", f.title);
        w.String("description", f.description);
        w.Int("id", n.id);
        w.Int("ordering", f.ordering);
        w.Int("parent", parent);
        w.Int("indexdoc", f.indexdoc);
        w.Int("corvane_photorows", f.photorows);
        w.Int("corvane_photocols", f.photocols);
        w.Int("corvane_photothumbwidth", f.photothumbwidth);
        w.Int("corvane_photolargewidth", f.photolargewidth);
        w.Int("type", f.type);
        for (const auto& file : n.files) {
            const FileSettings& x = file.settings;
            w.Section("CORVANEFILE");
            w.Int("parent", n.id);
            w.String("name", file.name);
            w.String("title", x.title);
            w.String("description", x.description);
            w.String("keywords", x.keywords);
            w.Int("ordering", x.ordering);
            w.Int("type", x.type);
            w.Int("corvane_subtype", x.subtype);
            w.Int("corvane_sitemaptype", x.sitemaptype);
            w.Int("id", file.id);
        }
        for (const auto& sub : n.folders)
            folder(*sub, n.id);
    };
    folder(*root_, 0);
    return w.out;
}

std::string SiteFixture::SecretText() const {
    TextWriter w;
    w.Section("SECRET");
    // A password is written only when its store flag is set; otherwise an empty string is written.
    w.String("corvane_ftppassword", site_.ftppasswordstore ? site_.ftppassword : std::string());
    w.String("corvane_webdavpassword", site_.webdavpasswordstore ? site_.webdavpassword : std::string());
    return w.out;
}

std::string SiteFixture::WriteTo(const std::string& sitesFolder) const {
    const fs::path dir = fs::path(sitesFolder) / name_;
    fs::create_directories(dir / "content");
    fs::create_directories(dir / "preview");
    fs::create_directories(dir / "cache");
    WriteWholeFile((dir / "project.cvp").string(), ProjectText());
    WriteWholeFile((dir / "project.secret").string(), SecretText());
    // Leaves the secrets file readable and writable by its owner only, replacing any other
    // permission bits.
    fs::permissions(dir / "project.secret", fs::perms::owner_read | fs::perms::owner_write);

    std::function<void(const Node&, const fs::path&)> folder = [&](const Node& n, const fs::path& at) {
        fs::create_directories(at);
        for (const auto& file : n.files)
            WriteWholeFile((at / file.name).string(), file.content);
        for (const auto& sub : n.folders)
            folder(*sub, at / sub->name);
    };
    // The root's files go directly into the content folder and each subfolder becomes a directory
    // under it.
    folder(*root_, dir / "content");
    return dir.string();
}

} // namespace Corvane::Testing
