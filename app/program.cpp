/*
 * Starts and stops the program. The command line is parsed and checked first. Run then brings the
 * parts up in a fixed order (log, preferences, installation check, instance marker, help, splash,
 * thread communicator, Janitor, module entry points, editor, error box, main window), runs the Qt
 * message loop and tears the parts down again. MainForm, VanescriptErrorBox and GlobalJanitor
 * mirror objects owned by Run's unique_ptrs: each is set right after its object is made and
 * cleared as it goes. Exceptions are caught at two levels: in notify for event handlers, and in
 * RunProgram for everything else.
 */
#include "app/program.h"

#include <cstdio>
#include <memory>

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>

#include "app/errorbox.h"
#include "app/mainform.h"
#include "app/previewbrowser.h"
#include "app/sitecommands.h"
#include "app/splash.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/threadcommunicator.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#ifdef CORVANE_HAVE_WIZARDS
#include "wizards/archivedialogs.h"
#include "wizards/operationrunners.h"
#endif
#ifdef CORVANE_HAVE_EDITOR
#include "editor/editor.h"
#endif
#ifdef CORVANE_HAVE_UPDATE
#include "update/updateentries.h"
#endif
#ifdef CORVANE_HAVE_PUBLISHING
#include "publishing/publishwizard.h"
#endif

namespace Corvane {

bool BetaMode = false;
Janitor* GlobalJanitor = nullptr;

// A function-local static, so the manager is built on first use and outlives Run.
SiteManager& GlobalSiteManager() {
    static SiteManager manager;
    return manager;
}

const char* const UsageText = "Syntax: corvane.exe [-d] [--beta] [--logfile file] [cvf_file]\n"
                              "  -d: Start in debug mode\n"
                              "  --beta: Enable experimental options (may be unstable!)\n"
                              "  --logfile: File to log to if running in debug mode\n";

CorvaneApplication::CorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName("Kestrix");
    setApplicationName("Corvane");
}

// A throwing handler is logged and shown, and the event counts as handled (true) so the loop goes
// on. The inner catch keeps a failing warning box from throwing out of notify.
bool CorvaneApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Exception in an event handler: " << e.what();
        try {
            Kestrix::MsgBoxWarning(nullptr, "Lang_BoxInternalError", e.what());
        } catch (...) {
        }
        return true;
    }
}

// Example: "-d -beta" passes Qt's parser, because single-dash words are read as long options, but
// the scan below refuses "-beta". The program name is prepended because the parser skips the first
// entry. An unknown option or two positional arguments leave valid false.
CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine line;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption debug("d");
    const QCommandLineOption beta("beta");
    const QCommandLineOption logFile("logfile", QString(), "file");
    parser.addOption(debug);
    parser.addOption(beta);
    parser.addOption(logFile);
    parser.addPositionalArgument("cvfarchive", QString(), "[cvfarchive]");
    QStringList all = args;
    all.prepend("corvane");
    if (!parser.parse(all))
        return line;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return line;
    // "-d" only in its short spelling, "--beta" and "--logfile" only long.
    for (const QString& arg : args) {
        if (arg == "--d" || arg == "-beta" || arg == "-logfile" || arg.startsWith("-logfile="))
            return line;
    }
    line.valid = true;
    line.debug = parser.isSet(debug);
    line.beta = parser.isSet(beta);
    line.logFile = parser.value(logFile).toStdString();
    if (!positional.isEmpty())
        line.archive = positional.front().toStdString();
    return line;
}

void ShowSystemBox(const QString& text, const QString& caption, bool error) {
    if (QGuiApplication::platformName() == "offscreen") {
        std::fprintf(stderr, "%s\n%s", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

int ReportInternalException(const std::string& text) {
    const std::string message = "INTERNAL EXCEPTION: " + text;
    ShowSystemBox(QString::fromStdString(message) + "\n", "Internal Exception", true);
    Kestrix::ErrStream() << message;
    return 1;
}

namespace {

// The lock file that marks a running instance; whether another one holds it is not looked at.
std::unique_ptr<QLockFile> CreateInstanceMarker() {
    // Falls back to the temp folder when the platform reports no runtime location.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    auto lock = std::make_unique<QLockFile>(folder + "/CorvaneMutex");
    // A stale time of zero and a zero-wait tryLock make the call return at once. The marker lives
    // as long as the returned pointer.
    lock->setStaleLockTime(0);
    (void)lock->tryLock(0);
    return lock;
}

int Run(const CommandLine& line) {
    // Debug log.
    if (line.debug) {
        Kestrix::ErrStream::SetDebugMode(true);
        // The log file is opened only in debug mode, so --logfile without -d has no effect.
        if (!line.logFile.empty() && !Kestrix::ErrStream::OpenLogFile(line.logFile))
            std::fprintf(stderr, "The log file %s could not be opened; logging to standard error.\n",
                         line.logFile.c_str());
        Kestrix::ErrStream() << "Kestrix::ErrStream activated";
    }
    BetaMode = line.beta;

    // Preferences and sites folder.
    const Preferences prefs = GlobalPreferences().Get();
    // The sites folder is set before the Janitor below is built on the same manager.
    GlobalSiteManager().SetSitesFolder(prefs.SitePathSelection ? prefs.SitePath : prefs.DefaultSitePath);

    // Installation.
    const std::string root = prefs.InstallRoot;
    bool good = true;
    if (root.empty()) {
        Kestrix::ErrStream() << "Missing the installation root directory";
        good = false;
    }
    // The language file is tried even when root is empty, so both problems are logged before the
    // single box. A bad installation still exits with code 0.
    if (!Kestrix::Language::LoadFromFile(root + "/language.dat"))
        good = false;
    if (!good) {
        Kestrix::ErrStream() << "Improper installation \"" << root << "\"";
        ShowSystemBox("Corvane seems to have been incorrectly installed on your machine.\nPlease re-install Corvane.\n",
                      "Registry key error", true);
        return 0;
    }

    // Held until Run returns, when the unique_ptr releases the lock file.
    const std::unique_ptr<QLockFile> instanceMarker = CreateInstanceMarker();
    Kestrix::ErrStream() << "Corvane started in \"" << root << "\"";
    InitHelp(Kestrix::MergePath(root, "help"));

    if (prefs.ShowSplash) {
        TSplashForm splash(nullptr, false);
        splash.exec();
    }

    Kestrix::ErrStream() << "Thread communicator initialize";
    ThreadCommunicator::CreateWindow();
    Kestrix::ErrStream() << "Janitor initialize";
    // The Janitor is owned here; GlobalJanitor only mirrors it.
    auto janitor = std::make_unique<Janitor>(root, GlobalSiteManager());
    GlobalJanitor = janitor.get();
    // The entry points of the folders built so far.
#ifdef CORVANE_HAVE_WIZARDS
    InstallSiteJobEntries();
    InstallWizardEntries();
#endif
#ifdef CORVANE_HAVE_EDITOR
    RegisterEditorEntries();
#endif
#ifdef CORVANE_HAVE_PUBLISHING
    RegisterPublishingEntries();
#endif
#ifdef CORVANE_HAVE_UPDATE
    RegisterUpdateEntries();
#endif
    InstallMainWindowCommands();
    Kestrix::ErrStream() << "Editor form initialize";
    // The editor window joins the Janitor's listeners itself, before the main window's.
    if (Entries().createEditor)
        Entries().createEditor(*janitor);
    Kestrix::ErrStream() << "Vanescript errorbox initialize";
    auto errorBox = std::make_unique<TVanescriptErrorBox>(nullptr);
    VanescriptErrorBox = errorBox.get();
    Kestrix::ErrStream() << "Create mainform now";
    auto mainForm = std::make_unique<TMainForm>(*janitor);
    MainForm = mainForm.get();
    if (!line.archive.empty())
        mainForm->SetStartupArchive(line.archive);
    Kestrix::ErrStream() << "Show mainform; ";
    mainForm->show();
    if (prefs.AutoUpdate) {
        Kestrix::ErrStream() << "Start auto update now";
        if (Entries().startBackgroundUpdateCheck)
            Entries().startBackgroundUpdateCheck();
    }
    Kestrix::ErrStream() << "Run application now";
    // Blocks until the application's event loop ends.
    QApplication::exec();

    // Shut-down reverses start-up. The update check stops first. The main window, which was given
    // the Janitor, goes before it. The thread communicator and help are shut down last.
    if (Entries().stopBackgroundUpdateCheck)
        Entries().stopBackgroundUpdateCheck();
    mainForm.reset();
    MainForm = nullptr;
    errorBox.reset();
    VanescriptErrorBox = nullptr;
    if (Entries().destroyEditor)
        Entries().destroyEditor();
    janitor.reset();
    GlobalJanitor = nullptr;
    ThreadCommunicator::ShutdownAll();
    UninitHelp();
    Kestrix::ErrStream() << "Corvane ended";
    Kestrix::ErrStream::CloseLog();
    return 0;
}

} // namespace

int RunProgram(const QStringList& args) {
    const CommandLine line = ParseCommandLine(args);
    if (!line.valid) {
        // A rejected command line shows the usage text and still exits with 0.
        ShowSystemBox(UsageText, "Invalid arguments", false);
        return 0;
    }
    try {
        return Run(line);
    } catch (const std::exception& e) {
        // Unwinding has already destroyed Run's objects, so the globals that mirrored them are
        // cleared before the error box appears.
        MainForm = nullptr;
        VanescriptErrorBox = nullptr;
        GlobalJanitor = nullptr;
        return ReportInternalException(e.what());
    }
}

} // namespace Corvane
