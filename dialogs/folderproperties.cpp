/*
 * Runs the folder dialog. A driver begins a transaction, SetFolder or SetNewFolder loads the
 * dialog's own copies of the name, settings and sibling orderings, and the first show copies them
 * into the edits. OK checks the edits, then ApplyChanges renames the folder and stores its
 * settings, or creates it with its index document, and writes any sibling orderings changed
 * through the ordering dialog. All of this goes through the one transaction, which the driver
 * commits after the dialog has closed. A paint filter draws the photo album's grid preview from
 * the rows and columns edits.
 */
#include "dialogs/folderproperties.h"

#include "ui_folderproperties.h"

#include "dialogs/dialogcommon.h"
#include "dialogs/emptydoc.h"
#include "dialogs/ordering.h"
#include "engine/janitor.h"
#include "kestrix/stream.h"
#include "site/transaction.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/dialogservice.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

#include <QPainter>
#include <QPushButton>
#include <QTabBar>

namespace Corvane {

namespace {

bool ExpertMode() {
    return GlobalPreferences().Get().ExpertMode;
}

} // namespace

TFolderForm::TFolderForm(QWidget* owner, const FolderSettings& settings, SiteTransaction* transaction)
    : QDialog(owner), ui_(std::make_unique<Ui::TFolderForm>()), transaction_(transaction), settings_(settings) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    // The ordering edit takes only control keys, digits and minus; the photo edits take numbers
    // only.
    new KeyFilter(ui_->FolderOrdering, [](char32_t& key) { FilterOrderingKey(key); });
    for (QLineEdit* edit : {ui_->PhotoRowsEdit, ui_->PhotoColsEdit, ui_->PhotoLargeWidth, ui_->PhotoThumbWidth})
        new KeyFilter(edit, OnlyAllowNumbers);
    // Routes the preview box's paint events to eventFilter, which draws the grid.
    ui_->PhotoPreviewImage->installEventFilter(this);

    connect(ui_->FolderTitle, &QLineEdit::textChanged, this, &TFolderForm::FolderTitleChange);
    connect(ui_->FolderName, &QLineEdit::textChanged, this, &TFolderForm::FolderNameChange);
    connect(ui_->OrderingAdjust, &QPushButton::clicked, this, &TFolderForm::OrderingAdjustClick);
    // Text that is no number reads as 0 and still repaints; PaintPhotoPreview then draws nothing
    // for a zero.
    const auto repaint = [this](const QString& text) {
        if (!text.isEmpty() && ReadEditNumber(text) >= 0)
            ui_->PhotoPreviewImage->update();
    };
    connect(ui_->PhotoRowsEdit, &QLineEdit::textChanged, this, repaint);
    connect(ui_->PhotoColsEdit, &QLineEdit::textChanged, this, repaint);
    connect(ui_->BrowseBrowserButton, &QPushButton::clicked, this, &TFolderForm::BrowseBrowserButtonClick);
    // Typing a path picks the file choice, so the path is what gets imported.
    connect(ui_->FileName, &QLineEdit::textChanged, this, [this] { ui_->RadioFile->setChecked(true); });
    connect(ui_->FolderPropsOk, &QPushButton::clicked, this, &TFolderForm::FolderPropsOkClick);
    connect(ui_->FolderPropsCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, &TFolderForm::ButtonHelpClick);
    InstallHelpKey(this, [this] { ButtonHelpClick(); });
}

TFolderForm::~TFolderForm() = default;

// Collects the parent's other subfolders with their current ordering as the pending value; a new
// folder has no id yet, so every subfolder is taken.
void TFolderForm::FillSiblings() {
    siblings_.clear();
    for (const Folder* sibling : parent_->GetSubfolders(ExpertMode()))
        if (!folder_ || sibling->GetId() != folder_->GetId())
            siblings_.push_back({sibling, sibling->GetSettings().ordering});
}

// Must run before the dialog is shown, because FormShow reads name_, settings_ and parent_ only
// once, at the first show.
void TFolderForm::SetFolder(const Folder* folder) {
    parent_ = folder->GetParent();
    folder_ = folder;
    name_ = folder->GetName();
    settings_ = folder->GetSettings();
    // An existing folder keeps its name until the user types one.
    nameFollowsTitle_ = false;
    FillSiblings();
}

void TFolderForm::SetNewFolder(const Folder* parent, const FolderSettings& settings) {
    parent_ = parent;
    folder_ = nullptr;
    settings_ = settings;
    name_.clear();
    // A new folder's name is built from its title as the title is typed.
    nameFollowsTitle_ = true;
    FillSiblings();
}

void TFolderForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Later shows must not refill the edits and lose what the user has typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TFolderForm::FormShow() {
    const bool follow = nameFollowsTitle_;
    ui_->FolderName->setText(Qs(name_));
    ui_->FolderTitle->setText(Qs(settings_.title));
    nameFollowsTitle_ = follow; // filling the edits is no typing by the user
    ui_->FolderDescr->setPlainText(Qs(settings_.description));
    ui_->FolderOrdering->setText(QString::number(settings_.ordering));
    ui_->PhotoRowsEdit->setText(QString::number(settings_.photorows));
    ui_->PhotoColsEdit->setText(QString::number(settings_.photocols));
    ui_->PhotoThumbWidth->setText(QString::number(settings_.photothumbwidth));
    ui_->PhotoLargeWidth->setText(QString::number(settings_.photolargewidth));

    // A folder below a development folder is itself shown as development and cannot be unticked.
    if (parent_ && parent_->GetType() == FolderType::Development) {
        ui_->UseAsDevDir->setChecked(true);
        ui_->UseAsDevDir->setEnabled(false);
    } else {
        ui_->UseAsDevDir->setChecked(settings_.type == FolderType::Development);
    }
    const bool album = settings_.type == FolderType::PhotoAlbum;
    const std::string shownName = name_;
    if (album) {
        ui_->SettingsGroupBox->setTitle(Kestrix::Language::GetTextAnsi("Lang_FolSetPhotoGroupBox"));
        setWindowTitle(folder_ ? Kestrix::Language::GetTextAnsi("Lang_FolSetFormPhoto", shownName)
                               : Kestrix::Language::GetTextAnsi("Lang_AddFolFormPhoto"));
        ui_->UseAsDevDir->setVisible(false);
        // Only an album shows its tab bar, so only an album reaches the second sheet with the
        // photo settings.
        ui_->PageControl1->tabBar()->setVisible(true);
    } else {
        ui_->SettingsGroupBox->setTitle(Kestrix::Language::GetTextAnsi("Lang_FolSetGroupBox"));
        setWindowTitle(folder_ ? Kestrix::Language::GetTextAnsi("Lang_FolSetForm", shownName)
                               : Kestrix::Language::GetTextAnsi("Lang_AddFolForm"));
        ui_->PageControl1->tabBar()->setVisible(false);
        ui_->UseAsDevDir->setVisible(ExpertMode());
    }
    ui_->PageControl1->setFocusPolicy(album ? Qt::TabFocus : Qt::NoFocus);
    // The index-document choice exists only while creating a folder that is not an album.
    ui_->IndexFileGroupBox->setVisible(!album && !folder_);
    ui_->PageControl1->setCurrentIndex(0);
    ui_->FolderTitle->setFocus();
    ui_->FolderTitle->selectAll();
    // OK stays disabled until there is a name.
    ui_->FolderPropsOk->setEnabled(!ui_->FolderName->text().isEmpty());
}

void TFolderForm::FolderTitleChange() {
    if (nameFollowsTitle_) {
        ui_->FolderName->setText(Qs(MakeIdentifier(U8(ui_->FolderTitle->text()))));
        nameFollowsTitle_ = true;
    }
}

// Any name change, by the user or by FolderTitleChange, stops the name following the title, so
// only a title change can turn it back on.
void TFolderForm::FolderNameChange() {
    nameFollowsTitle_ = false;
    ui_->FolderPropsOk->setEnabled(!ui_->FolderName->text().isEmpty());
}

std::string TFolderForm::GetNameFromForm() const {
    return U8(ui_->FolderName->text());
}

FolderSettings TFolderForm::GetSettingsFromForm() const {
    // Starts from the held settings so that fields with no edit are kept as they were.
    FolderSettings s = settings_;
    s.title = U8(ui_->FolderTitle->text());
    // The description is cut to its first 2048 characters.
    s.description = U8(ui_->FolderDescr->toPlainText().left(2048));
    // An album stays an album; only other folders switch between development and normal through
    // the tick box.
    if (s.type != FolderType::PhotoAlbum)
        s.type = ui_->UseAsDevDir->isChecked() ? FolderType::Development : FolderType::Normal;
    // Text that is no number, including an empty edit, is stored as 0.
    s.ordering = ReadEditNumber(ui_->FolderOrdering->text());
    s.photorows = ReadEditNumber(ui_->PhotoRowsEdit->text());
    s.photocols = ReadEditNumber(ui_->PhotoColsEdit->text());
    s.photothumbwidth = ReadEditNumber(ui_->PhotoThumbWidth->text());
    s.photolargewidth = ReadEditNumber(ui_->PhotoLargeWidth->text());
    return s;
}

void TFolderForm::OrderingAdjustClick() {
    TOrderingForm ordering(this);
    for (std::size_t i = 0; i < siblings_.size(); ++i) {
        const Folder* sibling = siblings_[i].folder;
        // Sibling entries carry their index into siblings_ so their new numbers can be written
        // back after the dialog.
        ordering.Entries().push_back({sibling->GetName(), sibling->GetSettings().ordering, TOrderingForm::FolderImage,
                                      false, static_cast<int>(i)});
    }
    // The edited folder is added last and selected, marked by the index -1, with the ordering
    // currently in its edit.
    ordering.Entries().push_back(
        {GetNameFromForm(), GetSettingsFromForm().ordering, TOrderingForm::FolderImage, true, -1});
    if (ordering.exec() != QDialog::Accepted)
        return;
    // The ordering dialog numbers every entry 1, 2, 3 and so on by its final position; the
    // siblings' numbers stay pending in siblings_ until ApplyChanges.
    for (const TOrderingForm::Entry& entry : ordering.Entries()) {
        if (entry.index == -1) {
            settings_.ordering = entry.ordering;
            ui_->FolderOrdering->setText(QString::number(entry.ordering));
        } else {
            siblings_[static_cast<std::size_t>(entry.index)].ordering = entry.ordering;
        }
    }
}

void TFolderForm::BrowseBrowserButtonClick() {
    // The result is empty when the user cancels the file choice, and then nothing changes.
    const auto chosen = AskOpenFile(this, {QString(), QStringLiteral("Word Document|*.doc"), ui_->FileName->text()});
    if (!chosen)
        return;
    ui_->FileName->setText(*chosen);
    ui_->RadioFile->setChecked(true);
}

void TFolderForm::FolderPropsOkClick() {
    try {
        // Checked first, for albums and ordinary folders alike; empty text passes and is read as
        // 0.
        if (!IsValidOrderingText(U8(ui_->FolderOrdering->text()))) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxOrderingOutOfRange");
            return;
        }
        if (settings_.type == FolderType::PhotoAlbum) {
            // Each photo value must lie inside its range, both ends included: widths from 10 to
            // 1000, rows and columns from 1 to 15.
            const struct {
                QLineEdit* edit;
                int low, high;
                const char* key;
            } ranges[] = {
                {ui_->PhotoThumbWidth, 10, 1000, "Lang_BoxFolderThumbSizeOutOfRange"},
                {ui_->PhotoLargeWidth, 10, 1000, "Lang_BoxFolderLargeSizeOutOfRange"},
                {ui_->PhotoRowsEdit, 1, 15, "Lang_BoxFolderRowsOutOfRange"},
                {ui_->PhotoColsEdit, 1, 15, "Lang_BoxFolderColsOutOfRange"},
            };
            for (const auto& r : ranges) {
                const int value = ReadEditNumber(r.edit->text());
                if (value < r.low || value > r.high) {
                    Kestrix::MsgBoxWarning(this, r.key);
                    // Shows the photo sheet so the user sees the edit that failed.
                    ui_->PageControl1->setCurrentWidget(ui_->TabSheet2);
                    r.edit->setFocus();
                    return;
                }
            }
            // A large width below the thumbnail width only asks; for example thumbnail 200 and
            // large 150 asks, and declining keeps the dialog open.
            if (ReadEditNumber(ui_->PhotoLargeWidth->text()) < ReadEditNumber(ui_->PhotoThumbWidth->text()) &&
                !Kestrix::MsgBoxConfirm(this, "Lang_BoxFolderThumbLargerThenImage"))
                return;
        } else if (!folder_ && ui_->RadioFile->isChecked() && ui_->FileName->text().isEmpty()) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFolderNoWordfile");
            ui_->FileName->setFocus();
            return;
        }
        // A false result leaves the dialog open after its own message, so the user can correct the
        // input and press OK again.
        if (ApplyChanges())
            accept();
    } catch (const std::exception& e) {
        // Thrown errors, such as an unreadable empty-document resource, are shown and the dialog
        // stays open.
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", e.what());
    }
}

bool TFolderForm::ApplyChanges() {
    const std::string newName = GetNameFromForm();
    const FolderSettings newSettings = GetSettingsFromForm();
    // Once creation has worked, folder_ is set, so a second OK after a failed index step takes
    // this branch and does not create the folder again.
    if (folder_) {
        // The rename runs before the settings are stored; name_ is updated at once, so a retry
        // after a settings failure does not rename again.
        if (newName != name_) {
            if (!TryRenameFolder(*transaction_, folder_, newName))
                return false;
            name_ = newName;
        }
        if (transaction_->SetFolderSettings(folder_, newSettings) != SiteResult::Ok)
            return false;
        settings_ = newSettings;
    } else {
        // folder_ takes whatever came back, whatever the result was.
        const auto [result, created] = transaction_->CreateFolder(parent_, newName, newSettings);
        folder_ = created;
        // Other refusals show no message here; returning false keeps the dialog open either way.
        if (result != SiteResult::Ok) {
            if (result == SiteResult::NameInUse)
                Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFolderAlreadyExists");
            else if (result == SiteResult::InvalidName)
                Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFolderIllegalName");
            else if (result == SiteResult::DiskFailure)
                Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFolderIOError");
            return false;
        }
        name_ = newName;
        // Stored before ApplyIndexDocument, which reads the type from settings_.
        settings_ = newSettings;
        if (!ApplyIndexDocument())
            return false;
    }
    // Only siblings whose number was changed through the ordering dialog are written; failures are
    // not reported.
    for (const FolderEntry& entry : siblings_) {
        FolderSettings s = entry.folder->GetSettings();
        if (entry.ordering != s.ordering) {
            s.ordering = entry.ordering;
            (void)transaction_->SetFolderSettings(entry.folder, s);
        }
    }
    return true;
}

bool TFolderForm::ApplyIndexDocument() {
    // An album's index is a script page with the album subtype, named index.html; its result is
    // not checked.
    if (settings_.type == FolderType::PhotoAlbum) {
        FileSettings page(FileType::VaneScript);
        page.subtype = PageSubtype::PhotoAlbum;
        (void)transaction_->CreateFile(folder_, "index.html", page, nullptr);
        return true;
    }
    if (ui_->RadioNewWordDoc->isChecked()) {
        // A new Word document starts from the bytes shipped as a resource and is named with the
        // translated default name.
        const std::string bytes = ReadEmptyDocResource();
        Kestrix::MemoryReadStream stream(bytes.data(), bytes.size());
        const auto [result, file] =
            transaction_->CreateFile(folder_, Kestrix::Language::GetText("Lang_NewFolderWordDocument"),
                                     FileSettings(FileType::WordDocument), &stream);
        if (result != SiteResult::Ok) {
            // The folder stays created; without a word the dialog would just stay open.
            Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFileFailed");
            return false;
        }
        (void)transaction_->SetIndexDocument(folder_, file);
    } else if (ui_->RadioFile->isChecked()) {
        // Importing the chosen file goes through the import entry point with the transaction and
        // the new folder; its result is ignored. With neither choice checked, nothing is added.
        const std::vector<std::string> paths{U8(ui_->FileName->text())};
        (void)Call(this, Kestrix::Language::GetText("Lang_AddFolIndexFromDiskLabel"), Entries().runImportFiles,
                   transaction_, paths, folder_);
    }
    return true;
}

bool TFolderForm::eventFilter(QObject* watched, QEvent* e) {
    // Returning true makes this handler the only painter of the preview box.
    if (watched == ui_->PhotoPreviewImage && e->type() == QEvent::Paint) {
        PaintPhotoPreview();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TFolderForm::PaintPhotoPreview() {
    const int rows = ReadEditNumber(ui_->PhotoRowsEdit->text());
    const int cols = ReadEditNumber(ui_->PhotoColsEdit->text());
    // Text that is no number reads as 0, so no grid is drawn.
    if (rows <= 0 || cols <= 0)
        return;
    QWidget* box = ui_->PhotoPreviewImage;
    // Cell sizes come from integer division; for example a 200 by 100 box with 2 rows and 4
    // columns gives 50 by 50 cells.
    const int w = box->width() / cols, h = box->height() / rows;
    QPainter painter(box);
    painter.setPen(QPen(Qt::black));
    painter.setBrush(QColor(0xC0, 0xC0, 0xC0));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            painter.drawRect(QRect(QPoint(c * w, r * h), QPoint((c + 1) * w - 2, (r + 1) * h - 2)));
}

void TFolderForm::ButtonHelpClick() {
    const bool album = settings_.type == FolderType::PhotoAlbum;
    const bool existing = folder_ != nullptr;
    // Picks one of four help pages from album or not and existing or new.
    ShowHelp(this, album ? (existing ? "photo_gallery_properties.html" : "photo_gallery_add.html")
                         : (existing ? "folder_properties.html" : "folder_add.html"));
}

bool TryRenameFolder(SiteTransaction& transaction, const Folder* folder, const std::string& newName) {
    // Each refusal gets its own message, shown without a parent window.
    const SiteResult result = transaction.RenameFolder(folder, newName);
    if (result == SiteResult::Ok)
        return true;
    if (result == SiteResult::NameInUse)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameFolderExist");
    else if (result == SiteResult::InvalidName)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameInvalidName");
    else
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameCouldNotRenameFolder");
    return false;
}

void EditFolderProperties(Janitor& janitor, const Folder* folder) {
    // The dialog only changes the transaction; nothing reaches the site until the commit below.
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    {
        // The inner scope destroys the dialog before the commit.
        TFolderForm form(nullptr, folder->GetSettings(), transaction.get());
        form.SetFolder(folder);
        form.exec();
    }
    // Commits however the dialog closed, so a step applied by an OK whose later step then failed
    // is kept even if the user cancels afterwards.
    CommitAndNotify(janitor, *transaction);
}

int CreateNewFolder(Janitor& janitor, const Folder* parent, bool album) {
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    int id = 0;
    {
        const FolderSettings settings(album ? FolderType::PhotoAlbum : FolderType::Normal);
        TFolderForm form(nullptr, settings, transaction.get());
        form.SetNewFolder(parent, settings);
        // Stays 0 unless OK closed the dialog and a folder exists.
        if (form.exec() == QDialog::Accepted && form.GetFolder())
            id = form.GetFolder()->GetId();
    }
    CommitAndNotify(janitor, *transaction);
    return id;
}

} // namespace Corvane
