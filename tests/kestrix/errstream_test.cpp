/*
 * Checks the ErrStream logger: each temporary ErrStream gathers one statement's pieces and emits
 * them as a single line. A line goes either to a sink callback or, only in debug mode, to a log
 * file with a timestamp. The logger's state is global, so the fixture resets it after every test.
 */
#include "kestrix/errstream.h"
#include "kestrix/stream.h"
#include "tests/common/testing/folder_test.h"

#include <regex>
#include <thread>
#include <vector>

using namespace Kestrix;

namespace {

// Restores the log's global state after each test.
class Log : public Corvane::Testing::FolderTest {
protected:
    // Sink, debug mode and log file are shared by the whole process, so a test leaving any of them
    // set would change the next test's output.
    void TearDown() override {
        ErrStream::SetSink(nullptr);
        ErrStream::SetDebugMode(false);
        ErrStream::CloseLog();
    }
    std::string LogText() {
        std::string text;
        ReadFileToString(P("log"), text);
        return text;
    }
};

TEST_F(Log, OneLinePerStatementToTheSink) {
    std::vector<std::string> lines;
    // The sink receives each line without a trailing newline, as the expected vector shows.
    ErrStream::SetSink([&](const std::string& line) { lines.push_back(line); });
    ErrStream() << "Site loaded: "
                << "demo"
                << ", files: " << 42;
    ErrStream() << "second";
    EXPECT_EQ(lines, (std::vector<std::string>{"Site loaded: demo, files: 42", "second"}));
}

TEST_F(Log, NothingIsWrittenOutsideDebugMode) {
    ASSERT_TRUE(ErrStream::OpenLogFile(P("log")));
    ErrStream::SetDebugMode(false);
    ErrStream() << "hidden";
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(ErrStream::IsDebugMode());
}

TEST_F(Log, DebugModeAppendsTimeStampedLinesToTheFile) {
    // The log file is appended to: the line already in it stays before the new ones.
    ASSERT_TRUE(WriteFileAtomic(P("log"), "earlier\n"));
    ASSERT_TRUE(ErrStream::OpenLogFile(P("log")));
    ErrStream::SetDebugMode(true);
    ErrStream() << "first " << 1;
    ErrStream() << "second";
    const std::string text = LogText();
    const std::regex expected("earlier\n"
                              "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} first 1\n"
                              "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} second\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // A path inside a folder that does not exist cannot be opened.
    EXPECT_FALSE(ErrStream::OpenLogFile(P("missing/log")));
}

TEST_F(Log, LinesFromManyThreadsStayWhole) {
    ASSERT_TRUE(ErrStream::OpenLogFile(P("log")));
    ErrStream::SetDebugMode(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads write 200 lines each. The check below needs exactly 800 lines, each
            // matching the pattern whole, so no line may be split or merged with another.
            for (int i = 0; i < 200; ++i)
                ErrStream() << "thread " << t << " line " << i << " end";
        });
    for (auto& t : threads)
        t.join();
    const std::string text = LogText();
    const std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} thread \\d line \\d+ end");
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        ASSERT_TRUE(std::regex_match(text.substr(pos, nl - pos), line)) << text.substr(pos, nl - pos);
        ++count;
        pos = nl + 1;
    }
    EXPECT_EQ(count, 800u);
}

} // namespace
