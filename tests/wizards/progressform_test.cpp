// The progress dialog under scripted jobs, offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "operations/sitecommonoperations.h"
#include "support/language.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/fake_job.h"
#include "tests/common/gui/gui_harness.h"
#include "tests/common/gui/gui_test_tools.h"
#include "wizards/operationrunners.h"
#include "wizards/progressform.h"

namespace Corvane::Testing {
namespace {

using Step = FakeJob::Step;

const ProgressFormTitle Title = ProgressTitles::Copy;

// Runs the job under the form within a deadline; the steps act on the open dialog.
bool RunUnder(TProgressForm& form, FakeJob& job, std::vector<ModalStep> steps = {}, bool ask = true) {
    // Stays false unless RunOperation returns inside the lambda, so a run that DriveModal never
    // lets complete reads as not finished.
    bool finished = false;
    // The deadline result is checked here, apart from the returned flag, so a hung job fails the
    // test even when a caller only looks at the flag.
    EXPECT_TRUE(DriveModal(
        [&] {
            // The form, the job and a callable that runs it go to RunOperation; ask is passed
            // through unchanged, and the returned value is whether the job finished.
            finished = RunOperation(
                form, job, [&job] { job.Run(); }, ask);
        },
        std::move(steps)));
    return finished;
}

// The status label is looked up by object name on every call, so a step can read it on whatever
// dialog it is handed.
QString StatusOf(QWidget* form) {
    return form->findChild<QLabel*>("Status")->text();
}

// The freshly built form, before any job, has a translated title and button, an empty status, a
// zero bar, an animation pixmap, no title-bar close button and no missing texts.
TEST(ProgressFormTest, BuiltTranslatedWithItsControls) {
    ASSERT_TRUE(GuiLanguageLoaded());
    TProgressForm form(nullptr, ProgressTitles::Delete);
    EXPECT_EQ(form.windowTitle(), Kestrix::Language::GetTextAnsi("Lang_ProgressDeleteTitle"));
    EXPECT_EQ(form.findChild<QPushButton*>("Cancel")->text(), Kestrix::Language::GetTextAnsi("Lang_ButtonCancel"));
    EXPECT_EQ(StatusOf(&form), "");
    EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar")->value(), 0);
    EXPECT_FALSE(form.findChild<QLabel*>("Ani")->pixmap().isNull());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(Testing::MissingTexts(&form), std::vector<std::string>());
}

// Ten progress reports end the run as finished with no box; the status keeps the last report's
// text and the bar reads 90 afterwards.
TEST(ProgressFormTest, TenStepsFinishWithoutABox) {
    BoxResponder boxes;
    TProgressForm form(nullptr, Title);
    FakeJob job(FakeJob::ProgressSteps(10));
    EXPECT_TRUE(RunUnder(form, job));
    EXPECT_EQ(job.progressCalls, 10);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(StatusOf(&form), "item 10");
    EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar")->value(), 90);
}

TEST(ProgressFormTest, CancelGreysTheButtonAndStopsAtTheNextReport) {
    BoxResponder boxes;
    TProgressForm form(nullptr, Title);
    // An endless step keeps reporting "working", so this run can only end through Cancel.
    FakeJob job({{Step::Endless, "working", 5}});
    QPushButton* cancel = form.findChild<QPushButton*>("Cancel");
    const bool finished = RunUnder(form, job, {[&](QWidget* modal) {
                                       // Returning false leaves the step pending until the form
                                       // itself is the open modal and already shows "working".
                                       if (modal != &form || StatusOf(modal) != "working")
                                           return false;
                                       // Clicking Cancel greys the button and records the request,
                                       // but the dialog stays open until the job reaches its next
                                       // report.
                                       EXPECT_TRUE(ClickButton(modal, "Cancel"));
                                       EXPECT_FALSE(cancel->isEnabled());
                                       EXPECT_TRUE(form.isVisible()) << "Cancel alone does not close";
                                       return true;
                                   }});
    EXPECT_FALSE(finished);
    EXPECT_TRUE(form.CancelRequested());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
    // A non-negative stoppedAt shows the job was stopped at one of its reports.
    EXPECT_GE(job.stoppedAt, 0);

    // Shown again, the dialog still asks the next job to stop at its first report.
    FakeJob second(FakeJob::ProgressSteps(3));
    // The cancel request outlives the first run, so a second job on the same form is stopped at
    // its first report, index 0, and this run also returns false.
    EXPECT_FALSE(RunUnder(form, second));
    EXPECT_EQ(second.stoppedAt, 0);
}

// While the job runs, reject, close and Escape all leave the form visible with result 0.
TEST(ProgressFormTest, EscapeAndClosingAreRefusedWhileTheJobRuns) {
    BoxResponder boxes;
    TProgressForm form(nullptr, Title);
    FakeJob job({{Step::Endless, "working", 0}});
    const bool finished = RunUnder(form, job, {[&](QWidget* modal) {
                                       if (StatusOf(modal) != "working")
                                           return false;
                                       form.reject();
                                       form.close();
                                       QTest::keyClick(&form, Qt::Key_Escape);
                                       EXPECT_TRUE(form.isVisible());
                                       EXPECT_EQ(form.result(), 0);
                                       // Without this the endless job would only end at the
                                       // deadline, and DriveModal would fail the test.
                                       form.CancelClick();
                                       return true;
                                   }});
    EXPECT_FALSE(finished);
}

TEST(ProgressFormTest, YesToAllIsAskedOnceAlsoForALaterJob) {
    BoxResponder boxes;
    boxes.Answer(Kestrix::MsgBoxYesToAll);
    TProgressForm form(nullptr, Title);
    // Close with code 11 is the report that ShowResult maps to ModalOk, so each run finishes as
    // true once both clashes are answered.
    FakeJob first({{Step::Ask, "a.txt", 0}, {Step::Ask, "b.txt", 0}, {Step::Close, "", 11}});
    EXPECT_TRUE(RunUnder(form, first));
    // Each clash answered through Yes to all is recorded as 0, both the asked one and the one
    // after it.
    EXPECT_EQ(first.answers, (std::vector<int>{0, 0}));
    FakeJob second({{Step::Ask, "c.txt", 0}, {Step::Close, "", 11}});
    EXPECT_TRUE(RunUnder(form, second));
    EXPECT_EQ(second.answers, (std::vector<int>{0}));
    // Only one box appears across both jobs: for the first file, with four button codes, owned by
    // the form.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Count("Lang_BoxProgressOverwrite", "a.txt"), 1);
    EXPECT_EQ(boxes.Boxes().front().codes.size(), 4u);
    EXPECT_EQ(boxes.Boxes().front().owner, &form);
}

TEST(ProgressFormTest, OverwriteButtonsMapToAnswers) {
    // Closing the box without a button counts as Stop; Yes to all replaces just as Yes does.
    const std::vector<std::pair<int, SiteOperation::OverwriteAnswer>> cases = {
        {Kestrix::MsgBoxYes, SiteOperation::OverwriteAnswer::Replace},
        {Kestrix::MsgBoxNo, SiteOperation::OverwriteAnswer::Skip},
        {Kestrix::MsgBoxCancel, SiteOperation::OverwriteAnswer::Stop},
        {Kestrix::MsgBoxClosedResult, SiteOperation::OverwriteAnswer::Stop},
        {Kestrix::MsgBoxYesToAll, SiteOperation::OverwriteAnswer::Replace},
    };
    TProgressForm form(nullptr, Title);
    form.CancelClick(); // a question after Cancel is still asked
    for (const auto& [button, answer] : cases) {
        // A fresh responder per case means the size check counts only that case's box.
        BoxResponder boxes;
        boxes.Answer(button);
        EXPECT_EQ(form.OnOverwrite("x", false), answer) << button;
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    // The last case answered Yes to all, so OverwriteAll is now set and the next clash is replaced
    // without a box, even with true as the second argument.
    BoxResponder boxes;
    EXPECT_TRUE(form.OverwriteAll());
    EXPECT_EQ(form.OnOverwrite("y", true), SiteOperation::OverwriteAnswer::Replace);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// ShowResult stores a report before the dialog opens, so ShowModal returns it at once without
// running a job.
TEST(ProgressFormTest, EveryReportShowsItsMessageAndResult) {
    struct Case {
        int code;
        const char* key; // null: no box
        std::string a0;
        int result;
    };
    const std::string text = "/sites/My site/content/a b.txt";
    // Code 11 yields ModalOk with no box, and 12 and 13 cancel silently. Every other code,
    // including 7 to 9 and -1, shows one Ok-only box with the listed key, carrying the path as
    // argument where given.
    const std::vector<Case> cases = {
        {0, "Lang_BoxImportCorruptFile", "", TProgressForm::ModalCancel},
        {1, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {2, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {3, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {7, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {8, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {9, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {-1, "Lang_BoxOperationResultIOError", text, TProgressForm::ModalCancel},
        {4, "Lang_BoxOperationResultPhotoAlbumExportError", text, TProgressForm::ModalCancel},
        {5, "Lang_BoxOperationResultPhotoAlbumExportError", text, TProgressForm::ModalCancel},
        {6, "Lang_BoxOperationResultPhotoAlbumOverwriteError", text, TProgressForm::ModalCancel},
        {10, "Lang_BoxOperationResultIllegalLocation", "", TProgressForm::ModalCancel},
        {11, nullptr, "", TProgressForm::ModalOk},
        {12, nullptr, "", TProgressForm::ModalCancel},
        {13, nullptr, "", TProgressForm::ModalCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        BoxResponder boxes;
        TProgressForm form(nullptr, Title);
        form.ShowResult(c.code, text);
        EXPECT_EQ(form.ShowModal(), c.result);
        if (!c.key) {
            EXPECT_TRUE(boxes.Boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Count(c.key, c.a0), 1);
        EXPECT_EQ(boxes.Boxes().front().codes, std::vector<int>{Kestrix::MsgBoxOk});
        EXPECT_FALSE(boxes.Boxes().front().text.contains("!!"));
    }
}

// A job that throws, or returns without a closing report, still ends the run as false with one I/O
// box. The thrown message becomes the box argument, while a silent return leaves it empty.
TEST(ProgressFormTest, AJobThatThrowsOrForgetsItsReportStillEndsTheDialog) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string a0;
    };
    const std::vector<Case> cases = {
        {"throws", {{Step::Progress, "one", 0}, {Step::Throw, "disk gone", 0}}, "disk gone"},
        {"returns without a report", {{Step::Progress, "one", 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxResponder boxes;
        TProgressForm form(nullptr, Title);
        FakeJob job(c.steps);
        EXPECT_FALSE(RunUnder(form, job));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Count("Lang_BoxOperationResultIOError", c.a0), 1);
    }
}

TEST(ProgressFormTest, AnalysisReportsShowTheirTexts) {
    BoxResponder boxes;
    TProgressForm form(nullptr, ProgressTitles::Analyzing);
    // In phase 0 the analyzing text is shown and the file name ignored. In phase 1 the publishing
    // text takes the name and the bar takes the given value, here 42.
    EXPECT_TRUE(form.OnAnalyzeProgress(0, "ignored.html", 0));
    EXPECT_EQ(StatusOf(&form), Kestrix::Language::GetTextAnsi("Lang_BoxProgressAnalyzing"));
    EXPECT_TRUE(form.OnAnalyzeProgress(1, "page.html", 42));
    EXPECT_EQ(StatusOf(&form), Kestrix::Language::GetTextAnsi("Lang_BoxProgressPublishing", "page.html"));
    EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar")->value(), 42);
    form.CancelClick();
    // After Cancel the next analysis report returns false, the signal for the analysis to stop.
    EXPECT_FALSE(form.OnAnalyzeProgress(1, "next.html", 50));
    // Close code 3 gives ModalOk, while 4 and 0 give ModalCancel, all without a box. The same form
    // is reused, so each OnAnalyzeClose replaces the result the previous one left.
    for (const auto& [code, result] : std::vector<std::pair<int, int>>{
             {3, TProgressForm::ModalOk}, {4, TProgressForm::ModalCancel}, {0, TProgressForm::ModalCancel}}) {
        form.OnAnalyzeClose(code, "text");
        EXPECT_EQ(form.ShowModal(), result) << code;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
} // namespace Corvane::Testing
