#pragma once
// The always-on-top box that tells the user the engine reported errors in the site's scripts; Details
// unfolds one line per error.
#include <memory>
#include <string>

#include <QDialog>

#include "engine/solovane.h"

namespace Ui {
class TVanescriptErrorBox;
}

namespace Corvane {

class Janitor;

class TVanescriptErrorBox final : public QDialog {
    Q_OBJECT
public:
    explicit TVanescriptErrorBox(QWidget* owner = nullptr);
    ~TVanescriptErrorBox() override;
    Q_DISABLE_COPY_MOVE(TVanescriptErrorBox)

    void AddError(const Janitor& janitor, const Solovane::VanescriptError& error);
    void ClearErrors();
    // The line shown for an error.
    static std::string ErrorLine(const Janitor& janitor, const Solovane::VanescriptError& error);
    QString Lines() const;
    bool DetailsShown() const;

    void ButtonDetailsClick();
    void ButtonOkClick();
    void HelpButtonClick();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::TVanescriptErrorBox> ui_;
};

// The program's one box while it exists.
extern TVanescriptErrorBox* VanescriptErrorBox;

} // namespace Corvane
