/*
 * Shows a folder-picking Qt dialog and keeps the folder picked. The constructor stores the title,
 * start folder and file-system flag in MyData. Execute prepares a directory-only dialog, takes the
 * answer from the user or from the answer hook, checks it and stores it for GetFolder. The hook is
 * one static shared by every instance and stays in force until an empty one replaces it.
 */
#include "support/ui/folderdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace Kestrix {

struct TFolderDialog::MyData {
    std::string title;
    std::string initialFolder;
    std::string chosenFolder;
    bool onlyFileSystem = true;
};

namespace {

TFolderDialog::AnswerHook& Hook() {
    static TFolderDialog::AnswerHook hook;
    return hook;
}

} // namespace

TFolderDialog::TFolderDialog(const std::string& title, const std::string& initialFolder, bool onlyFileSystem)
    : data_(std::make_unique<MyData>()) {
    data_->title = title;
    data_->initialFolder = initialFolder;
    data_->onlyFileSystem = onlyFileSystem;
}

TFolderDialog::~TFolderDialog() = default;

void TFolderDialog::SetAnswerHook(AnswerHook hook) {
    Hook() = std::move(hook);
}

bool TFolderDialog::Execute() {
    QFileDialog dialog(nullptr, QString::fromStdString(data_->title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A missing or empty initial folder starts with nothing selected.
    const QString initial = QString::fromStdString(data_->initialFolder);
    if (!initial.isEmpty() && QFileInfo(initial).isDir()) {
        const QDir dir(initial);
        QDir parent = dir;
        // With a parent, the dialog opens in the parent with the folder already selected; a root
        // such as "/" has none and opens on itself.
        if (parent.cdUp()) {
            dialog.setDirectory(parent);
            dialog.selectFile(dir.absolutePath());
        } else {
            dialog.setDirectory(dir);
        }
    }

    std::string chosen;
    if (Hook()) {
        const auto answer = Hook()(dialog);
        if (!answer)
            return false;
        chosen = *answer;
    } else {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QStringList files = dialog.selectedFiles();
        if (!files.isEmpty())
            chosen = QDir::cleanPath(files.first()).toStdString();
    }
    // A choice that is no folder of the file system leaves no folder chosen.
    if (data_->onlyFileSystem && !QFileInfo(QString::fromStdString(chosen)).isDir())
        chosen.clear();
    // Unlike a cancel, a choice rejected above replaces any earlier folder with an empty one.
    data_->chosenFolder = chosen;
    return !chosen.empty();
}

std::string TFolderDialog::GetFolder() const {
    return data_->chosenFolder;
}

} // namespace Kestrix
