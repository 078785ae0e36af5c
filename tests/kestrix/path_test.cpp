/*
 * Tests the Kestrix path helpers. The pure string functions that split, merge and collapse paths
 * are checked against tables of edge cases: dot-files, trailing slashes, repeated slashes and
 * empty input. The file-system functions run inside the FolderTest fixture's folder `dir_`. Those
 * tests build files, folders, symbolic links and a FIFO with raw POSIX calls, then check `Stat`,
 * recursive create and remove, moves with and without replacement, single-file copy and
 * `Directory` listing. The last test repeats the moves across two file systems and skips itself
 * when no second writable one is found.
 */
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "tests/common/testing/folder_test.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace Kestrix;

namespace {

// A failed read only records a failure, so the test goes on and the caller's comparison against
// the returned (possibly empty) string reports the mismatch too.
std::string Read(const std::string& path) {
    std::string s;
    EXPECT_TRUE(ReadFileToString(path, s)) << path;
    return s;
}

// `ASSERT_TRUE` inside a void helper returns only from this helper, so the calling test keeps
// running after a failed write.
void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomic(path, text)) << path;
}

// One row of the split table: the input path and the expected name, directory, extension and path
// with its extension stripped.
struct SplitCase {
    const char* path;
    const char* name;
    const char* dir;
    const char* ext;
    const char* stripped;
};

TEST(PathHelpers, SplitTable) {
    // Only the last dot of the name counts, so "page.tar.gz" gives ".gz". A dot in the directory
    // part never counts ("a.b/c"). A name that starts with its only dot has no extension
    // (".htaccess"). In "dir/..x" the last dot gives ".x" and leaves "dir/." when stripped.
    const SplitCase cases[] = {
        {"a/b/page.html", "page.html", "a/b", ".html", "a/b/page"},
        {"page.tar.gz", "page.tar.gz", "", ".gz", "page.tar"},
        {"a.b/c", "c", "a.b", "", "a.b/c"},
        {"/abs/file", "file", "/abs", "", "/abs/file"},
        {"/file.txt", "file.txt", "/", ".txt", "/file"},
        {"dir/", "", "dir", "", "dir/"},
        {"site/.htaccess", ".htaccess", "site", "", "site/.htaccess"},
        {".htaccess", ".htaccess", "", "", ".htaccess"},
        {"dir/name.", "name.", "dir", ".", "dir/name"},
        {"dir/..x", "..x", "dir", ".x", "dir/."},
        {"", "", "", "", ""},
        {"noext", "noext", "", "", "noext"},
    };
    for (const auto& c : cases) {
        // Tags every failure with the row's input, since the four checks below share one loop.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetNameFromPath(c.path), c.name);
        EXPECT_EQ(GetDirectoryFromPath(c.path), c.dir);
        EXPECT_EQ(GetExtensionFromPath(c.path), c.ext);
        EXPECT_EQ(StripExtensionFromPath(c.path), c.stripped);
    }
}

TEST(PathHelpers, MergePathTable) {
    // Slashes at the join collapse to one ("a//" + "//b" gives "a/b"). An empty side yields the
    // other side unchanged. A trailing slash on the right part survives ("a" + "b/" gives "a/b/").
    const char* cases[][3] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"},      {"a//", "//b", "a/b"}, {"", "b", "b"},
        {"a", "", "a"},    {"/", "b", "/b"},   {"/x", "y/z", "/x/y/z"}, {"a", "b/", "a/b/"},   {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergePath(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

TEST(PathHelpers, CollapseTable) {
    // "." and ".." are resolved and a trailing slash is dropped. ".." above the root stays at the
    // root for absolute paths ("/../a" gives "/a") but is kept for relative ones ("a/../../b"
    // gives "../b"). A relative path that cancels out becomes ".", while an empty path stays
    // empty.
    const char* cases[][2] = {
        {"/a/./b/../c", "/a/c"},
        {"a//b///c", "a/b/c"},
        {"a/b/", "a/b"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"a/..", "."},
        {"/", "/"},
        {"./", "."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapsePathString(c[0]), c[1]) << c[0];
}

using PathFs = Corvane::Testing::FolderTest;

TEST_F(PathFs, StatKinds) {
    Write(P("f"), "12345");
    ASSERT_TRUE(CreateDirRecursive(P("d")));
    // The link target is absolute, so it resolves no matter the working directory.
    ASSERT_EQ(::symlink(P("f").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(::symlink(P("gone").c_str(), P("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);

    // `Stat` follows links: the link to "f" reports `File` with `isSymlink` set, a dangling link
    // counts as missing, and the FIFO reports `Other` yet still exists.
    PathStatus f = PathStatus::Stat(P("f"));
    EXPECT_EQ(f.kind, PathStatus::Kind::File);
    // "12345" written above is five bytes.
    EXPECT_EQ(f.size, 5u);
    EXPECT_GT(f.modified, 0);
    EXPECT_EQ(PathStatus::Stat(P("d")).kind, PathStatus::Kind::Folder);
    PathStatus l = PathStatus::Stat(P("link"));
    EXPECT_EQ(l.kind, PathStatus::Kind::File);
    EXPECT_TRUE(l.isSymlink);
    EXPECT_FALSE(PathStatus::Stat(P("dangling")).Exists());
    EXPECT_FALSE(PathStatus::Stat(P("missing")).Exists());
    PathStatus fifo = PathStatus::Stat(P("fifo"));
    EXPECT_EQ(fifo.kind, PathStatus::Kind::Other);
    EXPECT_TRUE(fifo.Exists());
}

TEST_F(PathFs, CreateDirRecursive) {
    EXPECT_TRUE(CreateDirRecursive(P("a/b/c")));
    EXPECT_TRUE(PathStatus::Stat(P("a/b/c")).IsFolder());
    // The trailing slash and the already existing folder are both accepted.
    EXPECT_TRUE(CreateDirRecursive(P("a/b/c/"))) << "an existing folder is success";
    Write(P("file"), "x");
    // A regular file in the way fails both as the leaf itself and as a parent of the leaf.
    EXPECT_FALSE(CreateDirRecursive(P("file")));
    EXPECT_FALSE(CreateDirRecursive(P("file/sub")));
}

TEST_F(PathFs, RemoveDirRecursiveNeverFollowsLinksOutOfTheTree) {
    ASSERT_TRUE(CreateDirRecursive(P("outside/keep")));
    Write(P("outside/keep/precious"), "data");
    ASSERT_TRUE(CreateDirRecursive(P("tree/sub/deeper")));
    Write(P("tree/sub/deeper/f"), "x");
    Write(P("tree/top"), "y");
    // This link sits two levels down and points at the folder that holds the file checked at the
    // end, so following it during removal would reach that file.
    ASSERT_EQ(::symlink(P("outside").c_str(), P("tree/sub/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(P("outside/keep/precious").c_str(), P("tree/to-file").c_str()), 0);

    EXPECT_TRUE(RemoveDirRecursive(P("tree")));
    EXPECT_FALSE(PathStatus::Stat(P("tree")).Exists());
    // The file reached through both links still holds its data, so only the links were deleted.
    EXPECT_EQ(Read(P("outside/keep/precious")), "data");
}

TEST_F(PathFs, RemoveDirRecursiveOnLinksFilesAndNothing) {
    ASSERT_TRUE(CreateDirRecursive(P("target")));
    Write(P("target/f"), "x");
    ASSERT_EQ(::symlink(P("target").c_str(), P("link").c_str()), 0);
    EXPECT_TRUE(RemoveDirRecursive(P("link")));
    struct stat st;
    // `lstat` looks at the link entry itself; checking through the link would see the target
    // folder, which must survive.
    EXPECT_NE(::lstat(P("link").c_str(), &st), 0);
    EXPECT_EQ(Read(P("target/f")), "x") << "a link to a folder is removed as a link";

    EXPECT_TRUE(RemoveDirRecursive(P("target/f")));
    EXPECT_FALSE(PathStatus::Stat(P("target/f")).Exists());
    // A path that never existed counts as already removed.
    EXPECT_TRUE(RemoveDirRecursive(P("never-was")));
}

TEST_F(PathFs, MovePathReplacesFilesButNeverFolders) {
    Write(P("a"), "new");
    Write(P("b"), "old");
    // A file onto an existing file replaces it and removes the source.
    EXPECT_TRUE(MovePath(P("a"), P("b")));
    EXPECT_EQ(Read(P("b")), "new");
    EXPECT_FALSE(PathStatus::Stat(P("a")).Exists());

    ASSERT_TRUE(CreateDirRecursive(P("src/inner")));
    ASSERT_TRUE(CreateDirRecursive(P("empty")));
    EXPECT_FALSE(MovePath(P("src"), P("empty"))) << "rename(2) would swallow an empty folder";
    EXPECT_TRUE(PathStatus::Stat(P("src/inner")).IsFolder());
    // A file onto a folder is refused too, and the source keeps its content.
    EXPECT_FALSE(MovePath(P("b"), P("empty")));
    EXPECT_EQ(Read(P("b")), "new");
    EXPECT_TRUE(MovePath(P("src"), P("moved")));
    EXPECT_TRUE(PathStatus::Stat(P("moved/inner")).IsFolder());
    // A missing source fails rather than counting as moved.
    EXPECT_FALSE(MovePath(P("missing"), P("x")));
}

TEST_F(PathFs, MovePathNoReplaceRefusesAnyTarget) {
    Write(P("a"), "a");
    Write(P("b"), "b");
    ASSERT_TRUE(CreateDirRecursive(P("d")));
    // The existing file and the existing folder are both refused, and "b" keeps its old content.
    EXPECT_FALSE(MovePathNoReplace(P("a"), P("b")));
    EXPECT_FALSE(MovePathNoReplace(P("a"), P("d")));
    EXPECT_EQ(Read(P("b")), "b");
    EXPECT_TRUE(MovePathNoReplace(P("a"), P("c")));
    EXPECT_EQ(Read(P("c")), "a");
    EXPECT_FALSE(PathStatus::Stat(P("a")).Exists());
}

TEST_F(PathFs, CopySingleFile) {
    Write(P("src"), std::string(100000, 'q'));
    ::chmod(P("src").c_str(), 0640);
    Write(P("dst"), "old");
    // The destination already holds "old"; the size check confirms it is fully replaced by the
    // 100000 bytes.
    EXPECT_TRUE(CopySingleFile(P("src"), P("dst")));
    EXPECT_EQ(Read(P("dst")), std::string(100000, 'q'));
    EXPECT_EQ(PathStatus::Stat(P("dst")).size, 100000u);

    ASSERT_TRUE(CreateDirRecursive(P("folder")));
    // A folder as source, a missing source and a folder as destination each fail.
    EXPECT_FALSE(CopySingleFile(P("folder"), P("x")));
    EXPECT_FALSE(CopySingleFile(P("missing"), P("x")));
    EXPECT_FALSE(CopySingleFile(P("src"), P("folder")));
    // A failed copy leaves no temporary behind.
    std::set<std::string> names;
    // `Directory` also reports "." and "..", so they are in the expected set.
    for (Directory d(dir_); d.Next();)
        names.insert(d.Name());
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "src", "dst", "folder"}));
}

TEST_F(PathFs, DirectoryListsWithMask) {
    Write(P("a.html"), "1");
    // The differing case of ".HTML" tests whether the mask is case-sensitive.
    Write(P("b.HTML"), "22");
    Write(P("c.txt"), "333");
    ASSERT_TRUE(CreateDirRecursive(P("sub.html")));

    std::set<std::string> all;
    Directory d(dir_);
    ASSERT_TRUE(d.IsOpen());
    while (d.Next()) {
        all.insert(d.Name());
        if (d.Name() == "c.txt") {
            // `Status` and `FullPath` describe the entry the iterator is on; "333" is three bytes.
            EXPECT_EQ(d.Status().size, 3u);
            EXPECT_EQ(d.FullPath(), P("c.txt"));
        }
        if (d.Name() == "sub.html") {
            EXPECT_TRUE(d.Status().IsFolder());
        }
    }
    EXPECT_EQ(all, (std::set<std::string>{".", "..", "a.html", "b.HTML", "c.txt", "sub.html"}));

    std::set<std::string> html;
    for (Directory m(dir_, "*.html"); m.Next();)
        html.insert(m.Name());
    // The mask matches case-sensitively ("b.HTML" is left out) and matches folders as well as
    // files.
    EXPECT_EQ(html, (std::set<std::string>{"a.html", "sub.html"}));

    std::set<std::string> one;
    // "?" matches exactly one character, so only "c.txt" qualifies.
    for (Directory m(dir_, "?.txt"); m.Next();)
        one.insert(m.Name());
    EXPECT_EQ(one, (std::set<std::string>{"c.txt"}));

    // A missing folder leaves the listing closed, and `Next` then returns false at once.
    Directory missing(P("nope"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.Next());
}

} // namespace

namespace {

// Moves between file systems take the copy-and-remove path; /dev/shm is usually another one.
TEST_F(PathFs, MoveAcrossFileSystems) {
    struct stat here, there;
    // The test skips when either `stat` fails, both paths are on the same device, or /dev/shm is
    // not writable.
    if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const Corvane::Testing::TempDir other("/dev/shm");

    Write(P("file"), "moved");
    Write(MergePath(other.Path(), "file"), "old");
    // Across devices an existing file at the target is still replaced and the source is removed.
    EXPECT_TRUE(MovePath(P("file"), MergePath(other.Path(), "file")));
    EXPECT_EQ(Read(MergePath(other.Path(), "file")), "moved");
    EXPECT_FALSE(PathStatus::Stat(P("file")).Exists());

    Write(P("again"), "x");
    // The refusal happens before any copy: both the target and the source keep their content.
    EXPECT_FALSE(MovePathNoReplace(P("again"), MergePath(other.Path(), "file")));
    EXPECT_EQ(Read(MergePath(other.Path(), "file")), "moved");
    EXPECT_EQ(Read(P("again")), "x");

    ASSERT_TRUE(CreateDirRecursive(P("tree/sub")));
    Write(P("tree/sub/f"), "deep");
    // The relative target "sub/f" resolves again at the new place only if the link itself is
    // copied rather than the file it points to.
    ASSERT_EQ(::symlink("sub/f", P("tree/link").c_str()), 0);
    EXPECT_TRUE(MovePath(P("tree"), MergePath(other.Path(), "tree")));
    EXPECT_EQ(Read(MergePath(other.Path(), "tree/sub/f")), "deep");
    EXPECT_EQ(Read(MergePath(other.Path(), "tree/link")), "deep") << "a link is copied as a link";
    EXPECT_FALSE(PathStatus::Stat(P("tree")).Exists());

    ASSERT_TRUE(CreateDirRecursive(P("tree2")));
    // A folder is never moved onto an existing folder across devices either, and the source folder
    // stays.
    EXPECT_FALSE(MovePath(P("tree2"), MergePath(other.Path(), "tree"))) << "never onto an existing folder";
    EXPECT_TRUE(PathStatus::Stat(P("tree2")).IsFolder());
}

} // namespace
