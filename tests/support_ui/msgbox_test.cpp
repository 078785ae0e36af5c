/*
 * Tests the message box in two layers. The pure functions ComputeMessageBoxLayout and
 * MeasureMessageText are checked against fixed numbers, and the built TMessageBox is then checked
 * against those same functions. Every interactive test installs an answer hook through BoxAnswer.
 * The MsgBox* call hands the built box to that hook instead of waiting for a user, and the hook's
 * return value becomes the call's result. Click, Escape and CloseWindow drive a shown box and
 * report what it ended with.
 */
#include "support/ui/msgbox.h"

#include "support/ui/shell.h"
#include "tests/common/gui/gui_harness.h"
#include "ui_environment.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace Kestrix;

namespace {

// Installs an answer for the boxes of one test and removes it afterwards.
class BoxAnswer {
public:
    // The hook is process-wide state. The destructor sets it back to nullptr so that a later
    // test's boxes never reach this lambda, whose captures refer to locals of a test that has
    // already ended.
    explicit BoxAnswer(TMessageBox::AnswerHook hook) { TMessageBox::SetAnswerHook(std::move(hook)); }
    ~BoxAnswer() { TMessageBox::SetAnswerHook(nullptr); }
};

// Shows the box and clicks the button of the given code.
int Click(TMessageBox& box, int code) {
    // The box is shown first so that the button it receives events on is visible.
    box.show();
    const auto& codes = box.Codes();
    // Codes()[i] belongs to Button(i), so the code's position is the button index. For codes {102,
    // 101, 103, 100}, code 103 is Button(2). A code the box does not offer returns -1 without any
    // click.
    const auto it = std::find(codes.begin(), codes.end(), code);
    if (it == codes.end())
        return -1;
    QTest::mouseClick(box.Button(int(it - codes.begin())), Qt::LeftButton);
    return box.result();
}

int Escape(TMessageBox& box) {
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    // -1 means Escape left the box open; WarningIgnoresEscape relies on this.
    return box.isVisible() ? -1 : box.result();
}

int CloseWindow(TMessageBox& box) {
    box.show();
    // This closes the window without pressing any button. The ask boxes then report
    // MsgBoxClosedResult rather than a button code.
    box.close();
    return box.result();
}

} // namespace

TEST(MessageBoxLayout, MatchesTheDesignedGeometry) {
    struct Case {
        int textW, textH, iconH, n;
        QRect message;
        std::vector<int> lefts;
        QSize client;
    };
    // r = 56 + max(w, 300) + 8; the row of n buttons (77 wide, 5 apart) is centred, first code right-most.
    const Case cases[] = {
        {120, 13, 32, 1, {56, 17, 300, 13}, {144}, {364, 89}},
        {120, 13, 32, 2, {56, 17, 300, 13}, {185, 103}, {364, 89}},
        {120, 13, 32, 3, {56, 17, 300, 13}, {226, 144, 62}, {364, 89}},
        {120, 13, 32, 4, {56, 17, 300, 13}, {21 + 246, 21 + 164, 21 + 82, 21}, {364, 89}},
        {120, 13, 0, 1, {56, 2, 300, 13}, {144}, {364, 70}},       // (0 - 13) / 2 truncates toward zero
        {500, 60, 32, 1, {56, 8, 500, 60}, {244}, {564, 117}},     // taller than the picture
        {300, 41, 32, 2, {56, 8, 300, 41}, {185, 103}, {364, 98}}, // as tall as the picture
        {301, 40, 32, 1, {56, 4, 301, 40}, {144}, {365, 97}},
    };
    // Trace of the {120, 13, 32, 2} case. The width is 364, so the centre is 182. Two buttons span
    // 77 + 5 + 77 = 159, so the row starts at 182 - 79 = 103, and the first code sits 82 further
    // right at 185. The client height is max(13, 32) + 25 + 24 + 8 = 89.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textW << "x" << c.textH << " icon " << c.iconH << " n " << c.n);
        const MessageBoxLayout l = ComputeMessageBoxLayout(QSize(c.textW, c.textH), c.iconH, c.n);
        EXPECT_EQ(l.message, c.message);
        EXPECT_EQ(l.client, c.client);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(l.buttons[i].x(), c.lefts[i]) << i;
            EXPECT_EQ(l.buttons[i].y(), std::max(c.textH, c.iconH) + 25);
            EXPECT_EQ(l.buttons[i].size(), QSize(77, 24));
        }
    }
}

// The width is that of the widest line and the height is lines times lineSpacing. A trailing line
// feed adds no line, but leading empty lines do count, and empty text measures 0x0.
TEST(MessageBoxLayout, MeasuresLinesAfterEachLineFeed) {
    const QFontMetrics fm(QApplication::font());
    EXPECT_EQ(MeasureMessageText(fm, ""), QSize(0, 0));
    EXPECT_EQ(MeasureMessageText(fm, "a\nbb"),
              QSize(std::max(fm.horizontalAdvance("a"), fm.horizontalAdvance("bb")), 2 * fm.lineSpacing()));
    EXPECT_EQ(MeasureMessageText(fm, "a\n").height(), fm.lineSpacing());
    EXPECT_EQ(MeasureMessageText(fm, "\n\nx").height(), 3 * fm.lineSpacing());
}

TEST(MessageBox, BuiltBoxFollowsTheLayoutAndReadsLeftToRight) {
    ASSERT_TRUE(Corvane::Testing::GuiLanguageLoaded());
    bool asked = false;
    BoxAnswer answer([&](TMessageBox& box) {
        asked = true;
        EXPECT_EQ(box.windowTitle(), "Question about a.html");
        // The file name fills the key's text, and the <b> markup stays literal because the label
        // uses PlainText.
        EXPECT_EQ(box.Message()->text(), "Save a.html to <b>x</b>?");
        EXPECT_EQ(box.Message()->textFormat(), Qt::PlainText);
        EXPECT_EQ(box.Codes(), (std::vector<int>{102, 101, 103, 100}));

        // A null pixmap counts as height 0, as in the layout's no-picture case.
        const int iconH = box.Image()->pixmap().isNull() ? 0 : box.Image()->pixmap().height();
        EXPECT_GT(iconH, 0);
        const QSize text = MeasureMessageText(box.Message()->fontMetrics(), box.Message()->text());
        const MessageBoxLayout l = ComputeMessageBoxLayout(text, iconH, 4);
        EXPECT_EQ(box.Message()->geometry(), l.message);
        EXPECT_EQ(box.size(), l.client);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box.Button(i)->geometry(), l.buttons[i]);

        // The button indices run right to left, so sorting by x gives the order a reader sees.
        // Buttons 3, 2, 1 and 0 read Yes, Yes to all, No, Cancel, which makes 100 Yes, 103 Yes to
        // all, 101 No and 102 Cancel.
        std::vector<QPushButton*> row{box.Button(0), box.Button(1), box.Button(2), box.Button(3)};
        std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        QStringList captions;
        for (auto* b : row)
            captions << b->text();
        EXPECT_EQ(captions, (QStringList{"&Yes", "Yes to &all", "&No", "Cancel"}));

        box.show();
        // Focus starts on Button(3), the left-most "&Yes".
        EXPECT_EQ(box.focusWidget(), box.Button(3));
        return 103;
    });
    // The 103 the hook returned is the Yes-to-all code, passed through unchanged as the call's
    // result.
    EXPECT_EQ(MsgBoxAskYesAllNoCancel(nullptr, "Lang_BoxTestAsk", "a.html", "<b>x</b>"), 103);
    EXPECT_TRUE(asked);
}

TEST(MessageBox, OneButtonBoxShowsOnlyItsButtonInTheMiddle) {
    BoxAnswer answer([](TMessageBox& box) {
        // All four buttons exist, and the unused ones are only hidden.
        EXPECT_TRUE(box.Button(0)->isVisibleTo(&box));
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE(box.Button(i)->isVisibleTo(&box));
        const QRect b = box.Button(0)->geometry();
        // With one button the box is centred: width / 2 - 38.
        EXPECT_EQ(b.x(), box.width() / 2 - 77 / 2);
        EXPECT_EQ(box.Message()->height(), 2 * box.Message()->fontMetrics().lineSpacing());
        EXPECT_GE(box.Message()->width(), 300);
        return Click(box, MsgBoxOk);
    });
    MsgBoxWarning(nullptr, "Lang_BoxTestTwoLines");
}

// Each answer is given to both an ask box and a confirm box. Escape counts as Cancel (102) on the
// ask box, and Confirm is true only for Yes.
TEST(MessageBox, ResultsOfButtonsEscapeAndWindowClose) {
    using Answer = int (*)(TMessageBox&);
    struct Case {
        const char* what;
        Answer answer;
        int askResult;      // MsgBoxAskYesNoCancel
        bool confirmResult; // MsgBoxConfirm
    };
    const Case cases[] = {
        {"yes", [](TMessageBox& b) { return Click(b, MsgBoxYes); }, 100, true},
        {"no", [](TMessageBox& b) { return Click(b, MsgBoxNo); }, 101, false},
        {"escape", Escape, 102, false},
        {"window closed", CloseWindow, MsgBoxClosedResult, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswer answer(c.answer);
        EXPECT_EQ(MsgBoxAskYesNoCancel(nullptr, "Lang_BoxTestAsk"), c.askResult);
        EXPECT_EQ(MsgBoxConfirm(nullptr, "Lang_BoxTestAsk"), c.confirmResult);
    }
    // The loop's BoxAnswer objects are gone by now. On the four-button box Cancel is also 102.
    BoxAnswer answer([](TMessageBox& b) { return Click(b, MsgBoxCancel); });
    EXPECT_EQ(MsgBoxAskYesAllNoCancel(nullptr, "Lang_BoxTestAsk"), 102);
}

TEST(MessageBox, WarningIgnoresEscape) {
    bool stayed = false;
    BoxAnswer answer([&](TMessageBox& box) {
        // Escape must leave a warning open, so the hook then has to click Ok itself or the call
        // would not return.
        stayed = Escape(box) == -1;
        return Click(box, MsgBoxOk);
    });
    MsgBoxWarningAlt(nullptr, "Lang_BoxTestAsk");
    EXPECT_TRUE(stayed);
}

// Only keys starting exactly with "Lang_Box" are accepted. Case matters, the prefix must be
// complete, and other "Lang_" keys are refused. The check happens before any box is built, so the
// hook never runs, and the modeless variant throws as well.
TEST(MessageBox, KeyWithoutBoxPrefixIsRefused) {
    bool shown = false;
    BoxAnswer answer([&](TMessageBox&) {
        shown = true;
        return 0;
    });
    for (const std::string key : {"lang_BoxTestAsk", "Lang_Bo", "Lang_TestLabel", "BoxTestAsk"}) {
        SCOPED_TRACE(key);
        try {
            MsgBoxConfirm(nullptr, key);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid message box language text:" + key);
        }
    }
    EXPECT_THROW(MsgBoxWarningModeless(nullptr, "lang_BoxTestAsk"), std::runtime_error);
    EXPECT_FALSE(shown);
}

TEST(MessageBox, MissingKeysShowThemselves) {
    BoxAnswer answer([](TMessageBox& box) {
        // A missing key shows as "!!" plus the key without "Lang_". The title key is the message
        // key with "Title" appended.
        EXPECT_EQ(box.windowTitle(), "!!BoxNotThereTitle");
        EXPECT_EQ(box.Message()->text(), "!!BoxNotThere");
        return 104;
    });
    MsgBoxWarning(nullptr, "Lang_BoxNotThere");
}

// A modeless box returns at once, shown and parented to its owner. Ok only hides it: after
// deferred deletes are flushed it still exists, and it goes away only with the owner. A box
// without an owner is deleted once the posted deletion runs.
TEST(MessageBox, ModelessBoxReturnsAtOnceHidesOnOkAndDiesWithItsOwner) {
    auto owner = std::make_unique<QWidget>();
    QPointer<TMessageBox> box = MsgBoxWarningModeless(owner.get(), "Lang_BoxTestAsk");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parent(), owner.get());
    QTest::mouseClick(box->Button(0), Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box);
    owner.reset();
    EXPECT_FALSE(box);

    QPointer<TMessageBox> ownerless = MsgBoxWarningModeless(nullptr, "Lang_BoxTestAsk");
    QTest::mouseClick(ownerless->Button(0), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ownerless);
}

TEST(MessageBox, HelpButtonAndF1ShowTheTopicAndKeepTheBoxOpen) {
    std::vector<QUrl> opened;
    Corvane::SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    Corvane::InitHelp("/opt/corvane/help");
    {
        TMessageBox box(nullptr, {MsgBoxOk, MsgBoxHelp}, "text", "title", MsgBoxIconInfo);
        box.show();
        // Before a topic is set, the Help button opens nothing, so only two URLs are expected in
        // all.
        QTest::mouseClick(box.Button(1), Qt::LeftButton); // no topic: nothing
        box.SetHelpTopic("boxes.html");
        QTest::mouseClick(box.Button(1), Qt::LeftButton);
        // F1 opens the same topic as the Help button, and neither closes the box.
        QTest::keyClick(&box, Qt::Key_F1);
        EXPECT_TRUE(box.isVisible());
    }
    // The box is destroyed at the end of the block, before the help folder and opener are reset.
    Corvane::UninitHelp();
    Corvane::SetUrlOpener(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile("/opt/corvane/help/boxes.html"));
}
