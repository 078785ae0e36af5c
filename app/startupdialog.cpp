/*
 * Asks at start-up how to get a site open: the new-site wizard, an import, a recent site or a
 * browse of the sites folder. Each showing refills the recent list from the preferences and ends
 * exec with a Choice code. Run then hides the dialog, carries out that choice through the main
 * window's OpenSite, and shows the dialog again until a site opens or the user cancels. Execute
 * turns the start-up preference off when a site opened and the always-show box was cleared.
 */
#include "app/startupdialog.h"

#include <QEvent>

#include "app/mainform.h"
#include "app/sitedialog.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "support/ui/translate.h"
#include "ui_startupdialog.h"

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

TStartUpForm::TStartUpForm(TMainForm& form) : QDialog(nullptr), ui_(std::make_unique<Ui::TStartUpForm>()), form_(form) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateDialog(this);
    for (QRadioButton* radio : {ui_->RadioButtonSiteWizard, ui_->RadioButtonImport, ui_->RadioButtonRecentSite})
        connect(radio, &QRadioButton::toggled, this, &TStartUpForm::UpdateControls);
    // The filter lets a double click on these two radio buttons act as picking the option and
    // pressing OK.
    ui_->RadioButtonSiteWizard->installEventFilter(this);
    ui_->RadioButtonImport->installEventFilter(this);
    connect(ui_->SiteList, &QListWidget::itemSelectionChanged, this, &TStartUpForm::UpdateControls);
    connect(ui_->SiteList, &QListWidget::itemDoubleClicked, this, &TStartUpForm::SiteListDblClick);
    connect(ui_->OkButton, &QPushButton::clicked, this, &TStartUpForm::OkButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->Browse, &QPushButton::clicked, this, &TStartUpForm::BrowseClick);
    // Starts true whatever the box shows and changes only when the box is toggled.
    connect(ui_->AlwaysShowCheck, &QCheckBox::toggled, this, [this](bool on) { alwaysShow_ = on; });
}

TStartUpForm::~TStartUpForm() {
    ClearSelectionHandlers(this);
}

bool TStartUpForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick &&
        (watched == ui_->RadioButtonSiteWizard || watched == ui_->RadioButtonImport)) {
        static_cast<QRadioButton*>(watched)->setChecked(true);
        OkButtonClick();
        // Returning true consumes the double click, so no further handling follows the done call.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TStartUpForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FillRecentList();
    // Brings the dialog to the front on each showing, including the showings after a failed
    // attempt.
    raise();
    activateWindow();
}

void TStartUpForm::FillRecentList() {
    // Blocks the list's signals while it is refilled, so UpdateControls runs once at the end
    // instead of on every change.
    const QSignalBlocker blocker(ui_->SiteList);
    ui_->SiteList->clear();
    const std::vector<std::string>& recent = GlobalPreferences().Get().RecentFiles;
    for (const std::string& name : recent)
        ui_->SiteList->addItem(QString::fromStdString(name));
    // With no recent sites the wizard is preselected; otherwise the first recent site is selected
    // and its option checked.
    if (recent.empty()) {
        ui_->RadioButtonSiteWizard->setChecked(true);
    } else {
        ui_->SiteList->setCurrentRow(0);
        ui_->SiteList->item(0)->setSelected(true);
        ui_->RadioButtonRecentSite->setChecked(true);
    }
    UpdateControls();
}

void TStartUpForm::UpdateControls() {
    const bool recent = ui_->RadioButtonRecentSite->isChecked();
    ui_->SiteList->setEnabled(recent);
    // The wizard and import options always allow OK; the recent option allows it only with a
    // selected row.
    ui_->OkButton->setEnabled(!recent || !ui_->SiteList->selectedItems().isEmpty());
}

void TStartUpForm::OkButtonClick() {
    // The event filter calls this directly, so the button's enabled state is checked here as well.
    if (!ui_->OkButton->isEnabled())
        return;
    if (ui_->RadioButtonSiteWizard->isChecked())
        done(NewSite);
    else if (ui_->RadioButtonImport->isChecked())
        done(Import);
    else
        done(Recent);
}

void TStartUpForm::SiteListDblClick() {
    // Checking the radio button makes the list enabled before the selection is tested.
    ui_->RadioButtonRecentSite->setChecked(true);
    UpdateControls();
    if (ui_->SiteList->selectedItems().isEmpty())
        return;
    done(Recent);
}

void TStartUpForm::BrowseClick() {
    // The chooser itself runs in Carry, after exec has returned and the dialog is hidden.
    done(Browse);
}

bool TStartUpForm::Carry(int choice) {
    switch (choice) {
    case NewSite: {
        // The title is the menu text with every '&' removed. An empty name means no site was
        // created, so nothing is opened.
        const std::string name =
            Call(this, GetTextAnsi("Lang_MainFileNew").remove('&').toStdString(), Entries().runNewSiteWizard,
                 form_.GetJanitor().GetManager(), form_.GetJanitor().GetInstallRoot());
        return !name.empty() && form_.OpenSite(name, true);
    }
    case Import: {
        const ImportedSite imported = Call(this, GetTextAnsi("Lang_MainFileImport").remove('&').toStdString(),
                                           Entries().importSite, form_.GetJanitor().GetManager());
        return imported.imported && form_.OpenSite(imported.name, true);
    }
    case Recent: {
        // currentRow is -1 with no current row; that value and any row beyond the recent list fail
        // the bounds check.
        const int position = ui_->SiteList->currentRow();
        const std::vector<std::string> recent = GlobalPreferences().Get().RecentFiles;
        if (position >= 0 && position < static_cast<int>(recent.size())) {
            const std::string& name = recent[static_cast<std::size_t>(position)];
            Kestrix::ErrStream() << "Open site: " << name;
            return form_.OpenSite(name, true);
        }
        return false;
    }
    case Browse: {
        const std::string name = ChooseSite(form_.GetJanitor().GetManager());
        return !name.empty() && form_.OpenSite(name, true);
    }
    default:
        // Unknown codes count as no site opened, so Run shows the dialog again.
        return false;
    }
}

bool TStartUpForm::Run() {
    for (;;) {
        // A cancel or Escape ends with QDialog::Rejected, which is 0 and matches Cancelled. The
        // action codes are 10 to 13.
        const int choice = exec();
        if (choice == Cancelled)
            return false;
        // The dialog is hidden while the chosen action runs; it comes back when no site opened.
        if (Carry(choice))
            return true;
    }
}

bool TStartUpForm::Execute(TMainForm& form) {
    TStartUpForm dialog(form);
    const bool opened = dialog.Run();
    // A cancel leaves the preference as it was, and so does a ticked always-show box.
    if (opened && !dialog.AlwaysShow()) {
        Preferences prefs = GlobalPreferences().Get();
        prefs.StartupWizard = false;
        GlobalPreferences().Set(prefs);
    }
    return opened;
}

} // namespace Corvane
