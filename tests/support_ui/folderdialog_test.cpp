/*
 * Tests TFolderDialog with an answer hook standing in for the user. The hook sees the configured
 * QFileDialog and returns a folder, or nothing to cancel. TearDown removes the hook so it does not
 * carry over into later tests.
 */
#include "support/ui/folderdialog.h"

#include "ui_environment.h"

#include <QDir>
#include <QFileDialog>

#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

using Kestrix::TFolderDialog;

namespace {

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(QString::fromStdString(dir_.Path())).mkpath("Sites/Start"));
        // The non-ASCII folder name checks that paths survive the conversions between std::string
        // and QString.
        ASSERT_TRUE(QDir(QString::fromStdString(dir_.Path())).mkpath("Other Ärger"));
    }
    void TearDown() override { TFolderDialog::SetAnswerHook(nullptr); }
    std::string Path(const char* sub) const { return dir_ / sub; }

    Corvane::Testing::TempDir dir_;
};

} // namespace

TEST_F(FolderDialogTest, OpensAtTheInitialFolderAndGivesTheChoice) {
    QString title, directory;
    QStringList selected;
    bool dirsOnly = false;
    TFolderDialog::SetAnswerHook([&](QFileDialog& d) -> std::optional<std::string> {
        title = d.windowTitle();
        directory = d.directory().absolutePath();
        selected = d.selectedFiles();
        dirsOnly = d.fileMode() == QFileDialog::Directory && d.testOption(QFileDialog::ShowDirsOnly);
        return Path("Other Ärger");
    });
    TFolderDialog dialog("Sites folder €", Path("Sites/Start"), true);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetFolder(), Path("Other Ärger"));
    EXPECT_EQ(title, QString("Sites folder €"));
    // The dialog opens in the parent of the initial folder with that folder preselected, not
    // inside it.
    EXPECT_EQ(directory, QString::fromStdString(dir_ / "Sites"));
    EXPECT_TRUE(selected.contains(QString::fromStdString(dir_ / "Sites/Start")));
    EXPECT_TRUE(dirsOnly);
}

TEST_F(FolderDialogTest, CancelKeepsTheFolderAndWhatIsNoFolderIsNoChoice) {
    std::optional<std::string> answer;
    TFolderDialog::SetAnswerHook([&](QFileDialog&) { return answer; });

    // With no initial folder and a cancelled answer, Execute fails and the folder stays empty.
    TFolderDialog fresh("t", "", true);
    EXPECT_FALSE(fresh.Execute());
    EXPECT_EQ(fresh.GetFolder(), "");

    TFolderDialog dialog("t", Path("missing"), true);
    answer = Path("Sites");
    ASSERT_TRUE(dialog.Execute());
    answer.reset();
    // Cancelling keeps the last accepted folder.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.GetFolder(), Path("Sites"));

    answer = Path("not there");
    // An answer naming a folder that does not exist counts as no choice and clears the stored
    // folder.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.GetFolder(), "");
}
