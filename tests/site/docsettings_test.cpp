/*
 * Tests FileSettings::FromFile, which picks a file type from the path's extension and, for Word
 * documents and HTML pages, also reads a title, description and keywords from the content. Word
 * documents are built in memory as compound files holding summary-information property streams,
 * and HTML is passed as raw bytes. FromBytes starts each read in the middle of the stream and
 * checks that an HTML read leaves the offset at 0 while every other type leaves it where it was.
 * All text results are compared as UTF-8.
 */
#include "kestrix/stream.h"
#include "site/settings.h"
#include "tests/common/site_fixture/word_document.h"

#include <gsf/gsf-meta-names.h>

#include <gtest/gtest.h>

#include <string>

namespace Corvane {
namespace {

using namespace Testing;

// Written apart: "\x05D" would read as one hex escape.
const std::string DocumentSummary = std::string("\x05") + "DocumentSummaryInformation";

// The offset is set to half the size, so both a read that does not seek first and a rewind to 0
// become visible; for empty input, half is 0.
FileSettings FromBytes(const std::string& bytes, const std::string& path) {
    Kestrix::MemoryRWStream stream(bytes);
    stream.SetOffset(bytes.size() / 2);
    FileSettings s = FileSettings::FromFile(stream, path);
    // The import copies the same stream afterwards.
    if (s.type == FileType::Html)
        EXPECT_EQ(stream.GetOffset(), 0u) << path;
    else
        EXPECT_EQ(stream.GetOffset(), bytes.size() / 2) << path;
    return s;
}

// Only the "\x05SummaryInformation" stream is read, and the document-summary stream with its own
// property 2 is ignored. Property 2 becomes the title, 3 the description and 5 the keywords, while
// 4 is not used. The code-page property lets the title's non-ASCII byte be converted to UTF-8, and
// the upper-case ".DOC" is still recognised.
TEST(FromWordDocument, ReadsTitleSubjectAndKeywords) {
    std::string doc = CompoundFile({
        {"WordDocument", std::string(1024, '\0')},
        {DocumentSummary, SummaryInformation({StringProperty(2, "Not this one")})},
        {"\x05SummaryInformation",
         SummaryInformation({CodePageProperty(1252), StringProperty(2, "Jahresbericht f\xfcr 2024"),
                             StringProperty(3, "Finanzen"), StringProperty(4, "Author"),
                             StringProperty(5, "Bericht; Zahlen")})},
    });
    FileSettings s = FromBytes(doc, "/in/Report.DOC");
    EXPECT_EQ(s.type, FileType::WordDocument);
    EXPECT_EQ(s.title, "Jahresbericht f\xc3\xbcr 2024");
    EXPECT_EQ(s.description, "Finanzen");
    EXPECT_EQ(s.keywords, "Bericht; Zahlen");
    EXPECT_EQ(s.subtype, 0);
    EXPECT_EQ(s.sitemaptype, 3);
}

// Properties written under libgsf's metadata names fill the same three fields, with text that is
// already UTF-8 passing through unchanged.
TEST(FromWordDocument, ReadsADocumentWrittenByLibgsf) {
    std::string doc = CompoundFile({
        {"WordDocument", std::string(4096, '\0')},
        {"\x05SummaryInformation", MetadataSummaryInformation({{GSF_META_NAME_TITLE, "Gr\xc3\xbc\xc3\x9f"
                                                                                     "e & mehr"},
                                                               {GSF_META_NAME_SUBJECT, "Jahresbericht"},
                                                               {GSF_META_NAME_KEYWORDS, "Bericht, \xd0\x9e\xd1\x82"}})},
    });
    FileSettings s = FromBytes(doc, "/in/report.doc");
    EXPECT_EQ(s.type, FileType::WordDocument);
    EXPECT_EQ(s.title, "Gr\xc3\xbc\xc3\x9f"
                       "e & mehr");
    EXPECT_EQ(s.description, "Jahresbericht");
    EXPECT_EQ(s.keywords, "Bericht, \xd0\x9e\xd1\x82");
}

// Every case still gets type 4 from the ".doc" extension, whatever the content. A missing,
// unparsable or non-compound summary, or empty input, gives empty strings rather than a failure.
TEST(FromWordDocument, MissingPartsGiveDefaults) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string title, description, keywords;
    } cases[] = {
        {"no subject",
         CompoundFile(
             {{"\x05SummaryInformation", SummaryInformation({StringProperty(2, "T"), StringProperty(5, "K")})}}),
         "T", "", "K"},
        {"no summary", CompoundFile({{"WordDocument", "x"}}), "", "", ""},
        {"only the document summary",
         CompoundFile({{DocumentSummary,
                        SummaryInformation({StringProperty(2, "A"), StringProperty(3, "B"), StringProperty(5, "C")})}}),
         "", "", ""},
        {"unparsable summary", CompoundFile({{"\x05SummaryInformation", "garbage"}}), "", "", ""},
        {"plain text", "This is not a Word document at all.", "", "", ""},
        {"empty", "", "", "", ""},
    };
    for (const auto& c : cases) {
        FileSettings s = FromBytes(c.bytes, "a.doc");
        EXPECT_EQ(s.type, 4) << c.what;
        EXPECT_EQ(s.title, c.title) << c.what;
        EXPECT_EQ(s.description, c.description) << c.what;
        EXPECT_EQ(s.keywords, c.keywords) << c.what;
    }
}

// The first <title> wins, named and numeric entities are decoded, and Latin-1 bytes in the title
// or in the file name are converted to UTF-8. With no title element, or with content that is not
// HTML, the file name without its extension becomes the title; an empty title element stays empty.
// The description is always empty for HTML.
TEST(FromHtml, Titles) {
    struct Case {
        const char* what;
        std::string html;
        std::string path;
        std::string title;
    } cases[] = {
        {"entity", "<html><head><title>Fish &amp; Chips</title></head><body>x</body></html>", "a.html", "Fish & Chips"},
        {"numeric entity", "<title>Caf&#233;</title>", "a.htm", "Caf\xc3\xa9"},
        {"no title", "<html><body><p>About</p></body></html>", "/site/about.html", "about"},
        {"empty title", "<html><head><title></title></head></html>", "x.html", ""},
        {"first of two", "<title>One</title><body><title>Two</title></body>", "x.html", "One"},
        {"UTF-8", "<title>K\xc3\xa4se</title>", "x.html", "K\xc3\xa4se"},
        {"Latin-1", "<html><head><title>Caf\xe9 cr\xe8me</title></head></html>", "x.html", "Caf\xc3\xa9 cr\xc3\xa8me"},
        {"not HTML", std::string("\0\1\2\3", 4), "raw.shtml", "raw"},
        {"empty file", "", "nothing.html", "nothing"},
        {"file name in Latin-1", "", "caf\xe9.html", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        FileSettings s = FromBytes(c.html, c.path);
        EXPECT_EQ(s.type, FileType::Html) << c.what;
        EXPECT_EQ(s.title, c.title) << c.what;
        EXPECT_EQ(s.description, "") << c.what;
    }
}

// Padding inside an HTML comment pushes the title to the end of the file. For example, with size
// 8192 the head is 16 bytes and the tail 49, so the padding is 8192 - 16 - 49 = 8127 'x'
// characters. The padding sits inside a comment, so it adds no text of its own.
TEST(FromHtml, ChunkBoundaries) {
    // Exactly one full chunk followed by an empty last one, and a title across two chunks.
    for (std::size_t size : {8191u, 8192u, 8193u, 20000u}) {
        std::string html = "<html><head><!--";
        std::string tail = "--><title>Long &lt;page&gt;</title></head></html>";
        html += std::string(size - html.size() - tail.size(), 'x') + tail;
        ASSERT_EQ(html.size(), size);
        EXPECT_EQ(FromBytes(html, "p.html").title, "Long <page>") << size;
    }
}

// For other extensions the content is never read, and the result equals the default settings for
// the type: a file without an extension gets 1, and ".JPG" matches regardless of letter case.
TEST(FromFile, OtherTypesTakeTheirExtension) {
    struct Case {
        const char* path;
        int type;
    } cases[] = {{"a.txt", 21}, {"a.cvscr", 7}, {"a.JPG", 12}, {"noext", 1}, {"a.cvlib", 16}};
    for (const auto& c : cases) {
        FileSettings s = FromBytes("<title>ignored</title>", c.path);
        EXPECT_EQ(s, FileSettings(c.type)) << c.path;
    }
}

} // namespace
} // namespace Corvane
