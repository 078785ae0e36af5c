/*
 * Tests the site tree model: mappings between file extensions and integer file types, default
 * values of file, folder and site settings, and a Folder/File hierarchy built by a fixture. Each
 * fixture node is constructed with its parent pointer and then appended to that parent, so both
 * links agree before lookups, path building, unique naming, index-file choice, folder type rules
 * and publish status are checked. Name lookups ignore ASCII case while path lookups compare
 * exactly, and the recursive listings fix a level-by-level order.
 */
#include "site/tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Corvane {
namespace {

// Matching ignores case but needs the leading dot: "doc" without a dot and the empty string both
// fall back to 1, as do near misses like ".htmlx" and ".ht" and a non-ASCII extension.
TEST(FileKinds, TypeFromExtension) {
    struct Case {
        const char* extension;
        int type;
    } cases[] = {
        {".html", 5}, {".HTML", 5}, {".HtM", 5},   {".shtml", 5}, {".doc", 4},    {".docx", 1},
        {"doc", 1},   {"", 1},      {".JPEG", 12}, {".jpg", 12},  {".png", 12},   {".gif", 12},
        {".bmp", 12}, {".js", 6},   {".css", 9},   {".pdf", 11},  {".cvlib", 16}, {".cvscr", 7},
        {".txt", 21}, {".tpl", 22}, {".xml", 23},  {".htmlx", 1}, {".ht", 1},     {".\xc3\xa9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File::TypeFromExtension(c.extension), c.type) << c.extension;
}

// The reverse mapping is not an inverse: types 0, 1, 2, 12, 13 and the unknown 99 all give ".bin",
// and 7 gives ".html" although ".cvscr" maps to 7.
TEST(FileKinds, ExtensionForType) {
    struct Case {
        int type;
        const char* extension;
    } cases[] = {{0, ".bin"},  {1, ".bin"},  {2, ".bin"},  {4, ".doc"},  {5, ".html"}, {6, ".js"},
                 {7, ".html"}, {9, ".css"},  {11, ".pdf"}, {12, ".bin"}, {13, ".bin"}, {16, ".cvlib"},
                 {21, ".txt"}, {22, ".tpl"}, {23, ".xml"}, {99, ".bin"}};
    for (const auto& c : cases)
        EXPECT_EQ(File::ExtensionForType(c.type), c.extension) << c.type;
}

// Only the type comes from the constructor; every other field asserted here is a default, so
// changing a default breaks this test.
TEST(Settings, Defaults) {
    FileSettings file(7);
    EXPECT_EQ(file.type, 7);
    EXPECT_EQ(file.subtype, 0);
    EXPECT_EQ(file.sitemaptype, 3);
    EXPECT_EQ(file.ordering, 0);

    FolderSettings album(3);
    EXPECT_EQ(album.type, 3);
    EXPECT_EQ(album.indexdoc, 0);
    EXPECT_EQ(album.photorows, 5);
    EXPECT_EQ(album.photocols, 5);
    EXPECT_EQ(album.photothumbwidth, 100);
    EXPECT_EQ(album.photolargewidth, 800);

    SiteSettings site;
    EXPECT_EQ(site.updateprotocol, 0);
    EXPECT_EQ(site.ftpport, 21);
    EXPECT_TRUE(site.ftppassive);
    EXPECT_EQ(site.webdavport, 80);
    EXPECT_FALSE(site.webdavsecure);
    EXPECT_FALSE(site.ftppasswordstore);
    EXPECT_FALSE(site.webdavpasswordstore);
    EXPECT_EQ(site.outputextension, ".html");
}

// A small tree without a site:
//   root
//   ├── a (index.html, page.html)
//   │   ├── a1
//   │   └── a2
//   └── b
//       └── b1 (x.html)
class TreeTest : public ::testing::Test {
protected:
    // The root has no parent and an empty name, which is what makes GetPath start from the base
    // argument; folder and file ids are unique within their own kind but share one number range.
    TreeTest() {
        root_ = std::make_shared<Folder>(nullptr, nullptr, 1, FolderSettings(0), "");
        a_ = AddFolder(root_.get(), 2, "a");
        b_ = AddFolder(root_.get(), 3, "b");
        a1_ = AddFolder(a_, 4, "a1");
        a2_ = AddFolder(a_, 5, "a2");
        b1_ = AddFolder(b_, 6, "b1");
        index_ = AddFile(a_, 1, "index.html", FileSettings(5));
        page_ = AddFile(a_, 2, "page.html", FileSettings(5));
        x_ = AddFile(b1_, 3, "x.html", FileSettings(5));
    }

    // After f goes out of scope the parent is the only holder of the node, so the returned raw
    // pointer stays usable only while the parent keeps it.
    static Folder* AddFolder(Folder* parent, int id, const std::string& name, int type = 0) {
        auto f = std::make_shared<Folder>(nullptr, parent, id, FolderSettings(type), name);
        parent->AppendSubfolder(f);
        return f.get();
    }
    static File* AddFile(Folder* parent, int id, const std::string& name, const FileSettings& s) {
        auto f = std::make_shared<File>(nullptr, parent, id, s, name);
        parent->AppendFile(f);
        return f.get();
    }

    FolderPtr root_;
    Folder *a_, *b_, *a1_, *a2_, *b1_;
    File *index_, *page_, *x_;
};

// Single-name lookups fold ASCII case, so "PAGE.html" finds page.html, but path lookups do not, so
// "a/PAGE.html" and "B/b1" miss.
TEST_F(TreeTest, FindsByNameIgnoreAsciiCaseButPathsDoNot) {
    EXPECT_EQ(a_->FindFileByName("PAGE.html"), page_);
    EXPECT_EQ(root_->FindSubfolderByName("A"), a_);
    EXPECT_EQ(root_->FindFileByPath("a/page.html"), page_);
    EXPECT_EQ(root_->FindFileByPath("a/PAGE.html"), nullptr);
    EXPECT_EQ(root_->FindFolderByPath("B/b1"), nullptr);
}

// Paths are relative to the folder: "" or "/" means the folder itself and one trailing slash is
// accepted, but a leading slash or a doubled slash fails. A file path must end in a file name, so
// "" and "b/b1/" find no file.
TEST_F(TreeTest, PathFinds) {
    struct Case {
        const char* path;
        const Folder* folder;
    } folders[] = {{"", root_.get()}, {"/", root_.get()}, {"a", a_},      {"a/", a_},     {"/a", nullptr},
                   {"b/b1", b1_},     {"b//b1", nullptr}, {"b/b1/", b1_}, {"c", nullptr}, {"a/b1", nullptr}};
    for (const auto& c : folders)
        EXPECT_EQ(root_->FindFolderByPath(c.path), c.folder) << c.path;

    struct FileCase {
        const char* path;
        const File* file;
    } files[] = {{"", nullptr},      {"b/b1/x.html", x_}, {"/b/b1/x.html", nullptr},
                 {"b/b1/", nullptr}, {"x.html", nullptr}, {"a/index.html", index_}};
    for (const auto& c : files)
        EXPECT_EQ(root_->FindFileByPath(c.path), c.file) << c.path;
}

// FindFileById looks only at the folder's own files (x.html lives in b1, so root finds nothing for
// 3), while FindFolderById finds the folder itself and deeper descendants; the Entry lookups
// return a position in the own list, 1 for page.html as the second file of a.
TEST_F(TreeTest, FindsById) {
    EXPECT_EQ(root_->FindFileByIdRecursive(3), x_);
    EXPECT_EQ(root_->FindFileById(3), nullptr);
    EXPECT_EQ(root_->FindFolderById(1), root_.get());
    EXPECT_EQ(root_->FindFolderById(6), b1_);
    EXPECT_EQ(root_->FindFolderById(60), nullptr);
    EXPECT_EQ(a_->FindFileEntry(page_), 1u);
    EXPECT_EQ(a_->FindFileEntry(x_), std::nullopt);
    EXPECT_EQ(root_->FindSubfolderEntry(b_), 1u);
}

// Folders come level by level, a and b before a's children and then b's, not depth first; files
// appear in that folder order.
TEST_F(TreeTest, RecursiveListOrders) {
    FolderObjList folders = root_->GetFoldersRecursive();
    EXPECT_EQ(folders, (FolderObjList{a_, b_, a1_, a2_, b1_}));
    FileObjList files = root_->GetFilesRecursive();
    EXPECT_EQ(files, (FileObjList{index_, page_, x_}));
}

// For the root the path is just the base ("B"); a file path joins base, each folder name and the
// file name with "/", and an empty base still gives a leading slash. With the flag true the
// Latin-1 byte 0xE9 comes out as the UTF-8 pair C3 A9; with false the bytes pass through
// unchanged.
TEST_F(TreeTest, Paths) {
    EXPECT_EQ(root_->GetPath("B", false), "B");
    EXPECT_EQ(x_->GetPath("", false), "/b/b1/x.html");
    EXPECT_EQ(x_->GetPath("/base", false), "/base/b/b1/x.html");
    Folder* latin = AddFolder(root_.get(), 7, "caf\xe9");
    File* f = AddFile(latin, 9, "\xe9.html", FileSettings(5));
    EXPECT_EQ(f->GetPath("P", true), "P/caf\xc3\xa9/\xc3\xa9.html");
    EXPECT_EQ(f->GetPath("P", false), "P/caf\xe9/\xe9.html");
}

// Suffix numbering ignores case and skips taken numbers: "Page (2).html" exists, so "page.html"
// becomes "page (3).html". The suffix goes before the last dot, so ".htaccess" has an empty stem
// and "V.1.txt" splits at ".txt", and the caller's spelling is kept; a free name comes back
// unchanged.
TEST_F(TreeTest, UniqueNames) {
    AddFile(a_, 10, "Page (2).html", FileSettings(5));
    AddFolder(a_, 11, "photos");
    EXPECT_EQ(a_->GetUniqueName("page.html"), "page (3).html");
    EXPECT_EQ(a_->GetUniqueName("photos"), "photos (2)");
    EXPECT_EQ(a_->GetUniqueName("free.html"), "free.html");
    AddFile(a_, 12, ".htaccess", FileSettings(1));
    EXPECT_EQ(a_->GetUniqueName(".htaccess"), " (2).htaccess");
    AddFile(a_, 13, "v.1.txt", FileSettings(21));
    EXPECT_EQ(a_->GetUniqueName("V.1.txt"), "V.1 (2).txt");
}

TEST_F(TreeTest, IndexFile) {
    EXPECT_EQ(a_->GetIndexFile(), index_);
    EXPECT_TRUE(index_->IsIndexFile());
    EXPECT_FALSE(page_->IsIndexFile());

    // "index.html" wins over indexdoc; without it indexdoc decides, and 0 names nothing.
    File* doc = AddFile(b1_, 20, "doc.doc", FileSettings(4));
    // b1 has doc.doc but its indexdoc is 0, so nothing is chosen; the search does not reach into
    // subfolders, so b gets nothing from b1 either.
    EXPECT_EQ(b1_->GetIndexFile(), nullptr);
    EXPECT_FALSE(doc->IsIndexFile());
    EXPECT_EQ(b_->GetIndexFile(), nullptr);

    FolderSettings chosen(0);
    chosen.indexdoc = 21;
    auto folder = std::make_shared<Folder>(nullptr, root_.get(), 50, chosen, "chosen");
    root_->AppendSubfolder(folder);
    File* report = AddFile(folder.get(), 21, "report.doc", FileSettings(4));
    // indexdoc 21 matches the file id of report.doc, and no index.html is present yet.
    EXPECT_EQ(folder->GetIndexFile(), report);
    EXPECT_TRUE(report->IsIndexFile());
    // A name match ignoring case, here "Index.HTML", displaces the indexdoc choice at once, and
    // IsIndexFile on report follows.
    File* named = AddFile(folder.get(), 22, "Index.HTML", FileSettings(5));
    EXPECT_EQ(folder->GetIndexFile(), named);
    EXPECT_FALSE(report->IsIndexFile());
}

// Subtype 4 on a type-7 file turns its folder into a photo album; resetting the file afterwards
// leaves the folder an album even though the file's own settings revert.
TEST_F(TreeTest, AlbumRuleNeverTurnsBack) {
    FileSettings album(7);
    album.subtype = 4;
    page_->SetSettings(album);
    EXPECT_EQ(a_->GetType(), FolderType::PhotoAlbum);
    page_->SetSettings(FileSettings(7));
    EXPECT_EQ(a_->GetType(), FolderType::PhotoAlbum);
    EXPECT_EQ(page_->GetSettings(), FileSettings(7));
}

// A type-7 file keeps its type and subtype whatever the new extension; a type-5 file renamed to
// ".txt" takes that extension's type 21 and its subtype drops to 0; type 22 survives a rename to
// ".doc".
TEST_F(TreeTest, TypeAfterRename) {
    FileSettings script(7);
    script.subtype = 5;
    page_->SetSettings(script);
    page_->UpdateTypeFromName("page.txt");
    EXPECT_EQ(page_->GetType(), 7);
    EXPECT_EQ(page_->GetSettings().subtype, 5);

    FileSettings html(5);
    html.subtype = 3;
    x_->SetSettings(html);
    x_->UpdateTypeFromName("x.txt");
    EXPECT_EQ(x_->GetType(), 21);
    EXPECT_EQ(x_->GetSettings().subtype, 0);

    x_->SetSettings(FileSettings(22));
    x_->UpdateTypeFromName("x.doc");
    EXPECT_EQ(x_->GetType(), 22);
}

// SetDevelopment marks the folder and its descendants Development, but a photo album keeps its
// type without shielding its own subfolders, so "inner" still changes. GetSubfolders(false) hides
// development folders, and clearing the flag brings all but the album back to Normal.
TEST_F(TreeTest, Development) {
    Folder* album = AddFolder(a1_, 30, "album", FolderType::PhotoAlbum);
    Folder* inner = AddFolder(album, 31, "inner");
    a_->SetDevelopment(true);
    for (const Folder* f : {a_, a1_, a2_, inner})
        EXPECT_EQ(f->GetType(), FolderType::Development) << f->GetName();
    EXPECT_EQ(album->GetType(), FolderType::PhotoAlbum);
    EXPECT_EQ(b_->GetType(), FolderType::Normal);
    EXPECT_EQ(root_->GetSubfolders(false), (FolderObjList{b_}));
    EXPECT_EQ(root_->GetSubfolders(true), (FolderObjList{a_, b_}));
    a_->SetDevelopment(false);
    for (const Folder* f : {a_, a1_, a2_, inner})
        EXPECT_EQ(f->GetType(), FolderType::Normal) << f->GetName();
    EXPECT_EQ(album->GetType(), FolderType::PhotoAlbum);
}

// Types 16 and 3 start NotPublishable and SetPublishStatus cannot move them out of it; a
// publishable file starts UpToDate and takes a new status.
TEST_F(TreeTest, PublishStatus) {
    File* library = AddFile(a_, 40, "lib.cvlib", FileSettings(16));
    File* reserved = AddFile(a_, 41, "r.bin", FileSettings(3));
    EXPECT_EQ(library->GetPublishStatus(), PublishStatus::NotPublishable);
    EXPECT_EQ(reserved->GetPublishStatus(), PublishStatus::NotPublishable);
    EXPECT_EQ(page_->GetPublishStatus(), PublishStatus::UpToDate);
    library->SetPublishStatus(PublishStatus::UpToDate);
    EXPECT_EQ(library->GetPublishStatus(), PublishStatus::NotPublishable);
    page_->SetPublishStatus(PublishStatus::Queued);
    EXPECT_EQ(page_->GetPublishStatus(), PublishStatus::Queued);
}

// Among these rows only type 7 with subtype 1, 4 or 5 counts as generated, while 7/0 and 7/3 do
// not.
TEST_F(TreeTest, KindPredicates) {
    struct Case {
        int type, subtype;
        bool publishable, usesTemplate, generated, previewable;
    } cases[] = {
        {1, 0, true, false, false, false}, {2, 0, false, false, false, false}, {4, 0, true, true, false, true},
        {5, 0, true, true, false, true},   {7, 0, true, true, false, true},    {7, 1, true, true, true, true},
        {7, 4, true, true, true, true},    {7, 5, true, true, true, true},     {7, 3, true, true, false, true},
        {5, 1, true, true, false, true},   {12, 0, true, false, false, true},  {16, 0, false, false, false, false},
        {21, 0, true, false, false, true}, {23, 0, true, false, false, true},  {9, 0, true, false, false, false},
    };
    for (const auto& c : cases) {
        FileSettings s(c.type);
        s.subtype = c.subtype;
        // The file names b_ as parent but is never appended, so it stays out of b's file list.
        File f(nullptr, b_, 99, s, "f");
        EXPECT_EQ(f.IsPublishable(), c.publishable) << c.type << "/" << c.subtype;
        EXPECT_EQ(f.UsesTemplate(), c.usesTemplate) << c.type << "/" << c.subtype;
        EXPECT_EQ(f.IsGeneratedPage(), c.generated) << c.type << "/" << c.subtype;
        EXPECT_EQ(f.IsPreviewable(), c.previewable) << c.type << "/" << c.subtype;
    }
}

// IsAncestorOf is reflexive, so a folder is its own ancestor; the upward direction and a sibling
// branch give false.
TEST_F(TreeTest, Ancestry) {
    EXPECT_TRUE(a_->IsAncestorOf(a_));
    EXPECT_TRUE(root_->IsAncestorOf(b1_));
    EXPECT_TRUE(b_->IsAncestorOf(b1_));
    EXPECT_FALSE(b1_->IsAncestorOf(b_));
    EXPECT_FALSE(a_->IsAncestorOf(b1_));
}

} // namespace
} // namespace Corvane
