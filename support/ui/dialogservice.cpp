#include "support/ui/dialogservice.h"

#include "support/ui/translate.h"

#include <QColorDialog>
#include <QFileDialog>

namespace Corvane {

namespace {

DialogAnswers& Answers() {
    static DialogAnswers answers;
    return answers;
}

std::optional<QStringList> RunFileDialog(QWidget* owner, const FileQuestion& q, QFileDialog::FileMode mode,
                                         QFileDialog::AcceptMode accept) {
    QFileDialog dialog(owner, q.title, q.initial);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    else if (!q.filter.isEmpty())
        dialog.setNameFilters(Kestrix::Language::ConvertFileFilter(q.filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> First(const std::optional<QStringList>& files) {
    if (!files)
        return std::nullopt;
    return files->front();
}

} // namespace

std::optional<QString> AskOpenFile(QWidget* owner, const FileQuestion& q) {
    if (Answers().openFile)
        return Answers().openFile(owner, q);
    return First(RunFileDialog(owner, q, QFileDialog::ExistingFile, QFileDialog::AcceptOpen));
}

std::optional<QStringList> AskOpenFiles(QWidget* owner, const FileQuestion& q) {
    if (Answers().openFiles)
        return Answers().openFiles(owner, q);
    return RunFileDialog(owner, q, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
}

std::optional<QString> AskSaveFile(QWidget* owner, const FileQuestion& q) {
    if (Answers().saveFile)
        return Answers().saveFile(owner, q);
    return First(RunFileDialog(owner, q, QFileDialog::AnyFile, QFileDialog::AcceptSave));
}

std::optional<QString> AskFolder(QWidget* owner, const FileQuestion& q) {
    if (Answers().folder)
        return Answers().folder(owner, q);
    return First(RunFileDialog(owner, q, QFileDialog::Directory, QFileDialog::AcceptOpen));
}

std::optional<QColor> AskColour(QWidget* owner, const QColor& initial) {
    if (Answers().colour)
        return Answers().colour(owner, initial);
    const QColor chosen = QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void SetDialogAnswers(DialogAnswers answers) {
    Answers() = std::move(answers);
}

} // namespace Corvane
