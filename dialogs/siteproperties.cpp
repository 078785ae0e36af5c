/*
 * Shows a dialog filled from the open site and, after OK, applies its three values through one
 * site transaction. EditSiteProperties builds TProjectForm from the site name, the root folder's
 * title and the site description. It runs the dialog modally and hands the form to
 * ApplySiteProperties only when the dialog was accepted. That function copies the current
 * settings, overwrites description and title in the copies, and tries a rename only when the name
 * differs. The transaction is committed whether or not the rename succeeded.
 */
#include "dialogs/siteproperties.h"

#include "ui_siteproperties.h"

#include "dialogs/dialogcommon.h"
#include "engine/janitor.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

#include <QPushButton>

namespace Corvane {

TProjectForm::TProjectForm(QWidget* owner, const std::string& name, const std::string& title,
                           const std::string& description)
    : QDialog(owner), ui_(std::make_unique<Ui::TProjectForm>()) {
    // setupUi creates the child widgets, so it must run before the translation and before any ui_
    // member is read or written below.
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    setWindowTitle(Qs(Kestrix::Language::GetText("Lang_ProjSetForm", name)));
    ui_->ProjectName->setText(Qs(name));
    ui_->ProjectTitle->setText(Qs(title));
    ui_->ProjectDescription->setPlainText(Qs(description));
    connect(ui_->ProjectProsOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->ProjectPropsApply, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, &TProjectForm::ButtonHelpClick);
    InstallHelpKey(this, [this] { ButtonHelpClick(); });
}

TProjectForm::~TProjectForm() = default;

std::string TProjectForm::GetName() const {
    return U8(ui_->ProjectName->text());
}
std::string TProjectForm::GetTitle() const {
    return U8(ui_->ProjectTitle->text());
}
std::string TProjectForm::GetDescription() const {
    // At most the first 2048 characters of the description are handed out; a text of 3000
    // characters comes back cut to 2048.
    return U8(ui_->ProjectDescription->toPlainText().left(2048));
}

void TProjectForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // With all of the name selected on show, typing replaces the whole name rather than appending
    // to it.
    ui_->ProjectName->setFocus();
    ui_->ProjectName->selectAll();
}

void TProjectForm::ButtonHelpClick() {
    ShowHelp(this, "site_properties.html");
}

bool TryRenameSite(SiteTransaction& transaction, const std::string& newName) {
    const SiteResult result = transaction.RenameSite(newName);
    if (result == SiteResult::Ok)
        return true;
    // NameInUse and InvalidName each get their own warning; every other non-Ok result falls to the
    // general rename-failure text.
    if (result == SiteResult::NameInUse)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameSiteExist");
    else if (result == SiteResult::InvalidName)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxSiteWizIllegalName");
    else
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameCouldNotRenameSite");
    return false;
}

void ApplySiteProperties(Janitor& janitor, const TProjectForm& form) {
    // The settings and the old name are copied before the transaction begins, so only the edited
    // fields change and the comparison below uses the name as it was.
    const Site& site = *janitor.GetSite();
    SiteSettings settings = site.GetSettings();
    FolderSettings rootSettings = site.GetRoot()->GetSettings();
    const std::string oldName = site.GetName();

    SiteTransactionPtr transaction = janitor.BeginTransaction();
    settings.description = form.GetDescription();
    (void)transaction->SetSiteSettings(settings);
    rootSettings.title = form.GetTitle();
    (void)transaction->SetFolderSettings(janitor.GetSite()->GetRoot(), rootSettings);
    const std::string newName = form.GetName();
    // A refused rename leaves the recent-sites list alone, yet the description and title set above
    // are still committed.
    if (newName != oldName && TryRenameSite(*transaction, newName)) {
        // Read, modify, write back: the old name leaves the recent list and the new one is added.
        Preferences prefs = GlobalPreferences().Get();
        prefs.RemoveRecentSite(oldName);
        prefs.AddRecentSite(newName);
        GlobalPreferences().Set(prefs);
    }
    CommitAndNotify(janitor, *transaction);
}

bool EditSiteProperties(Janitor& janitor) {
    const Site& site = *janitor.GetSite();
    TProjectForm form(nullptr, site.GetName(), site.GetRoot()->GetSettings().title, site.GetSettings().description);
    // Any ending but OK, including closing the window, leaves the site untouched and gives false.
    if (form.exec() != QDialog::Accepted)
        return false;
    ApplySiteProperties(janitor, form);
    return true;
}

} // namespace Corvane
