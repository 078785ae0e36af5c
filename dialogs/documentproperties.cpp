/*
 * The properties dialog for one site file, used both to edit an existing file and to create a new
 * one. SetFile or SetNewFile loads the name, settings and sibling orderings, then FillControls
 * shows them. While autoName_ holds, the name follows the title until the user types a name.
 * FilePropsOkClick validates and asks for confirmations, then ApplyChanges records everything in
 * the borrowed SiteTransaction. CreateNewFile and EditFileProperties commit that transaction after
 * the dialog closes.
 */
#include "dialogs/documentproperties.h"

#include "ui_documentproperties.h"

#include "dialogs/dialogcommon.h"
#include "dialogs/emptydoc.h"
#include "dialogs/ordering.h"
#include "engine/janitor.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "site/transaction.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTabBar>

namespace Corvane {

namespace {

constexpr const char* IndexName = "index.html";
// The starting text of a new plain VaneScript page: one block that loads the site's design
// library.
constexpr std::string_view NewPageText = "<?cv LOADLIB \"currentsite::corvane_design/index.cvlib\" ?>";

// Case-insensitive, so "Index.HTML" counts as the index name too.
bool IsIndexName(const std::string& name) {
    return StrCaseCompare(name, IndexName) == 0;
}

// The present index file of the folder is moved aside: a file named "index.html" gets a free name
// made from the old-name pattern, an index set by the folder's settings is cleared.
bool DisplaceIndexFile(SiteTransaction& transaction, const Folder* folder, const File* index) {
    // Fails only when the rename fails. The result of clearing a folder-set index is ignored.
    if (IsIndexName(index->GetName())) {
        // The moved-aside name comes from a language pattern, made unique within the folder.
        const std::string aside = folder->GetUniqueName(Kestrix::Language::GetText("Lang_FileOldName", IndexName));
        if (transaction.RenameFile(index, aside) != SiteResult::Ok) {
            Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameCouldNotRenameFile");
            return false;
        }
        return true;
    }
    (void)transaction.SetIndexDocument(folder, nullptr);
    return true;
}

} // namespace

// The transaction is only borrowed, and the caller commits it. Button ids 0, 1 and 2 stand for
// Blocks, Columns and Tree, and the same mapping is used when reading the form. The preview
// widget's paint events go through this dialog's eventFilter.
TDocumentForm::TDocumentForm(QWidget* owner, const FileSettings& settings, SiteTransaction* transaction)
    : QDialog(owner), ui_(std::make_unique<Ui::TDocumentForm>()), transaction_(transaction), settings_(settings) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    sitemapType_ = new QButtonGroup(this);
    sitemapType_->addButton(ui_->SitemapBlocks, 0);
    sitemapType_->addButton(ui_->SitemapColumns, 1);
    sitemapType_->addButton(ui_->SitemapTree, 2);
    new KeyFilter(ui_->FileOrdering, [](char32_t& key) { FilterOrderingKey(key); });
    ui_->ImagePreview->installEventFilter(this);

    connect(ui_->FileTitle, &QLineEdit::textChanged, this, &TDocumentForm::FileTitleChange);
    connect(ui_->FileName, &QLineEdit::textChanged, this, &TDocumentForm::FileNameChange);
    connect(ui_->OrderingAdjust, &QPushButton::clicked, this, &TDocumentForm::OrderingAdjustClick);
    connect(sitemapType_, &QButtonGroup::idClicked, this, &TDocumentForm::SitemapTypeClick);
    // The picture is loaded only when its tab is first shown, and the sitemap description is
    // refreshed on each visit.
    connect(ui_->PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (ui_->PageControl->widget(index) == ui_->ImageSheet)
            ImageSheetShow();
        else if (ui_->PageControl->widget(index) == ui_->SitemapSheet)
            SitemapTypeClick();
    });
    connect(ui_->RotateLeftButton, &QPushButton::clicked, this, &TDocumentForm::RotateLeftButtonClick);
    connect(ui_->RotateRightButton, &QPushButton::clicked, this, &TDocumentForm::RotateRightButtonClick);
    connect(ui_->FilePropsOk, &QPushButton::clicked, this, &TDocumentForm::FilePropsOkClick);
    connect(ui_->FilePropsCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->Button1, &QPushButton::clicked, this, &TDocumentForm::Button1Click);
    // F1 opens the same help page as the help button.
    InstallHelpKey(this, [this] { Button1Click(); });
}

TDocumentForm::~TDocumentForm() = default;

// Siblings are the other files of the folder, matched by id, each with a copy of its ordering that
// the ordering dialog may change.
void TDocumentForm::SetFile(const File* file) {
    file_ = file;
    folder_ = file->GetParent();
    settings_ = file->GetSettings();
    name_ = file->GetName();
    const char* key = "Lang_FileSetForm";
    if (settings_.type == FileType::VaneScript)
        key = settings_.subtype == PageSubtype::Sitemap      ? "Lang_FileSetFormSitemap"
              : settings_.subtype == PageSubtype::PhotoAlbum ? "Lang_FileSetFormFotoalbum"
                                                             : "Lang_FileSetFormVanescript";
    setWindowTitle(Kestrix::Language::GetTextAnsi(key, name_));
    siblings_.clear();
    for (const File* sibling : folder_->GetFiles())
        if (sibling->GetId() != file->GetId())
            siblings_.push_back({sibling, sibling->GetSettings().ordering});
    FillControls();
}

// Settings other than type and subtype keep the values given to the constructor. An index page, or
// any VaneScript or HTML page in a folder without an index, is named "index.html", and autoName_
// is cleared so the title cannot rename it. Every file of the folder is a sibling.
void TDocumentForm::SetNewFile(const Folder* folder, int type, int subtype) {
    folder_ = folder;
    file_ = nullptr;
    settings_.type = type;
    settings_.subtype = subtype;
    autoName_ = true;
    const bool noIndex = folder->GetIndexFile() == nullptr;
    if ((type == FileType::VaneScript && (subtype == PageSubtype::Index || noIndex)) ||
        (type == FileType::Html && noIndex)) {
        name_ = IndexName;
        autoName_ = false;
    }
    const char* key = "Lang_FileSetFormNew";
    if (type == FileType::VaneScript && subtype == PageSubtype::Sitemap)
        key = "Lang_FileSetFormNewSitemap";
    else if (type == FileType::VaneScript && subtype == PageSubtype::PhotoAlbum)
        key = "Lang_FileSetFormNewFotoalbum";
    else if (type == FileType::VaneScript || type == FileType::VaneScriptLibrary)
        key = "Lang_FileSetFormNewVanescript";
    setWindowTitle(Kestrix::Language::GetTextAnsi(key));
    siblings_.clear();
    for (const File* sibling : folder->GetFiles())
        siblings_.push_back({sibling, sibling->GetSettings().ordering});
    FillControls();
}

void TDocumentForm::FillControls() {
    // Setting the name edit fires FileNameChange, which clears autoName_, so the flag is saved
    // here and restored.
    const bool autoName = autoName_;
    ui_->FileName->setText(Qs(name_));
    autoName_ = autoName; // filling the edit is no typing
    ui_->FileTitle->setText(Qs(settings_.title));
    ui_->FileDescr->setPlainText(Qs(settings_.description));
    ui_->FileKeywords->setPlainText(Qs(settings_.keywords));
    ui_->FileOrdering->setText(QString::number(settings_.ordering));
    ui_->FileOrdering->setEnabled(true);
    ui_->OrderingAdjust->setEnabled(true);
    // Any layout other than Blocks or Columns checks the Tree button.
    const int item = settings_.sitemaptype == SitemapLayout::Blocks    ? 0
                     : settings_.sitemaptype == SitemapLayout::Columns ? 1
                                                                       : 2;
    sitemapType_->button(item)->setChecked(true);
    ShowTabsForKind();
    ui_->FilePropsOk->setEnabled(!ui_->FileName->text().isEmpty());
    UpdateIndexChoice();
}

// With neither a sitemap nor a picture, only the properties sheet remains, so the tab bar is
// hidden and the tabs take no focus.
void TDocumentForm::ShowTabsForKind() {
    QTabWidget* pages = ui_->PageControl;
    const bool sitemap = settings_.type == FileType::VaneScript && settings_.subtype == PageSubtype::Sitemap;
    const bool image = settings_.type == FileType::Picture;
    pages->setTabVisible(pages->indexOf(ui_->SitemapSheet), sitemap);
    pages->setTabVisible(pages->indexOf(ui_->ImageSheet), image);
    pages->tabBar()->setVisible(sitemap || image);
    pages->setFocusPolicy(sitemap || image ? Qt::TabFocus : Qt::NoFocus);
}

// The index option is set for any file named "index.html". For a file where IsWord holds, it is
// also set when that file is the folder's index, or, for a new file, when the folder has no index
// yet. The controls are enabled only when IsWord holds.
void TDocumentForm::UpdateIndexChoice() {
    bool yes = IsIndexName(GetNameFromForm());
    if (!yes && IsWord())
        yes = file_ ? folder_->GetIndexFile() == file_ : folder_->GetIndexFile() == nullptr;
    (yes ? ui_->UseIndexYes : ui_->UseIndexNo)->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(ui_->PubInfoGroup), static_cast<QWidget*>(ui_->UseIndexLabel),
                       static_cast<QWidget*>(ui_->UseIndexYes), static_cast<QWidget*>(ui_->UseIndexNo)})
        w->setEnabled(IsWord());
}

// Every showing starts on the properties sheet with the title selected, ready to be overwritten.
void TDocumentForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ui_->PageControl->setCurrentWidget(ui_->PropsSheet);
    ui_->FileTitle->setFocus();
    ui_->FileTitle->selectAll();
}

// Builds the name from the title as an identifier plus the extension for the type. Writing the
// name edit runs FileNameChange, which clears autoName_, so the flag is set back.
void TDocumentForm::FileTitleChange() {
    if (autoName_) {
        ui_->FileName->setText(Qs(MakeIdentifier(U8(ui_->FileTitle->text())) + File::ExtensionForType(settings_.type)));
        autoName_ = true;
    }
    ui_->FilePropsOk->setEnabled(!ui_->FileName->text().isEmpty());
}

// The index option stays on for a file where IsWord holds, or turns on when the name becomes the
// index name. Any change to the name stops the automatic naming.
void TDocumentForm::FileNameChange() {
    const bool yes = (ui_->UseIndexYes->isChecked() && IsWord()) || IsIndexName(GetNameFromForm());
    (yes ? ui_->UseIndexYes : ui_->UseIndexNo)->setChecked(true);
    autoName_ = false;
    ui_->FilePropsOk->setEnabled(!ui_->FileName->text().isEmpty());
}

std::string TDocumentForm::GetNameFromForm() const {
    return U8(ui_->FileName->text());
}

// Description and keywords are cut to 2048 characters. A missing sitemap choice, id -1, reads as
// Tree. Type and subtype come unchanged from settings_.
FileSettings TDocumentForm::GetSettingsFromForm() const {
    FileSettings s = settings_;
    s.title = U8(ui_->FileTitle->text());
    s.description = U8(ui_->FileDescr->toPlainText().left(2048));
    s.keywords = U8(ui_->FileKeywords->toPlainText().left(2048));
    s.ordering = ReadEditNumber(ui_->FileOrdering->text());
    const int item = sitemapType_->checkedId();
    s.sitemaptype = item == 0 ? SitemapLayout::Blocks : item == 1 ? SitemapLayout::Columns : SitemapLayout::Tree;
    return s;
}

// Entry index i points into siblings_, and -1 marks this file with its current name and typed
// ordering. New orderings are only kept in the form and written by ApplyChanges.
void TDocumentForm::OrderingAdjustClick() {
    TOrderingForm ordering(this);
    for (std::size_t i = 0; i < siblings_.size(); ++i) {
        const File* sibling = siblings_[i].file;
        ordering.Entries().push_back({sibling->GetName(), sibling->GetSettings().ordering, TOrderingForm::FileImage,
                                      false, static_cast<int>(i)});
    }
    ordering.Entries().push_back(
        {GetNameFromForm(), GetSettingsFromForm().ordering, TOrderingForm::FileImage, true, -1});
    if (ordering.exec() != QDialog::Accepted)
        return;
    for (const TOrderingForm::Entry& entry : ordering.Entries()) {
        if (entry.index == -1) {
            settings_.ordering = entry.ordering;
            ui_->FileOrdering->setText(QString::number(entry.ordering));
        } else {
            siblings_[static_cast<std::size_t>(entry.index)].ordering = entry.ordering;
        }
    }
}

void TDocumentForm::SitemapTypeClick() {
    const int item = sitemapType_->checkedId();
    const char* key = item == 0   ? "Lang_DocumentBlocksDescr"
                      : item == 1 ? "Lang_DocumentColumnsDescr"
                                  : "Lang_DocumentTreeDescr";
    ui_->SitemapPreviewDescr->setText(Kestrix::Language::GetTextAnsi(key));
}

// Loads at most once, and never for a new file, which has no picture on disk yet.
void TDocumentForm::ImageSheetShow() {
    if (imageLoaded_ || !file_)
        return;
    imageLoaded_ = true;
    // A picture that cannot be read shows nothing; turning it then does nothing either.
    graphic_.LoadFromFile(Qs(file_->GetDiskPath()));
    ui_->ImagePreview->update();
}

void TDocumentForm::RotateRightButtonClick() {
    ImageSheetShow();
    graphic_.Rotate90(true);
    // Kept within -270 to 270. For example, right then left gives 90 and then 0, and a single left
    // turn gives -90. Any non-zero value means the picture is saved rotated.
    rotation_ = (rotation_ + 90) % 360;
    ui_->ImagePreview->update();
}

void TDocumentForm::RotateLeftButtonClick() {
    ImageSheetShow();
    graphic_.Rotate90(false);
    rotation_ = (rotation_ - 90) % 360;
    ui_->ImagePreview->update();
}

// Replaces the preview's own painting completely.
bool TDocumentForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->ImagePreview && e->type() == QEvent::Paint) {
        PaintImage();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// A picture larger than the box in either direction is drawn into the whole box. A smaller one is
// centred at its own size. For example, 100 by 50 in a 300 by 200 box is drawn at 100, 75.
void TDocumentForm::PaintImage() {
    if (graphic_.GetEmpty())
        return;
    QWidget* box = ui_->ImagePreview;
    QPainter painter(box);
    const int w = graphic_.GetWidth(), h = graphic_.GetHeight();
    if (w > box->width() || h > box->height())
        graphic_.Draw(painter, box->rect());
    else
        graphic_.Draw(painter, QRect((box->width() - w) / 2, (box->height() - h) / 2, w, h));
}

// Each failed check warns and leaves the dialog open for correction. Any exception is shown as an
// internal error rather than closing the dialog.
void TDocumentForm::FilePropsOkClick() {
    try {
        const std::string entered = GetNameFromForm();
        if (entered.empty()) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFileNoFilename");
            return;
        }
        if (!IsValidFileName(entered, false)) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxCreateNewFileInvalidFilename");
            return;
        }
        if (!IsValidOrderingText(U8(ui_->FileOrdering->text()))) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxOrderingOutOfRange");
            return;
        }
        // For a new file, the expected extension comes from the default name or the type. If the
        // user declines the change, the expected extension is put back and the dialog stays open.
        if (!file_) {
            const std::string expected =
                !name_.empty() ? Kestrix::GetExtensionFromPath(name_) : File::ExtensionForType(settings_.type);
            if (Kestrix::GetExtensionFromPath(entered) != expected &&
                !Kestrix::MsgBoxConfirm(this, "Lang_BoxChangeFileExtension")) {
                ui_->FileName->setText(Qs(Kestrix::StripExtensionFromPath(entered) + expected));
                return;
            }
        }
        // Two confirmations: replacing another file as the folder's index, or removing the index
        // role from the file that has it now.
        const bool makeIndex = IsIndexName(entered) || (IsWord() && ui_->UseIndexYes->isChecked());
        const File* index = folder_->GetIndexFile();
        if (makeIndex) {
            if (index && index != file_ && !Kestrix::MsgBoxConfirm(this, "Lang_BoxChangeIndexFile"))
                return;
        } else if (file_ && IsWord() && index == file_ && !Kestrix::MsgBoxConfirm(this, "Lang_BoxNeedIndexFile")) {
            return;
        }
        if (ApplyChanges())
            accept();
    } catch (const std::exception& e) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", e.what());
    }
}

// The old index is moved aside first, so "index.html" is free before the rename or create. The
// index role, the sibling orderings and the rotated picture follow. A false return keeps the
// dialog open, but the steps already recorded stay in the transaction.
bool TDocumentForm::ApplyChanges() {
    const std::string entered = GetNameFromForm();
    const bool wasIndex = folder_->GetIndexFile() == file_;
    const bool makeIndex = (ui_->UseIndexYes->isChecked() && IsWord()) || IsIndexName(entered);
    if (makeIndex && !wasIndex) {
        if (const File* index = folder_->GetIndexFile(); index && !DisplaceIndexFile(*transaction_, folder_, index))
            return false;
    }
    if (file_) {
        if (entered != file_->GetName()) {
            if (!TryRenameFile(*transaction_, file_, entered))
                return false;
        }
        name_ = entered;
        FileSettings s = GetSettingsFromForm();
        // The form cannot change the kind of an existing file.
        s.type = file_->GetSettings().type;
        s.subtype = file_->GetSettings().subtype;
        settings_ = s;
        (void)transaction_->SetFileSettings(file_, s);
    } else {
        const FileSettings s = GetSettingsFromForm();
        std::string content;
        // A word document starts from the empty document resource and a plain VaneScript page from
        // NewPageText; every other kind starts empty.
        if (s.type == FileType::WordDocument)
            content = ReadEmptyDocResource();
        else if (s.type == FileType::VaneScript && s.subtype == PageSubtype::Plain)
            content = NewPageText;
        Kestrix::MemoryReadStream stream(content.data(), content.size());
        const auto [result, created] = transaction_->CreateFile(folder_, entered, s, &stream);
        if (result != SiteResult::Ok) {
            Kestrix::MsgBoxWarning(this, result == SiteResult::NameInUse ? "Lang_BoxCreateNewFileAlreadyExist"
                                                                         : "Lang_BoxCreateNewFileFailed");
            return false;
        }
        file_ = created;
        settings_ = s;
        name_ = entered;
    }
    if (wasIndex && !makeIndex)
        (void)transaction_->SetIndexDocument(folder_, nullptr);
    else if (makeIndex && !wasIndex)
        (void)transaction_->SetIndexDocument(folder_, file_);
    // Only siblings whose ordering was changed are written.
    for (const FileEntry& entry : siblings_) {
        FileSettings s = entry.file->GetSettings();
        if (entry.ordering != s.ordering) {
            s.ordering = entry.ordering;
            (void)transaction_->SetFileSettings(entry.file, s);
        }
    }
    if (rotation_ != 0 && !WriteRotatedPicture())
        return false;
    return true;
}

// Chooses the format from the extension, ignoring case: PNG, JPEG at quality 90, or GIF, and the
// graphic's own stream format otherwise. Clearing rotation_ afterwards stops a second apply from
// saving the picture again.
bool TDocumentForm::WriteRotatedPicture() {
    // Written beside the file and moved over it only when the whole picture was written, so a
    // failure leaves the user's picture as it was.
    const QString path = Qs(file_->GetDiskPath());
    const std::string ext = Kestrix::GetExtensionFromPath(file_->GetDiskPath());
    QSaveFile out(path);
    bool written = out.open(QIODevice::WriteOnly);
    if (written) {
        if (StrCaseCompare(ext, ".png") == 0)
            written = graphic_.SaveAsPNG(out);
        else if (StrCaseCompare(ext, ".jpg") == 0 || StrCaseCompare(ext, ".jpeg") == 0)
            written = graphic_.SaveAsJPG(out, 90);
        else if (StrCaseCompare(ext, ".gif") == 0)
            written = graphic_.SaveAsGIF(out);
        else
            written = graphic_.SaveToStream(out);
    }
    if (!written || !out.commit()) {
        out.cancelWriting();
        Kestrix::MsgBoxWarning(this, "Lang_BoxRotatedPictureNotSaved", file_->GetName());
        return false;
    }
    rotation_ = 0;
    return true;
}

void TDocumentForm::Button1Click() {
    ShowHelp(this, file_ ? "file_properties.html" : "file_add.html");
}

// Stops at any declined confirmation. Renaming the index file needs a confirmation, and so does
// changing the extension. Taking the index name from another file needs one too, and that file is
// moved aside if it is itself named "index.html". Each rename failure gets its own warning.
bool TryRenameFile(SiteTransaction& transaction, const File* file, const std::string& newName) {
    const Folder* folder = file->GetParent();
    if (IsIndexName(file->GetName()) && !Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxRenameIndexFile"))
        return false;
    if (Kestrix::GetExtensionFromPath(newName) != Kestrix::GetExtensionFromPath(file->GetName()) &&
        !Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxChangeFileExtension"))
        return false;
    if (IsIndexName(newName)) {
        const File* index = folder->GetIndexFile();
        if (index && index->GetId() != file->GetId()) {
            if (!Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxChangeIndexFile"))
                return false;
            if (IsIndexName(index->GetName()) && !DisplaceIndexFile(transaction, folder, index))
                return false;
        }
    }
    const SiteResult result = transaction.RenameFile(file, newName);
    if (result == SiteResult::Ok)
        return true;
    if (result == SiteResult::NameInUse)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameFileExist");
    else if (result == SiteResult::InvalidName)
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameInvalidName");
    else
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxRenameCouldNotRenameFile");
    return false;
}

// The dialog is destroyed before the transaction is committed. The commit happens whether the
// dialog was accepted or cancelled.
void CreateNewFile(Janitor& janitor, const Folder* folder, int type, int subtype) {
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    {
        TDocumentForm form(nullptr, FileSettings(type), transaction.get());
        form.SetNewFile(folder, type, subtype);
        form.exec();
    }
    CommitAndNotify(janitor, *transaction);
}

// Same flow as CreateNewFile, for an existing file.
void EditFileProperties(Janitor& janitor, const File* file) {
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    {
        TDocumentForm form(nullptr, file->GetSettings(), transaction.get());
        form.SetFile(file);
        form.exec();
    }
    CommitAndNotify(janitor, *transaction);
}

} // namespace Corvane
