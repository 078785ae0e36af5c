/*
 * Drives the update code's parsers and clients through tables of inputs and expected results. The
 * first group calls the pure functions directly. Version reports are split into tab fields,
 * checked, and turned into a version number and release time, which IsUpdateAvailable then weighs
 * against the running build. The second group starts UpdateCheck and UpdateDownload against a
 * scripted engine root that replays canned reply lines. It records every callback as a short token
 * string and pumps events until OnClose fires. Each client needs all its callbacks set before
 * Start, and the engine's input log shows what was sent.
 */
#include "update/updatebackground.h"
#include "update/updatescript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/testing/process.h"
#include "tests/common/testing/pump.h"
#include "tests/update/update_test_util.h"

using namespace Corvane;
using Corvane::Testing::ScriptedEngineRoot;

namespace {

// Gives midnight of the given day plus ms milliseconds, because every other tm field stays zero.
// For example, Date(2005, 11, 18, 86399999) is the last millisecond before 19 November 2005.
Kestrix::DateTime Date(int year, int month, int day, std::uint32_t ms = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return Kestrix::DateTime::FromTM(tm, ms);
}

// Builds the five fields of a well-formed version reply around one version text, so a table row
// only varies that field.
std::vector<std::string> Report(const std::string& version, const std::string& day = "13000",
                                const std::string& ms = "0") {
    return {">", "VERSION", version, day, ms};
}

} // namespace

// Per the table, a dotted version becomes major * 10000 + minor * 100, so "1.04" and "1.4" both
// give 10400 and "1.10" gives 11000. A text without a dot is taken as the number itself, so "2"
// gives just 2. A part may carry a sign and trailing blanks, but not a leading blank, an empty
// part, a third part, letters or hex; a result beyond int range fails.
TEST(UpdateVersions, VersionFieldTable) {
    // Sentinel for rows that must be rejected; no row expects it as a real version.
    constexpr int Invalid = std::numeric_limits<int>::min();
    struct Case {
        const char* field;
        int expected; // Invalid: the report is not valid
    } cases[] = {
        {"1.04", 10400},  {"1.4", 10400},          {"1.10", 11000},   {"2.0", 20000},  {"10500", 10500},
        {"2", 2},         {"1.2.3", Invalid},      {"1.0b", Invalid}, {"", Invalid},   {" 1.04", Invalid},
        {"1.04 ", 10400}, {"+1.+4", 10400},        {"1.", Invalid},   {".5", Invalid}, {"99999999.0", Invalid},
        {"-1.0", -10000}, {"2147483648", Invalid}, {"0x10", Invalid},
    };
    for (const Case& c : cases) {
        const auto report = ParseVersionReport(Report(c.field));
        if (c.expected == Invalid) {
            EXPECT_FALSE(report) << c.field;
        } else {
            // ASSERT rather than EXPECT, so a missing report stops this row before it is
            // dereferenced.
            ASSERT_TRUE(report) << c.field;
            EXPECT_EQ(report->version, c.expected) << c.field;
        }
    }
}

// A valid report needs at least five fields: ">", the exact upper-case word VERSION, a version,
// and a day and a millisecond count that each parse as unsigned 32-bit numbers. Fields after the
// fifth are ignored.
TEST(UpdateVersions, ReportFieldsTable) {
    struct Case {
        std::vector<std::string> fields;
        bool valid;
    } cases[] = {
        {{">"}, false},
        {{">", "VERSION", "1.04", "13000"}, false},
        {{">", "STATUS", "1.04", "13000", "0"}, false},
        {{">", "version", "1.04", "13000", "0"}, false},
        {{">", "VERSION", "1.04", "13000", "0", "extra"}, true},
        {{">", "VERSION", "1.04", "-1", "0"}, false},
        {{">", "VERSION", "1.04", "4294967295", "4294967295"}, true},
        {{">", "VERSION", "1.04", "4294967296", "0"}, false},
        {{">", "VERSION", "1.04", "", "0"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseVersionReport(c.fields).has_value(), c.valid) << testing::PrintToString(c.fields);
    // The day and millisecond fields go straight into DateTime(day, ms).
    const auto report = ParseVersionReport({">", "VERSION", "1.04", "13000", "5"});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->released, Kestrix::DateTime(13000, 5));
}

// The table treats version 10400 built on 19 November 2005 as the running build. A higher version
// is offered whatever its date. The same version is offered only when released at least one
// millisecond after the build. A lower version, including the plain 2 and negatives, is never
// offered.
TEST(UpdateVersions, UpdateDecisionTable) {
    const Kestrix::DateTime build = Date(2005, 11, 19);
    struct Case {
        const char* what;
        int version;
        Kestrix::DateTime released;
        bool offered;
    } cases[] = {
        {"same release, same day", 10400, build, false},
        {"same release, one millisecond later", 10400, Kestrix::DateTime(build.Value() + 1), true},
        {"same release, a day earlier", 10400, Date(2005, 11, 18), false},
        {"newer release, earlier date", 10500, Date(2001, 1, 1), true},
        {"newer release, any date", 10500, Date(2030, 6, 1), true},
        {"older release, later date", 10300, Date(2030, 6, 1), false},
        {"plain 2, later date", 2, Date(2030, 6, 1), false},
        {"negative version, later date", -10000, Date(2030, 6, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateAvailable(c.version, c.released), c.offered) << c.what;
}

// ParseReleaseDate reads "Mmm d yyyy" text and is true when the given time is not later than the
// start of that day. So 23:59:59.999 on 18 November passes, and one millisecond into 19 November
// fails.
TEST(UpdateVersions, ReleaseDateTextTable) {
    struct Case {
        const char* text;
        Kestrix::DateTime date;
        bool notLater;
    } cases[] = {
        {"Nov 19 2005", Date(2005, 11, 19), true},
        {"Nov 19 2005", Date(2005, 11, 19, 1), false},
        {"Nov 19 2005", Date(2005, 11, 18, 86399999), true},
        {"Dec 31 1999", Date(2000, 1, 1), false},
        // A name outside the list, or spelled otherwise, counts as January.
        {"NOV 19 2005", Date(2005, 1, 19), true},
        {"NOV 19 2005", Date(2005, 1, 19, 1), false},
        {"Foo 3 2010", Date(2010, 1, 3), true},
        {"Foo 3 2010", Date(2010, 1, 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseReleaseDate(c.text, c.date), c.notLater) << c.text;
}

// Gives day, month and year joined by hyphens with no leading zeros; the time of day plays no
// part, as the last millisecond of 31 December shows.
TEST(UpdateVersions, DailyDateTextTable) {
    struct Case {
        Kestrix::DateTime date;
        const char* text;
    } cases[] = {
        {Date(2006, 1, 5), "5-1-2006"},
        {Date(2005, 11, 19), "19-11-2005"},
        {Date(2099, 12, 31, 86399999), "31-12-2099"},
        {Date(2024, 2, 29), "29-2-2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoUpdateDateText(c.date), c.text);
}

// ParseStrictInt32 accepts an optional sign and trailing blanks. It rejects leading blanks, inner
// blanks, a bare sign and trailing letters, and fails rather than wraps outside the int32 range.
// The value is only compared when parsing succeeds.
TEST(UpdateVersions, StrictNumbersTable) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-5", true, -5},
        {"+7", true, 7},
        {"12 ", true, 12},
        {"12\t", true, 12},
        {" 12", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1 2", false, 0},
        {"12a", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, -2147483647 - 1},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(ParseStrictInt32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // The unsigned variant takes the full 32-bit range and rejects a minus sign.
    std::uint32_t u = 0;
    EXPECT_TRUE(ParseStrictUint32("4294967295", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(ParseStrictUint32("-1", u));
}

// Splitting on tabs keeps empty fields, so in each case a line with n tabs gives n + 1 fields and
// an empty line gives one empty field.
TEST(UpdateVersions, ReplyFieldsKeepEmptyOnes) {
    EXPECT_EQ(SplitReplyFields(""), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitReplyFields("E\t"), (std::vector<std::string>{"E", ""}));
    EXPECT_EQ(SplitReplyFields(">\t\tx"), (std::vector<std::string>{">", "", "x"}));
}

namespace {

// Runs one check against the scripted engine; the calls in order, e.g. "V10500@13000:0 E1 C2".
std::string RunCheck(ScriptedEngineRoot& root, const std::string& replies, bool hang = false, bool stopAtOnce = false) {
    root.Play(replies, 1, hang);
    UpdateCheck check(root.Path());
    std::string calls;
    bool closed = false;
    // Each callback appends a token, so the returned string lists calls in the order they arrived
    // and ends in C<code> once closed.
    check.OnVersion = [&](int v, const Kestrix::DateTime& d) {
        calls += "V" + std::to_string(v) + "@" + std::to_string(d.Day()) + ":" + std::to_string(d.Milliseconds()) + " ";
    };
    check.OnError = [&](int code) { calls += "E" + std::to_string(code) + " "; };
    check.OnClose = [&](int code) {
        calls += "C" + std::to_string(code);
        closed = true;
    };
    // Start must succeed; with stopAtOnce, Stop follows before any event is pumped.
    EXPECT_TRUE(check.Start());
    if (stopAtOnce)
        check.Stop();
    // Events are pumped until OnClose has set closed; a false result means the close never came.
    EXPECT_TRUE(Corvane::Testing::PumpUntil([&] { return closed; }));
    return calls;
}

// Works like RunCheck but for a download. The progress callback can Stop the download from inside
// itself, and Start gets a fixed address and an output file inside the root.
std::string RunDownload(ScriptedEngineRoot& root, const std::string& replies, bool hang = false,
                        bool stopAfterProgress = false) {
    root.Play(replies, 2, hang);
    UpdateDownload download(root.Path());
    std::string calls;
    bool closed = false;
    download.OnProgress = [&](int done, int total) {
        calls += "P" + std::to_string(done) + "/" + std::to_string(total) + " ";
        if (stopAfterProgress)
            download.Stop();
    };
    download.OnError = [&](int code) { calls += "E" + std::to_string(code) + " "; };
    download.OnClose = [&](int code) {
        calls += "C" + std::to_string(code);
        closed = true;
    };
    EXPECT_TRUE(download.Start("https://example.invalid/setup.run?x=1", root.Path() + "/out.run"));
    EXPECT_TRUE(Corvane::Testing::PumpUntil([&] { return closed; }));
    return calls;
}

} // namespace

// Per the table, a final F line closes with 2, and output that ends without it closes with 3. Only
// the exact error names CANNOTCONNECT and COULD_NOT_PARSE_PAD reach OnError, as 0 and 1. Malformed
// or unknown lines are dropped without any callback.
TEST(UpdateClients, CheckRepliesTable) {
    ScriptedEngineRoot root;
    struct Case {
        const char* replies;
        const char* calls;
    } cases[] = {
        {">\tVERSION\t1.05\t13000\t0\nF\n", "V10500@13000:0 C2"},
        {"F\n", "C2"},
        {"E\tCANNOTCONNECT\n", "E0 C2"},
        {"E\tCOULD_NOT_PARSE_PAD\n", "E1 C2"},
        {"E\tcannotconnect\n", "C2"},
        {"E\n", "C2"},
        {">\n>\tVERSION\t1\t2\n>\tSTATUS\t1\t2\t3\n>\tVERSION\t1.0b\t1\t2\n\nX\tY\nF\n", "C2"},
        {">\tVERSION\t1.04\t1\t2\textra\nF\n", "V10400@1:2 C2"},
        {"", "C3"},
        // A last line without its line end is no line.
        {"F", "C3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunCheck(root, c.replies), c.calls) << c.replies;
}

// Stopping before the engine replies gives the same close code 3 as output that ends without the F
// line.
TEST(UpdateClients, CheckStoppedBeforeAnyReplyClosesWithThree) {
    ScriptedEngineRoot root;
    EXPECT_EQ(RunCheck(root, "", true, true), "C3");
}

TEST(UpdateClients, CheckSendsTheHttpsAddressOfTheUpdateHost) {
    ScriptedEngineRoot root;
    ::setenv(UpdateHostVariable, "127.0.0.1:4443", 1);
    // UpdateHostVariable is set only around this one check so other tests keep the default host.
    // The log shows the script name, empty parameters, RUN, and then the https address built from
    // that host.
    RunCheck(root, "F\n");
    ::unsetenv(UpdateHostVariable);
    EXPECT_EQ(root.Log(), "SCRIPT_FILENAME=corvane::update_check.cvscr\nSCRIPT_PARAMETERS=\nRUN\n"
                          "https://127.0.0.1:4443/external/pad.xml\n");
}

// Downloads close with 6 after F, with 5 after an E line of any kind, and with 4 when output ends
// without either. The four known error names map to codes 0 to 3, and DOWNLOAD lines without two
// numeric fields give no progress.
TEST(UpdateClients, DownloadRepliesTable) {
    ScriptedEngineRoot root;
    struct Case {
        const char* replies;
        const char* calls;
    } cases[] = {
        {">\tDOWNLOAD\t0\t1000\n>\tDOWNLOAD\t500\t1000\nF\n", "P0/1000 P500/1000 C6"},
        {">\tDOWNLOAD\t5\n>\tOTHER\t1\t2\n>\tDOWNLOAD\t1\tx\nF\n", "C6"},
        {">\tDOWNLOAD\t0\t0\nF\n", "P0/0 C6"},
        {"E\tCANNOTCONNECT\n", "E0 C5"},
        {"E\tCANNOTDOWNLOAD\n", "E1 C5"},
        {"E\tCANNOTOPENOUTPUTFILE\n", "E2 C5"},
        {"E\tSIGNATUREFAILED\n", "E3 C5"},
        {"E\tCOULD_NOT_PARSE_PAD\n", "C5"},
        {"E\n", "C5"},
        {"", "C4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunDownload(root, c.replies), c.calls) << c.replies;
    // The engine receives the address and then the output path, each on its own line after RUN.
    EXPECT_EQ(root.Log(), "SCRIPT_FILENAME=corvane::update_download.cvscr\nSCRIPT_PARAMETERS=\nRUN\n"
                          "https://example.invalid/setup.run?x=1\n" +
                              root.Path() + "/out.run\n");
}

// A part file left beside the target, named with a leading dot and the .corvane-part suffix, must
// be gone after the download is stopped from its first progress callback. That stop closes with 4.
TEST(UpdateClients, DownloadStoppedAfterProgressClosesWithFourAndLeavesNoTemporaryFile) {
    ScriptedEngineRoot root;
    // What a killed engine leaves behind.
    Corvane::Testing::WriteWholeFile(root.Path() + "/.out.run.corvane-part", "half");
    EXPECT_EQ(RunDownload(root, ">\tDOWNLOAD\t1\t2\n", true, true), "P1/2 C4");
    // access() returning nonzero means the part file no longer exists.
    EXPECT_NE(::access((root.Path() + "/.out.run.corvane-part").c_str(), F_OK), 0);
}

// Start refuses while any callback is missing and logs one line naming it. The check here gets
// OnVersion and then OnError but never OnClose, so all three check messages appear, and the
// download's message is matched as the code spells it. Nothing reaches the engine in any of these
// cases.
TEST(UpdateClients, MissingCallbacksOrEngineStartNothing) {
    Corvane::Testing::LogCapture log;
    ScriptedEngineRoot root;
    UpdateCheck check(root.Path());
    EXPECT_FALSE(check.Start());
    check.OnVersion = [](int, const Kestrix::DateTime&) {};
    EXPECT_FALSE(check.Start());
    check.OnError = [](int) {};
    EXPECT_FALSE(check.Start());
    UpdateDownload download(root.Path());
    EXPECT_FALSE(download.Start("u", "/p"));
    EXPECT_TRUE(log.Contains("BUG: OnVersion callback has not been set"));
    EXPECT_TRUE(log.Contains("BUG: OnError callback has not been set"));
    EXPECT_TRUE(log.Contains("BUG: OnClose callback has not been set"));
    EXPECT_TRUE(log.Contains("BUG: OnpProgress callback has not been set"));
    EXPECT_EQ(root.Log(), "");

    // No engine program at all, or a file name the engine would read as two lines.
    Corvane::Testing::TempDir empty;
    UpdateDownload nowhere(empty.Path());
    bool called = false;
    nowhere.OnProgress = [&](int, int) { called = true; };
    nowhere.OnError = [&](int) { called = true; };
    nowhere.OnClose = [&](int) { called = true; };
    // An empty folder has no engine program to run, so Start fails.
    EXPECT_FALSE(nowhere.Start("https://x/y", "/tmp/a.run"));
    UpdateDownload broken(root.Path());
    broken.OnProgress = nowhere.OnProgress;
    broken.OnError = nowhere.OnError;
    broken.OnClose = nowhere.OnClose;
    // An output path holding a line break would reach the engine as two input lines, so Start
    // rejects it.
    EXPECT_FALSE(broken.Start("https://x/y", root.Path() + "/a\nb.run"));
    // Waiting a full second with no callback shows the failed starts queued nothing.
    EXPECT_FALSE(Corvane::Testing::PumpUntil([&] { return called; }, std::chrono::seconds(1)));
    EXPECT_EQ(root.Log(), "");
}
