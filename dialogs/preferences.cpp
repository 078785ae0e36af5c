/*
 * Runs the preferences dialog and the browser entry dialog over a working copy of Preferences.
 * TPreferencesForm keeps that copy in working_, shows it with LoadPreferences, edits its browser
 * list in place through TAddBrowserForm, and builds the result with StorePreferences.
 * StorePreferences starts from working_, so fields that have no control pass through unchanged. A
 * selector list picks the page: each selector item carries an image index, which
 * UpdateActiveTabSheet and HelpButtonClick map to a page or a help topic. OkButtonClick checks the
 * fields and may copy the sites folder before accepting; ShowPreferencesDialog then stores the
 * result and applies the update check and the sites folder.
 */
#include "dialogs/preferences.h"

#include "ui_addbrowser.h"
#include "ui_preferences.h"

#include "dialogs/dialogcommon.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include <sys/stat.h>

namespace Corvane {

namespace {

// Item data roles above Qt::UserRole. ImageRole on a selector item holds its page's image index;
// BrowserRole on a browser row holds that browser's index into working_.Browsers.
constexpr int ImageRole = Qt::UserRole + 1;
constexpr int BrowserRole = Qt::UserRole + 2;

// The pages by the image index of their selector item.
constexpr int GeneralImage = 0, ProgramsImage = 1, BrowsersImage = 2, StorageImage = 3;

// Two spellings of one folder ("/a/b" and "/a/b/", or a link to it) count as the same place.
bool SameFolder(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    // Equal strings match without touching the disk. Otherwise both paths must exist, and equal
    // device and inode numbers mean one folder. If either stat fails the two count as different,
    // so a missing folder never matches another spelling.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Open-file filter text from the language file, shared by the three program browse buttons.
QString ExeFilter() {
    return Kestrix::Language::GetTextAnsi("Lang_ExeFileFilter");
}

} // namespace

std::string SplitProgramPath(const std::string& commandLine) {
    // Leading blanks and tabs are skipped; an empty or all-blank line gives an empty string.
    const std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    const std::string rest = commandLine.substr(start);
    // A quoted program runs to the next double quote: for "/opt/my tool/run" -x it gives /opt/my
    // tool/run. With no closing quote, the whole original line is returned, leading blanks
    // included.
    if (rest[0] == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string::npos)
            return commandLine;
        return rest.substr(1, close - 1);
    }
    // An unquoted program ends at the first blank or tab, so /usr/bin/run -x gives /usr/bin/run.
    // When there is no blank, substr takes the rest of the text.
    return rest.substr(0, rest.find_first_of(" \t"));
}

// ---- The preferences dialog ----

TPreferencesForm::TPreferencesForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TPreferencesForm>()) {
    ui_->setupUi(this);
    // The selector's items carry the image index that names their page.
    const struct {
        int image;
        QStyle::StandardPixmap icon;
    } items[] = {{GeneralImage, QStyle::SP_ComputerIcon},
                 {BrowsersImage, QStyle::SP_DriveNetIcon},
                 {ProgramsImage, QStyle::SP_FileDialogDetailedView},
                 {StorageImage, QStyle::SP_DirIcon}};
    // The selector rows follow the array's order, not the image numbers: row 0 is General, row 1
    // Browsers, row 2 Programs, row 3 Storage. The loop assumes LeftButtons holds at least four
    // items after setupUi.
    for (int i = 0; i < 4; ++i) {
        QListWidgetItem* item = ui_->LeftButtons->item(i);
        item->setData(ImageRole, items[i].image);
        // Some styles have only small pictures of these; the selector shows every page at one size.
        const QSize size = ui_->LeftButtons->iconSize();
        QPixmap picture = style()->standardIcon(items[i].icon).pixmap(size);
        if (picture.size() != size)
            picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        item->setIcon(QIcon(picture));
    }
    Kestrix::Language::TranslateForm(this);
    // Only the digits 1 to 9 pass; every other key is set to 0. This matches the 1 to 9 range that
    // OkButtonClick enforces.
    new KeyFilter(ui_->NumberRecentEdit, [](char32_t& key) {
        if (key < U'1' || key > U'9') {
            key = 0;
        }
    });
    connect(ui_->LeftButtons, &QListWidget::itemSelectionChanged, this, &TPreferencesForm::UpdateActiveTabSheet);
    connect(ui_->AddBrowserButton, &QPushButton::clicked, this, &TPreferencesForm::AddBrowserButtonClick);
    connect(ui_->EditBrowserButton, &QPushButton::clicked, this, &TPreferencesForm::EditBrowserButtonClick);
    connect(ui_->RemoveBrowserButton, &QPushButton::clicked, this, &TPreferencesForm::RemoveSelectedBrowsers);
    connect(ui_->BrowserList, &QTreeWidget::itemSelectionChanged, this, &TPreferencesForm::BrowserListSelectItem);
    connect(ui_->HTMLBrowseButton, &QPushButton::clicked, this, [this] { BrowseProgram(ui_->Editor); });
    connect(ui_->ImageBrowseButton, &QPushButton::clicked, this, [this] { BrowseProgram(ui_->ImageEditor); });
    connect(ui_->DefaultLocationRadioButton, &QRadioButton::toggled, this, &TPreferencesForm::UpdateLocationControls);
    connect(ui_->BrowseButton, &QPushButton::clicked, this, &TPreferencesForm::BrowseButtonClick);
    connect(ui_->OkButton, &QPushButton::clicked, this, &TPreferencesForm::OkButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->HelpButton, &QPushButton::clicked, this, &TPreferencesForm::HelpButtonClick);
    InstallHelpKey(this, [this] { HelpButtonClick(); });
    // Selecting row 0 raises itemSelectionChanged, so UpdateActiveTabSheet opens the General page;
    // this only works because the connect above comes first.
    SelectItem(0);
    // No browser is selected until LoadPreferences fills the list, so the browser buttons start
    // disabled.
    ui_->EditBrowserButton->setEnabled(false);
    ui_->RemoveBrowserButton->setEnabled(false);
}

TPreferencesForm::~TPreferencesForm() {
    // Runs in the destructor body, while ui_ and its widgets still exist.
    ClearSelectionHandlers(this);
}

void TPreferencesForm::SelectItem(int item) {
    ui_->LeftButtons->setCurrentRow(item);
    ui_->LeftButtons->item(item)->setSelected(true);
}

int TPreferencesForm::CurrentImageIndex() const {
    const auto selected = ui_->LeftButtons->selectedItems();
    // Gives -1 when no selector item is selected. UpdateActiveTabSheet then leaves the page as it
    // is, and HelpButtonClick falls back to the general topic.
    return selected.isEmpty() ? -1 : selected.first()->data(ImageRole).toInt();
}

void TPreferencesForm::UpdateActiveTabSheet() {
    switch (CurrentImageIndex()) {
    case GeneralImage:
        ui_->PreferencesPageControl->setCurrentWidget(ui_->GeneralTabSheet);
        break;
    case ProgramsImage:
        ui_->PreferencesPageControl->setCurrentWidget(ui_->ProgramTabSheet);
        break;
    case BrowsersImage:
        ui_->PreferencesPageControl->setCurrentWidget(ui_->BrowsersTabSheet);
        break;
    case StorageImage:
        ui_->PreferencesPageControl->setCurrentWidget(ui_->SiteStorageTabSheet);
        break;
    default:
        break;
    }
}

void TPreferencesForm::LoadPreferences(const Preferences& preferences, bool siteOpen) {
    working_ = preferences;
    // siteOpen_ is kept for UpdateLocationControls and OkButtonClick, which both skip location
    // work while a site is open. In the start choice below, StartupWizard wins over OpenLastSite
    // when both are set; with neither set, the empty start is checked.
    siteOpen_ = siteOpen;
    (working_.StartupWizard  ? ui_->StartupWizardRadioButton
     : working_.OpenLastSite ? ui_->OpenLastSiteRadioButton
                             : ui_->OpenEmptyRadioButton)
        ->setChecked(true);
    ui_->ShowSplashCheckBox->setChecked(working_.ShowSplash);
    ui_->AutoUpdateCheckBox->setChecked(working_.AutoUpdate);
    ui_->ShowDevOptions->setChecked(working_.ExpertMode);
    ui_->NumberRecentEdit->setText(QString::number(working_.NumberRecent));
    ui_->Editor->setText(Qs(working_.HTMLEditor));
    ui_->ImageEditor->setText(Qs(working_.ImageEditor));
    // An empty name leaves the browser list with no selection.
    FillBrowserList("");
    ui_->BasePathEdit->setText(ToBackslashPathAnsi(working_.SitePath));
    ui_->DefaultPathLabel->setText(ToBackslashPathAnsi(working_.DefaultSitePath));
    (working_.SitePathSelection != 0 ? ui_->CustomLocationRadioButton : ui_->DefaultLocationRadioButton)
        ->setChecked(true);
    // With a site open, the storage choice is shown but cannot be changed.
    ui_->DefaultLocationRadioButton->setEnabled(!siteOpen);
    ui_->CustomLocationRadioButton->setEnabled(!siteOpen);
    ui_->DefaultPathLabel->setEnabled(!siteOpen);
    // Called directly because setChecked emits toggled only on a change, and siteOpen_ alone can
    // change which controls must be enabled.
    UpdateLocationControls();
}

void TPreferencesForm::UpdateLocationControls() {
    // The path edit and its browse button work only for a custom location with no site open.
    const bool custom = !siteOpen_ && ui_->CustomLocationRadioButton->isChecked();
    ui_->BasePathEdit->setEnabled(custom);
    ui_->BrowseButton->setEnabled(custom);
}

Preferences TPreferencesForm::StorePreferences() const {
    // Starting from working_ keeps the fields this function does not read from a control, such as
    // Browsers and DefaultSitePath.
    Preferences p = working_;
    p.SitePathSelection = ui_->DefaultLocationRadioButton->isChecked() ? 0 : 1;
    // Shown as the system spells paths, so read back unchanged.
    p.SitePath = U8(ui_->BasePathEdit->text());
    p.AutoUpdate = ui_->AutoUpdateCheckBox->isChecked();
    p.ExpertMode = ui_->ShowDevOptions->isChecked();
    p.ShowSplash = ui_->ShowSplashCheckBox->isChecked();
    p.StartupWizard = ui_->StartupWizardRadioButton->isChecked();
    p.OpenLastSite = ui_->OpenLastSiteRadioButton->isChecked();
    bool ok = false;
    const int n = ui_->NumberRecentEdit->text().toInt(&ok);
    // A recent count that is not a number becomes -1. OkButtonClick refuses to accept a value
    // outside 1 to 9, so after OK the value is in that range.
    p.NumberRecent = ok ? n : -1;
    p.HTMLEditor = U8(ui_->Editor->text());
    p.ImageEditor = U8(ui_->ImageEditor->text());
    return p;
}

void TPreferencesForm::FillBrowserList(const std::string& name) {
    QTreeWidget* list = ui_->BrowserList;
    // Signals are blocked while the rows are rebuilt, so BrowserListSelectItem never runs on a
    // half-built list; callers run it afterwards.
    const QSignalBlocker block(list);
    list->clear();
    QFileIconProvider icons;
    QTreeWidgetItem* select = nullptr;
    for (std::size_t i = 0; i < working_.Browsers.size(); ++i) {
        const BrowserInfo& b = working_.Browsers[i];
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, Qs(b.BrowserName));
        row->setText(1, Qs(b.BrowserLocation));
        // Rows are sorted below, so each row keeps its own index into working_.Browsers. That
        // index is valid only until Browsers next changes, which is why every change is followed
        // by a refill.
        row->setData(0, BrowserRole, static_cast<int>(i));
        const QFileInfo program(Qs(SplitProgramPath(b.BrowserLocation)));
        // The icon comes from the program part of the location, and only when that part names an
        // existing file.
        if (program.isFile())
            row->setIcon(0, icons.icon(program));
        // When two rows share a name, the later one is selected.
        if (!name.empty() && b.BrowserName == name)
            select = row;
    }
    list->sortItems(0, Qt::AscendingOrder);
    if (select) {
        list->setCurrentItem(select);
        select->setSelected(true);
    } else {
        list->clearSelection();
    }
}

const BrowserInfo* TPreferencesForm::SelectedBrowser() const {
    const auto rows = ui_->BrowserList->selectedItems();
    if (rows.isEmpty())
        return nullptr;
    // Only the first selected row counts.
    return &working_.Browsers[static_cast<std::size_t>(rows.first()->data(0, BrowserRole).toInt())];
}

void TPreferencesForm::BrowserListSelectItem() {
    const bool any = SelectedBrowser() != nullptr;
    ui_->EditBrowserButton->setEnabled(any);
    ui_->RemoveBrowserButton->setEnabled(any);
}

void TPreferencesForm::AddBrowserButtonClick() {
    // The name is kept rather than the pointer, because the add dialog may append to
    // working_.Browsers and move its elements. After OK the previous selection is restored, not
    // the new entry.
    const BrowserInfo* selected = SelectedBrowser();
    const std::string remembered = selected ? selected->BrowserName : std::string();
    TAddBrowserForm form(this, nullptr, true, working_.Browsers);
    if (form.exec() != QDialog::Accepted)
        return;
    FillBrowserList(remembered);
    BrowserListSelectItem();
}

void TPreferencesForm::EditBrowserButtonClick() {
    const BrowserInfo* selected = SelectedBrowser();
    if (!selected)
        return;
    // SelectedBrowser hands out a const pointer, so the mutable entry is found by its offset in
    // the vector.
    BrowserInfo* entry = &working_.Browsers[static_cast<std::size_t>(selected - working_.Browsers.data())];
    TAddBrowserForm form(this, entry, false, working_.Browsers);
    if (form.exec() != QDialog::Accepted)
        return;
    // Reselects by the name as edited, so a renamed browser stays selected.
    FillBrowserList(entry->BrowserName);
    BrowserListSelectItem();
}

void TPreferencesForm::RemoveSelectedBrowsers() {
    const BrowserInfo* selected = SelectedBrowser();
    if (!selected)
        return;
    // The name is copied because the erase below destroys the selected entry. Only the first entry
    // with that name is removed.
    const std::string name = selected->BrowserName;
    if (!Kestrix::MsgBoxConfirm(this, "Lang_BoxConfirmPreviewRemove", name))
        return;
    for (auto it = working_.Browsers.begin(); it != working_.Browsers.end(); ++it)
        if (it->BrowserName == name) {
            working_.Browsers.erase(it);
            break;
        }
    FillBrowserList("");
    BrowserListSelectItem();
}

void TPreferencesForm::BrowseProgram(QLineEdit* edit) {
    // The file dialog starts from the edit's current text. A chosen file goes through
    // QuoteProgramPath before it replaces the text; cancelling keeps the old text.
    const auto chosen = AskOpenFile(this, {QString(), ExeFilter(), edit->text()});
    if (chosen)
        edit->setText(QuoteProgramPath(*chosen));
}

void TPreferencesForm::BrowseButtonClick() {
    const auto chosen = AskFolder(
        this, {Kestrix::Language::GetTextAnsi("Lang_PrefsSelectSitePathTitle"), QString(), ui_->BasePathEdit->text()});
    if (!chosen)
        return;
    ui_->BasePathEdit->setText(*chosen);
    // Picking a folder also checks the custom button. That unchecks the default button, whose
    // toggled signal runs UpdateLocationControls.
    ui_->CustomLocationRadioButton->setChecked(true);
}

void TPreferencesForm::OkButtonClick() {
    try {
        // Each failed check selects the selector row of the page that holds the field, focuses the
        // field and shows a warning. Row 0 is General, row 2 Programs and row 3 Storage, in the
        // row order the constructor set.
        const auto fail = [this](int item, QWidget* focus, const char* key) {
            SelectItem(item);
            focus->setFocus();
            Kestrix::MsgBoxWarning(this, key);
        };
        bool ok = false;
        const int recent = ui_->NumberRecentEdit->text().toInt(&ok);
        if (!ok || recent < 1 || recent > 9)
            return fail(0, ui_->NumberRecentEdit, "Lang_BoxPrefsCheckNumber");
        // Empty program fields are allowed; a non-empty one must pass IsValidProgramPath.
        for (QLineEdit* edit : {ui_->Editor, ui_->ImageEditor}) {
            const std::string program = U8(edit->text());
            if (!program.empty() && !IsValidProgramPath(program))
                return fail(2, edit, "Lang_BoxPrefsProgramError");
        }
        std::string location;
        if (ui_->DefaultLocationRadioButton->isChecked()) {
            location = working_.DefaultSitePath;
            // A sites folder that cannot be made would only fail later, with no clue why.
            if (!siteOpen_ && (location.empty() || !Kestrix::CreateDirRecursive(location)))
                return fail(3, ui_->DefaultLocationRadioButton, "Lang_BoxPrefsDefaultSitePathFailed");
        } else {
            location = U8(ui_->BasePathEdit->text());
            // A custom location must already exist as a folder; it is not created.
            if (!siteOpen_ && Kestrix::PathStatus::Stat(location).kind != Kestrix::PathStatus::Kind::Folder)
                return fail(3, ui_->BasePathEdit, "Lang_BoxPrefsInvalidSitePath");
        }
        if (!siteOpen_) {
            // current is the folder in use before this dialog, taken from the stored selection
            // rather than the radio buttons.
            const std::string current = working_.SitePathSelection != 0 ? working_.SitePath : working_.DefaultSitePath;
            // The copy is offered only when the folder really changes. Declining still accepts the
            // dialog with the new location; when Call returns false, the dialog stays open.
            if (!SameFolder(current, location) && Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxPrefsCopy")) {
                if (!Call(this, Kestrix::Language::GetText("Lang_PrefsSiteStorage"), Entries().runCopySitesFolder,
                          current, location))
                    return;
            }
        }
        accept();
    } catch (const std::exception& e) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", e.what());
    }
}

void TPreferencesForm::HelpButtonClick() {
    switch (CurrentImageIndex()) {
    case GeneralImage:
        return ShowHelp(this, "prefs_general.html");
    case ProgramsImage:
        return ShowHelp(this, "prefs_programs.html");
    case BrowsersImage:
        return ShowHelp(this, "prefs_browsers.html");
    case StorageImage:
        return ShowHelp(this, "prefs_sitelocation.html");
    default:
        return ShowHelp(this, "preferences.html");
    }
}

bool ShowPreferencesDialog(SiteManager& manager, bool siteOpen) {
    // before is kept so that an AutoUpdate change can be detected after the new preferences are
    // stored.
    const Preferences before = GlobalPreferences().Get();
    Preferences after;
    {
        // The form lives only in this block, so it is destroyed before the preferences are stored
        // and applied.
        TPreferencesForm form(nullptr);
        form.LoadPreferences(before, siteOpen);
        if (form.exec() != QDialog::Accepted)
            return false;
        after = form.StorePreferences();
    }
    GlobalPreferences().Set(after);
    // The update check and the sites folder follow the values read back from GlobalPreferences,
    // not the form's result.
    const Preferences& stored = GlobalPreferences().Get();
    // The background check is started or stopped only when AutoUpdate changed, and only if the
    // matching hook is set.
    if (before.AutoUpdate && !stored.AutoUpdate && GetDialogHooks().stopBackgroundUpdateCheck)
        GetDialogHooks().stopBackgroundUpdateCheck();
    else if (!before.AutoUpdate && stored.AutoUpdate && GetDialogHooks().startBackgroundUpdateCheck)
        GetDialogHooks().startBackgroundUpdateCheck();
    // SitePathSelection 0 means the default folder; any other value means the custom SitePath.
    manager.SetSitesFolder(stored.SitePathSelection != 0 ? stored.SitePath : stored.DefaultSitePath);
    return true;
}

// ---- The browser entry dialog ----

TAddBrowserForm::TAddBrowserForm(QWidget* owner, BrowserInfo* entry, bool adding, BrowserInfoList& list)
    : QDialog(owner), ui_(std::make_unique<Ui::TAddBrowserForm>()), entry_(entry), adding_(adding), list_(list) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    connect(ui_->BrowserNameEdit, &QLineEdit::textChanged, this, &TAddBrowserForm::UpdateOk);
    connect(ui_->Location, &QLineEdit::textChanged, this, &TAddBrowserForm::UpdateOk);
    connect(ui_->BrowseBrowserButton, &QPushButton::clicked, this, &TAddBrowserForm::BrowseBrowserButtonClick);
    connect(ui_->ProjectProsOk, &QPushButton::clicked, this, &TAddBrowserForm::ProjectProsOkClick);
    // The button named ProjectPropsApply closes the dialog as a cancel.
    connect(ui_->ProjectPropsApply, &QPushButton::clicked, this, &QDialog::reject);
    // A null entry is treated as adding, even when adding is false.
    if (adding || !entry) {
        setWindowTitle(Kestrix::Language::GetTextAnsi("Lang_AddBrowForm"));
    } else {
        setWindowTitle(Kestrix::Language::GetTextAnsi("Lang_AddEditBrowForm"));
        ui_->BrowserNameEdit->setText(Qs(entry->BrowserName));
        ui_->Location->setText(Qs(entry->BrowserLocation));
    }
    // Sets the OK button for the starting texts, which may be prefilled.
    UpdateOk();
}

TAddBrowserForm::~TAddBrowserForm() = default;

void TAddBrowserForm::UpdateOk() {
    ui_->ProjectProsOk->setEnabled(!ui_->BrowserNameEdit->text().isEmpty() && !ui_->Location->text().isEmpty());
}

void TAddBrowserForm::BrowseBrowserButtonClick() {
    const auto chosen = AskOpenFile(this, {QString(), ExeFilter(), QString()});
    if (chosen)
        ui_->Location->setText(QuoteProgramPath(*chosen));
}

void TAddBrowserForm::ProjectProsOkClick() {
    const std::string name = U8(ui_->BrowserNameEdit->text());
    const std::string location = U8(ui_->Location->text());
    // Names must be unique in the list. The entry being edited is skipped by its address, so it
    // may keep its own name. The comparison is exact, so two names that differ only in case are
    // both allowed.
    for (const BrowserInfo& other : list_)
        if (&other != entry_ && other.BrowserName == name) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxPrefsBrowserExist");
            return;
        }
    if (!IsValidProgramPath(location)) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPrefsBrowserFileNotExists");
        return;
    }
    // The list or entry changes only after both checks pass, so a warning leaves it untouched.
    if (adding_ || !entry_) {
        list_.push_back({name, location});
    } else {
        entry_->BrowserName = name;
        entry_->BrowserLocation = location;
    }
    accept();
}

} // namespace Corvane
