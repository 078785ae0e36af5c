/*
 * Each Ask function uses the installed test answer for its kind when there is one, and otherwise
 * runs a non-native Qt dialog. File and folder questions share RunFileDialog, which picks the
 * start folder, applies the filter and remembers where an accepted dialog ended. Single-answer
 * questions keep the first selected path, and a cancel gives std::nullopt.
 */
#include "support/ui/dialogservice.h"

#include "support/ui/translate.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>

namespace Corvane {

namespace {

// Test answers shared by every Ask function; all members stay empty until SetDialogAnswers
// installs some.
DialogAnswers& Answers() {
    static DialogAnswers answers;
    return answers;
}

// Where the last file dialog was answered; a question without its own folder starts there, or at home
// rather than in the program's working folder.
QString& LastFolder() {
    static QString folder;
    return folder;
}

std::optional<QStringList> RunFileDialog(QWidget* owner, const FileQuestion& q, QFileDialog::FileMode mode,
                                         QFileDialog::AcceptMode accept) {
    const QString start = !q.initial.isEmpty() ? q.initial : !LastFolder().isEmpty() ? LastFolder() : QDir::homePath();
    QFileDialog dialog(owner, q.title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    // Folder questions show only folders and ignore any filter; other questions get the
    // language-file filter converted to Qt name filters.
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    else if (!q.filter.isEmpty())
        dialog.setNameFilters(Kestrix::Language::ConvertFileFilter(q.filter));
    // A rejected dialog or an empty selection leaves the remembered folder unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The next question without its own initial path starts in this folder.
    LastFolder() = dialog.directory().absolutePath();
    return dialog.selectedFiles();
}

std::optional<QString> First(const std::optional<QStringList>& files) {
    if (!files)
        return std::nullopt;
    // RunFileDialog never returns an empty list, so front() always exists.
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
    // The dialog's invalid colour stands for a cancel and becomes nullopt.
    const QColor chosen = QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void SetDialogAnswers(DialogAnswers answers) {
    Answers() = std::move(answers);
}

} // namespace Corvane
