/*
 * Tests the daily background update check against the scripted engine, using an injected clock and
 * opener. Each test sets the time through SetUpdateClock, counts offers through
 * SetAutomaticUpdateOpener and starts from the engine run scripted in SetUp. TearDown stops the
 * check and resets the hooks and the interval, so one test's settings don't leak into the next.
 * The stored LastAutoUpdate text, day-month-year without padding, decides whether a check runs.
 * The RUN lines in the engine log count the runs that actually started.
 */
#include "support/ui/entrypoints.h"
#include "update/updatebackground.h"
#include "update/updatecheckform.h"
#include "update/updateentries.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/preferences.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/testing/process.h"
#include "tests/common/testing/pump.h"
#include "tests/update/update_test_util.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// tm counts years from 1900 and months from 0, so Date(2006, 1, 5) sets tm_year 106 and tm_mon 0.
// The hour is noon unless one is given; the past-midnight step passes 0.
Kestrix::DateTime Date(int year, int month, int day, int hour = 12) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    return Kestrix::DateTime::FromTM(tm);
}

// Each engine start logs one RUN line. The search resumes at at + 1 so the next match is found.
int Runs(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("RUN\n"); at != std::string::npos; at = log.find("RUN\n", at + 1))
        ++n;
    return n;
}

class BackgroundCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpdateClock([this] { return now_; });
        SetAutomaticUpdateOpener([this] { ++opened_; });
        // The newer release every check finds.
        engine_.Play(">\tVERSION\t1.05\t13000\t0\nF\n", 1);
    }
    // Stops the check while the hooks are still set, then clears them. The interval goes back to
    // 10 minutes because RunsOncePerDate shortens it.
    void TearDown() override {
        StopBackgroundUpdateCheck();
        SetUpdateClock(nullptr);
        SetAutomaticUpdateOpener(nullptr);
        SetBackgroundCheckInterval(std::chrono::minutes(10));
    }
    // True only once a check object exists and its checker has finished, so a pump right after
    // Start waits for the run.
    bool PumpUntilIdle() {
        return PumpUntil([] {
            UpdateBackgroundCheck* check = CurrentBackgroundUpdateCheck();
            return check && !check->Checker().IsRunning();
        });
    }

    ScriptedEngineRoot engine_;
    // Built from engine_.Path(), so engine_ must be declared first.
    IsolatedPreferences prefs_{engine_.Path()};
    // Stored as the text "5-1-2006" once a check starts.
    Kestrix::DateTime now_ = Date(2006, 1, 5);
    int opened_ = 0;
};

} // namespace

TEST_F(BackgroundCheckTest, StoresTheDateBeforeTheCheckStartsAndOffersTheNewerRelease) {
    // The engine copies the settings file the moment it starts.
    WriteWholeFile(engine_.Path() + "/snapshot", prefs_.SettingsFile());
    LogCapture log;
    StartBackgroundUpdateCheck();
    // Read before any pumping, so Start must store the date synchronously.
    EXPECT_EQ(GlobalPreferences().Get().LastAutoUpdate, "5-1-2006");
    ASSERT_TRUE(PumpUntil([&] { return opened_ == 1; }));
    EXPECT_NE(ReadWholeFile(engine_.Path() + "/snapshot.out").find("LastAutoUpdate=5-1-2006"), std::string::npos);
    EXPECT_TRUE(log.Contains("Last autoupdate: 5-1-2006"));
    // The timer runs again after the dialog.
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(CurrentBackgroundUpdateCheck()->Timer().isActive());
}

TEST_F(BackgroundCheckTest, RunsOncePerDate) {
    // A 20 ms interval lets many firings happen within one test.
    SetBackgroundCheckInterval(std::chrono::milliseconds(20));
    StartBackgroundUpdateCheck();
    // A second Start on the same date must not add a run; the log check below expects one.
    StartBackgroundUpdateCheck();
    ASSERT_TRUE(PumpUntil([&] { return opened_ == 1; }));
    ASSERT_TRUE(PumpUntilIdle());
    // Many timer firings on the same date start nothing more.
    int firings = 0;
    QObject::connect(&CurrentBackgroundUpdateCheck()->Timer(), &QTimer::timeout, [&] { ++firings; });
    ASSERT_TRUE(PumpUntil([&] { return firings >= 5; }));
    EXPECT_EQ(Runs(engine_.Log()), 1);

    // Past midnight the next firing starts the new day's check.
    now_ = Date(2006, 1, 6, 0);
    ASSERT_TRUE(PumpUntil([&] { return opened_ == 2; }));
    EXPECT_EQ(GlobalPreferences().Get().LastAutoUpdate, "6-1-2006");
    EXPECT_EQ(Runs(engine_.Log()), 2);
}

TEST_F(BackgroundCheckTest, StoredDateIsComparedAsText) {
    struct Case {
        const char* stored;
        int runs;
    } cases[] = {{"5-1-2006", 0}, {"05-01-2006", 1}, {"4-1-2006", 1}, {"", 1}};
    for (const Case& c : cases) {
        Preferences p = GlobalPreferences().Get();
        p.LastAutoUpdate = c.stored;
        GlobalPreferences().Set(p);
        // The 1.04 reply is never offered here; opened_ must stay 0 over every case.
        engine_.Play(">\tVERSION\t1.04\t1\t0\nF\n", 1);
        LogCapture log;
        StartBackgroundUpdateCheck();
        EXPECT_TRUE(log.Contains("Last autoupdate: 5-1-2006")) << c.stored;
        ASSERT_TRUE(PumpUntilIdle());
        // Stopping the check on each pass makes the next Start build a new check.
        StopBackgroundUpdateCheck();
        EXPECT_EQ(Runs(engine_.Log()), c.runs) << c.stored;
        EXPECT_EQ(GlobalPreferences().Get().LastAutoUpdate, "5-1-2006") << c.stored;
    }
    EXPECT_EQ(opened_, 0);
}

TEST_F(BackgroundCheckTest, FailedOrStoppedCheckStillCountsTheDayAndShowsNothing) {
    // A check the engine answers with an error still stores the date.
    engine_.Play("E\tCANNOTCONNECT\n", 1);
    StartBackgroundUpdateCheck();
    ASSERT_TRUE(PumpUntilIdle());
    StopBackgroundUpdateCheck();
    EXPECT_EQ(GlobalPreferences().Get().LastAutoUpdate, "5-1-2006");

    // Stopped while the check runs: the script ends and nothing is offered.
    now_ = Date(2006, 1, 7);
    // The engine hangs after logging, so the stop happens while the check runs. The wait for one
    // RUN line ensures the engine has started.
    engine_.Play("", 1, true);
    StartBackgroundUpdateCheck();
    ASSERT_TRUE(PumpUntil([&] { return Runs(engine_.Log()) == 1; }));
    StopBackgroundUpdateCheck();
    EXPECT_EQ(CurrentBackgroundUpdateCheck(), nullptr);
    // For 1 s nothing may be offered after the stop, yet the date of 2006-01-07 is still stored.
    EXPECT_FALSE(PumpUntil([&] { return opened_ > 0; }, std::chrono::seconds(1)));
    EXPECT_EQ(GlobalPreferences().Get().LastAutoUpdate, "7-1-2006");
}

TEST_F(BackgroundCheckTest, StopWhileTheFoundReleaseIsShownEndsAfterTheDialog) {
    bool stoppedInside = false;
    // Stops the check from inside the opener callback. The current check must already be gone at
    // that point and must still be gone after the pump.
    SetAutomaticUpdateOpener([&] {
        ++opened_;
        StopBackgroundUpdateCheck();
        stoppedInside = CurrentBackgroundUpdateCheck() == nullptr;
    });
    StartBackgroundUpdateCheck();
    ASSERT_TRUE(PumpUntil([&] { return opened_ == 1; }));
    EXPECT_TRUE(stoppedInside);
    EXPECT_EQ(CurrentBackgroundUpdateCheck(), nullptr);
}

TEST_F(BackgroundCheckTest, EntryPointsReachTheCheckAndTheDialog) {
    // The registered entry points must all be set and must reach the same background check and
    // dialog as the direct calls.
    RegisterUpdateEntries();
    ASSERT_TRUE(Entries().showUpdateCheckForm);
    ASSERT_TRUE(Entries().startBackgroundUpdateCheck);
    ASSERT_TRUE(Entries().stopBackgroundUpdateCheck);
    Entries().startBackgroundUpdateCheck();
    EXPECT_NE(CurrentBackgroundUpdateCheck(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return opened_ == 1; }));
    Entries().stopBackgroundUpdateCheck();
    EXPECT_EQ(CurrentBackgroundUpdateCheck(), nullptr);
    bool shown = false;
    const bool ok = DriveModal([] { Entries().showUpdateCheckForm(nullptr); }, {[&](QWidget* m) {
                                   shown = dynamic_cast<TUpdateCheckForm*>(m) != nullptr;
                                   return ClickButton(m, "CloseButton");
                               }});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(shown);
    // Clears the registered entries, so later tests start without them.
    Entries() = EntryPoints{};
}
