#pragma once
// Lists the sites of the sites folder and gives back the one picked.
#include <memory>
#include <string>

#include <QDialog>

#include "app/fileiconlist.h"

namespace Ui {
class TSiteDialogForm;
}

namespace Corvane {

class SiteManager;

class TSiteDialogForm final : public QDialog {
    Q_OBJECT
public:
    TSiteDialogForm(QWidget* owner, const SiteManager& manager);
    ~TSiteDialogForm() override;
    Q_DISABLE_COPY_MOVE(TSiteDialogForm)

    // The name of the selected row; empty without one.
    std::string GetSelectedSite() const;
    void SelectItem();
    void SiteListDblClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TSiteDialogForm> ui_;
    const SiteManager& manager_;
    TFileIconList icons_;
};

// Shows the chooser modally; the chosen site's name, or empty.
std::string ChooseSite(const SiteManager& manager);

} // namespace Corvane
