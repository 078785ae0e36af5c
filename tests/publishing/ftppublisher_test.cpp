/*
 * Tests FTPPublisher against a scripted engine that records what the publisher writes to its
 * standard input and answers with fixed reply lines. The publisher sends a script header and then
 * one line for each setting, and turns reply lines into progress, error and close callbacks, which
 * Bind collects as strings in a Record. Each test starts an upload and pumps the thread messages
 * until an error or close has arrived, then compares the collected events. Further tests cover
 * settings holding line breaks, cancelling, destroying a running publisher, and an engine folder
 * with no engine in it.
 */
#include "publishing/ftppublisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kestrix/errstream.h"
#include "support/threadcommunicator.h"
#include "tests/engine/engine_test_util.h"
#include "tests/publishing/publishing_test_util.h"

namespace Corvane {
namespace {

using Testing::PumpUntil;
using Testing::ReadWholeFile;
using Testing::ScriptedEngine;
using Testing::TempDir;
using Testing::WriteWholeFile;

// Worker messages reach the tests through the one hidden delivery object.
class UploadDriver : public ::testing::Test {
protected:
    void SetUp() override { ThreadCommunicator::CreateWindow(); }
};
using UploadScriptClient = UploadDriver;

struct Record {
    // Events as "P kind path done/total", "E code path number text" or "C code", in order of
    // arrival.
    std::vector<std::string> events;
    // Set by an error or a close, either of which ends an upload.
    bool ended = false;
};

void Bind(FTPPublisher& publisher, Record& record) {
    publisher.SetOnProgress([&record](int kind, const std::string& path, int done, int total) {
        record.events.push_back("P " + std::to_string(kind) + " " + path + " " + std::to_string(done) + "/" +
                                std::to_string(total));
    });
    publisher.SetOnError([&record](int code, const std::string& path, int number, const std::string& text) {
        record.events.push_back("E " + std::to_string(code) + " " + path + " " + std::to_string(number) + " " + text);
        record.ended = true;
    });
    publisher.SetOnClose([&record](int code) {
        record.events.push_back("C " + std::to_string(code));
        record.ended = true;
    });
}

UploadSettings Ftp(bool passive) {
    UploadSettings s;
    s.Method = UploadSettings::MethodFtp;
    s.Host = "ftp.example.org";
    s.Port = 21;
    s.Passive = passive;
    s.Login = "anna";
    // The password holds a space and a punctuation mark, so the tests see that it is passed on
    // verbatim and can search for it in the log.
    s.Password = "Se cret!";
    s.RemoteFolder = "www";
    return s;
}

TEST_F(UploadScriptClient, ParameterLinesPerMethod) {
    UploadSettings webdav = Ftp(false);
    webdav.Method = UploadSettings::MethodWebdav;
    webdav.Port = 8443;
    webdav.Secure = false;
    UploadSettings local;
    local.Method = UploadSettings::MethodLocal;
    local.RemoteFolder = "E:\\Out";
    // The header every script starts with; the per-setting lines follow it.
    const std::string start = "SCRIPT_FILENAME=corvane::ftppublisher.cvscr\nSCRIPT_PARAMETERS=\nRUN\n";
    const struct {
        UploadSettings settings;
        std::string source;
        std::string lines;
    } cases[] = {
        {Ftp(true), "D:\\S\\live", start + "www\nD:\\S\\live\nftp\nftp.example.org\n21\nanna\nSe cret!\nyes\n"},
        {Ftp(false), "/s/live", start + "www\n/s/live\nftp\nftp.example.org\n21\nanna\nSe cret!\n\n"},
        {webdav, "/s/live", start + "www\n/s/live\nwebdav\nftp.example.org\n8443\nanna\nSe cret!\n\n"},
        {local, "D:\\S\\live", start + "/E-drive/Out\nD:\\S\\live\nlocal\n"},
    };
    for (const auto& c : cases) {
        // The engine is told how many stdin lines to expect, which is the line count of the
        // expected text.
        const int expected = static_cast<int>(std::count(c.lines.begin(), c.lines.end(), '\n'));
        ScriptedEngine engine(expected, "F\n");
        Testing::LogCapture log;
        // Debug logging is switched on so that the check below also covers the most verbose log
        // output.
        Kestrix::ErrStream::SetDebugMode(true);
        Record record;
        {
            FTPPublisher publisher(engine.Root());
            Bind(publisher, record);
            ASSERT_EQ(publisher.Start(c.settings, c.source), UploadStartResult::Ok);
            ASSERT_TRUE(PumpUntil([&] { return record.ended; }));
        }
        Kestrix::ErrStream::SetDebugMode(false);
        EXPECT_EQ(engine.Stdin(), c.lines);
        EXPECT_EQ(record.events, std::vector<std::string>{"C 12"});
        // No logged line, even in debug mode, may contain the password.
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("Se cret!"), std::string::npos) << line;
    }
}

TEST_F(UploadScriptClient, LineBreakInASettingStartsNothing) {
    for (int field = 0; field < 5; ++field) {
        ScriptedEngine engine(0, "F\n");
        UploadSettings s = Ftp(true);
        // The nullptr slot makes the fifth round append to the source path instead of a setting.
        std::string* target[] = {&s.Host, &s.Login, &s.Password, &s.RemoteFolder, nullptr};
        std::string source = "/s/live";
        (target[field] ? *target[field] : source) += "\nlocal";
        FTPPublisher publisher(engine.Root());
        Record record;
        Bind(publisher, record);
        EXPECT_EQ(publisher.Start(s, source), UploadStartResult::LineBreakInSetting) << field;
        // Nothing at all reaches the engine when a setting is refused.
        EXPECT_EQ(engine.Stdin(), "");
    }
}

TEST_F(UploadDriver, EndingsOfAnUpload) {
    const struct {
        const char* name;
        std::string replies;
        std::vector<std::string> events;
    } cases[] = {
        {"normal",
         ">\tCALCULATING\t0\t2\n>\tUPLOAD\t1\t2\twww/a.html\n>\tDELETE\t1\t1\twww/b.html\nF\n",
         {"P 0  0/2", "P 1 www/a.html 1/2", "P 2 www/b.html 1/1", "C 12"}},
        {"no finish line", ">\tCALCULATING\t0\t2\n", {"P 0  0/2", "C 13"}},
        {"finish without line feed", "F", {"C 13"}},
        {"error ends reading", "E\tLOGINERROR\t\t530\tLogin denied\nF\n", {"E 5  530 Login denied"}},
        {"refused error still ends", "E\n>\tCALCULATING\t0\t1\nF\n", {"E 11  0 "}},
        {"refused status skipped", ">\tCALCULATING\t1\n>\tCOPY\t1\t1\tx\nF\n", {"C 12"}},
        {"other lines ignored", "hello\n\nF\n", {"C 12"}},
    };
    for (const auto& c : cases) {
        ScriptedEngine engine(11, c.replies);
        Record record;
        FTPPublisher publisher(engine.Root());
        Bind(publisher, record);
        ASSERT_EQ(publisher.Start(Ftp(true), "/s/live"), UploadStartResult::Ok) << c.name;
        ASSERT_TRUE(PumpUntil([&] { return record.ended; })) << c.name;
        // Nothing may follow the ending.
        PumpUntil([] { return false; }, std::chrono::seconds(0));
        EXPECT_EQ(record.events, c.events) << c.name;
    }
}

TEST_F(UploadDriver, LocalTargetPathsComeBackInTheirOwnForm) {
    // The engine reports local paths in its own form; the publisher turns those under the mapped
    // drive back into "E:\Out\..." and leaves other paths as they are.
    ScriptedEngine engine(6, ">\tUPLOAD\t3\t10\t/E-drive/Out/a.html\n>\tUPLOAD\t4\t10\t/home/u/b.html\nF\n");
    Record record;
    FTPPublisher publisher(engine.Root());
    Bind(publisher, record);
    UploadSettings local;
    local.Method = UploadSettings::MethodLocal;
    local.RemoteFolder = "E:\\Out";
    ASSERT_EQ(publisher.Start(local, "/s/live"), UploadStartResult::Ok);
    ASSERT_TRUE(PumpUntil([&] { return record.ended; }));
    EXPECT_EQ(record.events, (std::vector<std::string>{"P 1 E:\\Out\\a.html 3/10", "P 1 /home/u/b.html 4/10", "C 12"}));
}

TEST_F(UploadDriver, CancelEndsWithCloseAndNoError) {
    ScriptedEngine engine(11, ">\tCALCULATING\t0\t2\n", true);
    Record record;
    FTPPublisher publisher(engine.Root());
    Bind(publisher, record);
    ASSERT_EQ(publisher.Start(Ftp(true), "/s/live"), UploadStartResult::Ok);
    // Cancels only after the first progress event has arrived, so that the upload is known to be
    // running.
    ASSERT_TRUE(PumpUntil([&] { return !record.events.empty(); }));
    publisher.Cancel();
    ASSERT_TRUE(PumpUntil([&] { return record.ended; }));
    // A cancel ends with a close and no error event.
    EXPECT_EQ(record.events, (std::vector<std::string>{"P 0  0/2", "C 13"}));
}

TEST_F(UploadDriver, DestroyingARunningUploadEndsIt) {
    ScriptedEngine engine(11, "", true);
    Record record;
    {
        FTPPublisher publisher(engine.Root());
        Bind(publisher, record);
        ASSERT_EQ(publisher.Start(Ftp(true), "/s/live"), UploadStartResult::Ok);
    }
    // Destroying the publisher while it runs delivers no callbacks afterwards.
    EXPECT_TRUE(record.events.empty());
}

TEST_F(UploadDriver, EngineThatCannotStart) {
    TempDir empty;
    Record record;
    {
        // The engine folder is empty, so Start has nothing to run.
        FTPPublisher publisher(empty.Path());
        Bind(publisher, record);
        EXPECT_EQ(publisher.Start(Ftp(true), "/s/live"), UploadStartResult::EngineNotStarted);
        // Pumps pending messages once to show that a failed start posts no event either.
        PumpUntil([] { return false; }, std::chrono::seconds(0));
    }
    EXPECT_TRUE(record.events.empty());
}

} // namespace
} // namespace Corvane
