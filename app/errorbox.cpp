/*
 * Builds the script-error dialog and keeps its height in step with the folding details pane.
 * Callers clear old lines with ClearErrors and add one line per error with AddError. Pressing OK
 * or Escape only hides the box, so its lines stay until cleared. When the box named by the global
 * pointer is destroyed, the destructor resets that pointer.
 */
#include "app/errorbox.h"

#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>

#include "app/previewaddress.h"
#include "engine/janitor.h"
#include "site/site.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"
#include "ui_errorbox.h"

namespace Corvane {

// Null until a box is assigned to it; the destructor clears it only when that same box goes away.
TVanescriptErrorBox* VanescriptErrorBox = nullptr;

namespace {
// An error without a file is cut to this limit; an error with a file is shown in full.
constexpr std::size_t MessageLimit = 255;
// Extra height added or removed together with the details pane's own height.
constexpr int FoldGap = 10;
} // namespace

TVanescriptErrorBox::TVanescriptErrorBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint), ui_(std::make_unique<Ui::TVanescriptErrorBox>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateDialog(this);
    ui_->Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    // The details start folded. The dialog is sized without them, then set to a fixed width at
    // that height.
    ui_->MemoErrors->hide();
    ui_->MemoErrors->clear();
    adjustSize();
    resize(421, sizeHint().height());
    connect(ui_->ButtonOk, &QPushButton::clicked, this, &TVanescriptErrorBox::ButtonOkClick);
    connect(ui_->ButtonDetails, &QPushButton::clicked, this, &TVanescriptErrorBox::ButtonDetailsClick);
    connect(ui_->HelpButton, &QPushButton::clicked, this, &TVanescriptErrorBox::HelpButtonClick);
}

TVanescriptErrorBox::~TVanescriptErrorBox() {
    if (VanescriptErrorBox == this)
        VanescriptErrorBox = nullptr;
}

std::string TVanescriptErrorBox::ErrorLine(const Janitor& janitor, const Solovane::VanescriptError& error) {
    if (error.file.empty())
        return CutUtf8(error.message, MessageLimit);
    // With no site open, the script path is described against the install root alone, using an
    // empty site folder.
    const std::string siteFolder = janitor.IsSiteOpen() ? janitor.GetSite()->GetDirectory() : std::string();
    return Solovane::DescribeScriptPath(error.file, janitor.GetInstallRoot(), siteFolder) + " (" +
           std::to_string(error.line) + "): " + error.message;
}

void TVanescriptErrorBox::AddError(const Janitor& janitor, const Solovane::VanescriptError& error) {
    ui_->MemoErrors->appendPlainText(QString::fromStdString(ErrorLine(janitor, error)));
    // Lines start at their beginning, where the file's name is: the caret goes there too, or showing the
    // details would scroll to it at the end of the last line.
    ui_->MemoErrors->moveCursor(QTextCursor::StartOfBlock);
    ui_->MemoErrors->horizontalScrollBar()->setValue(0);
}

void TVanescriptErrorBox::ClearErrors() {
    ui_->MemoErrors->clear();
}

QString TVanescriptErrorBox::Lines() const {
    return ui_->MemoErrors->toPlainText();
}

bool TVanescriptErrorBox::DetailsShown() const {
    return !ui_->MemoErrors->isHidden();
}

void TVanescriptErrorBox::ButtonDetailsClick() {
    const int step = ui_->MemoErrors->height() + FoldGap;
    if (DetailsShown()) {
        ui_->MemoErrors->hide();
        // The layout is re-activated before shrinking, so the window's size limits no longer count
        // the hidden pane.
        layout()->activate();
        resize(width(), height() - step);
    } else {
        // The window grows before the pane is shown, so the pane appears in space that is already
        // there.
        resize(width(), height() + step);
        ui_->MemoErrors->show();
    }
}

void TVanescriptErrorBox::ButtonOkClick() {
    hide();
}

void TVanescriptErrorBox::HelpButtonClick() {
    ShowHelp(this, "vserrors.html");
}

void TVanescriptErrorBox::reject() {
    // Escape only hides the box, the same as OK.
    hide();
}

void TVanescriptErrorBox::keyPressEvent(QKeyEvent* e) {
    // F1 opens the script-error help page; every other key keeps the dialog's usual handling.
    if (e->key() == Qt::Key_F1) {
        HelpButtonClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace Corvane
