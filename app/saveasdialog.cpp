/*
 * A modal prompt for a new site name: the OK button is re-enabled or disabled as the field's text
 * changes, and Execute builds the dialog without an owner and returns the typed name or an empty
 * string.
 */
#include "app/saveasdialog.h"

#include "support/ui/translate.h"
#include "ui_saveasdialog.h"

namespace Corvane {

TSaveAsForm::TSaveAsForm(QWidget* owner, const QString& extraInfo)
    : QDialog(owner), ui_(std::make_unique<Ui::TSaveAsForm>()) {
    ui_->setupUi(this);
    ui_->SaveAsExtraInfoLabel->setText(extraInfo);
    // Translation may rewrite the label, so the caller's text is set again below.
    Kestrix::Language::TranslateDialog(this);
    // The explanation is the caller's text, never a key.
    ui_->SaveAsExtraInfoLabel->setText(extraInfo);
    connect(ui_->NewName, &QLineEdit::textChanged, this, &TSaveAsForm::NewNameChange);
    connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TSaveAsForm::~TSaveAsForm() = default;

QString TSaveAsForm::GetNewName() const {
    return ui_->NewName->text();
}

void TSaveAsForm::NewNameChange() {
    ui_->OkButton->setEnabled(!ui_->NewName->text().isEmpty());
}

void TSaveAsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Focus moves to the field after the base show, so typing lands there.
    ui_->NewName->setFocus();
}

std::string TSaveAsForm::Execute(const QString& extraInfo) {
    TSaveAsForm form(nullptr, extraInfo);
    if (form.exec() != QDialog::Accepted)
        return {};
    return form.GetNewName().toStdString();
}

} // namespace Corvane
