#pragma once
// The program: command line, start-up in a fixed order, the message loop and shut-down.
#include <functional>
#include <string>

#include <QApplication>
#include <QStringList>

namespace Corvane {

class Janitor;
class SiteManager;

// True when "--beta" was given: experimental commands are shown.
extern bool BetaMode;
// The program's one Janitor while it runs.
extern Janitor* GlobalJanitor;
// The program's one sites-folder manager.
SiteManager& GlobalSiteManager();

// The application object: the last net for exceptions escaping an event handler.
class CorvaneApplication final : public QApplication {
public:
    CorvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The usage text of a rejected command line.
extern const char* const UsageText;

// The parsed command line.
struct CommandLine {
    bool valid = false;
    bool debug = false;
    bool beta = false;
    std::string logFile;
    std::string archive;
};
// args without the program name.
CommandLine ParseCommandLine(const QStringList& args);

// Shows one of the fixed start-up boxes (no owner, English text). Where no one can see a window (the
// offscreen platform) the text goes to standard error instead, so the program never waits for a box
// nobody can answer.
void ShowSystemBox(const QString& text, const QString& caption, bool error);

// Shows "INTERNAL EXCEPTION: " and the text, then logs the same; returns 1.
int ReportInternalException(const std::string& text);

// Runs the program on an existing application object; returns the exit code.
int RunProgram(const QStringList& args);

} // namespace Corvane
