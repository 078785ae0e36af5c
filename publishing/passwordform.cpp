/*
 * Builds and runs the modal password dialog, and lets a hook stand in for the person. AskPassword
 * creates a TPasswordForm filled with the title, prompt and current value, then takes the modal
 * result from the installed hook or, when none is set, from exec(). The hook sits in a
 * function-local static that SetPasswordAnswerHook replaces and every AskPassword call reads.
 */
#include "publishing/passwordform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "support/language.h"
#include "support/ui/translate.h"
#include "ui_passwordform.h"

namespace Corvane {

namespace {
PasswordAnswerHook& AnswerHook() {
    static PasswordAnswerHook hook;
    return hook;
}
} // namespace

void SetPasswordAnswerHook(PasswordAnswerHook hook) {
    AnswerHook() = std::move(hook);
}

TPasswordForm::TPasswordForm(QWidget* owner, const QString& title, const QString& prompt, const QString& value)
    : QDialog(owner), ui_(std::make_unique<Ui::TPasswordForm>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    resize(343, 131);
    ui_->FTPHostname->setText(value);
    ui_->PasswordPrompt->setText(prompt);
    setWindowTitle(title);
    connect(ui_->ButtonOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Centred on the primary screen when there is one; without one the dialog keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ui_->FTPHostname->setFocus();
}

TPasswordForm::~TPasswordForm() = default;

QString TPasswordForm::GetPassword() const {
    return ui_->FTPHostname->text();
}

// reject() does nothing in this class, so the close box ends the dialog through done() directly,
// with a rejected result.
void TPasswordForm::closeEvent(QCloseEvent* event) {
    setResult(QDialog::Rejected);
    QDialog::done(QDialog::Rejected);
    event->accept();
}

bool AskPassword(const std::string& title, const std::string& prompt, std::string& value) {
    TPasswordForm form(nullptr, ConvertUtf8ToAnsiString(title), ConvertUtf8ToAnsiString(prompt),
                       ConvertUtf8ToAnsiString(value));
    const int result = AnswerHook() ? AnswerHook()(form) : form.exec();
    if (result != QDialog::Accepted)
        return false;
    value = ConvertAnsiStringToUtf8(form.GetPassword());
    return true;
}

} // namespace Corvane
