/*
 * Tests the helpers that read the upload engine's tab-separated output: splitting a line into
 * fields, decoding C-style escapes, strict 32-bit integer parsing, converting paths between local
 * drive form and the engine's "/X-drive" form, and turning status (">") and error ("E") lines into
 * message structs. The status and error tests build their field list with the same tokenizer and
 * hand the parser an iterator at the first field, so they also rely on every tab starting a new
 * field. ParsingScript gives a script object that is only asked to parse.
 */
#include "publishing/uploadscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Corvane {
namespace {

// Each call fills a fresh vector, so a case sees only its own fields.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> fields;
    TokenizeLine(line.data(), line.data() + line.size(), '\t', fields);
    return fields;
}

// A line with n tabs always gives n+1 fields: an empty line gives one empty field, and a trailing
// tab gives a trailing empty field.
TEST(TokenizeLine, EveryTabSplitsAndEmptyFieldsCount) {
    const struct {
        std::string line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a\t\tb", {"a", "", "b"}}, {"", {""}}, {"abc", {"abc"}}, {"a\t", {"a", ""}}, {"\t", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.line), c.fields) << c.line;
}

// TokenizeLine appends after what the vector already holds, so a caller that reuses a vector must
// clear it first.
TEST(TokenizeLine, AppendsToTheVector) {
    std::vector<std::string> fields = {"x"};
    const std::string line = "a\tb";
    TokenizeLine(line.data(), line.data() + line.size(), '\t', fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"x", "a", "b"}));
}

// Hex and octal escapes stop at the first digit that does not fit: "\x4g" gives byte 4 then "g",
// and "\18" gives byte 1 then "8" because 8 is not octal. An unknown escape such as "\q" yields
// its letter, "\x" with no digits yields nothing, and a lone trailing backslash is dropped.
TEST(DecodeEscapedField, CEscapes) {
    const struct {
        std::string field;
        std::string text;
    } cases[] = {
        {R"(a\x41\101b)", "aAAb"},
        {"end\\", "end"},
        {R"(\q)", "q"},
        {R"(a\tb)", "a\tb"},
        {R"(\x4g)", "\x04g"},
        {R"(\x)", ""},
        {R"(\"\'\\)", "\"'\\"},
        {R"(\n\r)", "\n\r"},
        {R"(\18)", "\x01"
                   "8"},
    };
    for (const auto& c : cases) {
        // The output starts empty, so the whole output must equal the expected text; a failing
        // case prints its escaped input.
        std::string out = "";
        DecodeEscapedField(c.field.data(), c.field.data() + c.field.size(), out);
        EXPECT_EQ(out, c.text) << c.field;
    }
}

// Accepted: an optional sign, digits, and trailing spaces. Refused: leading spaces, an empty
// string, a bare sign, trailing letters, and any value outside the 32-bit range, both just past it
// and far past it.
TEST(ParseStrictInt32, Grammar) {
    const struct {
        std::string text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},           {"-12", true, -12},
        {"+7", true, 7},          {"12 ", true, 12},
        {" 12", false, 0},        {"", false, 0},
        {"12a", false, 0},        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
        {"-", false, 0},          {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(ParseStrictInt32(c.text, value), c.ok) << c.text;
        // The value is compared only on success; on a refusal its content is not checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Only a drive letter followed by a backslash becomes "/X-drive/..."; a bare "C:", UNC paths and
// POSIX paths pass through unchanged. The reverse direction turns "/C-drive" with or without a
// trailing slash into "C:\", and gives any other absolute path backslashes.
TEST(EnginePaths, BothDirections) {
    EXPECT_EQ(FTPPublisherScript::ToEnginePath("C:\\Web\\site"), "/C-drive/Web/site");
    EXPECT_EQ(FTPPublisherScript::ToEnginePath("C:\\"), "/C-drive/");
    EXPECT_EQ(FTPPublisherScript::ToEnginePath("C:"), "C:");
    EXPECT_EQ(FTPPublisherScript::ToEnginePath("\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(FTPPublisherScript::ToEnginePath("/home/u/out"), "/home/u/out");
    EXPECT_EQ(FTPPublisherScript::FromEnginePath("/C-drive/Web/site"), "C:\\Web\\site");
    EXPECT_EQ(FTPPublisherScript::FromEnginePath("/C-drive/"), "C:\\");
    EXPECT_EQ(FTPPublisherScript::FromEnginePath("/C-drive"), "C:\\");
    EXPECT_EQ(FTPPublisherScript::FromEnginePath("/a/b"), "\\a\\b");
}

// A script whose local flag is set the way Start sets it, without an engine.
class ParsingScript : public FTPPublisherScript {
public:
    // No test calls Start on this script; only ParseStatus and ParseError are used.
    ParsingScript() : FTPPublisherScript("/nonexistent") {}
};

// CALCULATING, UPLOAD and DELETE give kinds 0, 1 and 2. A path field is escape-decoded, so "\t"
// becomes a tab; fields after the path are ignored, and UTF-8 bytes pass through unchanged.
TEST(ParseStatus, AcceptedLines) {
    ParsingScript script;
    const struct {
        std::string line;
        int kind, done, total;
        std::string path;
    } cases[] = {
        {">\tCALCULATING\t0\t5", 0, 0, 5, ""},
        {">\tUPLOAD\t3\t10\t/E-drive/Out/a.html", 1, 3, 10, "/E-drive/Out/a.html"},
        {">\tDELETE\t1\t2\twww/a\\tb.html\textra", 2, 1, 2, "www/a\tb.html"},
        {">\tUPLOAD\t1\t1\t/home/u/out/ä.html", 1, 1, 1, "/home/u/out/ä.html"},
    };
    for (const auto& c : cases) {
        const auto fields = Tokens(c.line);
        // The iterator starts at the ">" field, and ParseStatus takes it by reference.
        auto position = fields.cbegin();
        UploadStatusMessage status;
        ASSERT_TRUE(script.ParseStatus(fields, position, status)) << c.line;
        EXPECT_EQ(status.Kind, c.kind);
        EXPECT_EQ(status.Done, c.done);
        EXPECT_EQ(status.Total, c.total);
        EXPECT_EQ(status.Path, c.path);
    }
}

// Each line is refused for a different reason: too few fields for its word, a bare ">", an unknown
// word, a count that is not a number or is empty, or a word in lower case, since words are matched
// with case.
TEST(ParseStatus, RefusedLines) {
    ParsingScript script;
    for (const std::string line : {">\tCALCULATING\t1", ">\tUPLOAD\t1\t2", ">", ">\tCOPY\t1\t2\tx",
                                   ">\tCALCULATING\t12a\t3", ">\tUPLOAD\t\t2\tx", ">\tupload\t1\t2\tx"}) {
        const auto fields = Tokens(line);
        auto position = fields.cbegin();
        UploadStatusMessage status;
        EXPECT_FALSE(script.ParseStatus(fields, position, status)) << line;
    }
}

// Known words map to codes 3 to 10, and any other word, even an empty one, gives 11. The optional
// path, number and text fields follow in that order. An empty number field gives 0 and the text is
// escape-decoded, but a number field that does not parse refuses the whole line, and so does a
// bare "E".
TEST(ParseError, WordsPathsNumbersAndTexts) {
    ParsingScript script;
    const struct {
        std::string line;
        bool ok;
        int code, number;
        std::string path, text;
    } cases[] = {
        {"E\tLOGINERROR", true, 5, 0, "", ""},
        {"E\tSOCKETERROR", true, 3, 0, "", ""},
        {"E\tSERVERERROR\t\t7", true, 4, 7, "", ""},
        {"E\tPROTOCOLERROR", true, 6, 0, "", ""},
        {"E\tCANNOTCREATEOUTPUTDIR\twww/a", true, 7, 0, "www/a", ""},
        {"E\tCANNOTGETCURRENTDIR", true, 8, 0, "", ""},
        {"E\tCANNOTDELETE\tx\t550\tgone", true, 9, 550, "x", "gone"},
        {"E\tCANNOTUPLOAD\tx\t1", true, 10, 1, "x", ""},
        {"E\tWHATEVER\tp\t7\ta\\tb", true, 11, 7, "p", "a\tb"},
        {"E\t", true, 11, 0, "", ""},
        {"E", false, 0, 0, "", ""},
        {"E\tLOGINERROR\tp\tx1", false, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto fields = Tokens(c.line);
        auto position = fields.cbegin();
        UploadErrorMessage error;
        // ASSERT stops the case, so the fields of a refused line are never compared.
        ASSERT_EQ(script.ParseError(fields, position, error), c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(error.Code, c.code) << c.line;
        EXPECT_EQ(error.Number, c.number) << c.line;
        EXPECT_EQ(error.Path, c.path) << c.line;
        EXPECT_EQ(error.Text, c.text) << c.line;
    }
}

// Either CR or LF counts as a line break; a space or a tab does not.
TEST(HasLineBreak, CrAndLf) {
    EXPECT_TRUE(HasLineBreak("x\nlocal"));
    EXPECT_TRUE(HasLineBreak("x\r"));
    EXPECT_FALSE(HasLineBreak("x y\t"));
}

} // namespace
} // namespace Corvane
