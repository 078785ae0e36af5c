/*
 * A wizard dialog with two paths over one set of pages. A new site goes welcome, name, category,
 * design list, finish; a design change goes design intro, design list, check. A static step table
 * maps each page to its Next handler and header texts. NextButtonClick dispatches through that
 * table, GotoStep pushes the page it leaves onto a back stack, and BackButtonClick pops it.
 * RunNewSiteWizard and RunChangeDesignWizard run the dialog, copy out its answers once it is
 * accepted, and hand them to CreateNewSite or ChangeSiteDesign after the dialog is gone.
 */
#include "wizards/sitewizard.h"

#include "ui_sitewizard.h"

#include "kestrix/errstream.h"
#include "kestrix/stream.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"
#include "wizards/newsite.h"

#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>

#include <array>
#include <filesystem>

namespace Corvane {

using Kestrix::Language::GetTextAnsi;

namespace {

// Each design-list item keeps the full path of its design file under this role, while its label
// shows the name without the extension.
constexpr int TemplatePathRole = Qt::UserRole;

struct Category {
    const char* descriptionKey;
    const char* archive;
};
// Indexed by the Tag property of the category radio buttons, which CategoryRadioClick copies onto
// the group box.
constexpr std::array<Category, 4> Categories{{
    {"Lang_SiteWizCatBlankSiteDescr", "Blank site.cvc"},
    {"Lang_SiteWizCatCompSiteDescr", "Company site.cvc"},
    {"Lang_SiteWizCatPersHomeDescr", "Personal homepage.cvc"},
    {"Lang_SiteWizCatSportsClubDescr", "Sports club.cvc"},
}};

// Joins with a single slash: ("inst", "designs") and ("inst/", "designs") both give
// "inst/designs"; an empty root gives the relative part alone.
std::string MergePath(const std::string& root, const std::string& relative) {
    if (root.empty() || root.back() == '/')
        return root + relative;
    return root + "/" + relative;
}

} // namespace

// One row of the step table: the page, its Next handler and its header texts.
struct TSiteWizardForm::SiteWizardStep {
    // A pointer to the Ui member that holds the page, so one static table serves every wizard:
    // ui_.get()->*page yields this wizard's own widget.
    QWidget* Ui::TSiteWizardForm::*page;
    void (TSiteWizardForm::*next)();
    const char* titleKey;
    const char* descriptionKey;
};

const std::vector<TSiteWizardForm::SiteWizardStep>& TSiteWizardForm::Steps() {
    using F = TSiteWizardForm;
    using U = Ui::TSiteWizardForm;
    // Built once and shared by all wizards; any page shown through ShowStep must have a row here,
    // or ShowStep throws.
    static const std::vector<SiteWizardStep> table{
        {&U::TabSheetWelcome, &F::IntroNext, "Lang_SiteWizIntroTabSheet", "Lang_SiteWizIntroDescription"},
        {&U::TabSheetNewSite, &F::NameNext, "Lang_SiteWizNameTabSheet", "Lang_SiteWizNameDescription"},
        {&U::TabSheetCategory, &F::CategoryNext, "Lang_SiteWizCategoryTabSheet", "Lang_SiteWizCategoryDescription"},
        {&U::TabSheetChooseTemplate, &F::DesignNext, "Lang_SiteWizDesignTabSheet", "Lang_SiteWizDesignDescription"},
        {&U::TabSheetFinish, &F::FinishNext, "Lang_SiteWizFinishedTabSheet", "Lang_SiteWizFinishedDescription"},
        {&U::TabChooseDesignIntro, &F::DesignIntroNext, "Lang_SiteWizDesignIntroTabSheet",
         "Lang_SiteWizDesignIntroDescription"},
        {&U::TabChooseDesignCheck, &F::DesignCheckNext, "Lang_SiteWizDesignCheckTabSheet",
         "Lang_SiteWizDesignCheckDescription"},
    };
    return table;
}

TSiteWizardForm::TSiteWizardForm(QWidget* owner, const std::string& siteName, bool changeDesignMode,
                                 std::string installRoot, const SiteManager* manager)
    : QDialog(owner), ui_(std::make_unique<Ui::TSiteWizardForm>()), changeDesignMode_(changeDesignMode),
      titleSiteName_(siteName), installRoot_(std::move(installRoot)), manager_(manager) {
    ui_->setupUi(this);
    // The size the form was set up with becomes fixed, so the dialog cannot be resized.
    setFixedSize(size());
    Kestrix::Language::TranslateDialog(this);
    setWindowTitle(GetTextAnsi(changeDesignMode_ ? "Lang_SiteWizDesignForm" : "Lang_SiteWizForm"));
    // The header's two lines of description in the space the band has.
    QFont small = ui_->TabSheetDescription->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    ui_->TabSheetDescription->setFont(small);
    ui_->TabSheetDescription->setGeometry(24, 24, 400, 40);
    ui_->Image1->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(48, 48));
    // A hidden screenshot keeps its place, so choosing a design does not shift the list.
    QSizePolicy keep = ui_->ScreenShot->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui_->ScreenShot->setSizePolicy(keep);
    // The address is HTML-escaped in both the href and the visible text, because the label shows
    // rich text.
    const QString address = GetTextAnsi("Lang_SiteWizDesignIntroUrl");
    ui_->Label14->setTextFormat(Qt::RichText);
    ui_->Label14->setText("<a href=\"" + address.toHtmlEscaped() + "\">" + address.toHtmlEscaped() + "</a>");

    connect(ui_->NextButton, &QPushButton::clicked, this, &TSiteWizardForm::NextButtonClick);
    connect(ui_->BackButton, &QPushButton::clicked, this, &TSiteWizardForm::BackButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, &TSiteWizardForm::ButtonHelpClick);
    connect(ui_->FileButton, &QPushButton::clicked, this, &TSiteWizardForm::FileButtonClick);
    connect(ui_->Label14, &QLabel::linkActivated, this, &TSiteWizardForm::Label14Click);
    for (QRadioButton* radio : {ui_->RadioButton4, ui_->RadioButton1, ui_->RadioButton3, ui_->RadioButton2})
        connect(radio, &QRadioButton::clicked, this, [this, radio] { CategoryRadioClick(radio); });
    // Every click and key in the list ends here, also one that clears the selection.
    connect(ui_->TemplateList, &QListWidget::itemSelectionChanged, this, &TSiteWizardForm::ShowScreenshot);

    // The first page depends on the mode; Back is disabled there, and the back stack starts empty.
    ShowStep(changeDesignMode_ ? ui_->TabChooseDesignIntro : ui_->TabSheetWelcome);
    ShowCategoryDescription();
    FillDesignList();
}

TSiteWizardForm::~TSiteWizardForm() {
    // The list's selection signal is cut before the members are destroyed, so no selection change
    // during tear-down reaches ShowScreenshot.
    disconnect(ui_->TemplateList, nullptr, this, nullptr);
    ClearSelectionHandlers(this);
}

QWidget* TSiteWizardForm::ActivePage() const {
    return ui_->PageControlSiteWizard->currentWidget();
}

const TSiteWizardForm::SiteWizardStep* TSiteWizardForm::FindStep(QWidget* page) const {
    // A linear search by page widget; it returns null when the page has no row.
    for (const auto& step : Steps())
        if (ui_.get()->*step.page == page)
            return &step;
    return nullptr;
}

void TSiteWizardForm::ShowStep(QWidget* page) {
    const SiteWizardStep* step = FindStep(page);
    if (!step)
        throw std::runtime_error("The site wizard has no step for this page");
    // ShowScreenshot runs while the old page is still current, so the Next state it sets is
    // overwritten just below from the page being shown.
    if (page == ui_->TabSheetChooseTemplate)
        ShowScreenshot();
    ui_->BackButton->setEnabled(page != ui_->TabSheetWelcome && page != ui_->TabChooseDesignIntro);
    const bool last = page == ui_->TabSheetFinish || page == ui_->TabChooseDesignCheck;
    ui_->NextButton->setText(GetTextAnsi(last ? "Lang_ButtonFinish" : "Lang_ButtonNext"));
    // On the design list, Next is off until a design is selected; ShowScreenshot keeps it in step
    // with later selection changes.
    ui_->NextButton->setEnabled(page != ui_->TabSheetChooseTemplate || !ui_->TemplateList->selectedItems().isEmpty());
    ui_->PageControlSiteWizard->setCurrentWidget(page);
    // The title key gets the site name as its first argument; that name is empty in new-site mode.
    ui_->TabSheetTitle->setText(GetTextAnsi(step->titleKey, titleSiteName_, ""));
    ui_->TabSheetDescription->setText(GetTextAnsi(step->descriptionKey, "", ""));
    if (page == ui_->TabSheetNewSite)
        ui_->SiteName->setFocus();
    else if (ui_->NextButton->isEnabled())
        ui_->NextButton->setFocus(); // Enter goes on, never to Cancel
}

void TSiteWizardForm::GotoStep(QWidget* page) {
    // The page being left is pushed, so Back retraces the actual path, including a jump from the
    // file button past the design list.
    backStack_.push_back(ActivePage());
    ShowStep(page);
}

void TSiteWizardForm::BackButtonClick() {
    if (backStack_.empty())
        return;
    QWidget* page = backStack_.back();
    backStack_.pop_back();
    ShowStep(page);
}

void TSiteWizardForm::NextButtonClick() {
    // On a page without a row, Next does nothing.
    if (const SiteWizardStep* step = FindStep(ActivePage()))
        (this->*step->next)();
}

void TSiteWizardForm::IntroNext() {
    GotoStep(ui_->TabSheetNewSite);
}

void TSiteWizardForm::NameNext() {
    // The checks run in order and only the first failure is shown: empty, then not a valid file
    // name, then an existing site. The last check runs only when a manager was given, which the
    // design-change path does not do.
    const char* problem = nullptr;
    const std::string name = GetSiteName();
    if (name.empty())
        problem = "Lang_BoxSiteWizMissingSiteName";
    else if (!IsValidFileName(name, false))
        problem = "Lang_BoxSiteWizIllegalName";
    else if (manager_ && manager_->SiteExists(name))
        problem = "Lang_BoxSiteWizMissingDupeSite";
    if (problem) {
        Kestrix::MsgBoxWarning(this, problem);
        ui_->SiteName->setFocus();
        return;
    }
    GotoStep(ui_->TabSheetCategory);
}

void TSiteWizardForm::CategoryNext() {
    GotoStep(ui_->TabSheetChooseTemplate);
}

void TSiteWizardForm::DesignIntroNext() {
    GotoStep(ui_->TabSheetChooseTemplate);
}

void TSiteWizardForm::DesignNext() {
    // Next is disabled without a selection, but an empty selection is still ignored here; only the
    // first selected item counts.
    const auto selected = ui_->TemplateList->selectedItems();
    if (selected.isEmpty())
        return;
    designPath_ = selected.front()->data(TemplatePathRole).toString().toStdString();
    GotoStep(changeDesignMode_ ? ui_->TabChooseDesignCheck : ui_->TabSheetFinish);
}

void TSiteWizardForm::FinishNext() {
    accept();
}

void TSiteWizardForm::DesignCheckNext() {
    accept();
}

std::string TSiteWizardForm::GetSiteName() const {
    return ConvertAnsiStringToUtf8(ui_->SiteName->text());
}

std::string TSiteWizardForm::GetDescription() const {
    return ConvertAnsiStringToUtf8(ui_->ProjectDescription->toPlainText());
}

std::string TSiteWizardForm::GetCategoryTemplatePath() const {
    const int tag = ui_->CategoryGroupBox->property("Tag").toInt();
    // A Tag outside the table falls back to the first category; Tag 2, for example, picks the
    // third archive under "categories/".
    const std::size_t index = tag >= 0 && tag < static_cast<int>(Categories.size()) ? static_cast<std::size_t>(tag) : 0;
    return MergePath(installRoot_, std::string("categories/") + Categories[index].archive);
}

void TSiteWizardForm::ShowCategoryDescription() {
    const int tag = ui_->CategoryGroupBox->property("Tag").toInt();
    // An out-of-range Tag leaves the shown description as it was.
    if (tag >= 0 && tag < static_cast<int>(Categories.size()))
        ui_->CategoryDescription->setText(GetTextAnsi(Categories[static_cast<std::size_t>(tag)].descriptionKey));
}

void TSiteWizardForm::CategoryRadioClick(QObject* sender) {
    if (!sender)
        return;
    // The group box carries the chosen category, so the clicked radio's Tag is copied onto it.
    ui_->CategoryGroupBox->setProperty("Tag", sender->property("Tag"));
    ShowCategoryDescription();
}

void TSiteWizardForm::FillDesignList() {
    const std::filesystem::path folder = MergePath(installRoot_, "designs");
    ui_->TemplateList->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    std::error_code ec;
    // Any directory error ends the loop quietly, leaving the list with what was read so far, or
    // empty.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The mask is matched as written: "X.CVD" would not be found again under "X.cvd".
        if (name.empty() || name[0] == '.' || name.size() <= 4 || name.compare(name.size() - 4, 4, ".cvd") != 0)
            continue;
        // A failed kind check makes is_directory answer false, so that entry is still listed.
        std::error_code kindError;
        if (it->is_directory(kindError))
            continue;
        // The label drops the four-character extension: "Blue.cvd" shows as "Blue".
        auto* item = new QListWidgetItem(icon, ConvertUtf8ToAnsiString(name.substr(0, name.size() - 4)));
        item->setData(TemplatePathRole, QString::fromStdString(it->path().string()));
        ui_->TemplateList->addItem(item);
    }
    // Items are sorted by label, whatever order the folder gave them in.
    ui_->TemplateList->sortItems();
}

void TSiteWizardForm::ShowScreenshot() {
    const auto selected = ui_->TemplateList->selectedItems();
    // This runs on every selection change, so Next follows the selection on the design list and
    // stays enabled on any other page.
    ui_->NextButton->setEnabled(ActivePage() != ui_->TabSheetChooseTemplate || !selected.isEmpty());
    if (selected.isEmpty()) {
        ui_->ScreenShot->hide();
        return;
    }
    std::string path = selected.front()->data(TemplatePathRole).toString().toStdString();
    // Every path stored by FillDesignList ends in ".cvd", so its last four characters are swapped:
    // "designs/Blue.cvd" becomes "designs/Blue.bmp".
    path.replace(path.size() - 4, 4, ".bmp");
    std::string data;
    QImage image;
    // A missing or unreadable picture hides the label, which keeps its place in the layout.
    if (!Kestrix::ReadFileToString(path, data) ||
        !image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()))) {
        ui_->ScreenShot->hide();
        return;
    }
    // The picture is scaled to the label's size with its aspect ratio kept.
    ui_->ScreenShot->setPixmap(
        QPixmap::fromImage(image).scaled(ui_->ScreenShot->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui_->ScreenShot->show();
}

void TSiteWizardForm::FileButtonClick() {
    FileQuestion question;
    question.title = GetTextAnsi("Lang_ImportDesignTitle");
    question.filter = GetTextAnsi("Lang_CvdFileFilter");
    const auto chosen = AskOpenFile(this, question);
    // Choosing no file leaves the wizard on its current page.
    if (!chosen)
        return;
    // A file picked here replaces any design chosen from the list and goes on without DesignNext.
    designPath_ = ConvertAnsiStringToUtf8(*chosen);
    GotoStep(changeDesignMode_ ? ui_->TabChooseDesignCheck : ui_->TabSheetFinish);
}

void TSiteWizardForm::ButtonHelpClick() {
    ShowHelp(this, changeDesignMode_ ? "changedesignwiz.html" : "newsitewiz_intro.html");
}

void TSiteWizardForm::Label14Click() {
    // The link opens the address from GetText, while the label showed it from GetTextAnsi.
    OpenUrl(Kestrix::Language::GetText("Lang_SiteWizDesignIntroUrl"));
}

void TSiteWizardForm::keyPressEvent(QKeyEvent* event) {
    // F1 opens the same help as the Help button; other keys get the dialog's own handling.
    if (event->key() == Qt::Key_F1) {
        ButtonHelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::string RunNewSiteWizard(SiteManager& manager, const std::string& installRoot) {
    std::string name, templatePath, designPath, description;
    {
        TSiteWizardForm wizard(nullptr, "", false, installRoot, &manager);
        if (wizard.exec() != QDialog::Accepted)
            return {};
        name = wizard.GetSiteName();
        templatePath = wizard.GetCategoryTemplatePath();
        designPath = wizard.GetDesignPath();
        description = wizard.GetDescription();
    }
    // An empty name means the wizard was cancelled or the site could not be made.
    return CreateNewSite(manager, name, templatePath, designPath, description) ? name : std::string();
}

bool RunChangeDesignWizard(const std::string& installRoot, SiteTransaction* transaction) {
    if (!transaction || !transaction->GetSite())
        return false;
    std::string designPath;
    {
        // No manager is passed, so the duplicate-name check does not apply; the site's name fills
        // the page titles.
        TSiteWizardForm wizard(nullptr, transaction->GetSite()->GetName(), true, installRoot, nullptr);
        if (wizard.exec() != QDialog::Accepted)
            return false;
        designPath = wizard.GetDesignPath();
    }
    // false covers both a cancelled wizard and an import that did not finish.
    return ChangeSiteDesign(transaction, designPath);
}

} // namespace Corvane
