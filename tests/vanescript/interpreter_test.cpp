// The VaneScript compiler and interpreter, run directly.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture_site.h"
#include "vanescript/compiler.h"
#include "vanescript/interpreter.h"
#include "vanescript/paths.h"

using namespace Corvane::VaneScript;

namespace {

// Counts LF bytes only, so a CR LF pair is one line.
std::size_t CountLines(const std::string& s) {
    return std::size_t(std::count(s.begin(), s.end(), '\n'));
}

// The Lua that CompileVaneScript produces must keep every newline of the text, so Lua line numbers
// are text lines. The texts cover CR LF, a comment running to ?>, a long string spanning lines, an
// escaped quote and a block left open.
TEST(CompilerTest, ChunkKeepsTheLineNumbersOfTheText) {
    const std::string texts[] = {
        "plain\ntext\n\n",
        "a\n<?cv\nlocal x = 1\n\n?>\nb <?cv= x\n?>\n",
        "crlf\r\n<?cv x = 1\r\n?>\r\n",
        "comment <?cv x = 1 -- to the end ?> tail\nnext",
        "<?cv s = [[long\nstring]] ?>\n<?cv= \"q\\\"\" ?>",
        "unterminated <?cv x = 1\n\n",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(CountLines(CompileVaneScript(text).lua), CountLines(text)) << text;
    }
}

TEST(CompilerTest, BlocksKnowWhereTheyStand) {
    const CompiledText c = CompileVaneScript("<?xml version='1'?>\n\xC3\xA9 <?cv= a ?> <?cv\nb()\n?><?cv?>");
    ASSERT_EQ(c.blocks.size(), 3u);
    EXPECT_EQ(c.blocks[0].line, 2);
    EXPECT_EQ(c.blocks[0].column, 3); // characters, not bytes
    EXPECT_TRUE(c.blocks[0].expression);
    EXPECT_EQ(c.blocks[1].line, 2);
    EXPECT_EQ(c.blocks[1].column, 14);
    EXPECT_EQ(c.blocks[1].endLine, 4);
    EXPECT_FALSE(c.blocks[1].expression);
    EXPECT_EQ(c.blocks[2].line, 4);
    EXPECT_TRUE(c.blocks[0].marked && c.blocks[1].marked && c.blocks[2].marked);
    EXPECT_EQ(c.ColumnFor(1), 1);
    EXPECT_EQ(c.ColumnFor(3), 14);
    EXPECT_EQ(c.ColumnFor(2, 2), 14);
    EXPECT_EQ(c.ColumnFor(2, 0, "a"), 3);
}

// Scripts resolve paths against the FixtureSite's content and base folders. One render is begun
// with title, n and page, so every test has those globals from the start.
class InterpreterTest : public ::testing::Test {
protected:
    InterpreterTest() {
        folders.contentDir = site.Content();
        folders.baseDir = site.Base();
        vs.SetResolver([this](const std::string& p, std::string& disk, std::string& reason) {
            return ResolveScriptPath(folders, p, disk, reason);
        });
        vs.BeginRender({{"title", "T"}, {"n", Value::Int(3)}, {"page", Value::MakeTable({{"name", "p.html"}})}});
    }

    // Runs text under the name currentsite::/t.tpl, which any error carries, and fails the test
    // unless the run succeeds.
    std::string Run(const std::string& text) {
        std::string out;
        ScriptError error;
        EXPECT_TRUE(vs.RunText("currentsite::/t.tpl", text, out, error)) << error.Format();
        return out;
    }

    // The opposite of Run: the text must fail, and its error is returned for checking.
    ScriptError Fail(const std::string& text) {
        std::string out;
        ScriptError error;
        EXPECT_FALSE(vs.RunText("currentsite::/t.tpl", text, out, error)) << text;
        return error;
    }

    vstest::FixtureSite site;
    Folders folders;
    Interpreter vs;
};

// Text outside <?cv blocks is copied byte for byte, including NUL and other instructions such as
// <?cvs?>. nil and an empty expression print nothing and false prints false. print adds a tab
// between values and a final newline, echo adds neither, and an unclosed last block still runs.
TEST_F(InterpreterTest, TextAndBlocksProduceTheOutput) {
    const struct {
        std::string text;
        std::string output;
    } cases[] = {
        {"plain \"quoted\" \\ back\tslash\r\nline\n", "plain \"quoted\" \\ back\tslash\r\nline\n"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"<?xml version=\"1.0\"?><?cvs?>", "<?xml version=\"1.0\"?><?cvs?>"},
        {"<b><?cv= title ?></b>", "<b>T</b>"},
        {"<?cv= n * 2 ?>|<?cv= nil ?>|<?cv= false ?>|<?cv=?>", "6||false|"},
        {"<?cv for i = 1, 3 do ?>[<?cv= i ?>]<?cv end ?>", "[1][2][3]"},
        {"<?cv x = 1 -- a comment ?>x=<?cv= x -- also ]] here ?>.", "x=1."},
        {"<?cv s = [[a?b]] ?><?cv= s ?>", "a?b"},
        {"<?cv function f(a) return a .. '!' end ?><?cv= f(page.name) ?>", "p.html!"},
        {"<?cv echo('a', 1) print('b', 2) ?>", "a1b\t2\n"},
        {"<?cv= escape([[<a href=\"x\">&'</a>]]) ?>", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;"},
        {"open <?cv= 'end' ", "open end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.text), c.output) << c.text;
}

// Positions point at the block's start in the text: in <?cv= 1 ?> <?cv= nosuch() ?> the second
// block starts at column 12, and two é plus a space put a block at column 4. When the failing line
// lies inside a block below its first line, the column is 1.
TEST_F(InterpreterTest, ErrorsCarryTheLineAndColumnOfTheText) {
    const struct {
        const char* name;
        std::string text;
        int line;
        int column;
        std::string message;
    } cases[] = {
        {"runtime", "a\nb\n  <?cv x = nil + 1 ?>", 3, 3, "attempt to perform arithmetic on a nil value"},
        {"inside a long block", "<?cv\nlocal a = {}\nlocal b = a.x.y\n?>", 3, 1, "attempt to index a nil value"},
        {"syntax", "line1\n<?cv if then ?>", 2, 1, "unexpected symbol near 'then'"},
        {"second block of a line", "<?cv= 1 ?> <?cv= nosuch() ?>", 1, 12, "attempt to call a nil value"},
        {"first block of a line", "<?cv= nosuch() ?> <?cv= 1 ?>", 1, 1, "attempt to call a nil value"},
        {"syntax in the second block", "<?cv x = 1 ?> <?cv y = ) ?>", 1, 15, "unexpected symbol near ')'"},
        {"error()", "\n<?cv error('bad') ?>", 2, 1, "bad"},
        {"error() at level 0", "\n\n<?cv error('bad', 0) ?>", 3, 1, "bad"},
        {"characters before the block", "\xC3\xA9\xC3\xA9 <?cv= nosuch() ?>", 1, 4, "attempt to call a nil value"},
        {"missing end", "<?cv for i = 1, 2 do ?>x\n", 2, 1, "'end' expected"},
        {"in a function called later", "<?cv function f()\n  return nil .. 'x'\nend ?>\n<?cv= f() ?>", 2, 1,
         "attempt to concatenate a nil value"},
        {"after CR LF lines", "a\r\nb\r\n<?cv x() ?>", 3, 1, "attempt to call a nil value"},
        {"error object", "<?cv error({}) ?>", 1, 1, "(error object is a table value)"},
    };
    for (const auto& c : cases) {
        const ScriptError e = Fail(c.text);
        EXPECT_EQ(e.script, "currentsite::/t.tpl") << c.name;
        EXPECT_EQ(e.line, c.line) << c.name;
        EXPECT_EQ(e.column, c.column) << c.name;
        // rfind at position 0 checks that the message starts with the expected text.
        EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << c.name << ": " << e.message;
        EXPECT_FALSE(e.custom || e.io) << c.name;
    }
}

TEST_F(InterpreterTest, CustomErrorsKeepTheirTextAndPlace) {
    const ScriptError e = Fail("x\ny <?cv if true then ERROR('Wrong \"value\"') end ?>");
    EXPECT_TRUE(e.custom);
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.column, 3);
    EXPECT_EQ(e.message, "Wrong \"value\"");
    EXPECT_EQ(e.Format(), "currentsite::/t.tpl(2,3): Custom error message (\"Wrong \"value\"\")");
}

// The listed globals and string.dump are absent, and getmetatable gives false for strings and the
// environment. String methods, date and math still work.
TEST_F(InterpreterTest, SandboxLeavesOutEverythingThatReachesTheSystem) {
    EXPECT_EQ(Run("<?cv for _, n in ipairs({'io', 'os', 'package', 'require', 'load', 'loadfile', 'dofile', "
                  "'debug', 'collectgarbage'}) do echo(n, '=', type(_G[n]), ' ') end ?>"),
              "io=nil os=nil package=nil require=nil load=nil loadfile=nil dofile=nil debug=nil "
              "collectgarbage=nil ");
    EXPECT_EQ(Run("<?cv= type(string.dump) ?> <?cv= getmetatable('') ?> <?cv= getmetatable(_ENV) ?>"),
              "nil false false");
    EXPECT_EQ(Run("<?cv= ('abc'):upper() ?> <?cv= type(date('%Y')) ?> <?cv= math.max(1, 2) ?>"), "ABC string 2");
}

// A new BeginRender drops new globals, restores altered library functions and sets only the new
// globals, so title is Fresh.
TEST_F(InterpreterTest, NothingOneRenderSetsReachesTheNext) {
    Run("<?cv leaked = 1; string.upper = nil; table.concat = nil; title = 'changed' ?>");
    vs.BeginRender({{"title", "Fresh"}});
    EXPECT_EQ(Run("<?cv= type(leaked) ?> <?cv= string.upper('a') ?> <?cv= table.concat({1, 2}) ?> <?cv= title ?>"),
              "nil A 12 Fresh");
}

TEST_F(InterpreterTest, LibrariesReadAndWrittenByOneRenderStayItsOwn) {
    // pairs returns the table itself as its second value, so m is the math table this render sees.
    // Changes through it, to string and to utf8 last for the rest of the render and are gone after
    // BeginRender.
    EXPECT_EQ(Run("<?cv local n = 0 for _, f in pairs(math) do n = n + 1 end echo(n > 20) ?>"), "true");
    // What pairs() hands out, and the library written through it, belong to this render only.
    EXPECT_EQ(Run("<?cv local _, m = pairs(math) m.floor = nil string.upper = nil utf8.x = 1 ?>"
                  "<?cv= type(math.floor) ?> <?cv= type(string.upper) ?> <?cv= utf8.x ?> <?cv= type(utf8.char) ?>"),
              "nil nil 1 function");
    vs.BeginRender({});
    EXPECT_EQ(Run("<?cv= type(math.floor) ?> <?cv= string.upper('a') ?> <?cv= tostring(utf8.x) ?>"), "function A nil");
}

// LOADLIB runs a library once per render: a second load, or a later text in the same render,
// prints no second [lib], yet twice() is defined. After BeginRender the library runs again. An
// error inside a library names the library and its own line and column.
TEST_F(InterpreterTest, LibrariesRunOncePerRenderAndReportTheirOwnErrors) {
    site.AddContent("lib/a.cvlib", "[lib]<?cv function twice(x) return x .. x end ?>");
    site.AddContent("lib/bad.cvlib", "\n\n  <?cv local = 1 ?>");
    const std::string page = "<?cv LOADLIB 'currentsite::/lib/a.cvlib' ?><?cv LOADLIB 'currentsite::/lib/a.cvlib' ?>"
                             "<?cv= twice('ab') ?>";
    EXPECT_EQ(Run(page), "[lib]abab");
    EXPECT_EQ(Run("<?cv LOADLIB 'currentsite::/lib/a.cvlib' ?><?cv= twice('c') ?>"), "cc"); // same render
    vs.BeginRender({});
    EXPECT_EQ(Run(page), "[lib]abab");

    const ScriptError bad = Fail("\n<?cv LOADLIB 'currentsite::/lib/bad.cvlib' ?>");
    EXPECT_EQ(bad.script, "currentsite::/lib/bad.cvlib");
    EXPECT_EQ(bad.line, 3);
    EXPECT_EQ(bad.column, 3);

    // A path leaving the site folder, a direct disk path and an unknown prefix are each refused
    // with an io error placed at the LOADLIB block.
    for (const char* path : {"currentsite::/../secret", "direct::/etc/passwd", "elsewhere::x"}) {
        const ScriptError refused = Fail(std::string("a\nb <?cv LOADLIB '") + path + "' ?>");
        EXPECT_TRUE(refused.io) << path;
        EXPECT_EQ(refused.line, 2) << path;
        EXPECT_EQ(refused.column, 3) << path;
    }
}

// RunFile appends to out, so two runs give oneone. The cache holds one chunk for the file and
// replaces it when the file's text changes.
TEST_F(InterpreterTest, CompiledFilesAreCachedUntilTheyChange) {
    site.AddContent("p.cvscr", "one");
    std::string out;
    ScriptError error;
    ASSERT_TRUE(vs.RunFile("currentsite::/p.cvscr", out, error));
    ASSERT_TRUE(vs.RunFile("currentsite::/p.cvscr", out, error));
    EXPECT_EQ(out, "oneone");
    EXPECT_EQ(vs.CachedChunks(), 1u);
    site.AddContent("p.cvscr", "changed");
    out.clear();
    ASSERT_TRUE(vs.RunFile("currentsite::/p.cvscr", out, error));
    EXPECT_EQ(out, "changed");
    EXPECT_EQ(vs.CachedChunks(), 1u);
}

TEST(InterpreterLimitTest, RunawayMemoryFailsTheScriptNotTheEngine) {
    // 32 << 20 bytes is a limit of 32 MiB.
    Interpreter vs(std::size_t(32) << 20);
    vs.BeginRender({});
    std::string out;
    ScriptError error;
    // The script fails with Lua's out-of-memory message, and the same interpreter renders normally
    // after the next BeginRender.
    EXPECT_FALSE(vs.RunText("currentsite::/m.tpl",
                            "<?cv local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(4096) .. i end ?>", out, error));
    EXPECT_NE(error.message.find("not enough memory"), std::string::npos) << error.message;
    vs.BeginRender({{"v", "ok"}});
    out.clear();
    EXPECT_TRUE(vs.RunText("currentsite::/m.tpl", "<?cv= v ?>", out, error));
    EXPECT_EQ(out, "ok");
}

} // namespace
