/*
 * Tests for Solovane, the host that drives a script engine process through a line protocol, here
 * run against a fake engine that FakeEngineRoot builds from rules. Each render sends a project
 * block and then a file block. The host then reads reply lines, classifies them with
 * SolovaneScript::ParseMessage, turns them into VanescriptError records passed to the OnError
 * handler, and ends with a Result. The helpers build settings (Project, File), render on a
 * separate thread with a deadline (Render), and turn records into comparable strings (Describe).
 * The tests cover message parsing, when an engine process is reused or replaced, stopping, leaks,
 * caps on line length and record count, and the static helpers.
 */
#include "engine/solovane.h"

#include <gtest/gtest.h>

#include <barrier>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "engine_test_util.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/language_core.h"

using Corvane::Solovane;
using Corvane::SolovaneScript;
using Corvane::Testing::FakeEngineRoot;
using Corvane::Testing::Generous;
using Error = Solovane::VanescriptError;
using Kind = Solovane::VanescriptError::Kind;
using Pub = Solovane::PublishType;

namespace {

// This is the prefix the host puts on fatal errors and convert exceptions, and on engines that
// fail to start or end in the middle of an answer.
const std::string Internal = "An internal error has occurred in the corvane engine: ";

Solovane::ProjectSettings Project(const std::string& site = "/sites/Demo") {
    Solovane::ProjectSettings p;
    p.compileCacheFolder = site + "/cache";
    p.contentFolder = site + "/content";
    p.baseFolder = site;
    p.indexPageName = "index.html";
    p.siteName = "Demo";
    p.profilePath = site + "/profile.prl";
    p.encodeUtf8 = true;
    return p;
}

Solovane::FileSettings File(const std::string& name, int id = 1, Pub publishType = Pub::PublishPage) {
    Solovane::FileSettings f;
    f.fileId = id;
    f.fileName = name;
    f.scriptPath = "currentsite::/" + name;
    f.templatePath = "currentsitebase::template.tpl";
    f.outputFolder = "/sites/Demo/preview";
    f.outputBaseUrl = "file:///sites/Demo/preview";
    f.publishType = publishType;
    return f;
}

struct Rendered {
    Solovane::Result result;
    std::vector<Error> records;
};

// Renders on a thread of its own, as every owner does; a render that does not end within the
// deadline is stopped and fails the test instead of hanging it.
std::optional<Rendered> Render(Solovane& host, const Solovane::FileSettings& file,
                               std::chrono::seconds limit = Generous) {
    // The handler stays registered on host after Render returns, so it holds the vector through a
    // shared_ptr rather than by reference to a local.
    auto records = std::make_shared<std::vector<Error>>();
    host.SetOnError([records](const Error& e) { records->push_back(e); });
    auto future = std::async(std::launch::async, [&] {
        host.PublishFile(file);
        return host.WaitForResult();
    });
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "render of " << file.fileName << " did not end";
        // Stop is followed by a wait because the async task uses host and file by reference and
        // must end before they can go away.
        host.Stop();
        future.wait();
        return std::nullopt;
    }
    // The records are copied out, so later renders that reuse the same handler storage cannot
    // change this result.
    return Rendered{future.get(), *records};
}

Error Record(Kind kind, const std::string& file, int line, int column, const std::string& message,
             Pub publishType = Pub::PublishPage) {
    Error e;
    e.kind = kind;
    e.file = file;
    e.line = line;
    e.column = column;
    e.message = message;
    e.publishType = publishType;
    return e;
}

// Every field goes into one string, so EXPECT_EQ compares whole records and prints a readable
// difference when they do not match.
std::string Describe(const Error& e) {
    return "{" + std::to_string(static_cast<int>(e.kind)) + ", '" + e.file + "', " + std::to_string(e.line) + ", " +
           std::to_string(e.column) + ", '" + e.message + "', " + std::to_string(static_cast<int>(e.publishType)) + "}";
}

// This is the set of distinct engine process ids that logged anything, so its size is the number
// of engines used.
std::set<long> Pids(const FakeEngineRoot& root) {
    std::set<long> pids;
    for (const auto& entry : root.Log())
        pids.insert(entry.first);
    return pids;
}

} // namespace

// ---- reply lines to records ----

TEST(SolovaneScriptTest, ParseMessageClassifiesByPrefix) {
    struct Case {
        std::string line;
        bool more;
        int type;
        std::string text;
    };
    const Case cases[] = {
        {"Done", false, SolovaneScript::DoneMessage, "unchanged"},
        {"Fatal error:  engine broke", true, SolovaneScript::FatalError, "engine broke"},
        {"Fatal error", true, SolovaneScript::FatalError, ""},
        {"Convert exception: bad doc", true, SolovaneScript::ConvertException, "bad doc"},
        {"Convert error: lost table", true, SolovaneScript::ConvertError, "lost table"},
        {"Error: x(1,2): y", true, SolovaneScript::Error, "x(1,2): y"},
        {"Error", true, SolovaneScript::Error, ""},
        {"Trace: step", true, SolovaneScript::Trace, "step"},
        {"Warning: no title", true, SolovaneScript::Warning, "no title"},
        {"done", true, SolovaneScript::Other, "done"},
        {"Done ", true, SolovaneScript::Other, "Done "},
        {"", true, SolovaneScript::Other, ""},
    };
    // type and text start with sentinel values, so the test can see whether ParseMessage left them
    // unchanged. Only the exact line "Done" returns false and keeps the text.
    for (const Case& c : cases) {
        int type = -1;
        std::string text = "unchanged";
        EXPECT_EQ(SolovaneScript::ParseMessage(c.line, type, text), c.more) << c.line;
        EXPECT_EQ(type, c.type) << c.line;
        EXPECT_EQ(text, c.text) << c.line;
    }
}

// A location counts only as a complete name(int,int) group followed by ": " or by the end of the
// text. Otherwise the file is empty, line and column are 0, and the whole text is the message. For
// example, "x (2,3).html(4,1): m" uses the group just before the separator, and 99999999999 is
// rejected because it does not fit in an int.
TEST(VanescriptErrorTest, LocationNeedsACompleteNumericGroupBeforeTheSeparator) {
    struct Case {
        std::string text;
        std::string file;
        int line, column;
        std::string message;
    };
    const Case cases[] = {
        {"a.html(x,5): m", "", 0, 0, "a.html(x,5): m"},
        {"a.html(1,): m", "", 0, 0, "a.html(1,): m"},
        {"a.html(1,2)", "a.html", 1, 2, ""},
        {"Value out of range (1,2) found", "", 0, 0, "Value out of range (1,2) found"},
        {"x (2,3).html(4,1): m", "x (2,3).html", 4, 1, "m"},
        {"a.html(99999999999,1): m", "", 0, 0, "a.html(99999999999,1): m"},
    };
    for (const Case& c : cases) {
        const Error e(Pub::PublishOther, SolovaneScript::Error, c.text);
        EXPECT_EQ(Describe(e), Describe(Record(Kind::Error, c.file, c.line, c.column, c.message, Pub::PublishOther)))
            << c.text;
    }
}

// The message type picks the record kind and decides whether Internal is prefixed. An "I/O error"
// text gives IOError with the text after ": " as its message, and FatalError still adds the
// prefix. A located "Custom error message" gives CustomError with the quoted text.
TEST(VanescriptErrorTest, KindAndInternalPrefixFollowTheMessageType) {
    struct Case {
        Pub publishType;
        int messageType;
        std::string text;
        Error expected;
    };
    const Case cases[] = {
        {Pub::PublishPage, SolovaneScript::FatalError, "x.html(1,2): boom",
         Record(Kind::Error, "x.html", 1, 2, Internal + "boom")},
        {Pub::PublishPage, SolovaneScript::ConvertException, "", Record(Kind::Error, "", 0, 0, Internal)},
        {Pub::PublishDesignIndex, SolovaneScript::ConvertError, "lost",
         Record(Kind::Error, "", 0, 0, "lost", Pub::PublishDesignIndex)},
        {Pub::PublishOther, SolovaneScript::Warning, "t.tpl(3,4): Custom error message (\"w\")",
         Record(Kind::CustomError, "t.tpl", 3, 4, "w", Pub::PublishOther)},
        {Pub::PublishOther, SolovaneScript::Other, "plain (text)",
         Record(Kind::Warning, "", 0, 0, "plain (text)", Pub::PublishOther)},
        {Pub::PublishTemplate, SolovaneScript::Error, "I/O error",
         Record(Kind::IOError, "", 0, 0, "", Pub::PublishTemplate)},
        {Pub::PublishTemplate, SolovaneScript::Error, "I/O error: disk full",
         Record(Kind::IOError, "", 0, 0, "disk full", Pub::PublishTemplate)},
        {Pub::PublishPage, SolovaneScript::FatalError, "I/O error: gone",
         Record(Kind::IOError, "", 0, 0, Internal + "gone")},
        // Escapes are decoded before the location is looked for.
        {Pub::PublishPage, SolovaneScript::Error, R"(dir\\a.html\0501,2): tab\tkept)",
         Record(Kind::Error, R"(dir\a.html)", 1, 2, "tab\tkept")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Error(c.publishType, c.messageType, c.text)), Describe(c.expected)) << c.text;
}

// ---- the engine protocol, against the fake engine ----

TEST(SolovaneTest, SendsTheProjectBlockThenTheFileBlock) {
    // With no rules, the fake engine answers each file with a plain Done.
    FakeEngineRoot root;
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    Solovane::FileSettings file = File("news.html", 17);
    file.sourceFolder = "/src";
    file.inSubfolder = true;
    file.isIndex = false;
    auto r = Render(host, file);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, Solovane::Result::Done);
    EXPECT_TRUE(r->records.empty());
    std::vector<std::string> received;
    for (const auto& entry : root.Log())
        received.push_back(entry.second);
    // Only three project lines come before START_PROJECT and the rest follow it. Booleans are sent
    // as TRUE or FALSE, and each command is logged under the pid of the engine that read it.
    const std::vector<std::string> expected = {
        "START -i" + root.Path(),
        "PROJECT_COMPILECACHE=/sites/Demo/cache",
        "PROJECT_CONTENTDIR=/sites/Demo/content",
        "PROJECT_BASEDIR=/sites/Demo",
        "START_PROJECT",
        "PROJECT_INDEXPAGENAME=index.html",
        "PROJECT_SITENAME=Demo",
        "PROJECT_PROFILE=/sites/Demo/profile.prl",
        "PROJECT_ENCODE_UTF8=TRUE",
        "FILE_FILEID=17",
        "FILE_FILENAME=news.html",
        "FILE_FILEPATH=currentsite::/news.html",
        "FILE_TEMPLATEPATH=currentsitebase::template.tpl",
        "FILE_SOURCEFOLDER=/src",
        "FILE_OUTPUTFOLDER=/sites/Demo/preview",
        "FILE_OUTPUTBASEURL=file:///sites/Demo/preview",
        "FILE_INSUBDIR=TRUE",
        "FILE_ISINDEX=FALSE",
        "START_PUBLISH",
    };
    EXPECT_EQ(received, expected);

    // A template renders itself.
    Solovane::FileSettings tpl = File("page.tpl", 18, Pub::PublishTemplate);
    tpl.isTemplate = true;
    ASSERT_TRUE(Render(host, tpl));
    // The template path sent is the template's own script path, not the site template that File
    // set.
    EXPECT_EQ(root.Lines("FILE_TEMPLATEPATH=").back(), "FILE_TEMPLATEPATH=currentsite::/page.tpl");
}

TEST(SolovaneTest, ScriptedRepliesBecomeExactlyTheseRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        Solovane::Result result;
        std::vector<Error> records;
    };
    const Case cases[] = {
        {"warnings.html",
         {"Warning: currentsite::/warnings.html(3,1): Missing title", "Warning: Unknown style"},
         Solovane::Result::Done,
         {Record(Kind::Warning, "currentsite::/warnings.html", 3, 1, "Missing title"),
          Record(Kind::Warning, "", 0, 0, "Unknown style")}},
        {"located.html",
         {"Error: currentsite::/a.html(12,5): Expected x"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "currentsite::/a.html", 12, 5, "Expected x")}},
        {"unlocated.html",
         {"Error: Something failed"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "", 0, 0, "Something failed")}},
        {"custom.html",
         {"Error: currentsitebase::template.tpl(7,2): Custom error message (\"No menu defined\")"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::CustomError, "currentsitebase::template.tpl", 7, 2, "No menu defined")}},
        {"customshort.html",
         {"Error: currentsitebase::template.tpl(7,2): Custom error message"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::CustomError, "currentsitebase::template.tpl", 7, 2, "")}},
        {"customunlocated.html",
         {"Error: Custom error message (\"x\")"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "", 0, 0, "Custom error message (\"x\")")}},
        {"io.html",
         {"Error: I/O error: cannot write out.html"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::IOError, "", 0, 0, "cannot write out.html")}},
        {"iolocated.html",
         {"Error: currentsite::/io.html(1,1): I/O error: cannot read"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::IOError, "currentsite::/io.html", 1, 1, "cannot read")}},
        {"escapes.html",
         {R"(Error: direct::C:\\engine\\x.cvlib(2,3): Expected \"end\"\tbefore\n)"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "direct::C:\\engine\\x.cvlib", 2, 3, "Expected \"end\"\tbefore\n")}},
        {"page (2).html",
         {"Error: currentsite::/page (2).html(12,5): Unexpected end"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "currentsite::/page (2).html", 12, 5, "Unexpected end")}},
        {"convert.html",
         {"Convert error: lost a table"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "", 0, 0, "lost a table")}},
        {"trace.html", {"Trace: step one", "Trace: step two"}, Solovane::Result::Done, {}},
        {"other.html", {"stray output"}, Solovane::Result::Done, {Record(Kind::Warning, "", 0, 0, "stray output")}},
        {"crlf.html", {"Warning: with CR\r"}, Solovane::Result::Done, {Record(Kind::Warning, "", 0, 0, "with CR")}},
        {"convertexception.html",
         {"Convert exception: unreadable"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "", 0, 0, Internal + "unreadable")}},
        {"fatal.html",
         {"Fatal error:  engine broke"},
         Solovane::Result::DoneWithErrors,
         {Record(Kind::Error, "", 0, 0, Internal + "engine broke")}},
    };
    // For the fake engine, each case becomes a "file" rule followed by one "reply" rule per line.
    std::string rules;
    for (const Case& c : cases) {
        rules += std::string("file ") + c.name + "\n";
        for (const std::string& reply : c.replies)
            rules += "reply " + reply + "\n";
    }
    FakeEngineRoot root(rules);
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    int id = 0;
    for (const Case& c : cases) {
        // Each file gets its own id, counting up from 1.
        auto r = Render(host, File(c.name, ++id));
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->result, c.result) << c.name;
        std::vector<std::string> got, want;
        for (const Error& e : r->records)
            got.push_back(Describe(e));
        for (const Error& e : c.records)
            want.push_back(Describe(e));
        EXPECT_EQ(got, want) << c.name;
    }
    // The last two answers were fatal and dropped their process; the others shared one.
    EXPECT_EQ(Pids(root).size(), 2u);
}

TEST(SolovaneTest, EachReplyLineIsLoggedWithItsClassification) {
    // gone.html crashes the engine before it writes any reply line.
    FakeEngineRoot root("file a.html\nreply Warning: first\nreply Trace: step\nfile gone.html\ncrash\n");
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    Corvane::Testing::LogCapture log;
    ASSERT_TRUE(Render(host, File("a.html", 1)));
    ASSERT_TRUE(Render(host, File("gone.html", 2)));
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.rfind("Solovane", 0) == 0)
            lines.push_back(line);
    // "Done" leaves the text of the message before it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Solovane: Warning: first",
                         "Solovane message: 4 msg first",
                         "Solovane: Trace: step",
                         "Solovane message: 5 msg step",
                         "Solovane: Done",
                         "Solovane message: 7 msg step",
                         "Solovane did not return any output",
                         "Solovane message: 0 msg ",
                     }));
}

// Both a crash and a last line with no line feed end the answer early. Each must keep the warning
// already read, add one Internal error, and let the next file start a second engine that gets its
// own project block.
TEST(SolovaneTest, EngineEndingMidAnswerIsAFatalErrorAndTheNextFileGetsANewEngine) {
    for (const char* rule : {"crash", "partial Warning: never ended"}) {
        FakeEngineRoot root(std::string("file broken.html\nreply Warning: first\n") + rule + "\n");
        Solovane host(root.Path());
        host.SetProjectSettings(Project());
        auto broken = Render(host, File("broken.html", 1));
        ASSERT_TRUE(broken) << rule;
        EXPECT_EQ(broken->result, Solovane::Result::DoneWithErrors) << rule;
        ASSERT_EQ(broken->records.size(), 2u) << rule;
        EXPECT_EQ(Describe(broken->records[0]), Describe(Record(Kind::Warning, "", 0, 0, "first"))) << rule;
        EXPECT_EQ(Describe(broken->records[1]), Describe(Record(Kind::Error, "", 0, 0, Internal))) << rule;

        auto next = Render(host, File("fine.html", 2));
        ASSERT_TRUE(next) << rule;
        EXPECT_EQ(next->result, Solovane::Result::Done) << rule;
        EXPECT_EQ(Pids(root).size(), 2u) << rule;
        EXPECT_EQ(root.Lines("START_PROJECT").size(), 2u) << rule;
    }
}

TEST(SolovaneTest, EngineThatCannotStartGivesAnInternalError) {
    // An empty folder holds no engine to start. The second pass checks that each later file still
    // fails with one record rather than hanging.
    Corvane::Testing::TempDir empty;
    Solovane host(empty.Path());
    host.SetProjectSettings(Project());
    for (int i = 0; i < 2; ++i) {
        auto r = Render(host, File("a.html", 1));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result, Solovane::Result::DoneWithErrors);
        ASSERT_EQ(r->records.size(), 1u);
        EXPECT_EQ(r->records[0].message, Internal);
    }
}

TEST(SolovaneTest, EmptyErrorCallbackIsNeverCalled) {
    FakeEngineRoot root("file a.html\nreply Error: a.html(1,1): broken\nreply Fatal error:  worse\n");
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    // With no handler set, error and fatal replies must still give DoneWithErrors without any
    // callback being made.
    host.SetOnError(nullptr);
    auto future = std::async(std::launch::async, [&] {
        host.PublishFile(File("a.html"));
        return host.WaitForResult();
    });
    ASSERT_EQ(future.wait_for(Generous), std::future_status::ready);
    EXPECT_EQ(future.get(), Solovane::Result::DoneWithErrors);
}

TEST(SolovaneTest, ValueWithALineBreakInjectsNoEngineCommand) {
    FakeEngineRoot root;
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    // The line feed in the file name must not split it into an extra command. The render fails
    // before START_PUBLISH, and the next file still renders.
    auto r = Render(host, File("evil.html\nQUIT", 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, Solovane::Result::DoneWithErrors);
    EXPECT_TRUE(root.Lines("QUIT").empty());
    EXPECT_TRUE(root.Lines("START_PUBLISH").empty());
    auto next = Render(host, File("fine.html", 2));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result, Solovane::Result::Done);
}

TEST(SolovaneTest, OneEngineRendersAtMost51Files) {
    FakeEngineRoot root;
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    // This captures what the host logs, which includes the lines it sends, so the order of QUIT
    // against the project blocks can be checked.
    Corvane::Testing::LogCapture sent;
    for (int i = 1; i <= 52; ++i) {
        auto r = Render(host, File("f" + std::to_string(i) + ".html", i));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->result, Solovane::Result::Done);
    }
    const auto log = root.Log();
    ASSERT_FALSE(log.empty());
    const long first = log.front().first;
    int firstPublishes = 0;
    for (const auto& [pid, line] : log)
        if (pid == first && line == "START_PUBLISH")
            ++firstPublishes;
    // The first engine takes f1 to f51 and the second engine takes f52, so there are two pids and
    // two project blocks.
    EXPECT_EQ(firstPublishes, 51);
    EXPECT_EQ(Pids(root).size(), 2u);
    EXPECT_EQ(root.Lines("START_PROJECT").size(), 2u);
    EXPECT_EQ(root.Lines("FILE_FILENAME=").back(), "FILE_FILENAME=f52.html");
    // The old engine is asked to quit (and dropped at once, so it may never read it) before the
    // new one gets its project block.
    std::vector<std::string> order;
    for (const std::string& line : sent.Lines())
        if (line == "QUIT" || line == "START_PROJECT" || line == "FILE_FILENAME=f51.html")
            order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"START_PROJECT", "FILE_FILENAME=f51.html", "QUIT", "START_PROJECT"}));
}

TEST(SolovaneTest, NewProjectSettingsStartANewEngine) {
    FakeEngineRoot root;
    Solovane host(root.Path());
    host.SetProjectSettings(Project("/sites/One"));
    ASSERT_TRUE(Render(host, File("a.html", 1)));
    host.SetProjectSettings(Project("/sites/Two"));
    ASSERT_TRUE(Render(host, File("b.html", 2)));
    EXPECT_EQ(Pids(root).size(), 2u);
    EXPECT_EQ(root.Lines("PROJECT_BASEDIR="),
              (std::vector<std::string>{"PROJECT_BASEDIR=/sites/One", "PROJECT_BASEDIR=/sites/Two"}));
}

// A spare prepared while idle takes the next file, also after new project settings, and the engine
// it replaces ends once that file is on its way.
TEST(SolovaneTest, PreparedSpareTakesTheFileAfterNewSettings) {
    FakeEngineRoot root;
    const int children = Corvane::Testing::CountChildren();
    Solovane host(root.Path());
    host.PrepareSpare();
    // PrepareSpare starts nothing before any settings or render have been given.
    EXPECT_EQ(Corvane::Testing::CountChildren(), children) << "a host that never rendered starts none";
    host.SetProjectSettings(Project("/sites/One"));
    ASSERT_TRUE(Render(host, File("a.html", 1)));
    host.PrepareSpare();
    // The spare counts as a second pid once it has logged its first line.
    ASSERT_TRUE(Corvane::Testing::PumpUntil([&] { return Pids(root).size() == 2; }));
    const std::set<long> before = Pids(root);
    host.SetProjectSettings(Project("/sites/Two"));
    ASSERT_TRUE(Render(host, File("b.html", 2)));
    EXPECT_EQ(Pids(root), before) << "the prepared engine rendered b.html";
    EXPECT_EQ(Corvane::Testing::CountChildren(), children + 1) << "the replaced engine has ended";
    // There are only two PROJECT_BASEDIR lines, so the spare received no project block for
    // /sites/One before it was used.
    EXPECT_EQ(root.Lines("PROJECT_BASEDIR="),
              (std::vector<std::string>{"PROJECT_BASEDIR=/sites/One", "PROJECT_BASEDIR=/sites/Two"}));
}

TEST(SolovaneTest, StopEndsARenderOnAHangingEngine) {
    FakeEngineRoot root("file hang.html\nreply Warning: before the hang\nhang\n");
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    std::atomic<int> records{0};
    std::atomic<bool> stopped{false};
    // Records are counted up to the stop, and any record that arrives after the stop fails the
    // test.
    host.SetOnError([&](const Error& e) {
        if (!stopped)
            ++records;
        else
            ADD_FAILURE() << "record after the stop: " << Describe(e);
    });
    auto future = std::async(std::launch::async, [&] {
        host.PublishFile(File("hang.html"));
        return host.WaitForResult();
    });
    // Stop only once the engine is inside the render: its warning before the hang has arrived.
    ASSERT_TRUE(Corvane::Testing::PumpUntil([&] { return records > 0; }));
    stopped = true;
    host.Stop();
    if (future.wait_for(Generous) != std::future_status::ready) {
        // A second Stop is tried before failing, so the stuck async task can still end.
        host.Stop();
        FAIL() << "the render did not end after the stop";
    }
    EXPECT_EQ(future.get(), Solovane::Result::Stopped);
    // After the stop, no engine process of this host is left.
    EXPECT_EQ(Corvane::Testing::CountChildren(), 0);

    // The next file gets a fresh engine.
    root.SetRules("");
    auto next = Render(host, File("after.html", 2));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result, Solovane::Result::Done);
}

TEST(SolovaneTest, NothingIsLeftOverAfterManyRenders) {
    FakeEngineRoot root("file bad.html\nreply Fatal error:  again\nfile gone.html\ncrash\n");
    {
        // Threads that the runtime starts once, on the first use of a thread, are not ours.
        Solovane warmUp(root.Path());
        ASSERT_TRUE(Render(warmUp, File("page.html")));
    }
    // These baselines are taken after the warm-up host is destroyed, so they count only what was
    // already there.
    const int fds = Corvane::Testing::CountOpenDescriptors();
    const int threads = Corvane::Testing::CountThreads();
    {
        Solovane host(root.Path());
        host.SetProjectSettings(Project());
        for (int i = 1; i <= 200; ++i) {
            // The i % 50 check comes first, so files 50, 100, 150 and 200 are fatal and files 70
            // and 140 crash their engine.
            const char* name = i % 50 == 0 ? "bad.html" : i % 70 == 0 ? "gone.html" : "page.html";
            auto r = Render(host, File(name, i));
            ASSERT_TRUE(r);
        }
    }
    EXPECT_EQ(Corvane::Testing::CountOpenDescriptors(), fds);
    EXPECT_EQ(Corvane::Testing::CountThreads(), threads);
    EXPECT_EQ(Corvane::Testing::CountChildren(), 0);
}

TEST(SolovaneTest, EnginesStartedAtOnceFromTwoThreadsEachSeeTheirEndOfOutput) {
    // Each engine crashes in its answer; were it to hold the other's output pipe too, the other
    // reader would never see its end.
    FakeEngineRoot rootA("crash\n"), rootB("crash\n");
    Solovane a(rootA.Path()), b(rootB.Path());
    a.SetProjectSettings(Project());
    b.SetProjectSettings(Project());
    for (int round = 0; round < 20; ++round) {
        // The barrier makes both threads publish at the same moment, so the two engines start
        // together in each of the 20 rounds.
        std::barrier sync(2);
        auto run = [&sync](Solovane& host) {
            sync.arrive_and_wait();
            host.PublishFile(File("x.html"));
            return host.WaitForResult();
        };
        auto fa = std::async(std::launch::async, run, std::ref(a));
        auto fb = std::async(std::launch::async, run, std::ref(b));
        const bool ready =
            fa.wait_for(Generous) == std::future_status::ready && fb.wait_for(Generous) == std::future_status::ready;
        if (!ready) {
            // Both hosts are stopped before the assertion returns, so neither future's destructor
            // waits forever on a hung render.
            a.Stop();
            b.Stop();
        }
        ASSERT_TRUE(ready) << "round " << round;
        EXPECT_EQ(fa.get(), Solovane::Result::DoneWithErrors);
        EXPECT_EQ(fb.get(), Solovane::Result::DoneWithErrors);
    }
}

// ---- statics ----

TEST(SolovaneTest, DescribeScriptPathNamesWhereAScriptLives) {
    const std::string root = "/opt/corvane";
    const std::string site = "/home/u/Sites/Demo";
    struct Case {
        std::string path;
        std::string shown;
    };
    // The prefixes are case-sensitive ("Currentsite::" stays as it is), but a direct:: path is
    // matched against the root without regard to case. A path under the site's content folder is
    // shown relative to that folder, and a path elsewhere in the site is shown relative to the
    // site.
    const Case cases[] = {
        {"currentsite::/news/a.html", "Site file /news/a.html"},
        {"cv::base.cvlib", "Library base.cvlib"},
        {"module::tools", "Module tools"},
        {"direct::/opt/corvane/lib/x.cvlib", "Standard file lib/x.cvlib"},
        {"direct::/OPT/Corvane/lib/x.cvlib", "Standard file lib/x.cvlib"},
        {"/home/u/Sites/Demo/content/news/a.html", "Site file news/a.html"},
        {"/home/u/Sites/Demo/template.tpl", "template.tpl"},
        {"/elsewhere/x.cvlib", "/elsewhere/x.cvlib"},
        {"Currentsite::/a.html", "Currentsite::/a.html"},
        {"currentsite::", "Site file "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Solovane::DescribeScriptPath(c.path, root, site), c.shown) << c.path;
}

TEST(SolovaneTest, GetFileSettingsDescribesEachKindOfFile) {
    Corvane::Testing::TempDir sites;
    Corvane::Testing::SiteFixture fixture("Demo");
    fixture.Add(R"(
        file report.doc id=10
        file home.doc id=11
        folder news id=5
        file news/item.html id=12
        file news/index.html type=7 subtype=5 id=13
        file map.html type=7 subtype=1 id=14
        file logo.png id=15
        file page.tpl id=16
    )");
    fixture.RootSettings().indexdoc = 11;
    fixture.WriteTo(sites.Path());
    Corvane::SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    Corvane::Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), Corvane::LoadResult::Ok);

    struct Case {
        int id;
        std::string scriptPath, templatePath;
        Pub publishType;
        bool inSubfolder, isIndex, isTemplate;
        std::string sourceFolder;
    };
    const std::string base = "/base/preview";
    // The sourceFolder is the given base plus the file's folder, for example /base/preview/news
    // for news/item.html. Output folder and base URL are always left empty.
    const Case cases[] = {
        {10, "currentsite::/report.doc", "currentsitebase::template.tpl", Pub::PublishPage, true, false, false, base},
        {11, "currentsite::/home.doc", "currentsitebase::template.tpl", Pub::PublishPage, true, true, false, base},
        {12, "currentsite::/news/item.html", "currentsitebase::template.tpl", Pub::PublishPage, false, false, false,
         base + "/news"},
        {13, "currentsite::corvane_design/index.cvlib", "currentsitebase::template.tpl", Pub::PublishDesignIndex, false,
         false, false, base + "/news"},
        {14, "corvane::indexother.cvscr", "currentsitebase::template.tpl", Pub::PublishPage, false, false, false, base},
        {15, "currentsite::/logo.png", "corvane::publishother.cvscr", Pub::PublishOther, false, false, false, base},
        {16, "currentsite::/page.tpl", "corvane::publishother.cvscr", Pub::PublishTemplate, false, false, true, base},
    };
    for (const Case& c : cases) {
        const Corvane::File* file = site.FindFileById(c.id);
        ASSERT_NE(file, nullptr) << c.id;
        const Solovane::FileSettings s = Solovane::GetFileSettings(*file, base);
        EXPECT_EQ(s.fileId, c.id);
        EXPECT_EQ(s.fileName, file->GetName());
        EXPECT_EQ(s.scriptPath, c.scriptPath) << c.id;
        EXPECT_EQ(s.templatePath, c.templatePath) << c.id;
        EXPECT_EQ(s.publishType, c.publishType) << c.id;
        EXPECT_EQ(s.inSubfolder, c.inSubfolder) << c.id;
        EXPECT_EQ(s.isIndex, c.isIndex) << c.id;
        EXPECT_EQ(s.isTemplate, c.isTemplate) << c.id;
        EXPECT_EQ(s.sourceFolder, c.sourceFolder) << c.id;
        EXPECT_TRUE(s.outputFolder.empty() && s.outputBaseUrl.empty()) << c.id;
        // With an empty base, sourceFolder stays empty even for a file inside a folder.
        EXPECT_EQ(Solovane::GetFileSettings(*file, "").sourceFolder, "") << c.id;
    }
}

namespace {

// The peak resident size of this process in kB since the last reset, and the reset.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // -1 means the line was not found.
    return -1;
}
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 to clear_refs resets the process's peak resident size.
    clear << "5";
    return static_cast<bool>(clear.flush());
}

} // namespace

// A reply line of any length is kept up to the cap, the rest up to its line feed is dropped, and the
// record says it was cut; the next line is read as usual.
TEST(SolovaneTest, OverlongReplyLinesAreCutAndSaySo) {
    FakeEngineRoot root("file long.html\nlong 3000000 Error: \nreply Warning: after\n");
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    auto r = Render(host, File("long.html"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, Solovane::Result::DoneWithErrors);
    ASSERT_EQ(r->records.size(), 2u);
    const std::string cutMark =
        " " + Kestrix::Language::GetText("Lang_EngineReplyCut", std::to_string(SolovaneScript::MaxLineLength));
    const Error& cut = r->records[0];
    EXPECT_EQ(cut.kind, Kind::Error);
    // The cap covers the whole line, including the 7 characters of "Error: ", so the kept message
    // is MaxLineLength minus 7 characters plus the cut mark.
    ASSERT_EQ(cut.message.size(), SolovaneScript::MaxLineLength - 7 + cutMark.size());
    EXPECT_EQ(cut.message.substr(0, 10), "xxxxxxxxxx");
    EXPECT_EQ(cut.message.substr(cut.message.size() - cutMark.size()), cutMark);
    EXPECT_EQ(Describe(r->records[1]), Describe(Record(Kind::Warning, "", 0, 0, "after")));
}

// A file keeps at most MaxRecordsPerFile records; one more says how many were left out, and an error
// among those left out still fails the file.
TEST(SolovaneTest, RecordsOfOneFileAreCappedAndTheRestCounted) {
    const int extra = 5;
    // The fake engine sends Max + 4 warnings and then one error, Max + 5 lines in all. The first
    // Max are kept, and the other 5, including the error, are counted as left out.
    FakeEngineRoot root("file many.html\nmany " + std::to_string(Solovane::MaxRecordsPerFile + extra - 1) +
                        " Warning: w\nreply Error: late\nfile next.html\nreply Warning: fresh\n");
    Solovane host(root.Path());
    host.SetProjectSettings(Project());
    auto r = Render(host, File("many.html", 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, Solovane::Result::DoneWithErrors);
    ASSERT_EQ(r->records.size(), static_cast<std::size_t>(Solovane::MaxRecordsPerFile) + 1);
    EXPECT_EQ(r->records.front().message, "w");
    const Error& summary = r->records.back();
    EXPECT_EQ(summary.kind, Kind::Warning);
    EXPECT_EQ(summary.message, Kestrix::Language::GetText("Lang_EngineMessagesLeftOut", std::to_string(extra)));
    // The count starts again with the next file.
    auto next = Render(host, File("next.html", 2));
    ASSERT_TRUE(next);
    ASSERT_EQ(next->records.size(), 1u);
    EXPECT_EQ(next->records[0].message, "fresh");
}

// Reading a 300 MB reply line keeps the host's memory to the cap, not the line (measured in a child
// process, whose peak is its own).
TEST(SolovaneTest, HugeReplyLineKeepsMemoryBounded) {
    FakeEngineRoot root("file huge.html\nlong 300000000 Warning: \n");
    // Instrumented builds on a busy machine take their time over 300 MB.
    constexpr std::chrono::minutes limit(3);
    // RunInChild returns the child's result: -2 if the peak could not be reset, -3 if the render
    // went wrong, and otherwise the growth in MB.
    const int grownMb = Corvane::Testing::RunInChild(
        [&] {
            if (!ResetPeakResident())
                return -2;
            const long before = PeakResidentKb();
            Solovane host(root.Path());
            host.SetProjectSettings(Project());
            auto r = Render(host, File("huge.html"), limit);
            // A single record at least near the cap in length shows that the line was read and
            // cut, not dropped.
            if (!r || r->records.size() != 1 || r->records[0].message.size() < SolovaneScript::MaxLineLength - 10)
                return -3;
            return static_cast<int>((PeakResidentKb() - before) / 1024);
        },
        limit);
    ASSERT_GE(grownMb, 0) << "the child failed";
    EXPECT_LT(grownMb, 64) << "peak growth in MB while reading a 300 MB line";
}
