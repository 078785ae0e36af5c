/*
 * Renders one site file per Render call into the site's preview or live output tree. Render
 * rereads project data and design settings and decides the file's kind. Plain files are copied;
 * other files become a PageJob that RenderPage runs through the interpreter as an optional page
 * script followed by a template. Albums and Word documents expand into several jobs in RenderAlbum
 * and RenderWord, which also prune outputs left by earlier runs. Render sets file_, entry_, tree_
 * and outputRoot_ before any page is built, and the interpreter's callbacks read that state
 * through this object. Problems are collected as reply lines rather than thrown.
 */
#include "vanescript/renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/text.h"
#include "support/language_core.h"
#include "support/sectionformat.h"
#include "vanescript/htmlpage.h"
#include "vanescript/pictures.h"
#include "vanescript/worddoc.h"

namespace Corvane::VaneScript {

namespace {

// Used by RenderPage when the file names no template of its own.
constexpr const char* kDefaultTemplate = "currentsitebase::template.tpl";

// A shorter s yields a shorter substring, so the comparison fails without reading past its end.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Keeps a lone "/" so the filesystem root stays the root: "a//" gives "a" and "/" gives "/".
std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// "a/b/c.html" gives "a/b". A name without a slash gives an empty string, meaning the top of the
// output tree.
std::string DirOf(std::string_view target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(target.substr(0, slash));
}

// An empty dir means the top level, so no leading slash is added.
std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// A message a script made up may be of any length; the reply line stays short enough to read.
std::string Bounded(const std::string& text) {
    // Longer text is cut at this many bytes. text[cut] is the first byte dropped, and the loop
    // backs up while it is a UTF-8 continuation byte (10xxxxxx), so no character is split. "..."
    // marks the cut.
    constexpr std::size_t kMaxMessage = 16384;
    if (text.size() <= kMaxMessage)
        return EncodeEscapedString(text);
    std::size_t cut = kMaxMessage;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return EncodeEscapedString(text.substr(0, cut)) + "...";
}

// Relative links in `html` (href and src) moved into the folder `prefix` ends with ("doc/x" gives "doc/").
std::string RebaseLinks(const std::string& html, const std::string& prefixWithName) {
    // "doc/x" gives "doc/". A name without a slash gives an empty prefix because npos + 1 wraps to
    // 0, and links then pass through unchanged.
    const std::string prefix = prefixWithName.substr(0, prefixWithName.rfind('/') + 1);
    std::string out;
    out.reserve(html.size() + 256);
    std::size_t pos = 0;
    for (;;) {
        // Looks for both attributes from pos and takes whichever comes first; len is the length of
        // the one found.
        std::size_t best = std::string::npos, len = 0;
        for (const char* attr : {"href=\"", "src=\""}) {
            const std::size_t at = html.find(attr, pos);
            if (at < best) {
                best = at;
                len = std::strlen(attr);
            }
        }
        if (best == std::string::npos)
            break;
        const std::size_t value = best + len;
        // Copies everything up to the value's first character, so any prefix lands just before the
        // value itself.
        out.append(html, pos, value - pos);
        // A Word document's link to another site file is made for its page later.
        const bool relative = value < html.size() && html[value] != '#' && html[value] != '/' &&
                              html[value] != kWordSiteLink && html.compare(value, 3, "../") != 0 &&
                              html.find(':', value) > html.find_first_of("\"/#?", value);
        if (relative)
            out += prefix;
        // Leaves pos at the value's start, so the value's own text is copied on the next pass
        // together with what follows it.
        pos = value;
    }
    // Copies the tail after the last attribute, or the whole text when none was found.
    out.append(html, pos, std::string::npos);
    return out;
}

// The number in `name` between `prefix` and `suffix`; -1 when it has not that form.
long NumberIn(const std::string& name, std::string_view prefix, std::string_view suffix) {
    // The length test requires at least one character between prefix and suffix. With "photo" and
    // ".html", "photo12.html" gives 12 and "photo.html" gives -1.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits at most keeps strtol within a long. Leading zeros are accepted, so "007" gives
    // 7.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

// Album settings use this because zero or a negative number there means the setting is unset.
int PositiveOr(int value, int fallback) {
    return value > 0 ? value : fallback;
}

} // namespace

// Each message is escaped and bounded by Bounded before the prefix is added.
std::string ErrorLine(const std::string& text) {
    return "Error: " + Bounded(text);
}
std::string WarningLine(const std::string& text) {
    return "Warning: " + Bounded(text);
}
std::string FatalLine(const std::string& text) {
    return "Fatal error:  " + Bounded(text);
}

// The callbacks below capture this and read folders_, roots_ and tree_ when called, so they see
// whatever Render or StartProject set last.
Renderer::Renderer(std::string installRoot) {
    folders_.installRoot = StripSlashes(std::move(installRoot));
    interpreter_ = std::make_unique<Interpreter>();
    interpreter_->SetResolver([this](const std::string& scriptPath, std::string& diskPath, std::string& reason) {
        return ResolveScriptPath(folders_, scriptPath, diskPath, reason);
    });
    interpreter_->SetOpener([this](const std::string& diskPath, std::string& reason, bool& refused) {
        // Passes false where Render's copy step passes true. A refusal is reported back to the
        // interpreter through refused.
        return OpenSource(roots_, diskPath, reason, false, &refused);
    });
    interpreter_->SetNodeResolver([this](const std::string& nodeKind, long long id, const std::string& key,
                                         Value& out) { ResolveNode(nodeKind, id, key, out); });
    // Leading slashes are stripped so the path is taken from the site's top. Outside a render,
    // when no tree exists, the path comes back unchanged.
    interpreter_->AddHelper("url", [this](const std::vector<std::string>& args, std::string& result) {
        std::string path = args.empty() ? std::string() : args[0];
        while (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        result = tree_ ? tree_->Link(path) : path;
        return true;
    });
    interpreter_->AddHelper("menu", [this](const std::vector<std::string>& args, std::string& result) {
        // Depth defaults to 1. A non-numeric argument gives 0 through atoi.
        const int depth = args.empty() ? 1 : std::atoi(args[0].c_str());
        result = tree_ ? tree_->MenuHtml(depth) : std::string();
        return true;
    });
    interpreter_->AddHelper("sitemap", [this](const std::vector<std::string>& args, std::string& result) {
        // Layout defaults to 3, the same default Render uses for a sitemap entry without its own
        // type.
        const int layout = args.empty() ? 3 : std::atoi(args[0].c_str());
        result = tree_ ? tree_->SitemapHtml(layout) : std::string();
        return true;
    });
    // Built after the install root is set. StartProject rebuilds it once the content and base
    // folders are known.
    roots_.Set(folders_);
}

// Loads the language table on first use only. Because the method is const, texts_ must be a
// mutable member.
std::string Renderer::Text(const char* key) const {
    if (!texts_) {
        texts_ = std::make_unique<Kestrix::Language::Language>();
        Kestrix::Language::LoadFromFile(*texts_, folders_.installRoot + "/language.dat");
    }
    return Kestrix::Language::GetText(*texts_, key);
}

// Render calls this when the content folder, base folder or compile cache changes. Clearing
// dataKnown_ makes the next RefreshProjectData reread from disk.
void Renderer::StartProject(const ProjectLines& project) {
    project_ = project;
    folders_.contentDir = StripSlashes(project.contentDir);
    folders_.baseDir = StripSlashes(project.baseDir);
    roots_.Set(folders_);
    // Folders changed, so the interpreter is told to recheck the files it may have cached.
    interpreter_->RecheckFiles();
    writer_.SetFolders(folders_.baseDir, project.compileCache);
    writer_.SweepStale();
    dataKnown_ = false;
    dataUnread_ = true;
}

// Prefers project.cvp.pub over project.cvp. The file is skipped when it has the same path and
// stamp as the last successful load.
void Renderer::RefreshProjectData() {
    dataUnread_ = false;
    const std::string pub = folders_.baseDir + "/project.cvp.pub";
    const std::string plain = folders_.baseDir + "/project.cvp";
    struct stat st {};
    std::string path = pub;
    // An empty baseDir means there is no project. With neither file present, the data is emptied
    // and marked unknown so the next call tries again.
    if (folders_.baseDir.empty() || ::stat(pub.c_str(), &st) != 0) {
        path = plain;
        if (folders_.baseDir.empty() || ::stat(plain.c_str(), &st) != 0) {
            data_ = ProjectData();
            dataKnown_ = false;
            return;
        }
    }
    // The stamp is device, inode, size and modification time in nanoseconds; a mtime of 5 s plus 3
    // ns gives 5000000003. Replacing the file or editing it changes at least one field and forces
    // a reload.
    const std::uint64_t stamp[4] = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                    std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec)};
    if (dataKnown_ && path == dataPath_ && std::equal(stamp, stamp + 4, dataStamp_))
        return;
    // A project data file that does not parse gives way to the project file itself.
    // Later engine processes of the same data read the index the first one left in the site's own
    // cache folder; a cache elsewhere, or one that is a link, keeps none.
    const std::string cache = StripSlashes(project_.compileCache);
    struct stat cacheStat {};
    // The index is used only when the cache is exactly baseDir + "/cache" and is a real directory.
    // lstat does not follow a link, so a cache that is a symbolic link fails S_ISDIR and gets no
    // index.
    const std::string index = !folders_.baseDir.empty() && cache == folders_.baseDir + "/cache" &&
                                      ::lstat(cache.c_str(), &cacheStat) == 0 && S_ISDIR(cacheStat.st_mode)
                                  ? cache + "/projectdata.idx"
                                  : std::string();
    // A stale index is written anew once the page's reply has gone out, not before the page.
    if (!data_.Load(path, index, ProjectData::IndexWrite::Later) && path == pub)
        data_.Load(plain, index, ProjectData::IndexWrite::Later);
    // Records the path and stamp checked above, which stay those of the .pub file even when the
    // plain file was loaded instead.
    dataPath_ = path;
    std::copy(stamp, stamp + 4, dataStamp_);
    dataKnown_ = true;
}

// Returns empty when the folder is not a clean absolute path or the name is not plain. For
// example, folder "/s/preview/a/" with the Word document "D.docx" gives
// "/s/preview/a/D.docx/index.html". An index file gives "/s/preview/a/index.html", and a folder of
// "/" gives "/name". Names are converted from Latin-1 to UTF-8 unless rawNames is set.
std::string Renderer::OutputPath(const FileLines& file, bool isIndexFile, bool wordDocument, bool rawNames) {
    const std::string folder = StripSlashes(file.outputFolder);
    if (!IsCleanAbsolutePath(folder) || !IsPlainName(file.fileName))
        return {};
    const std::string name = rawNames ? file.fileName : ConvertLatin1ToUtf8(file.fileName);
    const std::string base = folder == "/" ? std::string() : folder;
    if (wordDocument)
        return base + "/" + name + "/index.html";
    if (isIndexFile)
        return base + "/index.html";
    return base + "/" + name;
}

// Answers a script's lookup of key on a node value. The "nav" node serves menu, folder and
// breadcrumbs; "f" and "p" nodes are folders and pages looked up by id. An unknown key, an unknown
// id or a missing tree leaves out unchanged.
void Renderer::ResolveNode(const std::string& nodeKind, long long id, const std::string& key, Value& out) const {
    if (!tree_)
        return;
    const SiteTree& tree = *tree_;
    if (nodeKind == "nav") {
        if (key == "menu") {
            std::vector<Value> items;
            for (const TreeItem& item : tree.Children(data_.RootId()))
                items.push_back(Value::MakeNode(item.folder ? "f" : "p", item.id));
            out = Value::MakeList(std::move(items));
        } else if (key == "folder") {
            out = Value::MakeNode("f", entry_ ? entry_->parent : 0);
        } else if (key == "breadcrumbs") {
            std::vector<Value> items;
            // Stops at the first ancestor the tree reports as current, leaving that folder and any
            // after it out. The page's own entry is then appended last.
            for (int folder : tree.Ancestors()) {
                const TreeItem item{true, folder};
                std::string title = tree.Title(item);
                // A root folder without a title is shown under the site's name.
                if (folder == data_.RootId() && title.empty())
                    title = project_.siteName;
                if (tree.IsCurrent(item))
                    break;
                items.push_back(Value::MakeTable({{"title", title}, {"url", tree.LinkTo(item)}}));
            }
            if (entry_) {
                items.push_back(Value::MakeTable(
                    {{"title", tree.Title({false, entry_->id})}, {"url", tree.LinkTo({false, entry_->id})}}));
            }
            out = Value::MakeList(std::move(items));
        }
        return;
    }
    const bool folder = nodeKind == "f";
    // The id is narrowed to int to match the project data's ids.
    const TreeItem item{folder, int(id)};
    const ProjectFolder* dir = folder ? data_.FindFolder(item.id) : nullptr;
    const ProjectFile* file = folder ? nullptr : data_.FindFile(item.id);
    // Ids that are not in the project data resolve to nothing.
    if (!dir && !file)
        return;
    if (key == "kind") {
        out = folder ? "folder" : "page";
    } else if (key == "title") {
        std::string title = tree.Title(item);
        if (dir && dir->parent == 0 && title.empty())
            title = project_.siteName;
        out = title;
    } else if (key == "name") {
        out = dir ? dir->name : file->name;
    } else if (key == "description") {
        out = tree.Description(item);
    } else if (key == "keywords" && file) {
        out = file->keywords;
    } else if (key == "url") {
        out = tree.LinkTo(item);
    } else if (key == "id") {
        out = Value::Int(item.id);
    } else if (key == "current") {
        out = Value::Bool(tree.IsCurrent(item));
    } else if (key == "active") {
        out = Value::Bool(tree.IsActive(item));
    } else if (key == "album" && dir) {
        out = Value::Bool(dir->type == 3);
    } else if (dir && (key == "children" || key == "pages" || key == "folders")) {
        std::vector<Value> items;
        for (const TreeItem& child : tree.Children(item.id)) {
            if ((key == "pages" && child.folder) || (key == "folders" && !child.folder))
                continue;
            items.push_back(Value::MakeNode(child.folder ? "f" : "p", child.id));
        }
        out = Value::MakeList(std::move(items));
    }
}

// Builds the values a page's scripts start with, from the job, the current file_ and entry_, the
// project and the design settings.
Values Renderer::MakeValues(const PageJob& job) const {
    const FileLines& file = *file_;
    const std::string description = entry_ ? entry_->description : std::string();
    const std::string keywords = entry_ ? entry_->keywords : std::string();
    // A non-numeric file id gives 0.
    const long long id = std::strtoll(file.fileId.c_str(), nullptr, 10);
    const std::string dir = DirOf(job.target);
    std::string root;
    // Counts one "../" per folder level of the target. "a/b/x.html" gives dir "a/b", and "a/b/"
    // has two slashes, so root is "../../".
    for (char c : dir + (dir.empty() ? "" : "/"))
        if (c == '/')
            root += "../";

    std::vector<Value> parts;
    std::string prev, next;
    // job.part is 1-based. prev takes part - 1 and next takes part + 1, so part 2 of 3 gets
    // parts[0] and parts[2]. At either end the link stays empty.
    for (std::size_t i = 0; i < job.parts.size(); ++i) {
        const std::string link = RelativeLink(dir, job.parts[i].target);
        parts.push_back(Value::MakeTable(
            {{"title", job.parts[i].title}, {"url", link}, {"current", Value::Bool(int(i) + 1 == job.part)}}));
        if (int(i) + 2 == job.part)
            prev = link;
        if (int(i) == job.part)
            next = link;
    }
    // A single-part page still gets a list holding just itself, marked current.
    if (parts.empty()) {
        parts.push_back(Value::MakeTable(
            {{"title", job.title}, {"url", RelativeLink(dir, job.target)}, {"current", Value::Bool(true)}}));
    }

    Values design;
    // Each design setting keeps its type, integer or text.
    for (const DesignSetting& s : design_.Settings())
        design.emplace_back(s.name, s.integer ? Value::Int(s.number) : Value(s.text));

    return {
        {"content", job.content},
        {"title", job.title},
        {"description", description},
        {"keywords", keywords},
        {"sitename", project_.siteName},
        {"filename", file.fileName},
        {"fileid", Value::Int(id)},
        {"baseurl", file.outputBaseUrl},
        {"indexpage", project_.indexPageName},
        {"site", Value::MakeTable({{"name", project_.siteName},
                                   {"description", data_.description},
                                   {"liveurl", data_.liveUrl},
                                   {"baseurl", file.outputBaseUrl},
                                   {"root", Value::MakeNode("f", data_.RootId())}})},
        {"page", Value::MakeTable({{"title", job.title},
                                   {"description", description},
                                   {"keywords", keywords},
                                   {"content", job.content},
                                   {"name", file.fileName},
                                   {"id", Value::Int(id)},
                                   {"kind", job.kind},
                                   {"url", RelativeLink(dir, job.target)},
                                   {"path", job.target},
                                   {"root", root},
                                   {"folder", Value::MakeNode("f", job.folderId)},
                                   {"parts", Value::MakeList(std::move(parts))},
                                   {"part", Value::Int(job.part)},
                                   {"prev", prev},
                                   {"next", next}})},
        {"design", Value::MakeTable(std::move(design))},
        {"nav", Value::MakeNode("nav", 0)},
    };
}

// Resolves, opens and reads the file in order. The descriptor is closed whenever it was opened,
// and any failure yields one error reply with the reason from the step that failed.
bool Renderer::ReadSource(const std::string& scriptPath, std::string& text, std::vector<std::string>& replies) {
    std::string diskPath, reason;
    int fd = -1;
    if (ResolveScriptPath(folders_, scriptPath, diskPath, reason))
        fd = OpenSource(roots_, diskPath, reason);
    const bool ok = fd >= 0 && ReadAll(fd, text, reason);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + scriptPath + "\": " + reason));
    return ok;
}

// target is relative to outputRoot_. Before Render sets a root, every write is refused with its
// own reason.
bool Renderer::WriteOutput(const std::string& target, std::string_view data, std::vector<std::string>& replies) {
    const std::string path = outputRoot_ + "/" + target;
    std::string reason;
    if (outputRoot_.empty() || !writer_.WriteFile(path, data, reason)) {
        if (outputRoot_.empty())
            reason = "The output lies outside the site's output folders";
        replies.push_back(ErrorLine("I/O error: Cannot write \"" + path + "\": " + reason));
        return false;
    }
    return true;
}

// Needs tree_ and file_ from Render. The page script's output replaces job.content, both at the
// top level and in page.content, before the template runs. A template file is itself the template;
// other files use their own template or kDefaultTemplate.
bool Renderer::RenderPage(PageJob& job, std::string& html, std::vector<std::string>& replies) {
    tree_->SetCurrent(entry_ ? entry_->id : 0, job.folderId, DirOf(job.target));
    Interpreter& vs = *interpreter_;
    vs.BeginRender(MakeValues(job));
    ScriptError error;
    if (!job.pageScript.empty()) {
        std::string content;
        if (!vs.RunFile(job.pageScript, content, error)) {
            replies.push_back(ErrorLine(error.Format()));
            return false;
        }
        job.content = std::move(content);
        vs.SetValue({}, "content", job.content);
        vs.SetValue("page", "content", job.content);
    }
    const std::string templatePath = job.kind == "template"        ? file_->filePath
                                     : file_->templatePath.empty() ? std::string(kDefaultTemplate)
                                                                   : file_->templatePath;
    html.clear();
    if (!vs.RunFile(templatePath, html, error)) {
        replies.push_back(ErrorLine(error.Format()));
        return false;
    }
    return true;
}

// Rows, columns and widths fall back to 3, 4, 160 and 800 when the folder is missing or its value
// is not positive. Photos are the folder's files of type 12, taken in the folder's order.
void Renderer::RenderAlbum(const PageJob& base, std::vector<std::string>& replies) {
    const ProjectFolder* folder = data_.FindFolder(base.folderId);
    const int rows = PositiveOr(folder ? folder->photoRows : 0, 3);
    const int cols = PositiveOr(folder ? folder->photoCols : 0, 4);
    const int thumbWidth = PositiveOr(folder ? folder->thumbWidth : 0, 160);
    const int largeWidth = PositiveOr(folder ? folder->largeWidth : 0, 800);

    struct Photo {
        std::string title;
        std::string name;
        PictureSize thumb, large;
        bool ok = false;
    };
    std::vector<Photo> photos;
    for (int id : data_.FilesInOrder(base.folderId)) {
        const ProjectFile* f = data_.FindFile(id);
        if (f && f->type == 12)
            photos.push_back({f->title.empty() ? f->name : f->title, f->name, {}, {}, false});
    }

    const std::string dir = DirOf(base.target);
    // Extra pages and pictures go in a sibling folder named "^" followed by the album page's
    // output name, placed beside the page.
    const std::string extra = Join(dir, "^" + tree_->OutputName(file_->fileName));
    // The pictures: read from the site's content (which holds the names unconverted), scaled, and
    // written below the album's own folder.
    const std::string rawFolder = SiteTree(data_, false).FolderPath(base.folderId);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        Photo& p = photos[i];
        std::string source;
        const std::string scriptPath = "currentsite::/" + Join(rawFolder, p.name);
        if (!ReadSource(scriptPath, source, replies))
            continue;
        // Pictures are numbered by their position in the list starting at 1, giving "thumb/1.jpg"
        // and "large/1.jpg".
        const std::string n = std::to_string(i + 1);
        std::string scaled, reason;
        bool written = true;
        // Pass 0 writes the thumbnail and pass 1 the large picture, stopping at the first failure.
        // A photo is ok only when both were written; otherwise it keeps its caption and page but
        // shows no image.
        for (int pass = 0; pass < 2 && written; ++pass) {
            PictureSize& size = pass == 0 ? p.thumb : p.large;
            if (!ScalePicture(source, pass == 0 ? thumbWidth : largeWidth, scaled, size, reason)) {
                replies.push_back(ErrorLine("Cannot read the picture \"" + scriptPath + "\": " + reason));
                written = false;
                break;
            }
            written = WriteOutput(Join(extra, (pass == 0 ? "thumb/" : "large/") + n + ".jpg"), scaled, replies);
        }
        p.ok = written;
    }

    const int perPage = rows * cols;
    // Rounds up and never goes below 1, so 13 photos at 12 per page give 2 pages and an empty
    // album still gets one page.
    const int pageCount = std::max<int>(1, int((photos.size() + std::size_t(perPage) - 1) / std::size_t(perPage)));
    std::vector<PageJob::Part> albumPages;
    for (int page = 1; page <= pageCount; ++page) {
        // The first page keeps the album's own target and later ones become "pageN.html" inside
        // extra. Titles are numbered only when there is more than one page.
        albumPages.push_back({base.title + (pageCount > 1 ? " " + std::to_string(page) : std::string()),
                              page == 1 ? base.target : Join(extra, "page" + std::to_string(page) + ".html")});
    }
    std::vector<PageJob::Part> photoPages;
    for (std::size_t i = 0; i < photos.size(); ++i)
        photoPages.push_back({photos[i].title, Join(extra, "photo" + std::to_string(i + 1) + ".html")});

    for (int page = 1; page <= pageCount; ++page) {
        PageJob job = base;
        job.kind = "album";
        job.target = albumPages[std::size_t(page - 1)].target;
        job.parts = albumPages;
        job.part = page;
        const std::string from = DirOf(job.target);
        std::string html = "<div class=\"cv-album\">\n<table class=\"cv-album-grid\">\n";
        const std::size_t first = std::size_t(page - 1) * std::size_t(perPage);
        // Stops once a row would start past the last photo. The final row is padded with empty
        // cells.
        for (int r = 0; r < rows && first + std::size_t(r * cols) < photos.size(); ++r) {
            html += "<tr>";
            for (int c = 0; c < cols; ++c) {
                const std::size_t i = first + std::size_t(r * cols + c);
                if (i >= photos.size()) {
                    html += "<td></td>";
                    continue;
                }
                const Photo& p = photos[i];
                const std::string title = EscapeHtml(p.title);
                html += "<td>";
                if (p.ok) {
                    html += "<a href=\"" + RelativeLink(from, photoPages[i].target) +
                            "\"><img class=\"cv-thumb\" src=\"" +
                            RelativeLink(from, Join(extra, "thumb/" + std::to_string(i + 1) + ".jpg")) + "\" alt=\"" +
                            title + "\" width=\"" + std::to_string(p.thumb.width) + "\" height=\"" +
                            std::to_string(p.thumb.height) + "\"></a>";
                }
                html += "<div class=\"cv-caption\">" + title + "</div></td>";
            }
            html += "</tr>\n";
        }
        html += "</table>\n";
        if (pageCount > 1) {
            html += "<nav class=\"cv-pages\">";
            for (int k = 1; k <= pageCount; ++k) {
                if (k > 1)
                    html += " ";
                html += k == page ? "<span class=\"current\">" + std::to_string(k) + "</span>"
                                  : "<a href=\"" + RelativeLink(from, albumPages[std::size_t(k - 1)].target) + "\">" +
                                        std::to_string(k) + "</a>";
            }
            html += "</nav>\n";
        }
        html += "</div>\n";
        job.content = std::move(html);
        std::string out;
        // The first failure ends the whole album, so pruning and the photo pages are skipped.
        if (!RenderPage(job, out, replies) || !WriteOutput(job.target, out, replies))
            return;
    }
    // Pages and pictures of photos the album no longer holds.
    const long photoCount = long(photos.size());
    // Removes numbered pages beyond the current counts; with 10 photos, "photo11.html" goes. Names
    // of any other form give -1 and are kept.
    writer_.Prune(outputRoot_ + "/" + extra, [&](const std::string& name) {
        return NumberIn(name, "photo", ".html") > photoCount || NumberIn(name, "page", ".html") > pageCount;
    });
    for (const char* sub : {"/thumb", "/large"}) {
        writer_.Prune(outputRoot_ + "/" + extra + sub,
                      [&](const std::string& name) { return NumberIn(name, "", ".jpg") > photoCount; });
    }
    for (std::size_t i = 0; i < photos.size(); ++i) {
        PageJob job = base;
        job.kind = "photo";
        job.title = photos[i].title;
        job.target = photoPages[i].target;
        job.parts = photoPages;
        job.part = int(i) + 1;
        const Photo& p = photos[i];
        const std::string title = EscapeHtml(p.title);
        job.content = "<figure class=\"cv-photo\">";
        if (p.ok) {
            // The photo page lives inside extra, so its large picture is addressed relative to it.
            job.content += "<img src=\"large/" + std::to_string(i + 1) + ".jpg\" alt=\"" + title + "\" width=\"" +
                           std::to_string(p.large.width) + "\" height=\"" + std::to_string(p.large.height) + "\">";
        }
        job.content += "<figcaption>" + title + "</figcaption></figure>\n";
        std::string out;
        if (!RenderPage(job, out, replies) || !WriteOutput(job.target, out, replies))
            return;
    }
}

// Reads the whole document, applies an optional conversion profile, converts it, and writes its
// pictures and one output page per converted page into the document's own folder.
void Renderer::RenderWord(const PageJob& base, std::vector<std::string>& replies) {
    std::string diskPath, reason;
    if (!ResolveScriptPath(folders_, file_->filePath, diskPath, reason)) {
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + file_->filePath + "\": " + reason));
        return;
    }
    const int fd = OpenSource(roots_, diskPath, reason);
    if (fd < 0) {
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + file_->filePath + "\": " + reason));
        return;
    }
    std::string bytes;
    const bool read = ReadAll(fd, bytes, reason);
    ::close(fd);
    if (!read) {
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + file_->filePath + "\": " + reason));
        return;
    }
    ConversionProfile profile;
    std::string profileText;
    // A profile that cannot be opened or read is not reported; the default profile is used.
    const int profileFd = project_.profile.empty() ? -1 : OpenSource(roots_, project_.profile, reason);
    if (profileFd >= 0) {
        if (ReadAll(profileFd, profileText, reason))
            profile = ParseProfile(profileText);
        ::close(profileFd);
    }
    WordDocument doc;
    if (!ConvertWordDocument(bytes, profile, doc, reason)) {
        replies.push_back("Convert error: " + Bounded(file_->filePath + ": " + reason));
        return;
    }
    const std::string docDir = DirOf(base.target); // the document's own folder
    for (const WordPicture& picture : doc.pictures) {
        if (!WriteOutput(Join(docDir, picture.name), picture.data, replies))
            return;
    }
    std::vector<PageJob::Part> parts;
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const std::string title = doc.pages[i].title.empty() ? base.title : doc.pages[i].title;
        // The first part carries the file's title. Later parts use their own title, or the file's
        // title when theirs is empty.
        parts.push_back({i == 0 ? base.title : title, Join(docDir, WordPageName(i))});
    }
    std::string first;
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        PageJob job = base;
        job.kind = "word";
        job.title = parts[i].title;
        job.target = parts[i].target;
        job.parts = parts;
        job.part = int(i) + 1;
        // Links to other site files are made relative to the document's folder.
        job.content = ResolveSiteLinks(doc.pages[i].html, doc.siteLinks, docDir);
        std::string out;
        if (!RenderPage(job, out, replies) || !WriteOutput(job.target, out, replies))
            return;
    }
    // Pages and pictures an earlier version of the document had.
    writer_.Prune(outputRoot_ + "/" + docDir, [&](const std::string& name) {
        // A page name starts with "page", is longer than "page.html" and ends in ".html". Such a
        // file or a "picture" file is kept when a current part's target ends with its name or a
        // current picture has that name. Any other file is never removed.
        const bool page =
            name.rfind("page", 0) == 0 && name.size() > 9 && name.compare(name.size() - 5, 5, ".html") == 0;
        const bool picture = name.rfind("picture", 0) == 0;
        if (!page && !picture)
            return false;
        for (const auto& part : parts) {
            if (part.target.size() >= name.size() &&
                part.target.compare(part.target.size() - name.size(), name.size(), name) == 0)
                return false;
        }
        for (const WordPicture& p : doc.pictures) {
            if (p.name == name)
                return false;
        }
        return true;
    });
    // The folder's index document shows at the folder's own address too, its links one level up.
    if (file_->isIndex && entry_ && !doc.pages.empty()) {
        const ProjectFolder* folder = data_.FindFolder(entry_->parent);
        if (folder) {
            for (int id : folder->files) {
                const ProjectFile* f = data_.FindFile(id);
                if (f && f->id != entry_->id && StrCaseCompare(f->name, "index.html") == 0) {
                    replies.push_back(WarningLine("The folder has its own index.html; \"" + file_->fileName +
                                                  "\" is shown only at its own address"));
                    return;
                }
            }
        }
        PageJob job = base;
        job.kind = "word";
        job.title = parts[0].title;
        // DirOf(docDir) is the folder holding the document, so "a/D.docx/index.html" yields
        // "a/index.html".
        job.target = Join(DirOf(docDir), "index.html");
        job.parts = parts;
        job.part = 1;
        // The converter's links (pictures, the contents) are relative to the document's folder; those to
        // other files of the site are made for this page's own folder.
        job.content = RebaseLinks(doc.pages[0].html, RelativeLink("", Join(tree_->OutputName(file_->fileName), "x")));
        job.content = ResolveSiteLinks(job.content, doc.siteLinks, DirOf(docDir));
        std::string out;
        // A failed write already leaves its own error reply.
        if (RenderPage(job, out, replies))
            WriteOutput(job.target, out, replies);
    }
}

// Resolves a Word document's link address to the output target of a site file or folder, starting
// from the document's folder. The result is empty when the address leads nowhere, and any "#" part
// is returned through fragment.
std::string Renderer::SiteLinkTarget(const std::string& address, std::string& fragment) const {
    fragment.clear();
    if (!entry_ || !tree_)
        return {};
    std::string path = address.substr(0, address.find('#'));
    if (path.empty())
        return {};
    const std::string mark = address.size() > path.size() ? address.substr(path.size()) : std::string();
    // Addresses typed on Windows, and escaped ones.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string decoded = Kestrix::DecodePercentEscapes(path);
    // Exactly the name, else the name in other letter case.
    auto pick = [](const auto& ids, auto find, const std::string& name) -> int {
        int loose = 0;
        for (int id : ids) {
            if (const auto* item = find(id)) {
                if (item->name == name)
                    return id;
                if (!loose && StrCaseCompare(item->name, name) == 0)
                    loose = id;
            }
        }
        return loose;
    };
    auto folderOf = [this](int id) { return data_.FindFolder(id); };
    auto fileOf = [this](int id) { return data_.FindFile(id); };
    int folder = entry_->parent;
    std::size_t start = 0;
    // Walks the address one name at a time. ".." climbs to the parent and fails above a folder
    // without one, while "." and empty names are skipped, so "a//b" equals "a/b". Earlier names
    // must be folders; the last is tried as a file first.
    for (;;) {
        const std::size_t slash = decoded.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = decoded.substr(start, last ? std::string::npos : slash - start);
        if (name == "..") {
            const ProjectFolder* here = data_.FindFolder(folder);
            if (!here || !here->parent)
                return {};
            folder = here->parent;
        } else if (!name.empty() && name != ".") {
            // The last name is a file's, or else a folder's.
            const ProjectFolder* here = last ? data_.FindFolder(folder) : nullptr;
            if (const int file = here ? pick(here->files, fileOf, name) : 0) {
                const ProjectFile* f = data_.FindFile(file);
                // Word documents' own marks are named apart; their page is the place to go.
                if (f->type != 4)
                    fragment = mark;
                return tree_->FileTarget(*f);
            }
            folder = pick(data_.ChildFolders(folder), folderOf, name);
            if (!folder)
                return {};
        }
        // An address ending in "/" leaves an empty last name, so it resolves to the folder reached
        // so far.
        if (last)
            return tree_->FolderTarget(folder);
        start = slash + 1;
    }
}

// Each site-link marker's index selects an address. An index out of range or an unresolved address
// gives an empty replacement, and the fragment is HTML-escaped.
std::string Renderer::ResolveSiteLinks(const std::string& html, const std::vector<std::string>& addresses,
                                       const std::string& fromDir) const {
    return ResolveWordLinks(html, kWordSiteLink, [&](std::size_t index) {
        std::string fragment;
        const std::string target =
            index < addresses.size() ? SiteLinkTarget(addresses[index], fragment) : std::string();
        return target.empty() ? target : RelativeLink(fromDir, target) + EscapeHtml(fragment);
    });
}

void Renderer::Render(const ProjectLines& project, const FileLines& file, std::vector<std::string>& replies) {
    // StartProject runs only when a folder or the cache changes; otherwise the project lines are
    // simply replaced.
    if (StripSlashes(project.contentDir) != folders_.contentDir || StripSlashes(project.baseDir) != folders_.baseDir ||
        project.compileCache != project_.compileCache) {
        StartProject(project);
    }
    project_ = project;
    RefreshProjectData();
    design_.Refresh(folders_.baseDir + "/designsettings.xml", roots_);

    // The file id is parsed with atoi, so a non-numeric id gives 0.
    const ProjectFile* entry = data_.FindFile(std::atoi(file.fileId.c_str()));
    // Data that names the file differently is older than the lines; the lines win.
    if (entry && entry->name != file.fileName)
        entry = nullptr;
    // Without a matching entry, the type is taken from the file's extension.
    int type = entry ? entry->type : TypeFromExtension(file.fileName);
    const int subtype = entry ? entry->subtype : 0;
    // Files in a subfolder always take the Word document path.
    if (file.inSubdir)
        type = 4;

    if (type == 2 || type == 3 || type == 16) {
        replies.push_back(WarningLine("This kind of file is not published: " + file.fileName));
        return;
    }

    const bool isIndexFile =
        entry ? data_.IsIndexFile(*entry) : (StrCaseCompare(file.fileName, "index.html") == 0 || file.isIndex);
    // The output tree starts at the site's preview or live folder; the live one keeps raw names.
    const std::string base = folders_.baseDir == "/" ? std::string() : folders_.baseDir;
    // Appending "/" to both sides makes the live folder itself match and a folder such as
    // "/s/lively" not match. With baseDir "/s", the folder "/s/live/a" becomes "/s/live/a/", which
    // starts with "/s/live/", so it is live.
    const bool live = StartsWith(StripSlashes(file.outputFolder) + "/", base + "/live/");
    // Word documents get their own folder; other index files are written as index.html.
    const std::string outputPath = OutputPath(file, isIndexFile && type != 4, type == 4, live);
    if (outputPath.empty() || !writer_.IsOutputPath(outputPath)) {
        replies.push_back(ErrorLine("I/O error: No output may be written for \"" + file.fileName + "\" in \"" +
                                    file.outputFolder + "\""));
        return;
    }

    // Every type other than 4, 5, 7 and 22 is copied byte for byte, with no script run.
    if (type != 4 && type != 5 && type != 7 && type != 22) {
        std::string diskPath, reason;
        if (!ResolveScriptPath(folders_, file.filePath, diskPath, reason)) {
            replies.push_back(ErrorLine("I/O error: Cannot read \"" + file.filePath + "\": " + reason));
            return;
        }
        // A site file that is a link is not copied: its target would be published in its place.
        const int fd = OpenSource(roots_, diskPath, reason, true);
        const bool ok = fd >= 0 && writer_.CopyFrom(fd, outputPath, reason);
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            replies.push_back(
                ErrorLine("I/O error: Cannot copy \"" + file.filePath + "\" to \"" + outputPath + "\": " + reason));
        }
        return;
    }

    // The root is set only after the output path passed its checks. Removing the root and its
    // slash leaves the target: "/s/preview/a/b.html" gives "a/b.html".
    outputRoot_ = base + (live ? "/live" : "/preview");
    file_ = &file;
    entry_ = entry;
    // A fresh tree is built for each render, reflecting the data just refreshed.
    tree_ = std::make_unique<SiteTree>(data_, !live);

    PageJob job;
    job.target = outputPath.substr(outputRoot_.size() + 1);
    job.folderId = entry ? entry->parent : 0;
    std::string htmlTitle;
    if (type == 5) {
        job.kind = "html";
        std::string source;
        if (!ReadSource(file.filePath, source, replies))
            return;
        HtmlParts parts = SplitHtmlPage(source);
        job.content = std::move(parts.body);
        htmlTitle = std::move(parts.title);
    } else if (type == 4) {
        job.kind = "word";
    } else if (type == 22) {
        job.kind = "template";
        // The placeholder text comes from the install's language file.
        job.content = "<p class=\"cv-placeholder\">" + EscapeHtml(Text("Lang_EnginePlaceholderContent")) + "</p>";
    } else if (subtype == 1) {
        job.kind = "sitemap";
        job.content = tree_->SitemapHtml(entry ? entry->sitemaptype : 3);
    } else if (subtype == 4) {
        job.kind = "album";
    } else {
        // Subtype 5 is labelled "index", and every other case runs the file itself as the page
        // script. Paths starting with "corvane::" have no script here to run.
        job.kind = subtype == 5 ? "index" : "script";
        if (StartsWith(file.filePath, "corvane::")) {
            replies.push_back(WarningLine("There is no generated page of this kind: " + file.fileName));
            return;
        }
        job.pageScript = file.filePath;
    }
    // The title is the entry's own title, then the HTML page's title, then the file name.
    job.title = entry && !entry->title.empty() ? entry->title : htmlTitle;
    if (job.title.empty())
        job.title = file.fileName;

    if (job.kind == "album") {
        RenderAlbum(job, replies);
        return;
    }
    if (job.kind == "word") {
        RenderWord(job, replies);
        return;
    }
    std::string page;
    if (RenderPage(job, page, replies))
        WriteOutput(job.target, page, replies);
}

} // namespace Corvane::VaneScript
