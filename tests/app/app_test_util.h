#pragma once
// Helpers of the main window's tests: private settings, a sites folder with a fixture site, a fake
// preview browser and a main window over the real Janitor.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSettings>
#include <QString>
#include <QTimer>

#include "app/mainform.h"
#include "app/previewbrowser.h"
#include "engine/janitor.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/preferences.h"
#include "support/threadcommunicator.h"
#include "support/ui/msgbox.h"
#include "tests/common/site_fixture/site_fixture.h"

namespace Corvane::Testing {

// Waits, running the event loop, until done() or the limit; false on timeout.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The settings go to a folder of the test run, never the user's.
inline const std::string& SettingsFolder() {
    static TempDir dir;
    static const bool set = [] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.Path() + "/user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           QString::fromStdString(dir.Path() + "/system"));
        return true;
    }();
    (void)set;
    return dir.Path();
}

// Preferences with everything that would start a window switched off.
inline Preferences QuietPreferences() {
    SettingsFolder();
    Preferences prefs = GlobalPreferences().Get();
    prefs.ShowSplash = false;
    prefs.StartupWizard = false;
    prefs.OpenLastSite = false;
    prefs.AutoUpdate = false;
    prefs.ExpertMode = false;
    prefs.RecentFiles.clear();
    prefs.Browsers.clear();
    prefs.SelectedBrowser = 0;
    prefs.MainTop = prefs.MainLeft = prefs.MainWidth = prefs.MainHeight = 0;
    prefs.MainLeftWidth = prefs.MainPreHeight = 0;
    prefs.MainMax = false;
    return prefs;
}

// The template every fixture site uses: the page's content in a plain frame.
inline const char* const PlainTemplate = "<html><head><title><?cv= (page and page.title) or title ?></title></head>\n"
                                         "<body><?cv= (page and page.content) or content ?></body></html>\n";

class FakeBrowser final : public PreviewBrowser {
public:
    QWidget* Widget() override { return nullptr; }
    void Navigate(const QString& address, int flags) override {
        navigations.push_back({address, flags});
        if (!FireBeforeNavigate(address))
            current = address;
    }
    void GoBack() override { ++backs; }
    void GoForward() override { ++forwards; }
    QString CurrentAddress() const override { return current; }

    // What the real browser does for a clicked link: ask, then load and report.
    bool Follow(const QString& address) {
        if (FireBeforeNavigate(address))
            return false;
        current = address;
        FireDocumentComplete(address);
        return true;
    }
    void Complete() { FireDocumentComplete(current); }
    bool AskNewWindow() { return FireNewWindow(); }
    void Hover(const QString& text) { FireStatusTextChange(text); }
    void CommandState(int command, bool enable) { FireCommandStateChange(command, enable); }

    struct Navigation {
        QString address;
        int flags;
    };
    std::vector<Navigation> navigations;
    QString current;
    int backs = 0;
    int forwards = 0;
};

// Answers every modal box with the given code and records the keys' texts.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = Kestrix::MsgBoxOk) {
        Kestrix::TMessageBox::SetAnswerHook([this, answer](Kestrix::TMessageBox& box) {
            texts.push_back(box.Message()->text().toStdString());
            return answer;
        });
    }
    ~BoxRecorder() { Kestrix::TMessageBox::SetAnswerHook(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    std::vector<std::string> texts;
};

// A sites folder with one fixture site and a main window over the real Janitor and engine.
class MainWindowFixture {
public:
    explicit MainWindowFixture(const SiteFixture& fixture, Preferences prefs = QuietPreferences()) {
        prefs.SitePathSelection = 1;
        prefs.SitePath = sites.Path();
        GlobalPreferences().Set(prefs);
        manager.SetSitesFolder(sites.Path());
        siteFolder = fixture.WriteTo(sites.Path());
        WriteWholeFile(Kestrix::MergePath(siteFolder, "template.tpl"), PlainTemplate);
        ThreadCommunicator::CreateWindow();
        janitor = std::make_unique<Janitor>(CORVANE_ROOT, manager);
        auto fake = std::make_unique<FakeBrowser>();
        browser = fake.get();
        form = std::make_unique<TMainForm>(*janitor, std::move(fake));
        form->resize(900, 650);
    }
    ~MainWindowFixture() {
        if (form && janitor->IsSiteOpen())
            form->CloseSite();
        form.reset();
        janitor.reset();
    }
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // Waits until the scheduler has nothing left to do.
    bool Idle() {
        return WaitFor([this] {
            if (form->SchedulerState() != TMainForm::StateIdle)
                return false;
            for (const File* file : janitor->GetSite()->GetRoot()->GetFilesRecursive())
                if (file->GetPublishStatus() == PublishStatus::Queued)
                    return false;
            return true;
        });
    }

    TempDir sites;
    SiteManager manager;
    std::string siteFolder;
    std::unique_ptr<Janitor> janitor;
    FakeBrowser* browser = nullptr;
    std::unique_ptr<TMainForm> form;
};

} // namespace Corvane::Testing
