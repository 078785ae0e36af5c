/*
 * Checks the janitor callback listeners through the log they write. The base interface logs one
 * line for each constructed object and accepts every notification silently. The debug listener
 * turns each notification into a single prefixed log line.
 */
#include "engine/janitorcallback.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "site/site.h"

using namespace Corvane;

namespace {
using Strings = std::vector<std::string>;
}

TEST(JanitorCallbackTest, BaseListenerAgreesAndDoesNothing) {
    Testing::LogCapture log;
    // Three instances are built, so the captured log holds exactly three constructor lines; the
    // calls that follow must add none.
    JanitorCallbackInterface a, b, c;
    EXPECT_TRUE(a.CloseSiteRequest());
    a.FileStatusChanged(nullptr, PublishStatus::Failed);
    a.SchedulerStatus(SchedulerItemType::Idle, nullptr);
    a.SiteChanged(nullptr, SiteTransaction::Events());
    EXPECT_EQ(log.Lines(), Strings(3, "Inside janitor callback constructor"));
    EXPECT_TRUE(WindowsXPOrLater);
}

TEST(JanitorCallbackTest, DebugListenerWritesOneLinePerNotification) {
    Site site(nullptr);
    Testing::SiteFixture fixture("Demo");
    fixture.AddFile("a.html", FileSettings(FileType::Html), "", 42);
    fixture.LoadInto(site);
    const File* file = site.FindFileById(42);
    ASSERT_NE(file, nullptr);

    // Capture starts after the site is loaded, so the log holds the listener's constructor line
    // and then only its notifications.
    Testing::LogCapture log;
    DebugListener listener;
    Solovane::VanescriptError error;
    error.message = "Expected x";
    listener.FileStatusChanged(file, PublishStatus::UpToDate);
    listener.SchedulerStatus(SchedulerItemType::Working, file);
    listener.SchedulerStatus(SchedulerItemType::Idle, nullptr);
    // A type value outside the named ones writes nothing: these three scheduler calls yield only
    // the working line and the idle line.
    listener.SchedulerStatus(static_cast<SchedulerItemType>(7), nullptr);
    listener.FileMessage(error);
    listener.CloseProgressDialog({3, "done"});
    listener.Progress({"copy", 40});
    EXPECT_TRUE(listener.CloseSiteRequest());
    listener.ExplicitRepublish();
    listener.SiteChanged(&site, SiteTransaction::Events());
    // A null site is printed as "(null)" in place of a site name.
    listener.SiteChanged(nullptr, SiteTransaction::Events());
    EXPECT_EQ(log.Lines(), (Strings{
                               "Inside janitor callback constructor",
                               "DebugListener: Update status of file 42 to 3",
                               "DebugListener: Background scheduler working on file 42",
                               "DebugListener: Background scheduler is idle",
                               "DebugListener: FileMessage Expected x",
                               "DebugListener: Close progress dialog. 3 done",
                               "DebugListener: Progress 40%,copy,",
                               "DebugListener: ?Close site request?",
                               "DebugListener: explicit republish",
                               "DebugListener: Changed on site Demo",
                               "DebugListener: Changed on site (null)",
                           }));
}
