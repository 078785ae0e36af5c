// The pure rules of the main window: preview addresses, name cuts, menu captions, browser commands.
#include <gtest/gtest.h>

#include "app/copypastebuffer.h"
#include "app/fileiconlist.h"
#include "app/previewaddress.h"

namespace Corvane {
namespace {

// UrlToSitePath returns a decoded local path only for a host-less file URL, or a plain path, at or
// below the preview folder, and returns empty for anything else. The scheme and the prefix are
// compared ignoring ASCII case, while the returned path keeps the address's own case. A fragment
// is dropped, a truncated escape at the end is dropped, and an escape with non-hex digits is kept
// literally.
TEST(UrlToSitePath, MapsAddressesInsideThePreviewFolderOnly) {
    const std::string preview = "/sites/Demo/preview";
    struct Case {
        const char* address;
        const char* expected;
    } cases[] = {
        {"file:///sites/Demo/preview/index.html", "/sites/Demo/preview/index.html"},
        {"FILE:///sites/demo/PREVIEW/a.html", "/sites/demo/PREVIEW/a.html"}, // ASCII case ignored
        {"file:///sites/Demo/preview/my%20page.html", "/sites/Demo/preview/my page.html"},
        {"file:///sites/Demo/preview/caf%C3%83%C2%A9.html", "/sites/Demo/preview/caf\xC3\x83\xC2\xA9.html"},
        {"file:///sites/Demo/preview/news/item.html#top", "/sites/Demo/preview/news/item.html"},
        {"file:///sites/Demo/preview/a%2", "/sites/Demo/preview/a"},                 // short escape dropped
        {"file:///sites/Demo/preview/a%zzb.html", "/sites/Demo/preview/a%zzb.html"}, // invalid escape kept
        {"file:///sites/Demo/preview", "/sites/Demo/preview"},
        {"/sites/Demo/preview/x.html", "/sites/Demo/preview/x.html"},
        {"file:///sites/Demo/previewX/secret.html", ""},          // a sibling folder is outside
        {"file:///sites/Demo/preview/../project.secret", ""},     // climbing out is outside
        {"file:///sites/Demo/preview/%2E%2E/project.secret", ""}, // also when encoded
        {"file:///sites/Other/preview/a.html", ""},
        {"http://example.com/", ""},
        {"file://otherhost/sites/Demo/preview/a.html", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlToSitePath(preview, c.address), c.expected) << c.address;
}

// Escapes that would decode to NUL, or that contain non-hex digits, must not end the path early;
// the result stays non-empty and holds no NUL byte.
TEST(UrlToSitePath, DecodedPathNeverHoldsANul) {
    for (const char* address : {"file:///p/a%00b", "file:///p/a%G0b", "file:///p/a%0Gb"}) {
        const std::string path = UrlToSitePath("/p", address);
        EXPECT_FALSE(path.empty()) << address;
        EXPECT_EQ(path.find('\0'), std::string::npos) << address;
    }
}

// The prefix is the preview folder as a file URL; the remainder after it is shown as it appears in
// the address, escapes such as %20 included.
TEST(PreviewStatusText, MarksLinksIntoThePreview) {
    const std::string prefix = "file:///sites/Demo/preview";
    EXPECT_EQ(PreviewStatusText(prefix, "file:///sites/Demo/preview/news/a%20b.html"),
              "Absolute link to /news/a%20b.html");
    EXPECT_EQ(PreviewStatusText(prefix, "https://example.com/"), "https://example.com/");
    EXPECT_EQ(PreviewStatusText(prefix, ""), "");
}

// Double quotes group a program path that contains spaces and are themselves removed; other words
// split on spaces, and the page path is appended as a single argument even when it contains a
// space.
TEST(BrowserCommand, SplitsProgramAndArgumentsAndAppendsThePath) {
    struct Case {
        const char* location;
        std::vector<std::string> expected;
    } cases[] = {
        {"firefox", {"firefox", "/p/a b.html"}},
        {"\"/opt/my browser/run\" --new-window", {"/opt/my browser/run", "--new-window", "/p/a b.html"}},
        {"/usr/bin/chromium --incognito --no-first-run",
         {"/usr/bin/chromium", "--incognito", "--no-first-run", "/p/a b.html"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserCommand(c.location, "/p/a b.html"), c.expected) << c.location;
}

// CutUtf8 keeps at most limit bytes and then backs up to the start of a character. With 79 'a'
// plus the two-byte é (81 bytes) and a limit of 80, the cut would fall inside é, so 79 bytes
// remain. 78 'a' plus é is exactly 80 bytes and stays whole. 78 'a' plus the three-byte euro sign
// is 81 bytes and is cut back to 78.
TEST(CutUtf8, NeverEndsInsideACharacter) {
    const std::string e = "\xC3\xA9"; // é
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"abc", 80, "abc"},
        {std::string(79, 'a') + e, 80, std::string(79, 'a')},
        {std::string(78, 'a') + e, 80, std::string(78, 'a') + e},
        {std::string(78, 'a') + euro, 80, std::string(78, 'a')},
        {std::string(300, 'x'), 255, std::string(255, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutUtf8(c.text, c.limit), c.expected) << c.text.size() << " bytes, limit " << c.limit;
}

// The caption is "&", the number, a space, and the name with every "&" doubled, so "&&" becomes
// "&&&&".
TEST(RecentMenuCaption, NumbersAndEscapesAmpersands) {
    EXPECT_EQ(RecentMenuCaption(1, "Demo"), "&1 Demo");
    EXPECT_EQ(RecentMenuCaption(10, "R&D"), "&10 R&&D");
    EXPECT_EQ(RecentMenuCaption(3, "&&"), "&3 &&&&");
}

// 5 GiB is 5,368,709,120 bytes, and -4,000,000,000 and 4,000,000,000 lie beyond the 32-bit int
// range too; only the sign of the result is checked.
TEST(CompareNumbers, SizesOfSeveralGigabytesKeepTheirOrder) {
    const std::uint64_t small = 1000;
    const std::uint64_t big = 5ull * 1024 * 1024 * 1024;
    EXPECT_LT(CompareNumbers(small, big), 0);
    EXPECT_GT(CompareNumbers(big, small), 0);
    EXPECT_EQ(CompareNumbers(big, big), 0);
    EXPECT_LT(CompareNumbers<std::int64_t>(-4000000000, 4000000000), 0);
}

TEST(FileIconList, IndexesFollowTheItemKinds) {
    TFileIconList icons;
    // The second argument set to true gives the site icon for a development folder regardless of
    // its type icon.
    EXPECT_EQ(icons.IconForFolder(FolderSettings(FolderType::Development), true), TFileIconList::SiteIcon);
    EXPECT_EQ(icons.IconForFolder(FolderSettings(FolderType::PhotoAlbum), false), icons.PhotoAlbumFolderIndex());
    EXPECT_EQ(icons.OpenIconForFolder(FolderSettings(FolderType::PhotoAlbum), false), icons.PhotoAlbumFolderIndex());
    EXPECT_EQ(icons.IconForFolder(FolderSettings(FolderType::Development), false), icons.DevelopmentFolderIndex());
    EXPECT_EQ(icons.IconForFolder(FolderSettings(FolderType::Normal), false), icons.ClosedFolderIndex());
    EXPECT_EQ(icons.OpenIconForFolder(FolderSettings(FolderType::Normal), false), icons.OpenFolderIndex());
    // The folder icons are always there, so later indexes never move.
    EXPECT_EQ(icons.ClosedFolderIndex(), 16);
    EXPECT_EQ(icons.OpenFolderIndex(), 17);
    EXPECT_EQ(icons.DevelopmentFolderIndex(), 20);
    EXPECT_EQ(icons.PhotoAlbumFolderIndex(), 21);

    struct Case {
        int type;
        int subtype;
        int expected;
    } pages[] = {
        {FileType::VaneScriptLibrary, 0, TFileIconList::LibraryIcon},
        {FileType::VaneScript, PageSubtype::Plain, TFileIconList::PageIcon},
        {FileType::VaneScript, PageSubtype::Index, TFileIconList::PageIcon},
        {FileType::VaneScript, PageSubtype::Sitemap, TFileIconList::SitemapIcon},
        {FileType::VaneScript, PageSubtype::PhotoAlbum, TFileIconList::PhotoPageIcon},
        {FileType::VaneScript, 2, TFileIconList::StatusNotPublishable},
    };
    for (const Case& c : pages) {
        FileSettings settings(c.type);
        settings.subtype = c.subtype;
        EXPECT_EQ(icons.IconForFile(settings, "x.cvscr"), c.expected) << c.type << "/" << c.subtype;
    }

    // IconForExtension adds an image the first time it sees an extension key, so "html" and "HTML"
    // add one each and Count grows by exactly two.
    const int count = icons.Count();
    const int html = icons.IconForExtension("a.html");
    EXPECT_EQ(icons.IconForExtension("b.html"), html) << "one image per extension";
    EXPECT_NE(icons.IconForExtension("b.HTML"), html) << "extension keys are case-sensitive";
    EXPECT_EQ(icons.Count(), count + 2);
    // A name with no extension still gets a non-null image.
    EXPECT_FALSE(icons.Icon(icons.IconForExtension("noextension")).isNull());

    // Publish statuses 1 through 5 map to indexes 0 through 4, and any other value maps to -1.
    for (int status : {0, 6, -1})
        EXPECT_EQ(TFileIconList::IconForPublishStatus(status), -1) << status;
    for (int status = 1; status <= 5; ++status)
        EXPECT_EQ(TFileIconList::IconForPublishStatus(status), status - 1);
}

} // namespace
} // namespace Corvane
