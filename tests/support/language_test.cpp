/*
 * Checks the language table loader and the text helpers that read it. LoadFromStream and
 * LoadFromFile fill a Language table, and GetText, Lookup and TranslateText read it back,
 * substituting arguments and marking missing keys with "!!". Load wraps the text in a memory
 * stream, so each test feeds the loader exact bytes, including line endings and byte order marks.
 * The later groups cover the ASCII-only case-insensitive comparisons and the UTF-8, UTF-16, ANSI
 * and Latin-1 conversions used for interface strings.
 */
#include "support/language.h"

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kestrix/stream.h"
#include "kestrix/text.h"

namespace fs = std::filesystem;
namespace Lang = Kestrix::Language;
using namespace Corvane;

namespace {

// Builds a string one byte at a time, so an expected value can hold a NUL byte that would end a
// string literal.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Records a failure, along with the text, when the load result differs from expectOk. The table is
// returned either way, so a test can still inspect what was read before a failed load.
Lang::Language Load(const std::string& text, bool expectOk = true) {
    Lang::Language table;
    Kestrix::MemoryRWStream stream(text);
    EXPECT_EQ(Lang::LoadFromStream(table, stream), expectOk) << text;
    return table;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loader

TEST(LanguageLoader, ReadsKeysCommentsAndEscapes) {
    // Each line probes one loader rule. Lines starting with ';' are comments and blank lines are
    // skipped. The \n and \t escapes become control characters. Keys match without regard to case.
    // Blanks around the key or value are kept. Only the first '=' splits the line.
    const std::string lf = ";Buttons\n"
                           "ButtonCancel=Cancel\n"
                           "\n"
                           "BoxText=First line\\nsecond\\tline\n"
                           "Key=a\n"
                           "key=b\n"
                           " Key=x\n"
                           "Empty=\n"
                           "A=b=c\n"
                           "=empty key\n"
                           "Spaced = text \n"
                           ";Ignored=comment\n"
                           "Last=no line end";
    // The same content with every line feed turned into CR LF, to show that the carriage return
    // does not end up at the end of the values.
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    // All four variants must give the same table: LF or CR LF endings, each with and without a
    // leading UTF-8 byte order mark.
    for (const std::string& text : {lf, crlf, "\xEF\xBB\xBF" + lf, "\xEF\xBB\xBF" + crlf}) {
        const Lang::Language table = Load(text);
        EXPECT_EQ(Lang::GetText(table, "Lang_ButtonCancel"), "Cancel");
        EXPECT_EQ(Lang::GetText(table, "lang_buttoncancel"), "Cancel");
        EXPECT_EQ(Lang::GetText(table, "Lang_BoxText"), "First line\nsecond\tline");
        // Key=a and key=b fold into one key, and the second value is appended to the first rather
        // than replacing it.
        EXPECT_EQ(Lang::GetText(table, "Lang_Key"), "ab");
        // Lookup takes the key without the Lang_ part and matches it as stored, so the leading
        // blank is part of the key.
        EXPECT_EQ(Lang::Lookup(table, " Key"), "x");
        EXPECT_EQ(Lang::GetText(table, "Lang_Empty"), "");
        EXPECT_EQ(Lang::GetText(table, "Lang_A"), "b=c");
        // An empty key is stored too, so "Lang_" with nothing after it finds the "=empty key"
        // line.
        EXPECT_EQ(Lang::GetText(table, "Lang_"), "empty key");
        EXPECT_EQ(Lang::Lookup(table, "Spaced "), " text ");
        // The stored key is "Spaced " with its blank, so the name without the blank counts as
        // missing and comes back as "!!" plus the key.
        EXPECT_EQ(Lang::GetText(table, "Lang_Spaced"), "!!Spaced");
        EXPECT_EQ(Lang::GetText(table, "Lang_Last"), "no line end");
        EXPECT_FALSE(table.Contains(";Ignored"));
        EXPECT_FALSE(table.Contains(";Buttons"));
        // There are nine keys: ButtonCancel, BoxText, the joined Key, " Key", Empty, A, the empty
        // key, "Spaced " and Last. Comment lines and blank lines add none.
        EXPECT_EQ(table.Entries().size(), 9u);
    }
}

TEST(LanguageLoader, ByteOrderMarkOnlyCountsAtTheStart) {
    // After the first line, the byte order mark bytes are no longer stripped and become the start
    // of the key written as B.
    const Lang::Language table = Load("A=1\n\357\273\277B=2\n");
    EXPECT_TRUE(table.Contains("A"));
    EXPECT_TRUE(table.Contains("\357\273\277B"));
    EXPECT_FALSE(table.Contains("B"));
}

TEST(LanguageLoader, LineWithoutEqualsStopsTheLoad) {
    std::string text;
    for (int i = 1; i <= 9; ++i)
        text += "Key" + std::to_string(i) + "=text " + std::to_string(i) + "\n";
    // The line without '=' makes the load return false. Keys read before it stay in the table, and
    // nothing after it is read, so Key11 reads as missing.
    text += "NoEqualSign\nKey11=never\n";
    const Lang::Language table = Load(text, false);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(Lang::GetText(table, "Lang_Key" + std::to_string(i)), "text " + std::to_string(i));
    EXPECT_EQ(Lang::GetText(table, "Lang_Key11"), "!!Key11");
}

// A CR LF file loads and its value reads back. A path that does not exist returns false and leaves
// the table empty.
TEST(LanguageLoader, LoadFromFileReportsMissingFile) {
    const Corvane::Testing::TempDir temp;
    const fs::path dir = temp.Path();
    const fs::path file = dir / "language.dat";
    Corvane::Testing::WriteWholeFile(file.string(), "ButtonOK=OK\r\n");

    Lang::Language table;
    EXPECT_TRUE(Lang::LoadFromFile(table, file.string()));
    EXPECT_EQ(Lang::GetText(table, "Lang_ButtonOK"), "OK");
    Lang::Language empty;
    EXPECT_FALSE(Lang::LoadFromFile(empty, (dir / "missing.dat").string()));
    EXPECT_TRUE(empty.Entries().empty());
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(LanguageText, SubstitutesFirstArgumentsAndReportsBadKeys) {
    const Lang::Language table = Load("Copy=Copy %0 to %1\n"
                                      "Twice=%0 and %0, %1 and %1\n"
                                      "Reversed=%1 before %0\n"
                                      "Nul=a\\000%0\n"
                                      "Plain=nothing\n");
    struct Case {
        std::string key;
        std::string a0;
        std::string a1;
        std::string expected;
    };
    // With a0 set to "%1", %0 first becomes "%1", and that new %1 then takes z, giving "Copy z to
    // %1". Each marker is replaced only at its first occurrence. After the NUL byte, %0 is left as
    // it is. A missing key yields "!!" plus the key, and a %0 inside that key is still replaced. A
    // key must start with Lang_, in any case, or the result names the bad key.
    const Case cases[] = {
        {"Lang_Copy", "a", "b", "Copy a to b"},
        {"Lang_Copy", "%1", "z", "Copy z to %1"},
        {"Lang_Copy", "", "", "Copy  to "},
        {"Lang_Twice", "x", "y", "x and %0, y and %1"},
        {"Lang_Reversed", "x", "y", "y before x"},
        {"Lang_Nul", "x", "y", Bytes({'a', 0, '%', '0'})},
        {"Lang_Plain", "x", "y", "nothing"},
        {"LANG_COPY", "a", "b", "Copy a to b"},
        {"Lang_Missing", "a", "b", "!!Missing"},
        {"Lang_Missing%0", "a", "b", "!!Missinga"},
        {"Box", "a", "b", "Missing Lang_ prefix for Box"},
        {"Lang", "", "", "Missing Lang_ prefix for Lang"},
        {"Lang-Copy", "", "", "Missing Lang_ prefix for Lang-Copy"},
        {"", "", "", "Missing Lang_ prefix for "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lang::GetText(table, c.key, c.a0, c.a1), c.expected) << c.key << " / " << c.a0 << " / " << c.a1;
    }
    // GetTextAnsi takes UTF-8 arguments and returns a QString that holds the decoded characters.
    EXPECT_EQ(Lang::GetTextAnsi(table, "Lang_Copy", "\xC3\xA9", "\xE2\x82\xAC"), QString::fromUtf8("Copy é to €"));
}

// A 256-byte key is stored whole. A lookup compares only the first 256 bytes after Lang_, so extra
// bytes past that point are ignored, while a 255-byte key still misses.
TEST(LanguageText, KeysAreCutAfter256Bytes) {
    const std::string longKey(256, 'k');
    const Lang::Language table = Load(longKey + "=long\n");
    EXPECT_EQ(Lang::GetText(table, "Lang_" + longKey), "long");
    EXPECT_EQ(Lang::GetText(table, "Lang_" + longKey + "extra"), "long");
    EXPECT_EQ(Lang::GetText(table, "Lang_" + longKey.substr(1)), "!!" + longKey.substr(1));
}

TEST(LanguageText, TranslatesCaptions) {
    const Lang::Language table = Load("Foo=Translated\nEditorDialogOK=Okay\nEditorDialog&Case sensitive=Match case\n");
    struct Case {
        QString caption;
        std::string prefix;
        bool needs;
        QString expected;
    };
    // A caption needs translation only when it starts with Lang_ (case-sensitive) and has
    // something after it, or when a prefix is given. A prefix is joined to the caption with its
    // Lang_ dropped, so OK looks up EditorDialogOK, and the ampersand and blank stay in the key. A
    // "-" counts as needing translation but comes back unchanged.
    const Case cases[] = {
        {"", "", false, ""},
        {"-", "", false, "-"},
        {"Lang_", "", false, "Lang_"},
        {"Lang_Foo", "", true, "Translated"},
        {"lang_Foo", "", false, "lang_Foo"},
        {"Lang_Bar", "", true, "!!Bar"},
        {"Plain", "", false, "Plain"},
        {"OK", "Lang_EditorDialog", true, "Okay"},
        {"&Case sensitive", "Lang_EditorDialog", true, "Match case"},
        {"-", "Lang_EditorDialog", true, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lang::NeedsTranslation(c.caption, c.prefix), c.needs) << c.caption.toStdString();
        EXPECT_EQ(Lang::TranslateText(table, c.caption, c.prefix), c.expected) << c.caption.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Comparisons

TEST(StrCaseCompareTest, FoldsAsciiLettersOnly) {
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    // Only ASCII letters fold, and they fold to upper case: '[' and '_' rank above 'a' because 'a'
    // compares as 'A'. All other bytes compare as unsigned values, so bytes of 0x80 and up rank
    // above ASCII and are never folded. Comparison also runs past an embedded NUL.
    const Case cases[] = {
        {"abc", "ABD", -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"ABC", "abc", 0},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"[", "a", 1}, // '[' > 'A'
        {"_", "a", 1},
        {"\xC3\xA9", "\xC3\x89", 1},
        {"\xE9", "e", 1},
        {"a\x80", "A\x7F", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    // Each row is also checked with its sides swapped, so the result must be exactly -1, 0 or 1
    // and flip its sign. StrCaseLess must agree with a negative result.
    for (const auto& c : cases) {
        EXPECT_EQ(StrCaseCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(StrCaseCompare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
        EXPECT_EQ(StrCaseLess()(c.a, c.b), c.expected < 0);
    }
}

TEST(StrCaseCompareTest, BudgetedCompare) {
    struct Case {
        std::string a;
        std::string b;
        std::size_t n;
        int expected;
    };
    // StrCaseCompareN looks at no more than n bytes. "Lang_x" and "LANG_" are equal within 5
    // bytes, but at 6 the longer string ranks above. A budget of 0 gives 0, and a budget larger
    // than both strings still ranks the shorter string first.
    const Case cases[] = {
        {"Lang_x", "LANG_", 5, 0}, {"Lang_x", "LANG_", 6, 1}, {"ab", "abc", 5, -1}, {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},     {"x", "y", 0, 0},          {"abc", "ab", 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrCaseCompareN(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b;
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(TextConversion, Utf16ToUtf8EncodesEachUnit) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A lone surrogate is encoded on its own as a three-byte sequence, such as 0xD800 becoming ED
    // A0 80. A proper pair like U+1F600 is joined into one four-byte sequence, and a NUL unit is
    // kept.
    const Case cases[] = {
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
        {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
        {std::u16string(1, char16_t(0xDC00)) + u"x", "\xED\xB0\x80x"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0)), std::string(1, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertUtf16ToUtf8(c.in), c.out);
}

TEST(TextConversion, Utf8ToUtf16SkipsWhatTheDecoderRejects) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Invalid input is dropped, not replaced. A truncated sequence, a stray continuation byte,
    // 0xFF and the overlong C0 AF all vanish, and decoding resumes at the next byte, as the 'z'
    // after 0x80 shows.
    const Case cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"a\xC3", u"a"},
        {"\x80z", u"z"},
        {"\xFF", u""},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xC0\xAF", u""}, // overlong
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"plain", u"plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertUtf8ToUtf16(c.in), c.out) << ::testing::PrintToString(c.in);

    std::u16string appended = u"x";
    AppendUtf8ToUtf16(appended, "\xC3\xA9");
    EXPECT_EQ(appended, u"x\u00E9");
    // Only the rows that are valid UTF-8 are checked on the way back, since the dropped bytes of
    // the other rows cannot return.
    for (const auto& c : cases) {
        if (Kestrix::IsValidUTF8(c.in)) {
            EXPECT_EQ(ConvertUtf16ToUtf8(c.out), c.in) << "round trip";
        }
    }
}

TEST(TextConversion, AnsiUsesTheInterfaceCodePage) {
    struct Case {
        std::string utf8;
        std::string ansi;
    };
    const Case cases[] = {
        {"abc", "abc"},           {"\xC3\xA9", "\xE9"}, {"\xE2\x82\xAC", "\x80"}, // euro sign
        {"\xE2\x80\x9C", "\x93"},                                                 // left double quote
        {"\xD0\x96", "?"},                                                        // Cyrillic: not in the code page
    };
    // A character outside the code page becomes '?', which cannot map back, so those rows skip the
    // reverse check.
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertUtf8ToAnsi(c.utf8), c.ansi) << c.utf8;
        if (c.ansi != "?") {
            EXPECT_EQ(ConvertAnsiToUtf8(c.ansi), c.utf8);
        }
    }
    EXPECT_EQ(ConvertUtf8ToAnsi("\xF0\x9F\x98\x80"), "?");
}

TEST(TextConversion, InterfaceStringsEndAtNul) {
    // Unlike ConvertUtf8ToAnsi, the String forms keep characters outside the code page, so
    // Cyrillic and emoji survive and round-trip. They stop at the first NUL and drop an invalid
    // byte such as \377.
    EXPECT_EQ(ConvertUtf8ToAnsiString("Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xD0\x96"), QString::fromUtf8("Grüß€ Ж"));
    EXPECT_EQ(ConvertUtf8ToAnsiString(std::string("ab\0cd", 5)), QString("ab"));
    EXPECT_EQ(ConvertUtf8ToAnsiString("a\377b"), QString("ab"));
    EXPECT_EQ(ConvertAnsiStringToUtf8(QString::fromUtf8("Grüß € Ж")), "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xD0\x96");
    EXPECT_EQ(ConvertAnsiStringToUtf8(QString()), "");
    EXPECT_EQ(ConvertAnsiStringToUtf8(QString::fromUtf16(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(ConvertAnsiStringToUtf8(ConvertUtf8ToAnsiString("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}

TEST(TextConversion, Latin1RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string utf8 = ConvertLatin1ToUtf8(all);
    EXPECT_TRUE(Kestrix::IsValidUTF8(utf8));
    // Every byte maps to one code point. The 128 ASCII bytes stay one byte each and the upper 128
    // take two, 384 bytes in all.
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(ConvertUtf8ToLatin1(utf8), all);

    EXPECT_EQ(ConvertLatin1ToUtf8("\xE9"), "\xC3\xA9");
    // Latin-1 input is never read as UTF-8, so C3 A9 becomes two characters taking four bytes.
    EXPECT_EQ(ConvertLatin1ToUtf8("\xC3\xA9"), "\xC3\x83\xC2\xA9");
    EXPECT_EQ(ConvertUtf8ToLatin1("\xC3\xA9"), "\xE9");
    // Going back, a code point above 0xFF becomes '?' and a truncated sequence is dropped.
    EXPECT_EQ(ConvertUtf8ToLatin1("a\342\202\254b"), "a?b");
    EXPECT_EQ(ConvertUtf8ToLatin1("a\xC3"), "a");
}
