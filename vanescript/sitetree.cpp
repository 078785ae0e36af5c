/*
 * Turns the project data into output paths, relative links and navigation markup for the page
 * being rendered. FolderPath walks parent ids up to the top folder to build an "a/b" path,
 * FileTarget and FolderTarget add a file name or "index.html" to it, and RelativeLink turns such
 * root-relative targets into links from the folder given to SetCurrent. Children gathers a
 * folder's listable subfolders and pages in display order, and AppendList recurses through it to
 * write nested lists whose items are marked current or active. Link, LinkTo, IsCurrent, IsActive,
 * Ancestors and the menu and site-map builders read the file, folder and directory stored by
 * SetCurrent, so it is set for each page first.
 */
#include "vanescript/sitetree.h"

#include <algorithm>

#include "support/language_core.h"

namespace Corvane::VaneScript {

namespace {

// Empty names are dropped, so leading, trailing and doubled slashes vanish: "/a//b/" gives {"a",
// "b"}.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Keeps what a path may hold unencoded and that means nothing in an HTML attribute.
void AppendEncoded(std::string& out, std::string_view name) {
    // Each dropped byte becomes '%' and its high and low nibble as two upper-case hex digits: a
    // space gives "%20", byte 0xE9 gives "%E9".
    static const char* hex = "0123456789ABCDEF";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // '/' is not kept because each name is encoded on its own, so a slash inside a name
        // becomes "%2F"; '&', '<', '>' and both quote signs also become %XX, which lets the link
        // go straight into a double-quoted href.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '!' || c == '$' || c == '(' || c == ')' ||
                          c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

} // namespace

std::string EscapeHtml(std::string_view text) {
    std::string out;
    // The result is at least as long as the input, since each character is copied or replaced by a
    // longer entity.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Worked case: from "a/b" to "a/c/page.html" shares one folder, so one "../" climbs out of "b" and
// "c/page.html" follows, giving "../c/page.html"; from "a" to "a/x.html" gives just "x.html", and
// from "" to "index.html" gives "index.html".
std::string RelativeLink(std::string_view fromDir, std::string_view target) {
    const std::vector<std::string_view> from = Split(fromDir);
    const std::vector<std::string_view> to = Split(target);
    std::size_t common = 0;
    // The last name of the target is a file; only folders are shared.
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
        ++common;
    std::string out;
    // One "../" for each folder of `fromDir` below the shared ones.
    for (std::size_t i = common; i < from.size(); ++i)
        out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        if (i > common)
            out += '/';
        AppendEncoded(out, to[i]);
    }
    return out;
}

std::string SiteTree::OutputName(std::string_view name) const {
    return convert_ ? ConvertLatin1ToUtf8(name) : std::string(name);
}

// The folder whose parent is 0 is the top folder; it stops the walk without joining `chain`, so
// its own name is never part of a path and it yields "". The cap of 4096 steps bounds the walk
// should parent ids form a loop.
std::string SiteTree::FolderPath(int folderId, bool* known) const {
    std::vector<const ProjectFolder*> chain;
    const ProjectFolder* folder = data_.FindFolder(folderId);
    while (folder && folder->parent != 0 && chain.size() < 4096) {
        chain.push_back(folder);
        folder = data_.FindFolder(folder->parent);
    }
    // A missing id, or a missing folder anywhere on the way up, leaves `folder` null, which gives
    // `known` false and an empty path that is indistinguishable from the top folder's without
    // `known`.
    if (known)
        *known = folder != nullptr;
    if (!folder)
        return {};
    std::string path;
    // `chain` runs from the folder upward, so it is read backwards: folder "b" below "a" below the
    // top gives chain [b, a] and the path "a/b".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += OutputName((*it)->name);
    }
    return path;
}

// Type 4 is tested before the index test, so a type-4 file gets a folder of its own name holding
// "index.html" even when it is its folder's index: "doc" in "a" gives "a/doc/index.html".
std::string SiteTree::FileTarget(const ProjectFile& file) const {
    std::string path = FolderPath(file.parent);
    if (!path.empty())
        path += '/';
    if (file.type == 4)
        return path + OutputName(file.name) + "/index.html";
    if (data_.IsIndexFile(file))
        return path + "index.html";
    return path + OutputName(file.name);
}

// An index id of 0 means none; an index id naming a file that no longer exists also falls through
// to the first page Children lists, which already leaves out the index page and non-page files.
std::string SiteTree::FolderTarget(int folderId) const {
    if (const int index = data_.IndexFileOf(folderId)) {
        if (data_.FindFile(index)) {
            // The index page is placed at the folder's own "index.html" directly, not through
            // FileTarget.
            std::string path = FolderPath(folderId);
            return path.empty() ? "index.html" : path + "/index.html";
        }
    }
    for (const TreeItem& item : Children(folderId)) {
        if (!item.folder) {
            if (const ProjectFile* f = data_.FindFile(item.id))
                return FileTarget(*f);
        }
    }
    return {};
}

// Walks upward: a type-2 folder anywhere on the way makes the answer false, reaching the top
// folder makes it true, and a missing folder or 4096 steps without reaching the top also give
// false.
bool SiteTree::IsListedFolder(int folderId) const {
    const ProjectFolder* folder = data_.FindFolder(folderId);
    for (int guard = 0; folder && guard < 4096; ++guard) {
        if (folder->type == 2)
            return false;
        if (folder->parent == 0)
            return true;
        folder = data_.FindFolder(folder->parent);
    }
    return false;
}

// Only direct subfolders of type 2 are skipped here; the "corvane_design" name is skipped only in
// the top folder, so a folder of that name deeper down is listed.
std::vector<TreeItem> SiteTree::Children(int folderId) const {
    struct Keyed {
        int ordering;
        TreeItem item;
    };
    std::vector<Keyed> keyed;
    const bool top = folderId == data_.RootId();
    for (int id : data_.ChildFolders(folderId)) {
        const ProjectFolder* f = data_.FindFolder(id);
        // The design's own folder holds its style sheets and pictures, not pages of the site.
        if (f && f->type != 2 && !(top && f->name == "corvane_design"))
            keyed.push_back({f->ordering, {true, id}});
    }
    const int index = data_.IndexFileOf(folderId);
    for (int id : data_.FilesInOrder(folderId)) {
        const ProjectFile* f = data_.FindFile(id);
        if (f && id != index && IsPageType(f->type))
            keyed.push_back({f->ordering, {false, id}});
    }
    // The sort is stable, so items with equal ordering keep the order they were added in: folders
    // first, each group in the order ChildFolders and FilesInOrder give. A file with ordering 1
    // still comes before a folder with ordering 2.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.ordering < b.ordering; });
    std::vector<TreeItem> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed)
        out.push_back(k.item);
    return out;
}

// A folder's title falls back to its name and then to its index page's title; a file's title falls
// back to its name; a missing item gives "".
std::string SiteTree::Title(const TreeItem& item) const {
    if (item.folder) {
        const ProjectFolder* f = data_.FindFolder(item.id);
        if (!f)
            return {};
        if (!f->title.empty())
            return f->title;
        if (!f->name.empty())
            return f->name;
        const int index = data_.IndexFileOf(item.id);
        const ProjectFile* file = index ? data_.FindFile(index) : nullptr;
        return file && !file->title.empty() ? file->title : std::string();
    }
    const ProjectFile* f = data_.FindFile(item.id);
    if (!f)
        return {};
    return f->title.empty() ? f->name : f->title;
}

std::string SiteTree::Description(const TreeItem& item) const {
    if (item.folder) {
        const ProjectFolder* f = data_.FindFolder(item.id);
        return f ? f->description : std::string();
    }
    const ProjectFile* f = data_.FindFile(item.id);
    return f ? f->description : std::string();
}

void SiteTree::SetCurrent(int fileId, int folderId, std::string outputDir) {
    fileId_ = fileId;
    folderId_ = folderId;
    dir_ = std::move(outputDir);
}

std::string SiteTree::Link(std::string_view target) const {
    return RelativeLink(dir_, target);
}

// A folder with no index page and no pages has no target and gets "", which AppendList writes as a
// plain span.
std::string SiteTree::LinkTo(const TreeItem& item) const {
    if (item.folder) {
        const std::string target = FolderTarget(item.id);
        return target.empty() ? std::string() : Link(target);
    }
    const ProjectFile* f = data_.FindFile(item.id);
    return f ? Link(FileTarget(*f)) : std::string();
}

// A folder counts as current only when the page being rendered is that folder's index page; the
// `fileId_ != 0` test keeps a folder with no index (IndexFileOf 0) from matching while no file is
// set.
bool SiteTree::IsCurrent(const TreeItem& item) const {
    if (!item.folder)
        return item.id == fileId_;
    return item.id == folderId_ && fileId_ != 0 && data_.IndexFileOf(item.id) == fileId_;
}

// A folder is active when it lies on the path from the top folder to the current page's folder,
// that folder itself included.
bool SiteTree::IsActive(const TreeItem& item) const {
    if (!item.folder)
        return item.id == fileId_;
    for (int id : Ancestors()) {
        if (id == item.id)
            return true;
    }
    return false;
}

// Unlike FolderPath, the top folder is included. A missing folder on the way up ends the chain
// there, so the list then starts below the top.
std::vector<int> SiteTree::Ancestors() const {
    std::vector<int> chain;
    const ProjectFolder* folder = data_.FindFolder(folderId_);
    while (folder && chain.size() < 4096) {
        chain.push_back(folder->id);
        if (folder->parent == 0)
            break;
        folder = data_.FindFolder(folder->parent);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Children is asked before the depth test, but nothing is written for an empty folder or exhausted
// depth, so no empty <ul> appears. Only the outermost list carries `listClass`; nested lists are
// plain.
void SiteTree::AppendList(std::string& out, int folderId, int depth, const char* listClass) const {
    const std::vector<TreeItem> items = Children(folderId);
    if (items.empty() || depth <= 0)
        return;
    out += listClass ? std::string("<ul class=\"") + listClass + "\">" : std::string("<ul>");
    for (const TreeItem& item : items) {
        const bool current = IsCurrent(item);
        // "current" wins over "active", so a folder's index page marks its folder current rather
        // than active.
        const bool active = !current && IsActive(item);
        out += current ? "<li class=\"current\">" : active ? "<li class=\"active\">" : "<li>";
        const std::string link = LinkTo(item);
        const std::string title = EscapeHtml(Title(item));
        if (link.empty()) {
            out += "<span>" + title + "</span>";
        } else {
            // The link needs no HTML escaping here because RelativeLink has already
            // percent-encoded every sign that means something in an attribute.
            out += "<a href=\"" + link + "\">" + title + "</a>";
        }
        if (item.folder)
            AppendList(out, item.id, depth - 1, nullptr);
        out += "</li>";
    }
    out += "</ul>";
}

std::string SiteTree::MenuHtml(int depth) const {
    std::string out;
    // A depth below 1 is raised to 1, so the menu always shows at least the top level.
    AppendList(out, data_.RootId(), std::max(depth, 1), "cv-menu");
    return out;
}

std::string SiteTree::SitemapHtml(int layout) const {
    const char* name = layout == 1 ? "cv-sitemap-blocks" : layout == 2 ? "cv-sitemap-columns" : "cv-sitemap-tree";
    // Layout 1 lists two levels, layout 2 three; the 4096 of any other layout stands for every
    // level.
    const int depth = layout == 1 ? 2 : layout == 2 ? 3 : 4096;
    std::string out = std::string("<div class=\"cv-sitemap ") + name + "\">";
    AppendList(out, data_.RootId(), depth, nullptr);
    out += "</div>";
    return out;
}

} // namespace Corvane::VaneScript
