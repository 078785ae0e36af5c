/*
 * Tests ExternalScript, which starts a child program with arguments, writes lines to its standard
 * input and reads lines from its output. ReadLine returns false at end of output, handing back any
 * unterminated tail once and an empty line afterwards. SendLine refuses lines holding CR or LF and
 * logs what it sends unless the line is marked secret. Abort from another thread ends a blocked
 * read, and because the broken-pipe signal is ignored for the whole test program, writing to an
 * ended child is reported as a failure instead of ending the process.
 */
#include "support/externalscript.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrix/errstream.h"
#include "kestrix/process.h"

using Corvane::ExternalScript;

namespace {

// Like every program of ours, the test program survives writes to ended children.
const bool brokenPipeIgnored = (Kestrix::IgnoreBrokenPipeSignal(), true);

// A child that writes the given bytes and ends.
ExternalScript Writer(const std::string& bytes) {
    // The script text is fixed and the bytes arrive as "$1" ("sh" fills $0), so printf writes them
    // without shell interpretation and without an added newline.
    return ExternalScript("/bin/sh", {"-c", "printf '%s' \"$1\"", "sh", bytes});
}

// Collects debug log lines while alive.
class LogCapture {
public:
    // The sink captures this, so the capture must outlive all logging; the destructor removes the
    // sink before the members are destroyed.
    LogCapture() {
        Kestrix::ErrStream::SetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { Kestrix::ErrStream::SetSink(nullptr); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace

// ReadLine drops every CR and splits at LF, refilling its buffer as often as the 3000-byte line
// needs; an empty line is a successful read of "".
TEST(ExternalScriptTest, ReadLineSplitsOutputIntoLines) {
    ASSERT_TRUE(brokenPipeIgnored);
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> lines;
        std::string unterminated;
    };
    const std::string longLine(3000, 'x');
    const Case cases[] = {
        {"CR LF and LF", "a\r\nb\n", {"a", "b"}, ""},
        {"CR inside a line", "a\rb\n", {"ab"}, ""},
        {"lone LF", "\n", {""}, ""},
        {"line over several refills", longLine + "\n", {longLine}, ""},
        {"last line without LF", "one\nabc", {"one"}, "abc"},
        {"nothing", "", {}, ""},
    };
    for (const Case& c : cases) {
        ExternalScript script = Writer(c.output);
        ASSERT_TRUE(script.Start()) << c.name;
        std::string line;
        for (const std::string& expected : c.lines) {
            ASSERT_TRUE(script.ReadLine(line)) << c.name;
            EXPECT_EQ(line, expected) << c.name;
        }
        // After the last full line the read fails but hands back the unterminated tail; one more
        // read fails with an empty line.
        EXPECT_FALSE(script.ReadLine(line)) << c.name;
        EXPECT_EQ(line, c.unterminated) << c.name;
        EXPECT_FALSE(script.ReadLine(line)) << c.name;
        EXPECT_EQ(line, "") << c.name;
    }
}

// When the program cannot start, ReadLine reports end of output straight away instead of blocking,
// and WaitFinish can still be called.
TEST(ExternalScriptTest, FailedStartReadsEndOfOutputAtOnce) {
    ExternalScript script("/nonexistent/corvane-engine", {"-i/x"});
    EXPECT_FALSE(script.Start());
    EXPECT_FALSE(script.IsRunning());
    std::string line;
    EXPECT_FALSE(script.ReadLine(line));
    script.WaitFinish();
}

// IsRunning is false before Start and again after Kill followed by WaitFinish.
TEST(ExternalScriptTest, IsRunningFollowsTheChild) {
    ExternalScript never("/bin/cat", {});
    EXPECT_FALSE(never.IsRunning());

    ExternalScript script("/bin/cat", {});
    ASSERT_TRUE(script.Start());
    EXPECT_TRUE(script.IsRunning());
    script.Kill();
    script.WaitFinish();
    EXPECT_FALSE(script.IsRunning());
}

// cat waits for input, so the read would block without the Abort from the other thread; it then
// returns false and sets IsAborted. A new object starts unaborted, so the flag belongs to each
// instance.
TEST(ExternalScriptTest, AbortEndsAWaitingReader) {
    ExternalScript script("/bin/cat", {}); // never writes
    ASSERT_TRUE(script.Start());
    std::thread stopper([&] { script.Abort(); });
    std::string line;
    EXPECT_FALSE(script.ReadLine(line));
    stopper.join();
    EXPECT_TRUE(script.IsAborted());
    script.WaitFinish();

    ExternalScript next("/bin/cat", {});
    ASSERT_TRUE(next.Start());
    EXPECT_FALSE(next.IsAborted());
}

// The secret line still reaches the child, as the echoed "PARAM=1+PASSWORD=hush" shows, but no
// captured log line contains its value.
TEST(ExternalScriptTest, LinesReachTheChildAndTheLogUnlessSecret) {
    LogCapture log;
    ExternalScript script("/bin/sh", {"-c", "read a; read b; echo \"$a+$b\""});
    ASSERT_TRUE(script.Start());
    EXPECT_TRUE(script.SendLine("PARAM=1"));
    EXPECT_TRUE(script.SendLine("PASSWORD=hush", true));
    std::string line;
    ASSERT_TRUE(script.ReadLine(line));
    EXPECT_EQ(line, "PARAM=1+PASSWORD=hush");
    const auto lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PARAM=1"), lines.end());
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("hush"), std::string::npos) << l;
}

// Each refused line adds one "BUG:" log line and nothing after the break reaches the log or the
// child; the next valid line still goes through.
TEST(ExternalScriptTest, LineWithALineBreakIsRefused) {
    LogCapture log;
    ExternalScript script("/bin/sh", {"-c", "read a; echo \"$a\""});
    ASSERT_TRUE(script.Start());
    EXPECT_FALSE(script.SendLine("FILE_FILENAME=a.html\nQUIT"));
    EXPECT_FALSE(script.SendLine("FILE_FILENAME=a.html\rQUIT"));
    EXPECT_TRUE(script.SendLine("FILE_FILENAME=b.html"));
    std::string line;
    ASSERT_TRUE(script.ReadLine(line));
    EXPECT_EQ(line, "FILE_FILENAME=b.html");
    int bugLines = 0;
    for (const std::string& l : log.Lines()) {
        if (l.rfind("BUG:", 0) == 0)
            ++bugLines;
        EXPECT_EQ(l.find("QUIT"), std::string::npos) << l;
    }
    EXPECT_EQ(bugLines, 2);
}

TEST(ExternalScriptTest, WriteToAnEndedChildReportsFailure) {
    // /bin/true ends at once and WaitFinish waits for that, so the pipe has no reader left when
    // SendLine runs.
    ExternalScript script("/bin/true", {});
    ASSERT_TRUE(script.Start());
    script.WaitFinish();
    // The first write may still land in the pipe buffer only if the child had not ended; it has.
    EXPECT_FALSE(script.SendLine("FILE_FILEID=1"));
    std::string line;
    EXPECT_FALSE(script.ReadLine(line));
}
