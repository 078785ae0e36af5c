#pragma once
// Asks for a site name, with a line of explanation above the field. It checks only that the name is
// not empty; callers check validity and clashes and ask again.
#include <memory>
#include <string>

#include <QDialog>

namespace Ui {
class TSaveAsForm;
}

namespace Corvane {

class TSaveAsForm final : public QDialog {
    Q_OBJECT
public:
    TSaveAsForm(QWidget* owner, const QString& extraInfo);
    ~TSaveAsForm() override;
    Q_DISABLE_COPY_MOVE(TSaveAsForm)

    QString GetNewName() const;
    // Shows the prompt modally; the typed name (UTF-8) after OK, else empty.
    static std::string Execute(const QString& extraInfo);

    void NewNameChange();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TSaveAsForm> ui_;
};

} // namespace Corvane
