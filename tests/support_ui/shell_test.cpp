/*
 * Tests help and URL opening through the URL opener hook. The fixture records every URL instead of
 * starting a browser and answers with openResult_. TearDown resets the opener, the help folder and
 * the box answer hook, because all three are process-wide settings that would otherwise reach
 * later tests.
 */
#include "support/ui/shell.h"

#include "support/ui/msgbox.h"
#include "ui_environment.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUrlOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return openResult_;
        });
    }
    void TearDown() override {
        SetUrlOpener(nullptr);
        UninitHelp();
        Kestrix::TMessageBox::SetAnswerHook(nullptr);
    }

    std::vector<QUrl> opened_;
    bool openResult_ = true;
};

} // namespace

TEST_F(ShellTest, HelpTopicsArePagesOfTheHelpFolder) {
    ShowHelp(nullptr, "TOC");
    // ShowHelp opens nothing until InitHelp has set a folder, and again after UninitHelp.
    EXPECT_TRUE(opened_.empty()); // no help folder yet

    InitHelp("/opt/corvane/help");
    struct Case {
        std::string topic;
        QString path;
        QString fragment;
    };
    // Only the exact topic "TOC" maps to index.html, so "toc" is taken as a file name. Text after
    // '#' becomes the URL fragment, and spaces stay in the path.
    const Case cases[] = {{"TOC", "/opt/corvane/help/index.html", ""},
                          {"toc", "/opt/corvane/help/toc", ""},
                          {"preferences.html", "/opt/corvane/help/preferences.html", ""},
                          {"site wizard.html#step 2", "/opt/corvane/help/site wizard.html", "step 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        opened_.clear();
        ShowHelp(nullptr, c.topic);
        ASSERT_EQ(opened_.size(), 1u);
        EXPECT_TRUE(opened_[0].isLocalFile());
        EXPECT_EQ(opened_[0].toLocalFile(), c.path);
        EXPECT_EQ(opened_[0].fragment(), c.fragment);
    }
    UninitHelp();
    opened_.clear();
    ShowHelp(nullptr, "TOC");
    EXPECT_TRUE(opened_.empty());
}

TEST_F(ShellTest, OpenUrlTakesAddressesAndFiles) {
    int boxes = 0;
    Kestrix::TMessageBox::SetAnswerHook([&](Kestrix::TMessageBox&) {
        ++boxes;
        return 104;
    });
    // A web address passes through unchanged, escapes included. A path becomes a local-file URL in
    // which '#' and spaces are part of the name, and success shows no box.
    OpenUrl("https://example.com/a%20b?x=1");
    OpenUrl("/home/u/My Sites/index #1.html");
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], QUrl("https://example.com/a%20b?x=1"));
    EXPECT_EQ(opened_[1].toLocalFile(), "/home/u/My Sites/index #1.html");
    EXPECT_EQ(boxes, 0);
}

TEST_F(ShellTest, FailureShowsTheBrowserWarning) {
    openResult_ = false;
    QString title, text;
    Kestrix::TMessageBox::SetAnswerHook([&](Kestrix::TMessageBox& box) {
        title = box.windowTitle();
        text = box.Message()->text();
        return 104;
    });
    // When the opener fails there is exactly one attempt, followed by a warning box. Its title and
    // text come from the language table, because a missing key would start with "!!".
    OpenUrl("https://example.com/");
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_FALSE(title.isEmpty());
    EXPECT_FALSE(title.startsWith("!!"));
    EXPECT_FALSE(text.startsWith("!!"));
}
