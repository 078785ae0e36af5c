#include "support/ui/folderdialog.h"

#include "ui_environment.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Kestrix::TFolderDialog;

namespace {

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath("Sites/Start"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("Other Ärger"));
    }
    void TearDown() override { TFolderDialog::SetAnswerHook(nullptr); }
    std::string Path(const char* sub) const { return dir_.filePath(sub).toStdString(); }

    QTemporaryDir dir_;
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
    EXPECT_EQ(directory, dir_.filePath("Sites"));
    EXPECT_TRUE(selected.contains(dir_.filePath("Sites/Start")));
    EXPECT_TRUE(dirsOnly);
}

TEST_F(FolderDialogTest, CancelKeepsTheFolderAndWhatIsNoFolderIsNoChoice) {
    std::optional<std::string> answer;
    TFolderDialog::SetAnswerHook([&](QFileDialog&) { return answer; });

    TFolderDialog fresh("t", "", true);
    EXPECT_FALSE(fresh.Execute());
    EXPECT_EQ(fresh.GetFolder(), "");

    TFolderDialog dialog("t", Path("missing"), true);
    answer = Path("Sites");
    ASSERT_TRUE(dialog.Execute());
    answer.reset();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.GetFolder(), Path("Sites"));

    answer = Path("not there");
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.GetFolder(), "");
}
