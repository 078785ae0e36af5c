#pragma once
// A real site opened through the Janitor (with the fake engine), the boxes answered by script, and
// the site changes the keeper's listeners receive.
#include "engine/janitor.h"
#include "engine/janitorcallback.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/gui_harness.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "tests/engine/engine_test_util.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <filesystem>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvane::Testing {

// Answers every message box from a queue (default: the first button's code) and records which
// language key each box showed, by its text.
class BoxScript {
public:
    BoxScript() {
        Kestrix::TMessageBox::SetAnswerHook([this](Kestrix::TMessageBox& box) {
            shown.push_back(box.Message()->text().toStdString());
            titles.push_back(box.windowTitle().toStdString());
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return box.Codes().front();
        });
    }
    ~BoxScript() { Kestrix::TMessageBox::SetAnswerHook({}); }
    BoxScript(const BoxScript&) = delete;
    BoxScript& operator=(const BoxScript&) = delete;

    // The text a key gives, for comparing with shown.
    static std::string Text(const std::string& key, const std::string& a0 = {}) {
        return Kestrix::Language::GetTextAnsi(key, a0).toStdString();
    }
    bool Showed(const std::string& key, const std::string& a0 = {}) const {
        const std::string t = Text(key, a0);
        for (const auto& s : shown)
            if (s == t)
                return true;
        return false;
    }

    std::deque<int> answers;
    std::vector<std::string> shown;
    std::vector<std::string> titles;
};

class EventListener : public JanitorCallbackInterface {
public:
    void SiteChanged(const Site*, const SiteTransaction::Events& events) override { received.push_back(events); }
    std::vector<SiteTransaction::Events> received;
};

// Settings of the test in a folder of its own, so preferences never reach the user's.
class PrivateSettings {
public:
    PrivateSettings() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir_ / "user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_ / "system"));
    }
    const std::string& Path() const { return dir_.Path(); }

private:
    TempDir dir_;
};

class OpenSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GuiLanguageLoaded());
        manager.SetSitesFolder(sites.Path());
        janitor = std::make_unique<Janitor>(engineRoot.Path(), manager);
        janitor->AddListener(&listener);
    }
    void TearDown() override {
        if (janitor->IsSiteOpen())
            janitor->CloseSite();
        janitor->RemoveListener(&listener);
        janitor.reset();
        SetDialogAnswers({});
    }
    void Open(SiteFixture&& fixture) {
        fixture.Settings().basepath = manager.GetSitePath(fixture.Name());
        siteFolder = fixture.WriteTo(sites.Path());
        ASSERT_EQ(janitor->SiteOpen(fixture.Name()).code, Janitor::OpenCode::Opened);
    }
    Site& TheSite() const { return *janitor->GetSite(); }
    const Folder* FolderAt(const std::string& path) const {
        return path.empty() ? TheSite().GetRoot() : TheSite().FindFolderByPath(path);
    }
    const File* FileAt(const std::string& path) const { return TheSite().FindFileByPath(path); }
    std::string ProjectBytes() const { return ReadWholeFile(siteFolder + "/project.cvp"); }

    PrivateSettings settings;
    TempDir sites;
    FakeEngineRoot engineRoot;
    SiteManager manager;
    EventListener listener;
    std::unique_ptr<Janitor> janitor;
    std::string siteFolder;
};

// Runs action while a modal dialog is open: the first modal widget of the given type gets work
// called on it; deadline-bound, so a dialog that never opens fails the test instead of hanging.
template <typename Dialog> void WhenModal(std::function<void(Dialog&)> work) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, work] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            work(*d);
        } else if (++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    timer->start(5);
}

} // namespace Corvane::Testing
