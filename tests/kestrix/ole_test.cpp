/*
 * Checks the compound-document reader and the property-set parser against files built by test
 * helpers. It covers listing, finding and opening entries, refusing malformed input, and turning
 * stored strings into UTF-8 by their code page. PropertyText parses a set and fetches one property
 * from its first section. It returns marker text instead, so that a parse failure and an absent
 * property show up as distinct values in comparisons.
 */
#include "kestrix/ole.h"
#include "kestrix/stream.h"
#include "tests/common/site_fixture/word_document.h"

#include <gsf/gsf-meta-names.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Kestrix {
namespace {

using namespace Corvane::Testing;
using ::testing::ElementsAre;

TEST(Docfile, ListsFindsAndOpensEntries) {
    std::string file = CompoundFile({{"WordDocument", std::string(5000, 'w')}, {"\x05SummaryInformation", "abc"}});
    MemoryRWStream stream(file);
    // The stream starts away from offset zero, and constructing Docfile must leave that position
    // as it found it.
    stream.SetOffset(7);
    Docfile doc(&stream);
    EXPECT_EQ(stream.GetOffset(), 7u);
    EXPECT_TRUE(doc.GetRoot().IsStorage());
    auto names = doc.GetFiles(doc.GetRoot());
    // The listing order is not fixed, so the names are compared as a set.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("WordDocument", "\x05SummaryInformation"));

    auto entry = doc.FindFile(doc.GetRoot(), "\x05SummaryInformation");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->IsStorage());
    auto content = doc.OpenOleFile(*entry);
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(ReadStreamIntoVector(*content).data(), 3), "abc");

    auto big = doc.FindFile(doc.GetRoot(), "WordDocument");
    ASSERT_TRUE(big);
    // The 5000-byte entry is read back in full.
    EXPECT_EQ(ReadStreamIntoVector(*doc.OpenOleFile(*big)).size(), 5000u);
    EXPECT_EQ(doc.FindFile(doc.GetRoot(), "Missing"), nullptr);
    // The root is a storage, not a file, so it cannot be opened as content; an absent name also
    // gives null.
    EXPECT_EQ(doc.OpenOleFile(doc.GetRoot()), nullptr);
}

TEST(Docfile, RefusesWhatIsNoCompoundFile) {
    // A null stream is refused with the same exception type as bad bytes.
    EXPECT_THROW(Docfile(nullptr), DocfileException);
    for (const std::string& bytes :
         {std::string(), std::string("plain text, not a compound file"), std::string(4096, '\xD0')}) {
        MemoryRWStream stream(bytes);
        EXPECT_THROW(Docfile doc(&stream), DocfileException) << bytes.size();
    }
    // A cut-off compound file.
    std::string file = CompoundFile({{"x", std::string(10000, 'x')}});
    // Only the first 600 bytes remain of a file whose entry holds 10000, so the reader must notice
    // the cut.
    MemoryRWStream cut(file.substr(0, 600));
    EXPECT_THROW(Docfile doc(&cut), DocfileException);
}

std::string PropertyText(const std::string& setBytes, std::uint32_t id) {
    MemoryRWStream stream(setBytes);
    OlePropertySet set;
    // A failed parse and a set without sections both count as unparsed.
    if (!set.ParseProperties(stream) || set.GetSections().empty())
        return "<unparsed>";
    const auto& section = set.GetSections().front();
    const auto* p = section.FindProperty(id);
    return p ? set.GetString(section, *p) : "<missing>";
}

TEST(OlePropertySet, StringsBecomeUtf8FromTheirCodePage) {
    struct Case {
        const char* what;
        std::vector<RawProperty> properties;
        std::string expected;
    } cases[] = {
        {"Windows-1252", {CodePageProperty(1252), StringProperty(2, "Caf\xe9 \x80")}, "Caf\xc3\xa9 \xe2\x82\xac"},
        {"no code page", {StringProperty(2, "Caf\xe9")}, "Caf\xc3\xa9"},
        {"Cyrillic", {CodePageProperty(1251), StringProperty(2, "\xcf\xf0\xe8")}, "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"UTF-8", {CodePageProperty(65001), StringProperty(2, "K\xc3\xa4se")}, "K\xc3\xa4se"},
        {"bad UTF-8", {CodePageProperty(65001), StringProperty(2, "K\xe4se")}, "K\xc3\xa4se"},
        {"Latin-1", {CodePageProperty(28591), StringProperty(2, "\x80")}, "\xc2\x80"},
        {"Shift-JIS", {CodePageProperty(932), StringProperty(2, "\x82\xa0")}, "\xe3\x81\x82"},
        {"unknown code page", {CodePageProperty(1), StringProperty(2, "x\xe9")}, "x\xc3\xa9"},
        {"ends at NUL", {CodePageProperty(1252), StringProperty(2, std::string("ab\0cd", 5))}, "ab"},
        {"wide", {WideProperty(2, u"\u00c4\U0001F600")}, "\xc3\x84\xf0\x9f\x98\x80"},
        {"number", {RawProperty{2, 3, std::string("\x2a\0\0\0", 4)}}, "42"},
    };
    // Each case builds a summary information set and reads property 2. Under the UTF-8 code page,
    // bad UTF-8 still comes out valid, and a string stops at its first zero byte. A wide string is
    // converted from UTF-16, including a character written as a surrogate pair. A non-string
    // property is rendered as decimal text.
    for (const auto& c : cases)
        EXPECT_EQ(PropertyText(SummaryInformation(c.properties), 2), c.expected) << c.what;
    // Asking for id 5 when only id 2 exists gives the missing marker.
    EXPECT_EQ(PropertyText(SummaryInformation({StringProperty(2, "x")}), 5), "<missing>");
}

TEST(OlePropertySet, RefusesMalformedSets) {
    std::string good = SummaryInformation({StringProperty(2, "Title")});
    std::string badOrder = good;
    badOrder[0] = 0;
    std::string badOffset = good;
    badOffset[44] = char(0xF0); // section offset beyond the end
    std::string badCount = good;
    badCount[48 + 4] = char(0x7F); // more properties than the section holds
    // An empty input, a 30-byte prefix and each corrupted copy must all be refused.
    for (const auto& bytes : {std::string(), good.substr(0, 30), badOrder, badOffset, badCount}) {
        MemoryRWStream stream(bytes);
        OlePropertySet set;
        EXPECT_FALSE(set.ParseProperties(stream));
    }
    // A string whose length runs past the end is cut, never read beyond.
    std::string longString = SummaryInformation({StringProperty(2, "Title")});
    longString[48 + 16 + 4] = char(0xFF);
    // With the length made larger, the result is still just the stored text, because reading stops
    // at the end of the data.
    EXPECT_EQ(PropertyText(longString, 2), "Title");
}

TEST(OlePropertySet, ReadsWhatLibgsfWrites) {
    // The set is written by libgsf from its metadata names; the title, subject and keywords are
    // then read back by ids 2, 3 and 5.
    std::string bytes = MetadataSummaryInformation({{GSF_META_NAME_TITLE, "Gr\xc3\xbc\xc3\x9f"
                                                                          "e"},
                                                    {GSF_META_NAME_SUBJECT, "Subject"},
                                                    {GSF_META_NAME_KEYWORDS, "one, two"}});
    EXPECT_EQ(PropertyText(bytes, 2), "Gr\xc3\xbc\xc3\x9f"
                                      "e");
    EXPECT_EQ(PropertyText(bytes, 3), "Subject");
    EXPECT_EQ(PropertyText(bytes, 5), "one, two");
}

TEST(CodePages, Conversions) {
    // Each call converts bytes from the given code page into UTF-8.
    EXPECT_EQ(ConvertCodePageToUtf8("a\x9f", 1252), "a\xc5\xb8");
    EXPECT_EQ(ConvertCodePageToUtf8("\xe4", 28592), "\xc3\xa4");
    EXPECT_EQ(ConvertCodePageToUtf8("\xb1", 28592), "\xc4\x85");
    // Shift-JIS lead byte without its trail byte: read as Latin-1, never invalid UTF-8.
    EXPECT_EQ(ConvertCodePageToUtf8("a\x82", 932), "a\xc2\x82");
}

} // namespace
} // namespace Kestrix
