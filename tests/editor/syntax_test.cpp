/*
 * Table-driven tests for the editor's helper functions: choosing a syntax mode from a path,
 * checking that a path lies in a site folder, resolving library prefixes, cutting UTF-8 text to a
 * byte limit, bracket matching, bookmark stepping, parsing scheme files and encoding text for
 * disk. Each test loops over an array of cases and streams the input into the failure message, so
 * a failing row names itself. No test shares state with another.
 */
#include "editor/editor.h"
#include "editor/syntax.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Corvane {
namespace {

// Only the last extension counts, in any letter case. "a.html.bak" is Plain, a dot in a folder
// name ("content.html/noext") is ignored, and a bare ".css" name counts as having no extension.
// ".js" has no mode of its own and gets Plain.
TEST(SyntaxMode, ComesFromTheExtensionInAnyCase) {
    const struct {
        const char* path;
        SyntaxMode mode;
    } cases[] = {
        {"/s/content/a.HTML", SyntaxMode::Html},        {"/s/content/a.htm", SyntaxMode::Html},
        {"/s/content/a.ShTmL", SyntaxMode::Html},       {"/s/content/a.xml", SyntaxMode::Html},
        {"/s/template.Tpl", SyntaxMode::VaneScript},    {"/s/content/a.cvscr", SyntaxMode::VaneScript},
        {"/s/content/l.CVLIB", SyntaxMode::VaneScript}, {"/s/content/a.css", SyntaxMode::Css},
        {"/s/content/a.js", SyntaxMode::Plain},         {"/s/content/a.txt", SyntaxMode::Plain},
        {"/s/content/noext", SyntaxMode::Plain},        {"/s/content.html/noext", SyntaxMode::Plain},
        {"/s/content/.css", SyntaxMode::Plain},         {"/s/content/a.html.bak", SyntaxMode::Plain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyntaxModeForPath(c.path), c.mode) << c.path;
}

// Each case runs against both spellings of the folder, so a trailing slash must not change the
// answer. The path has to lie strictly below the folder. The folder itself is false, and "Shop2"
// is false because a separator must follow "Shop". ".." is resolved first, so
// "content/../../Other" escapes the folder. "." and doubled slashes are harmless. Case matters,
// and prefixed paths and the empty string are never inside.
TEST(InsideFolder, NormalisesAndNeedsTheSeparator) {
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"/sites/Shop/content/a.html", true},
        {"/sites/Shop/template.tpl", true},
        {"/sites/Shop2/content/a.html", false},
        {"/sites/Shop/../x", false},
        {"/sites/Shop/content/../../Other/a.html", false},
        {"/sites/Shop/content/./a.html", true},
        {"/sites//Shop/content/a.html", true},
        {"/sites/Shop", false},
        {"/sites/Shop/", false},
        {"/sites/shop/content/a.html", false},
        {"module::x.cvscr", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInsideFolder(c.path, "/sites/Shop"), c.inside) << c.path;
        EXPECT_EQ(IsInsideFolder(c.path, "/sites/Shop/"), c.inside) << c.path << " (folder with /)";
    }
}

// Only the exact lower-case prefixes are mapped. "currentsite::" goes under the site's content
// folder and "currentsitebase::" under the site root. "CurrentSite::", other prefixes and plain
// paths come back unchanged.
TEST(ResolveLibraryPath, MapsTheSitePrefixes) {
    const struct {
        const char* script;
        const char* path;
    } cases[] = {
        {"currentsite::lib/tools.cvlib", "/s/Shop/content/lib/tools.cvlib"},
        {"currentsitebase::template.tpl", "/s/Shop/template.tpl"},
        {"CurrentSite::a.cvlib", "CurrentSite::a.cvlib"},
        {"module::menu.cvscr", "module::menu.cvscr"},
        {"direct::/usr/lib/x.cvlib", "direct::/usr/lib/x.cvlib"},
        {"/abs/a.cvlib", "/abs/a.cvlib"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveLibraryPath("/s/Shop", c.script), c.path) << c.script;
}

// The limit counts bytes. For example, 254 'a' plus the 3-byte euro sign is 257 bytes. The euro
// cannot fit whole, so it is dropped and 254 bytes remain. With 252 'a' the euro ends exactly at
// byte 255, so only the trailing "b" is cut.
TEST(CutUtf8, NeverSplitsACharacter) {
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // 4 bytes
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {std::string(300, 'a'), 255, std::string(255, 'a')},
        {std::string(254, 'a') + euro, 255, std::string(254, 'a')},
        {std::string(253, 'a') + euro, 255, std::string(253, 'a')},
        {std::string(252, 'a') + euro + "b", 255, std::string(252, 'a') + euro},
        {std::string(252, 'a') + emoji, 255, std::string(252, 'a')},
        {std::string(251, 'a') + emoji + "x", 255, std::string(251, 'a') + emoji},
        {"short", 255, "short"},
    };
    for (const auto& c : cases) {
        const std::string cut = CutUtf8(c.text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.text.size() << " bytes";
        EXPECT_LE(cut.size(), c.limit);
    }
}

TEST(MatchingBracket, KnowsFourPairs) {
    const struct {
        const char* c;
        const char* partner;
        int direction;
    } cases[] = {{"{", "}", 1},  {"}", "{", -1}, {"[", "]", 1},  {"]", "[", -1}, {"(", ")", 1},
                 {")", "(", -1}, {"<", ">", 1},  {">", "<", -1}, {"a", "", 0},   {"", "", 0}};
    for (const auto& c : cases) {
        // Starting from 7 shows that every call writes the direction, including 0 for a
        // non-bracket or an empty string.
        int direction = 7;
        EXPECT_EQ(MatchingBracket(QString::fromLatin1(c.c), direction), QString::fromLatin1(c.partner)) << c.c;
        EXPECT_EQ(direction, c.direction) << c.c;
    }
}

TEST(FindMatchingBracket, WalksToThePartner) {
    const QStringList one = {QStringLiteral("f(a(b)c)")};
    const QStringList many = {QStringLiteral("if (a < b) {"), QStringLiteral("  x = [1, (2)]; y->z"),
                              QStringLiteral("}")};
    const struct {
        const char* name;
        QStringList lines;
        TextPoint caret;
        QString selection;
        std::optional<TextPoint> expected;
    } cases[] = {
        {"caret before the first (", one, {0, 1}, {}, TextPoint{0, 7}},
        {"caret after the last )", one, {0, 8}, {}, TextPoint{0, 1}},
        {"caret before the inner (", one, {0, 3}, {}, TextPoint{0, 5}},
        {"caret on the inner )", one, {0, 5}, {}, TextPoint{0, 3}},
        {"selection starting with (", one, {0, 1}, QStringLiteral("(a"), TextPoint{0, 7}},
        {"no bracket at the caret", one, {0, 0}, {}, std::nullopt},
        {"partner missing", {QStringLiteral("f(a(b c")}, {0, 1}, {}, std::nullopt},
        {"closing without opening", {QStringLiteral("a)")}, {0, 1}, {}, std::nullopt},
        {"< in a comparison pairs with a later >", many, {0, 6}, {}, TextPoint{1, 18}},
        {"brace across lines", many, {0, 11}, {}, TextPoint{2, 0}},
        {"backwards across lines", many, {2, 0}, {}, TextPoint{0, 11}},
        {"caret right of a closing bracket", many, {1, 14}, {}, TextPoint{1, 6}},
        {"empty line", {QString()}, {0, 0}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = FindMatchingBracket(c.lines, c.caret, c.selection);
        // Presence is compared first, and the positions only when both sides have one.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.name << ": got " << got->line << ":" << got->column;
        }
    }
}

// The caret's own line is never returned. Going forward from mark 1 gives 3, and going back from
// mark 3 gives 1. Searches wrap around the ends, so forward from 4 gives 1 and backward from 0
// gives 3. When the only mark is on the caret's line, the result is nullopt.
TEST(NextBookmark, WrapsAndSkipsTheCaretLine) {
    const std::vector<bool> marks = {false, true, false, true, false};
    const struct {
        const char* name;
        std::vector<bool> marks;
        int caret;
        bool forward;
        std::optional<int> expected;
    } cases[] = {
        {"next after the caret", marks, 0, true, 1},
        {"next skips to the following mark", marks, 1, true, 3},
        {"next wraps around", marks, 4, true, 1},
        {"previous before the caret", marks, 4, false, 3},
        {"previous wraps around", marks, 0, false, 3},
        {"previous from a mark", marks, 3, false, 1},
        {"only the caret's own line", {false, false, true, false}, 2, true, std::nullopt},
        {"only the caret's own line, backward", {false, false, true, false}, 2, false, std::nullopt},
        {"no marks", {false, false}, 0, true, std::nullopt},
        {"one line", {true}, 0, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextBookmark(c.marks, c.caret, c.forward), c.expected) << c.name;
}

TEST(SchemeFile, ReadsStylesAndKeywordsAndRefusesWhatItDoesNotKnow) {
    // The ";" line and the blank line yield no entries. For style.118, the second colour becomes
    // the background.
    const SyntaxScheme scheme = ParseSyntaxScheme("; c\nstyle.1=#000080 bold\n\nstyle.118=#000000 #FFF8EC italic\n"
                                                  "keywords.5=local end\n",
                                                  "t.sch");
    ASSERT_EQ(scheme.styles.size(), 2u);
    EXPECT_EQ(scheme.styles[0].style, 1);
    EXPECT_EQ(scheme.styles[0].foreground, QStringLiteral("#000080"));
    EXPECT_TRUE(scheme.styles[0].bold);
    EXPECT_EQ(scheme.styles[1].background, QStringLiteral("#FFF8EC"));
    EXPECT_TRUE(scheme.styles[1].italic);
    EXPECT_EQ(scheme.keywords.at(5), "local end");

    // Each string breaks one rule: a named colour, a non-numeric index, an unknown key, a missing
    // '=', three colours, index 999 and keyword set 0. A file that cannot be opened also throws.
    for (const char* broken : {"style.1=red", "style.x=#000000", "colour.1=#000000", "no equals sign",
                               "style.1=#000000 #111111 #222222", "style.999=#000000", "keywords.0=a"})
        EXPECT_THROW(ParseSyntaxScheme(broken, "t.sch"), std::runtime_error) << broken;
    EXPECT_THROW(LoadSyntaxScheme("/nonexistent/scheme.sch"), std::runtime_error);
}

// Every line ends with CRLF on disk, including an unterminated last line. A bare LF or CR becomes
// CRLF, and an existing CRLF is not doubled. Empty text stays empty. Latin1 turns the UTF-8 é (C3
// A9) into the single byte E9. The explicit-length strings keep an embedded NUL, which must pass
// through.
TEST(EditorFileEncoding, LineEndsBecomeCrLfAndTheEncodingIsKept) {
    using E = EditorFile::Encoding;
    const struct {
        std::string text;
        E encoding;
        std::string bytes;
    } cases[] = {
        {"a\r\nb\r\n", E::Utf8, "a\r\nb\r\n"},
        {"a\nb\n", E::Utf8, "a\r\nb\r\n"},
        {"a\rb", E::Utf8, "a\r\nb\r\n"},
        {"a\r\n\r\nb", E::Utf8, "a\r\n\r\nb\r\n"},
        {"", E::Utf8, ""},
        {"caf\xC3\xA9\n", E::Latin1, "caf\xE9\r\n"},
        {"caf\xC3\xA9\n", E::Utf8, "caf\xC3\xA9\r\n"},
        {std::string("a\0b\n", 4), E::Utf8, std::string("a\0b\r\n", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorFile::EncodeForDisk(c.text, c.encoding), c.bytes) << c.text;
}

} // namespace
} // namespace Corvane
