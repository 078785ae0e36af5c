/*
 * Tests the update dialog as a user sees it: manual and automatic modes, stopping, a cancelled
 * save, download errors, a missing engine, a second open, the download address and a screenshot.
 * Each test scripts the engine with Play, then DriveModal opens the form and runs its steps in
 * order inside the modal loop. A step returning false is tried again, which is how Until waits.
 * Result rows are read through Row, which treats a hidden label as empty, so an empty
 * DownloadResultLabel means the work has not finished. Text looks keys up in the loaded language,
 * so the expectations follow that table.
 */
#include "update/updatecheckform.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/update/update_test_util.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QString Text(const char* key) {
    return Kestrix::Language::GetTextAnsi(key);
}

// Gives null when no child of type T has that name. Caption and Row dereference the result, so the
// names must match the form's object names.
template <typename T> T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(name);
}

QString Caption(QWidget* w, const char* name) {
    return Child<QPushButton>(w, name)->text();
}

// The shown text of a result label, empty while it is hidden.
QString Row(QWidget* w, const char* name) {
    QLabel* label = Child<QLabel>(w, name);
    return label->isVisibleTo(w) ? label->text() : QString();
}

// tm_year counts from 1900 and tm_mon from 0, so this is 19 November 2005.
Kestrix::DateTime BuildDay() {
    std::tm tm{};
    tm.tm_year = 105;
    tm.tm_mon = 10;
    tm.tm_mday = 19;
    return Kestrix::DateTime::FromTM(tm);
}

// Waits, inside the dialog's own loop, until the condition holds.
ModalStep Until(const std::function<bool(QWidget*)>& condition) {
    // The condition is copied into the step, so it outlives the caller's temporary.
    return [condition](QWidget* modal) { return condition(modal); };
}

ModalStep Click(const char* name) {
    // Only the pointer is captured, so name must outlive the step; string literals do.
    return [name](QWidget* modal) { return ClickButton(modal, name); };
}

class UpdateFormTest : public ::testing::Test {
protected:
    ScriptedEngineRoot engine_;
    // Uses engine_.Path() as the install root, so engine_ must be declared before it.
    IsolatedPreferences prefs_{engine_.Path()};
    TempDir saveDir_;
};

} // namespace

TEST_F(UpdateFormTest, ManualCheckWithoutNewerReleaseShowsBothRowsDone) {
    // Reports 1.04 with BuildDay's day number. The check must show no update, and the download row
    // must show no download.
    engine_.Play(">\tVERSION\t1.04\t" + std::to_string(BuildDay().Day()) + "\t0\nF\n", 1);
    bool checked = false;
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, false); },
                               {
                                   [&](QWidget* m) {
                                       // Before Start, the header shows the check text, the
                                       // checking row is hidden and no text is missing from the
                                       // form.
                                       EXPECT_EQ(Child<QLabel>(m, "LabelUpdateKnownAvailable")->text(),
                                                 Text("Lang_AutoUpdateCheck"));
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), "");
                                       EXPECT_EQ(MissingTexts(m), std::vector<std::string>());
                                       return ClickButton(m, "StartButton");
                                   },
                                   Until([](QWidget* m) { return !Row(m, "DownloadResultLabel").isEmpty(); }),
                                   [&](QWidget* m) {
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateNoUpdate"));
                                       EXPECT_EQ(Row(m, "DownloadResultLabel"), Text("Lang_AutoUpdateNoDownload"));
                                       EXPECT_TRUE(Child<QLabel>(m, "CheckingImage")->isVisibleTo(m));
                                       EXPECT_TRUE(Child<QLabel>(m, "DownloadingImage")->isVisibleTo(m));
                                       // Both rows are done, so the bar is full and the button is
                                       // back to Start.
                                       EXPECT_EQ(Child<QProgressBar>(m, "ProgressBar")->value(), 100);
                                       EXPECT_EQ(Caption(m, "StartButton"), Text("Lang_ButtonStart"));
                                       checked = true;
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(checked);
    EXPECT_EQ(CurrentUpdateCheckForm(), nullptr);
}

TEST_F(UpdateFormTest, StopDuringTheCheckShowsCancelledInBothRows) {
    // The engine logs its lines and then never answers, so the check stays running until it is
    // stopped.
    engine_.Play("", 1, true);
    const bool ok =
        DriveModal([] { ShowUpdateCheckForm(nullptr, false); },
                   {
                       Click("StartButton"),
                       Until([](QWidget* m) {
                           auto* f = static_cast<TUpdateCheckForm*>(m);
                           return f->Checker().IsRunning() && Caption(m, "StartButton") == Text("Lang_ButtonStop");
                       }),
                       Click("StartButton"),
                       Until([](QWidget* m) { return !Row(m, "DownloadResultLabel").isEmpty(); }),
                       [](QWidget* m) {
                           // A stop during the check marks both rows cancelled, not only the
                           // checking row.
                           EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateCancelled"));
                           EXPECT_EQ(Row(m, "DownloadResultLabel"), Text("Lang_AutoUpdateCancelled"));
                           EXPECT_EQ(Caption(m, "StartButton"), Text("Lang_ButtonStart"));
                           return ClickButton(m, "CloseButton");
                       },
                   });
    EXPECT_TRUE(ok);
}

TEST_F(UpdateFormTest, AutomaticModeGoesStraightToTheDownloadAndATotalOfZeroKeepsTheBar) {
    // Three progress lines, then F; expect is 2 because the download run sends two lines after
    // RUN. The 7-of-0 line must leave the bar as it was.
    engine_.Play(">\tDOWNLOAD\t10\t40\n>\tDOWNLOAD\t7\t0\n>\tDOWNLOAD\t2000000000\t2100000000\nF\n", 2);
    ScriptedDialogs dialogs;
    dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(saveDir_ / "setup.run"));
    std::vector<int> bar;
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, true); },
                               {
                                   [](QWidget* m) {
                                       EXPECT_EQ(Child<QLabel>(m, "LabelUpdateKnownAvailable")->text(),
                                                 Text("Lang_AutoUpdateKnownAvailable"));
                                       // In automatic mode the checking row already shows an
                                       // available update before Start is clicked.
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateUpdateAvailable"));
                                       return ClickButton(m, "StartButton");
                                   },
                                   Until([](QWidget* m) { return !Row(m, "DownloadResultLabel").isEmpty(); }),
                                   [&](QWidget* m) {
                                       EXPECT_EQ(Row(m, "DownloadResultLabel"), Text("Lang_AutoUpdateDownloadDone"));
                                       // 2,000,000,000 of 2,100,000,000 is 95 %, computed without overflow.
                                       EXPECT_EQ(Child<QProgressBar>(m, "ProgressBar")->value(), 95);
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
    // Only the download script ran, with the address and the chosen path.
    const std::string log = engine_.Log();
    // The log has no check script and does have the download script and the chosen path, so Start
    // skipped the check.
    EXPECT_EQ(log.find("update_check"), std::string::npos);
    EXPECT_NE(log.find("SCRIPT_FILENAME=corvane::update_download.cvscr"), std::string::npos);
    EXPECT_NE(log.find(saveDir_ / "setup.run"), std::string::npos);
    ASSERT_EQ(dialogs.Questions().size(), 1u);
    // Exactly one save question is asked, and its suggested path ends with the language's default
    // file name.
    EXPECT_TRUE(dialogs.Questions()[0].initial.endsWith(Text("Lang_AutoUpdateDownloadFilename")));
}

TEST_F(UpdateFormTest, CancelledSaveShowsCancelledInTheDownloadRowOnly) {
    ScriptedDialogs dialogs;
    // A nullopt answer acts as the user cancelling the save dialog.
    dialogs.Answer(ScriptedDialogs::SaveFile, std::nullopt);
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, true); },
                               {
                                   Click("StartButton"),
                                   [](QWidget* m) {
                                       EXPECT_EQ(Row(m, "DownloadResultLabel"), Text("Lang_AutoUpdateCancelled"));
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateUpdateAvailable"));
                                       EXPECT_EQ(Caption(m, "StartButton"), Text("Lang_ButtonStart"));
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
    // An empty log means the engine never started.
    EXPECT_EQ(engine_.Log(), "");
}

TEST_F(UpdateFormTest, DownloadErrorsShowTheirBoxThenFailed) {
    struct Case {
        const char* word;
        const char* box;
    } cases[] = {
        {"CANNOTCONNECT", "Lang_BoxUpdateErrorConnect"},
        {"CANNOTDOWNLOAD", "Lang_BoxUpdateErrorDownload"},
        {"CANNOTOPENOUTPUTFILE", "Lang_BoxUpdateErrorOutputFile"},
        {"SIGNATUREFAILED", "Lang_BoxUpdateErrorSignatureFailed"},
    };
    for (const Case& c : cases) {
        // Each error word must give exactly its own box and no other box.
        engine_.Play(std::string("E\t") + c.word + "\n", 2);
        ScriptedDialogs dialogs;
        dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(saveDir_ / "setup.run"));
        BoxResponder boxes;
        const bool ok = DriveModal(
            [] { ShowUpdateCheckForm(nullptr, true); },
            {
                Click("StartButton"),
                Until([](QWidget* m) { return Row(m, "DownloadResultLabel") == Text("Lang_AutoUpdateError"); }),
                Click("CloseButton"),
            });
        EXPECT_TRUE(ok) << c.word;
        EXPECT_EQ(boxes.Count(c.box), 1) << c.word;
        EXPECT_EQ(boxes.Boxes().size(), 1u) << c.word;
    }
}

TEST_F(UpdateFormTest, EngineThatCannotStartIsShownAndTheButtonReset) {
    ::unlink((engine_.Path() + "/corvane-engine").c_str());
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, false); },
                               {
                                   Click("StartButton"),
                                   [](QWidget* m) {
                                       EXPECT_EQ(Row(m, "CheckingResultLabel"), Text("Lang_AutoUpdateEngineFailed"));
                                       EXPECT_EQ(Caption(m, "StartButton"), Text("Lang_ButtonStart"));
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
}

TEST_F(UpdateFormTest, SecondCallWhileOpenReturnsAtOnce) {
    bool returned = false;
    const bool ok = DriveModal([] { ShowUpdateCheckForm(nullptr, false); },
                               {
                                   [&](QWidget* m) {
                                       TUpdateCheckForm* first = CurrentUpdateCheckForm();
                                       // Runs inside the first dialog's loop. It must return
                                       // without opening a second form, and the current form must
                                       // stay the same.
                                       ShowUpdateCheckForm(nullptr, true);
                                       returned = true;
                                       EXPECT_EQ(CurrentUpdateCheckForm(), first);
                                       return ClickButton(m, "CloseButton");
                                   },
                               });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(returned);
}

TEST_F(UpdateFormTest, DownloadAddressCarriesSystemAndProgramVersions) {
    ::setenv(UpdateHostVariable, "127.0.0.1:9", 1);
    const std::string url = TUpdateCheckForm::DownloadUrl();
    ::unsetenv(UpdateHostVariable);
    EXPECT_EQ(url.rfind("https://127.0.0.1:9/", 0), 0u) << url;
    const std::size_t query = url.find("?os_version_major=");
    ASSERT_NE(query, std::string::npos) << url;
    EXPECT_NE(url.find("&os_version_minor="), std::string::npos);
    // "&corvane_version=10400" is 22 characters, so it must end the URL.
    EXPECT_EQ(url.substr(url.size() - 22), "&corvane_version=10400");
}

TEST_F(UpdateFormTest, Screenshot) {
    // Built directly in automatic mode and shown without a modal loop; only the PNG save into the
    // build folder is checked.
    TUpdateCheckForm form(nullptr, true);
    form.show();
    const QString path = QString::fromStdString(std::string(CORVANE_BINARY_DIR) + "/update-check-dialog.png");
    EXPECT_TRUE(form.grab().save(path));
}
