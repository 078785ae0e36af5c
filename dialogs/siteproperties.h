#pragma once
// The site dialog: the open site's name and description (and the root folder's title, carried
// through). It changes nothing itself; EditSiteProperties applies what it hands out after OK.
#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TProjectForm;
}

namespace Corvane {

class Janitor;
class SiteTransaction;

class TProjectForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProjectForm)
public:
    TProjectForm(QWidget* owner, const std::string& name, const std::string& title, const std::string& description);
    ~TProjectForm() override;

    std::string GetName() const;
    std::string GetTitle() const;
    std::string GetDescription() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ButtonHelpClick();

    std::unique_ptr<Ui::TProjectForm> ui_;
};

// Renames the site through the transaction; a refusal is shown and gives false.
bool TryRenameSite(SiteTransaction& transaction, const std::string& newName);

// Applies the values the dialog handed out through one transaction: description, root title and,
// when it changed, the name (the recent-sites list follows a successful rename). Commits and tells
// the keeper's listeners.
void ApplySiteProperties(Janitor& janitor, const TProjectForm& form);

// Shows the dialog for the open site; true when it ended with OK and the changes were committed.
bool EditSiteProperties(Janitor& janitor);

} // namespace Corvane
