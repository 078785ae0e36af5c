#pragma once
// The one way the program asks for a file, a folder or a colour. Tests replace the answers with
// SetDialogAnswers(); native dialogs stay off so the same dialogs run everywhere.
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace Corvane {

struct FileQuestion {
    QString title;   // translated
    QString filter;  // translated, in the "Text|*.a;*.b|..." form of the language file
    QString initial; // folder or file to start at
};

struct DialogAnswers {
    // Each gives nothing for a cancel.
    std::function<std::optional<QString>(QWidget*, const FileQuestion&)> openFile;
    // Several existing files, in the order chosen.
    std::function<std::optional<QStringList>(QWidget*, const FileQuestion&)> openFiles;
    std::function<std::optional<QString>(QWidget*, const FileQuestion&)> saveFile;
    std::function<std::optional<QString>(QWidget*, const FileQuestion&)> folder;
    std::function<std::optional<QColor>(QWidget*, const QColor& initial)> colour;
};

std::optional<QString> AskOpenFile(QWidget* owner, const FileQuestion& q);
std::optional<QStringList> AskOpenFiles(QWidget* owner, const FileQuestion& q);
std::optional<QString> AskSaveFile(QWidget* owner, const FileQuestion& q);
std::optional<QString> AskFolder(QWidget* owner, const FileQuestion& q);
std::optional<QColor> AskColour(QWidget* owner, const QColor& initial);

// Installs answers for tests; an empty member keeps the real dialog. Call with {} to restore.
void SetDialogAnswers(DialogAnswers answers);

} // namespace Corvane
