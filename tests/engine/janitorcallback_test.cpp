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
    JanitorCallbackInterface a, b, c;
    EXPECT_TRUE(a.CloseSiteRequest());
    a.FileStatusChanged(nullptr, PublishStatus::Failed);
    a.SchedulerStatus(JanitorCallbackInterface::SchedulerIdle, nullptr);
    a.SiteChanged(nullptr, SiteTransaction::Events());
    EXPECT_EQ(log.Lines(), Strings(3, "Inside janitor callback constructor"));
    EXPECT_TRUE(WindowsXPOrLater);
}

TEST(JanitorCallbackTest, DebugListenerWritesOneLinePerNotification) {
    Site site(nullptr);
    site.name = "Demo";
    site.root = std::make_shared<Folder>(&site, nullptr, 1, FolderSettings(FolderType::Normal), "");
    auto file = std::make_shared<File>(&site, site.root.get(), 42, FileSettings(FileType::Html), "a.html");

    Testing::LogCapture log;
    DebugListener listener;
    Solovane::VanescriptError error;
    error.message = "Expected x";
    listener.FileStatusChanged(file.get(), PublishStatus::UpToDate);
    listener.SchedulerStatus(JanitorCallbackInterface::SchedulerWorking, file.get());
    listener.SchedulerStatus(JanitorCallbackInterface::SchedulerIdle, nullptr);
    listener.SchedulerStatus(7, nullptr);
    listener.FileMessage(error);
    listener.CloseProgressDialog({3, "done"});
    listener.Progress({"copy", 40});
    EXPECT_TRUE(listener.CloseSiteRequest());
    listener.ExplicitRepublish();
    listener.SiteChanged(&site, SiteTransaction::Events());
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
