#pragma once
// Asks, when the program starts without a site, what to do: a new site, an imported archive, a recent
// site or any site of the sites folder. It opens the chosen site through the main window and ends
// with OK only once a site is open.
#include <memory>

#include <QDialog>

namespace Ui {
class TStartUpForm;
}

namespace Corvane {

class TMainForm;

class TStartUpForm final : public QDialog {
    Q_OBJECT
public:
    // Results of one showing: a chosen action is carried out while the dialog is hidden.
    enum Choice { Cancelled = 0, NewSite = 10, Import = 11, Recent = 12, Browse = 13 };

    explicit TStartUpForm(TMainForm& form);
    ~TStartUpForm() override;
    Q_DISABLE_COPY_MOVE(TStartUpForm)

    // Shows the dialog until a site was opened or the user cancelled; true when a site is open.
    static bool Execute(TMainForm& form);
    // One round of the same, on this dialog.
    bool Run();

    void FillRecentList();
    void UpdateControls();
    void OkButtonClick();
    void BrowseClick();
    void SiteListDblClick();
    bool AlwaysShow() const { return alwaysShow_; }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool Carry(int choice);
    std::unique_ptr<Ui::TStartUpForm> ui_;
    TMainForm& form_;
    bool alwaysShow_ = true;
};

} // namespace Corvane
