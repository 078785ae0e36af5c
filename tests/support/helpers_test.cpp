/*
 * Tests free helper functions: URL encoding, identifier making, file name and character
 * validation, path spelling helpers, size formatting, directory size summing, program path checks
 * and signed byte comparison. Most tests feed a case table to one function; the directory and
 * program tests build real files in a temporary folder through MakeFile, which writes the given
 * number of 'x' bytes and then sets the permissions.
 */
#include "support/helpers.h"

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Corvane;

namespace {

using Corvane::Testing::TempDir;

// A file of the size and permissions below the folder, its parents made as needed.
fs::path MakeFile(const TempDir& dir, const std::string& relative, std::size_t size,
                  fs::perms perms = fs::perms(0644)) {
    fs::path p = fs::path(dir.Path()) / relative;
    Corvane::Testing::WriteWholeFile(p.string(), std::string(size, 'x'));
    fs::permissions(p, perms);
    return p;
}

} // namespace

// Characters of the kept set pass through and others become %XX in upper-case hex; a two-byte
// UTF-8 character up to U+00FF becomes its one Latin-1 value (C3 A9 gives %E9), characters from
// U+0100 up stay as their raw bytes, and a stray 0xFF byte is dropped.
TEST(UrlEncodeTest, KeepsTheSafeSetAndEncodesLatin1Values) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"C:/My Sites/a b.html", "C:/My%20Sites/a%20b.html"},
        {"a+b", "a%2Bb"},
        {"100%", "100%25"},
        {"!$()-./:_@", "!$()-./:_@"},
        {"~&=+?#", "%7E%26%3D%2B%3F%23"},
        {"\xC3\xA9", "%E9"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xC4\x80", "\xC4\x80"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\377b", "ab"},
        {std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// Letters and digits stay, ASCII letters are lowered, and each run of other bytes becomes one
// underscore: "My Page (2).doc" gives my, _, page, _ for " (", 2, _ for ").", doc; a UTF-8 letter
// also collapses into "_".
TEST(MakeIdentifierTest, CollapsesRunsOfOtherBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"My Page (2).doc", "my_page_2_doc"},
        {"ABC", "abc"},
        {"__a__", "_a_"},
        {"\303\234ber", "_ber"},
        {"", ""},
        {"a1-B2", "a1_b2"},
        {"...", "_"},
        {"x y z", "x_y_z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeIdentifier(c.in), c.out) << c.in;
}

// At most 250 bytes; an empty name, a leading space, "^" or "$", and a trailing dot or space are
// refused, yet the same characters inside a name pass. Slash and backslash are allowed only with
// the path flag, and then a colon only as the second character, so "x:y" passes and "ab:c" fails.
TEST(FileNameTest, AppliesTheNameRules) {
    struct Case {
        std::string name;
        bool path;
        bool valid;
    };
    const Case cases[] = {
        {"index.html", false, true},
        {std::string(250, 'a'), false, true},
        {std::string(251, 'a'), false, false},
        {"", false, false},
        {" a", false, false},
        {"^a", false, false},
        {"$a", false, false},
        {"a.", false, false},
        {"a ", false, false},
        {"a^$ .b", false, true},
        {"a#b", false, false},
        {"a\"b", false, false},
        {"a*b", false, false},
        {"a:b", false, false},
        {"a<b", false, false},
        {"a>b", false, false},
        {"a?b", false, false},
        {"a|b", false, false},
        {"a\177b", false, true},
        {"a\205b", false, false},
        {"a\tb", false, false},
        {std::string("a\0b", 3), false, false},
        {"a/b", false, false},
        {"a/b", true, true},
        {"a\\b", false, false},
        {"a\\b", true, true},
        {"C:\\x", true, true},
        {"x:y", true, true},
        {"C:/Sites/x", true, true},
        {"ab:c", true, false},
        {"a/b#", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileName(c.name, c.path), c.valid) << ::testing::PrintToString(c.name) << " path " << c.path;
}

// Names are judged by character: the byte table alone refused every UTF-8 sequence with a
// continuation byte in 0x80-0x9F.
TEST(FileNameTest, AcceptsUtf8LettersAndRefusesInvalidUtf8) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\x84rger.html", true},        // Ä
        {"\xC3\x96l", true},                // Ö
        {"\303\234bung", true},             // Ü
        {"Preis \xE2\x82\xAC", true},       // €
        {"\xD1\x80\xD1\x8F\xD0\xB4", true}, // Cyrillic
        {"\xC3\xA9t\xC3\xA9", true},        // é
        {"\xE6\x97\xA5\xE6\x9C\xAC", true}, // CJK
        {"\xF0\x9F\x98\x80.png", true},     // beyond U+FFFF
        {"a\302\205b", false},              // U+0085, a control character
        {"a\xC2\x9F", false},               // U+009F
        {"a\302\240b", true},               // U+00A0
        {"\xC3", false},                    // cut sequence
        {"a\xC3", false},
        {"a\303b", false},
        {"\xC0\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false}, // surrogate
        {"\xE9t\xE9", false},    // Latin-1 bytes
        {"a\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileName(c.name), c.valid) << ::testing::PrintToString(c.name);

    // 250 bytes is the limit whatever the characters.
    std::string euros;
    // 83 euro signs fill 249 bytes and pass; one more makes 252 bytes and fails.
    while (euros.size() + 3 <= 250)
        euros += "\xE2\x82\xAC";
    EXPECT_TRUE(IsValidFileName(euros));
    EXPECT_FALSE(IsValidFileName(euros + "\xE2\x82\xAC"));
}

// Refused are both control ranges 0x00-0x1F and 0x80-0x9F, the listed punctuation, a surrogate and
// anything above 0x10FFFF; DEL 0x7F and 0xA0 are accepted.
TEST(FileNameTest, CharacterTable) {
    for (char32_t c = 0; c < 0x20; ++c)
        EXPECT_FALSE(IsValidFileNameChar(c)) << int(c);
    for (char32_t c = 0x80; c <= 0x9F; ++c)
        EXPECT_FALSE(IsValidFileNameChar(c)) << int(c);
    for (const char c : std::string("\"#*/:<>?\\|"))
        EXPECT_FALSE(IsValidFileNameChar(char32_t(c))) << c;
    for (const char32_t c :
         {U' ', U'a', U'~', char32_t(0x7F), char32_t(0xA0), char32_t(0xC4), U'€', U'Ж', char32_t(0x10FFFF)})
        EXPECT_TRUE(IsValidFileNameChar(c)) << int(c);
    EXPECT_FALSE(IsValidFileNameChar(char32_t(0xD800)));
    EXPECT_FALSE(IsValidFileNameChar(char32_t(0x110000)));
}

// GetParentPath drops the last segment along with a trailing slash, and a single segment or a
// root-level "/x" gives "". The slash converters only swap separators and keep a trailing one;
// ToBackslashPathAnsi returns a QString read from UTF-8.
TEST(PathHelpers, ParentPathAndSpellings) {
    struct Case {
        std::string in;
        std::string parent;
    };
    const Case cases[] = {{"a/b/c", "a/b"}, {"a/b/", "a/b"}, {"/x", ""}, {"file.doc", ""}, {"a/b", "a"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetParentPath(c.in), c.parent) << c.in;

    EXPECT_EQ(ToSlashPath("C:\\a\\b"), "C:/a/b");
    EXPECT_EQ(ToBackslashPath("C:/a/b"), "C:\\a\\b");
    EXPECT_EQ(ToBackslashPath(ToSlashPath("C:\\a/b\\")), "C:\\a\\b\\");
    EXPECT_EQ(ToBackslashPathAnsi("/home/u/Gr\xC3\xBC\xC3\x9F"), QString::fromUtf8("/home/u/Grüß"));
}

// Bytes round up to whole 1024-byte kilobytes, so 1025 gives 2; from 1000 KB on, one "." goes
// before the last three digits only, so 12345678 KB reads "12345.678" and 0xFFFFFFFF bytes round
// up to 4194304 KB.
TEST(FormatSizeKBTest, RoundsUpAndGroupsOnce) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {999 * 1024, "999 KB"},
        {1000 * 1024, "1.000 KB"},
        {1048576, "1.024 KB"},
        {12345678ull * 1024, "12345.678 KB"},
        {0xFFFFFFFFull, "4194.304 KB"},
        {5ull << 40, "5368709.120 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeKB(c.bytes), c.text) << c.bytes;
}

// Sizes of files in every subfolder add up: 100 + 2000 + 30000 = 32100; an empty folder adds
// nothing and a missing path gives 0.
TEST(DirectorySizeTest, SumsFilesInAllSubfolders) {
    TempDir dir;
    MakeFile(dir, "a.txt", 100);
    MakeFile(dir, "sub/b.txt", 2000);
    MakeFile(dir, "sub/deeper/c.txt", 30000);
    fs::create_directories(fs::path(dir.Path()) / "empty");
    EXPECT_EQ(GetDirectorySize(dir.Path()), 32100u);
    EXPECT_EQ(GetDirectorySize((fs::path(dir.Path()) / "sub").string()), 32000u);
    EXPECT_EQ(GetDirectorySize((fs::path(dir.Path()) / "missing").string()), 0u);

    // A link back up the tree is not followed round and round.
    fs::create_directory_symlink(fs::path(dir.Path()), fs::path(dir.Path()) / "sub" / "loop");
    EXPECT_EQ(GetDirectorySize(dir.Path()), 32100u);
}

// Totals above 4 GiB must not wrap; sparse files take no real space.
TEST(DirectorySizeTest, TotalIsNotCutTo32Bits) {
    TempDir dir;
    const std::uint64_t big = (3ull << 30);
    for (const char* name : {"one.bin", "two.bin"}) {
        const fs::path p = fs::path(dir.Path()) / name;
        // One byte is written and resize_file then extends the file to 3 GiB, so the two files
        // total 6 GiB, beyond 32 bits.
        std::ofstream(p, std::ios::binary).put('x');
        fs::resize_file(p, big);
    }
    EXPECT_EQ(GetDirectorySize(dir.Path()), 2 * big);
}

// Leading blanks are skipped and the program ends at the next blank or tab unless it is in double
// quotes; it must be an existing executable regular file, reached through a symlink if need be, so
// notes.txt and old.exe (both 0644), a directory and a missing file all fail.
TEST(ProgramPathTest, NeedsAnExecutableRegularFile) {
    TempDir dir;
    const fs::path tool = MakeFile(dir, "tool", 10, fs::perms(0755));
    const fs::path spaced = MakeFile(dir, "My Tools/ed it", 10, fs::perms(0700));
    const fs::path plain = MakeFile(dir, "notes.txt", 10, fs::perms(0644));
    const fs::path exe = MakeFile(dir, "old.exe", 10, fs::perms(0644));
    fs::create_directories(fs::path(dir.Path()) / "folder.exe");
    fs::create_symlink(tool, fs::path(dir.Path()) / "link");

    struct Case {
        std::string commandLine;
        bool valid;
    };
    const Case cases[] = {
        {tool.string(), true},
        {tool.string() + " %1", true},
        {"  \t" + tool.string() + "\t-n", true},
        {"\"" + spaced.string() + "\" %1", true},
        {(fs::path(dir.Path()) / "link").string(), true},
        {spaced.string(), false},      // unquoted: stops at the blank
        {"\"" + tool.string(), false}, // quote never closed
        {"\"\" x", false},
        {plain.string(), false}, // not executable
        {exe.string(), false},   // a Windows name is no program here
        {(fs::path(dir.Path()) / "folder.exe").string(), false},
        {(fs::path(dir.Path()) / "missing").string(), false},
        {"a.e", false},
        {"    \t  ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidProgramPath(c.commandLine), c.valid) << c.commandLine;
}

// Bytes compare as signed char, so 0x80-0xFF sort before ASCII ("\xC3" < "a") and 0xFF (-1) is
// above 0x80 (-128); a prefix sorts first, and the result is exactly -1, 0 or 1, checked in both
// orders.
TEST(StrCompareTest, ComparesSignedBytes) {
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "abd", -1}, {"abc", "abc", 0}, {"ab", "abc", -1},    {"abc", "ab", 1},    {"", "", 0},
        {"a", "A", 1},      {"\xC3", "a", -1}, {"\x80", "\x7F", -1}, {"\xFF", "\x80", 1}, {"", "\xFF", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrCompare(c.a, c.b), c.expected) << ::testing::PrintToString(c.a) << " vs " << c.b;
        EXPECT_EQ(StrCompare(c.b, c.a), -c.expected);
    }
}
