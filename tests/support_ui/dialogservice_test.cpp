/*
 * Drives the real QFileDialog opened by AskOpenFile through DriveModal. Each step receives the
 * modal widget, records the folder the dialog started in, and then accepts a file or cancels.
 */
#include "support/ui/dialogservice.h"

#include "ui_environment.h"

#include <QDir>
#include <QFileDialog>
#include <QMetaObject>

#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/testing/files.h"

#include <gtest/gtest.h>

using namespace Corvane;

// The real dialog: a question without a folder starts at home, not in the program's working folder,
// and the next one where the last answer was chosen.
TEST(DialogService, AFileQuestionWithoutAFolderStartsAtHomeThenWhereTheLastAnswerWas) {
    Testing::TempDir dir;
    const std::string file = dir / "chosen.txt";
    Testing::WriteWholeFile(file, "x");
    QString firstStart, secondStart;
    std::optional<QString> answer;
    // Returns a step that declines widgets that are not file dialogs. Otherwise it stores the
    // start folder and then either rejects on an empty choice or selects the file and accepts
    // through invokeMethod.
    auto answerWith = [](QString* start, const QString& choice) -> Testing::ModalStep {
        return [start, choice](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return false;
            *start = dialog->directory().absolutePath();
            if (choice.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(choice);
                QMetaObject::invokeMethod(dialog, "accept");
            }
            return true;
        };
    };
    ASSERT_TRUE(Testing::DriveModal(
        [&] {
            answer = AskOpenFile(nullptr, FileQuestion{"Open", {}, {}});
        },
        {answerWith(&firstStart, QString::fromStdString(file))}));
    EXPECT_EQ(firstStart, QDir::homePath());
    EXPECT_EQ(answer, QString::fromStdString(file));
    ASSERT_TRUE(Testing::DriveModal(
        [&] {
            answer = AskOpenFile(nullptr, FileQuestion{"Open", {}, {}});
        },
        {answerWith(&secondStart, {})}));
    // The second dialog starts in the folder of the first answer, even though this dialog is then
    // cancelled.
    EXPECT_EQ(secondStart, QString::fromStdString(dir.Path()));
    EXPECT_FALSE(answer);
}
