// The program: command line, installation check and start-up order, run as the real binary where no
// site is needed and in this process where the window must be closed again.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "app/mainform.h"
#include "app/program.h"
#include "kestrix/errstream.h"
#include "support/language.h"
#include "tests/app/app_test_util.h"

namespace Corvane {
namespace {

using Testing::ReadWholeFile;
using Testing::TempDir;
using Testing::WriteWholeFile;

struct RunResult {
    // exitCode stays -1 when the process did not finish within the time limit.
    int exitCode = -1;
    std::string errors;
};

// Starts the program with private settings; installRoot empty keeps the program's own folder.
RunResult StartProgram(const TempDir& home, const QStringList& args, const std::string& installRoot = {}) {
    if (!installRoot.empty()) {
        Kestrix::CreateDirRecursive(home / "config/Kestrix");
        // The file is written where XDG_CONFIG_HOME, set below, points, so the program reads this
        // install root instead of its own folder.
        WriteWholeFile(home / "config/Kestrix/Corvane.ini", "[General]\ninstallroot=" + installRoot + "\n");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the binary create windows without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    env.insert("XDG_CONFIG_DIRS", QString::fromStdString(home / "sysconfig"));
    env.insert("XDG_DATA_HOME", QString::fromStdString(home / "data"));
    // Existing ASAN_OPTIONS are kept and leak detection is appended, so the exit code is not
    // changed by leak reports.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start(CORVANE_PROGRAM, args);
    RunResult run;
    // On a 60 s timeout the process is killed and reaped before the QProcess is destroyed, and the
    // result keeps exit code -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

// An unknown long option, --logfile with no value, an unknown short option and a second archive
// each print "Invalid arguments" and the usage text while still exiting with 0.
TEST(Program, BadArgumentsGiveTheUsageText) {
    const QStringList cases[] = {
        {"--nosuchoption"},
        {"--logfile"},
        {"-x"},
        {"one.cvf", "two.cvf"},
    };
    for (const QStringList& args : cases) {
        TempDir home;
        const RunResult run = StartProgram(home, args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_NE(run.errors.find(std::string("Invalid arguments\n") + UsageText), std::string::npos) << run.errors;
        // Nothing was read or written before the verdict.
        EXPECT_TRUE(Testing::DiskTree(home.Path()).empty()) << args.join(' ').toStdString();
    }
}

// "-d" sets debug mode, "--logfile" consumes the next word, and a lone positional word is the
// archive; an empty list is valid, while "--d" is not accepted as a long form of -d.
TEST(Program, CommandLineParsesTheOptions) {
    const CommandLine line = ParseCommandLine({"-d", "--beta", "--logfile", "/tmp/x.log", "site.cvf"});
    EXPECT_TRUE(line.valid);
    EXPECT_TRUE(line.debug);
    EXPECT_TRUE(line.beta);
    EXPECT_EQ(line.logFile, "/tmp/x.log");
    EXPECT_EQ(line.archive, "site.cvf");
    EXPECT_TRUE(ParseCommandLine({}).valid);
    EXPECT_FALSE(ParseCommandLine({"--d"}).valid);
}

// An install root with no language file stops start-up with the installation error box before the
// "started in" log line is reached, although the debug log is already active.
TEST(Program, AnIncompleteInstallationStopsWithItsBox) {
    TempDir home;
    TempDir root; // no language file in it
    const std::string log = home / "start.log";
    const RunResult run = StartProgram(home, {"-d", "--logfile", QString::fromStdString(log)}, root.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("Registry key error\nCorvane seems to have been incorrectly installed on your machine.\n"
                              "Please re-install Corvane.\n"),
              std::string::npos)
        << run.errors;
    const std::string lines = ReadWholeFile(log);
    EXPECT_NE(lines.find("Kestrix::ErrStream activated"), std::string::npos);
    EXPECT_NE(lines.find("Improper installation \"" + root.Path() + "\""), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Corvane started in"), std::string::npos);
}

// Without -d the log file is never created, even though a path was given.
TEST(Program, LogFileWithoutDebugModeWritesNothing) {
    TempDir home;
    TempDir root;
    const std::string log = home / "start.log";
    const RunResult run = StartProgram(home, {"--logfile", QString::fromStdString(log)}, root.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(Kestrix::PathStatus::Stat(log).Exists());
}

// RunProgram runs in this process using the preset preferences, so it opens the last site. A 20 ms
// poll waits until the window shows that site's title, then sets the geometry and closes the
// window. After 60 s a deadline marks the title "timeout" so that the poll closes the window
// anyway, and the title check then fails instead of hanging.
TEST(Program, StartsWithTheLastSiteInOrderAndStoresTheGeometryOnClose) {
    Testing::TempDir sites;
    Testing::SiteFixture fixture("Demo");
    fixture.Add("file index.html content=\"<title>Home</title><p>Home</p>\"");
    const std::string folder = fixture.WriteTo(sites.Path());
    WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"), Testing::PlainTemplate);
    Preferences prefs = Testing::QuietPreferences();
    prefs.InstallRoot = CORVANE_ROOT;
    prefs.SitePathSelection = 1;
    prefs.SitePath = sites.Path();
    prefs.OpenLastSite = true;
    prefs.RecentFiles = {"Demo"};
    // RunProgram starts from these global preferences, so they must be set before it is called.
    GlobalPreferences().Set(prefs);

    TempDir logs;
    const std::string log = logs / "start.log";
    std::string title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // MainForm is null until the program creates it, and the poll is already running before
        // RunProgram starts.
        if (!MainForm)
            return;
        if (MainForm->windowTitle() == "Demo - Corvane" || title == "timeout") {
            title = MainForm->windowTitle().toStdString();
            MainForm->setGeometry(30, 40, 720, 540);
            MainForm->close();
        }
    });
    poll.start(20);
    // Owned by the test, so it never fires into a later test's stack.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { title = "timeout"; });
    deadline.start(60000);
    // The program loads the language file itself; a text loaded twice would be doubled.
    Kestrix::Language::GlobalTable() = Kestrix::Language::Language();
    const int code = RunProgram({"-d", "--logfile", QString::fromStdString(log)});
    poll.stop();
    // The -d option switches debug mode on globally, so it is reset here to keep later tests from
    // logging.
    Kestrix::ErrStream::SetDebugMode(false);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(title, "Demo - Corvane");
    // Closing the window tears down the global form and janitor, and both pointers are cleared.
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(GlobalJanitor, nullptr);
    const std::string lines = ReadWholeFile(log);
    const char* order[] = {"Kestrix::ErrStream activated",
                           "Corvane started in \"" CORVANE_ROOT "\"",
                           "Thread communicator initialize",
                           "Janitor initialize",
                           "Editor form initialize",
                           "Vanescript errorbox initialize",
                           "Create mainform now",
                           "TMainForm constructor enter",
                           "TMainForm constructor leave",
                           "Show mainform; ",
                           "Run application now",
                           "TMainForm OnActive enter",
                           "TMainForm OnActive done",
                           "Form close query: 1"};
    // Each line is searched from where the previous one was found, so a line that is missing or
    // out of order fails here.
    std::size_t at = 0;
    for (const char* line : order) {
        const std::size_t found = lines.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << lines;
        at = found;
    }
    // The geometry set just before closing is what gets stored, and reopening "Demo" leaves the
    // recent list at one entry.
    const Preferences& stored = GlobalPreferences().Get();
    EXPECT_EQ(stored.MainWidth, 720);
    EXPECT_EQ(stored.MainHeight, 540);
    EXPECT_EQ(stored.RecentFiles, std::vector<std::string>{"Demo"});
}

} // namespace
} // namespace Corvane
