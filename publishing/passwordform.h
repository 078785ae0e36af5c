#pragma once
// A small modal dialog that asks for one password, shown masked.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TPasswordForm;
}

namespace Corvane {

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    TPasswordForm(QWidget* owner, const QString& title, const QString& prompt, const QString& value);
    ~TPasswordForm() override;

    QString GetPassword() const;
    Ui::TPasswordForm* Controls() const { return ui_.get(); }

public slots:
    // Escape does not cancel; only the Cancel button and the window's close box do.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TPasswordForm> ui_;
};

// True when the user confirmed; value then holds the answer. Cancelling leaves value alone.
bool AskPassword(const std::string& title, const std::string& prompt, std::string& value);

// Tests answer the question without a person: the hook gets the built form (not shown) and returns
// the modal result. Null restores the real dialog.
using PasswordAnswerHook = std::function<int(TPasswordForm&)>;
void SetPasswordAnswerHook(PasswordAnswerHook hook);

} // namespace Corvane
