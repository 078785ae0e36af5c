#pragma once
// The site's tree as pages see it: where each page's output lies, relative links between outputs,
// the entries navigation lists, and the menu and site-map markup made from them.
#include <string>
#include <string_view>
#include <vector>

#include "vanescript/projectdata.h"

namespace Corvane::VaneScript {

// A page or a folder of the tree.
struct TreeItem {
    bool folder = false;
    int id = 0;
};

class SiteTree {
public:
    // `convertNames`: output names pass the Latin-1 to UTF-8 conversion (the preview's naming).
    SiteTree(const ProjectData& data, bool convertNames) : data_(data), convert_(convertNames) {}

    // An output name as it stands on disk.
    std::string OutputName(std::string_view name) const;
    // The folder's path below the output root: "" for the top folder, else "a/b". Empty with
    // `known` false when the folder is not in the tree.
    std::string FolderPath(int folderId, bool* known = nullptr) const;
    // Where the file's main output lies below the output root.
    std::string FileTarget(const ProjectFile& file) const;
    // Where a folder leads: its index page, else its first page, else nothing ("").
    std::string FolderTarget(int folderId) const;

    // Files that navigation lists: HTML pages, Word documents and VaneScript pages.
    static bool IsPageType(int type) { return type == 4 || type == 5 || type == 7; }
    // A folder navigation lists: in the tree, and neither it nor a folder above it for development.
    bool IsListedFolder(int folderId) const;
    // The folder's pages (without its index page) and listed subfolders, in display order.
    std::vector<TreeItem> Children(int folderId) const;

    std::string Title(const TreeItem& item) const;
    std::string Description(const TreeItem& item) const;

    // The page being rendered: the file, and the folder of its output below the output root.
    void SetCurrent(int fileId, int folderId, std::string outputDir);
    const std::string& CurrentDir() const { return dir_; }
    // A relative link from the current output to a path below the output root.
    std::string Link(std::string_view target) const;
    std::string LinkTo(const TreeItem& item) const;
    bool IsCurrent(const TreeItem& item) const;
    // The current page, or a folder holding it.
    bool IsActive(const TreeItem& item) const;
    // The folders from the top down to the current page's folder.
    std::vector<int> Ancestors() const;

    // Nested lists of links down to `depth` levels.
    std::string MenuHtml(int depth) const;
    // 1 blocks (two levels), 2 columns (three), anything else a tree of every level.
    std::string SitemapHtml(int layout) const;

private:
    void AppendList(std::string& out, int folderId, int depth, const char* listClass) const;

    const ProjectData& data_;
    bool convert_;
    int fileId_ = 0;
    int folderId_ = 0;
    std::string dir_;
};

// `text` with & < > " ' written as entities.
std::string EscapeHtml(std::string_view text);
// A relative link from the folder `fromDir` to `target` (both below one root, "/"-separated), each
// name percent-encoded.
std::string RelativeLink(std::string_view fromDir, std::string_view target);

} // namespace Corvane::VaneScript
