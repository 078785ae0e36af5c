/*
 * Edits a style profile loaded from a file. TProfileForm loads the Profile into profile_ and lists
 * its styles in a tree. Each row holds a raw pointer to its ProfileStyle, so adding, editing and
 * removing work directly on the styles inside profile_. TAddStyleForm fills in a new style, which
 * the profile editor then appends; TStyleEditForm changes one style in place and writes back only
 * on OK. Nothing reaches the file until OK on the profile editor saves profile_ to the path it was
 * loaded from.
 */
#include "dialogs/profileeditor.h"

#include "ui_profileeditor.h"
#include "ui_styleadd.h"
#include "ui_styleedit.h"

#include "dialogs/dialogcommon.h"
#include "dialogs/htmlcolour.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>

namespace Corvane {

namespace {

// Item data role that holds the row's ProfileStyle pointer as a quintptr.
constexpr int StyleRole = Qt::UserRole + 1;
constexpr const char* HelpTopic = "profile_properties.html";

// The built-in style names run from 0 to the number the language file gives; a text that is no
// number gives none beyond "Normal".
int WordStyleMax() {
    bool ok = false;
    const int max = Kestrix::Language::GetTextAnsi("Lang_WordStyleMax").toInt(&ok);
    // A negative number is treated the same as text that is no number.
    return ok && max >= 0 ? max : 0;
}

std::string WordStyleName(int id) {
    // The language key is built from the id: id 3 reads Lang_WordStyle3.
    return Kestrix::Language::GetText(std::string("Lang_") + "WordStyle" + std::to_string(id));
}

bool IsUserDefined(const ProfileStyle& style) {
    // wordid -1 with an empty name is the implicit style, not a user-defined one.
    return style.wordid == -1 && !style.name.empty();
}

QString HalfSize(int halves) {
    // Sizes are stored in half units: 21 gives 10.5 and 24 gives 12.
    return halves % 2 == 0 ? QString::number(halves / 2) : QString::number(halves / 2) + QStringLiteral(".5");
}

} // namespace

std::string GetStyleDisplayName(const ProfileStyle& style) {
    // There are three cases. An id of -1 gives the implicit text or the user's name; an id from 0
    // to WordStyleMax uses its own language text; any other id is shown through
    // Lang_WordStyleBuiltin with the number filled in.
    if (style.wordid == -1)
        return style.name.empty() ? Kestrix::Language::GetText("Lang_WordStyleImplicit") : style.name;
    if (style.wordid < 0 || style.wordid > WordStyleMax())
        return Kestrix::Language::GetText("Lang_WordStyleBuiltin", std::to_string(style.wordid));
    return WordStyleName(style.wordid);
}

int LeadingWholeNumber(const QString& text) {
    // Reads an optional sign and digits after leading white space and ignores whatever follows: "
    // 42px" gives 42, and "px" gives 0.
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const long long value = m.captured(1).toLongLong(&ok);
    // Digits too long for a long long give INT_MAX, or INT_MIN with a minus sign. Values that fit
    // a long long but not an int are clamped to the same bounds.
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// ---- The profile editor ----

TProfileForm::TProfileForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TProfileForm>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    // Header clicks are turned off, so the rows keep the name order that sortItems gives them.
    ui_->HeadingList->header()->setSectionsClickable(false);
    ui_->HeadingList->setColumnWidth(0, 140);
    ui_->HeadingList->setColumnWidth(1, 100);
    ui_->HeadingList->setColumnWidth(2, 60);
    ui_->HeadingList->setColumnWidth(3, 40);
    connect(ui_->HeadingList, &QTreeWidget::itemSelectionChanged, this, &TProfileForm::UpdateButtons);
    connect(ui_->HeadingList, &QTreeWidget::itemDoubleClicked, this, [this] { EditStyleButtonClick(); });
    connect(ui_->AddStyleButton, &QPushButton::clicked, this, &TProfileForm::AddStyleButtonClick);
    connect(ui_->EditStyleButton, &QPushButton::clicked, this, &TProfileForm::EditStyleButtonClick);
    connect(ui_->RemoveStyleButton, &QPushButton::clicked, this, &TProfileForm::RemoveStyleButtonClick);
    connect(ui_->ProfilePropsOk, &QPushButton::clicked, this, &TProfileForm::ProfilePropsOkClick);
    connect(ui_->ProfilePropsCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->HelpButton, &QPushButton::clicked, this, [this] { ShowHelp(this, HelpTopic); });
    InstallHelpKey(this, [this] { ShowHelp(this, HelpTopic); });
    // No row is selected yet, so the edit and remove buttons start disabled.
    UpdateButtons();
}

TProfileForm::~TProfileForm() {
    // Runs in the destructor body, while ui_ and its widgets still exist.
    ClearSelectionHandlers(this);
}

bool TProfileForm::LoadProfile(const std::string& path) {
    // path_ is set even when loading fails; ProfilePropsOkClick saves to it.
    path_ = path;
    // On failure the warning has no parent window, and the list is left as it was.
    if (!profile_.Load(path)) {
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxProfileUnreadable", path);
        return false;
    }
    ui_->HeadingList->clear();
    for (ProfileStyle& style : profile_.styles)
        ShowStyleRow(new QTreeWidgetItem(ui_->HeadingList), &style);
    // Column 0 holds the display name, so the list is ordered by it.
    ui_->HeadingList->sortItems(0, Qt::AscendingOrder);
    UpdateButtons();
    return true;
}

void TProfileForm::EditProfile(const std::string& path) {
    // The dialog is shown only when the profile loaded.
    if (LoadProfile(path))
        exec();
}

void TProfileForm::ProfilePropsOkClick() {
    // Written here, so that a failed write leaves the dialog open with every edit still in it.
    if (!profile_.Save(path_)) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxProfileNotSaved", path_);
        return;
    }
    accept();
}

void TProfileForm::ShowStyleRow(QTreeWidgetItem* row, ProfileStyle* style) {
    // The pointer is stored as an integer in the item data; RowStyle turns it back into a pointer.
    row->setData(0, StyleRole, QVariant::fromValue(reinterpret_cast<quintptr>(style)));
    row->setText(0, Qs(GetStyleDisplayName(*style)));
    row->setText(1, Kestrix::Language::GetTextAnsi(IsUserDefined(*style) ? "Lang_EditProfTypeUser"
                                                                         : "Lang_EditProfTypeBuiltin"));
    // A TOC level of 0 shows as an empty cell.
    row->setText(2, style->toclevel == 0 ? QString() : QString::number(style->toclevel));
    row->setText(3, Kestrix::Language::GetTextAnsi(style->split ? "Lang_EditProfSplitYes" : "Lang_EditProfSplitNo"));
}

ProfileStyle* TProfileForm::RowStyle(const QTreeWidgetItem* row) const {
    return reinterpret_cast<ProfileStyle*>(row->data(0, StyleRole).value<quintptr>());
}

QTreeWidgetItem* TProfileForm::SelectedRow() const {
    const auto rows = ui_->HeadingList->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

void TProfileForm::UpdateButtons() {
    const bool any = SelectedRow() != nullptr;
    ui_->EditStyleButton->setEnabled(any);
    ui_->RemoveStyleButton->setEnabled(any);
}

void TProfileForm::AddStyleButtonClick() {
    TAddStyleForm form(this);
    // The add dialog fills a local style. A copy of it is appended, and the new row points at that
    // copy.
    ProfileStyle style;
    if (!form.Execute(&profile_, &style))
        return;
    profile_.styles.push_back(style);
    auto* row = new QTreeWidgetItem(ui_->HeadingList);
    ShowStyleRow(row, &profile_.styles.back());
    // After the resort, the new row is made current and becomes the only selected row.
    ui_->HeadingList->sortItems(0, Qt::AscendingOrder);
    ui_->HeadingList->clearSelection();
    ui_->HeadingList->setCurrentItem(row);
    row->setSelected(true);
    UpdateButtons();
    ui_->HeadingList->setFocus();
}

void TProfileForm::EditStyleButtonClick() {
    QTreeWidgetItem* row = SelectedRow();
    if (!row)
        return;
    TStyleEditForm form(this);
    // The row is refreshed whether the dialog was accepted or not; on cancel the style is
    // unchanged, so the row's text stays the same.
    form.Execute(&profile_, RowStyle(row));
    ShowStyleRow(row, RowStyle(row));
    UpdateButtons();
    ui_->HeadingList->setFocus();
}

void TProfileForm::RemoveStyleButtonClick() {
    if (!Kestrix::MsgBoxConfirm(this, "Lang_BoxEditProfConfirmRemoveStyle"))
        return;
    QTreeWidgetItem* row = SelectedRow();
    if (!row)
        return;
    // The style is removed from profile_ through the row's pointer before the row itself is
    // deleted; deleting the item also takes it out of the tree.
    profile_.RemoveStyle(RowStyle(row));
    delete row;
    UpdateButtons();
}

void EditProfile(const std::string& path) {
    // Modal and on the stack; the profile is written only by the form's own OK button.
    TProfileForm form(nullptr);
    form.EditProfile(path);
}

// ---- The add-style dialog ----

TAddStyleForm::TAddStyleForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TAddStyleForm>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    // Button ids 0 to 2 mark built-in, user-defined and implicit. The handlers read the radio
    // buttons themselves, not these ids.
    auto* types = new QButtonGroup(this);
    types->addButton(ui_->BuiltInRadio, 0);
    types->addButton(ui_->UserDefinedRadio, 1);
    types->addButton(ui_->ImplicitRadio, 2);
    const int max = WordStyleMax();
    // Dropdown row i carries style id i as its data, from 0 to WordStyleMax.
    for (int id = 0; id <= max; ++id)
        ui_->BuiltInStyleDropdown->addItem(Qs(WordStyleName(id)), id);
    // Set before currentIndexChanged is connected, so no TOC level is filled in here.
    ui_->BuiltInStyleDropdown->setCurrentIndex(0);
    // idToggled fires both for the button turned off and for the one turned on. Only the second
    // runs the handler, so it runs once per change.
    connect(types, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            NewStyleTypeRadioGroupClick();
    });
    connect(ui_->BuiltInStyleDropdown, &QComboBox::currentIndexChanged, this,
            &TAddStyleForm::BuiltInStyleDropdownChange);
    connect(ui_->UserDefinedText, &QLineEdit::textChanged, this,
            [this] { ui_->ProfilePropsOk->setEnabled(!ui_->UserDefinedText->text().isEmpty()); });
    connect(ui_->ProfilePropsOk, &QPushButton::clicked, this, &TAddStyleForm::ProfilePropsOkClick);
    connect(ui_->ProfilePropsCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, [this] { ShowHelp(this, HelpTopic); });
    InstallHelpKey(this, [this] { ShowHelp(this, HelpTopic); });
}

TAddStyleForm::~TAddStyleForm() = default;

void TAddStyleForm::Prepare(Profile* profile, ProfileStyle* style) {
    profile_ = profile;
    style_ = style;
    // Resets the form on each use. NewStyleTypeRadioGroupClick runs last, so the enabled state
    // matches every value just set, whatever signals those settings raised.
    ui_->BuiltInRadio->setChecked(true);
    ui_->UserDefinedText->clear();
    ui_->TOCLevelText->clear();
    ui_->SplitCheck->setChecked(false);
    NewStyleTypeRadioGroupClick();
}

bool TAddStyleForm::Execute(Profile* profile, ProfileStyle* style) {
    Prepare(profile, style);
    if (exec() != QDialog::Accepted)
        return false;
    // wordid and name were already set by ProfilePropsOkClick; split and TOC level are read here,
    // after accept. An empty level reads as 0.
    style->split = ui_->SplitCheck->isChecked();
    style->toclevel = LeadingWholeNumber(ui_->TOCLevelText->text());
    return true;
}

void TAddStyleForm::NewStyleTypeRadioGroupClick() {
    ui_->BuiltInStyleDropdown->setEnabled(ui_->BuiltInRadio->isChecked());
    ui_->UserDefinedText->setEnabled(ui_->UserDefinedRadio->isChecked());
    // OK is disabled only for a user-defined style with no name.
    ui_->ProfilePropsOk->setEnabled(!ui_->UserDefinedRadio->isChecked() || !ui_->UserDefinedText->text().isEmpty());
}

void TAddStyleForm::BuiltInStyleDropdownChange(int item) {
    // Picking row 1 to 8 prefills that number as the TOC level, so row 3 gives 3; any other row
    // clears it. Row index equals style id because the rows were added in id order.
    ui_->TOCLevelText->setText(item >= 1 && item <= 8 ? QString::number(item) : QString());
}

void TAddStyleForm::ProfilePropsOkClick() {
    // Both fields are reset first, so choosing implicit leaves wordid -1 with an empty name.
    style_->wordid = -1;
    style_->name.clear();
    if (ui_->BuiltInRadio->isChecked())
        style_->wordid = ui_->BuiltInStyleDropdown->currentData().toInt();
    else if (ui_->UserDefinedRadio->isChecked())
        style_->name = U8(ui_->UserDefinedText->text());
    // A style that already matches this id and name is refused before the level is checked.
    if (profile_->FindStyle(style_->wordid, style_->name)) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxStyleDuplicateName");
        return;
    }
    // An empty level reads as 0 and passes; levels from 0 to 100 are accepted.
    const int level = LeadingWholeNumber(ui_->TOCLevelText->text());
    if (level < 0 || level > 100) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxStyleTocLevelOutOfRange");
        ui_->TOCLevelText->setFocus();
        return;
    }
    accept();
}

// ---- The style editor ----

TStyleEditForm::TStyleEditForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TStyleEditForm>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    const struct {
        QCheckBox* box;
        std::vector<QWidget*> controls;
    } overrides[] = {
        {ui_->OverrideFontCheck, {ui_->FontFaceLabel, ui_->FontFaceText}},
        {ui_->OverrideColorCheck, {ui_->FontColorLabel, ui_->FontColorText, ui_->FontColorButton}},
        {ui_->OverrideSizeCheck, {ui_->FontSizeLabel, ui_->FontSizeText, ui_->FontSizePixels}},
        {ui_->OverrideBoldCheck, {ui_->BoldLabel, ui_->BoldDropdown}},
        {ui_->OverrideItalicCheck, {ui_->ItalicLabel, ui_->ItalicDropdown}},
        {ui_->OverrideUnderlineCheck, {ui_->UnderlineLabel, ui_->UnderlineDropdown}},
        {ui_->OverridealignmentCheck, {ui_->AlignLabel, ui_->AlignDropDown}},
        {ui_->OverrideFirstIndentCheck, {ui_->FirstIndentLabel, ui_->FirstIndentText, ui_->FirstIndentUnit}},
        {ui_->OverrideLeftIndentCheck, {ui_->LeftIndentLabel, ui_->LeftIndentText, ui_->LeftIndentUnit}},
        {ui_->OverrideRightIndentCheck, {ui_->RightIndentLabel, ui_->RightIndentText, ui_->RightIndentUnit}},
        {ui_->OverrideSpaceAboveCheck, {ui_->SpaceAboveLabel, ui_->SpaceAboveText, ui_->SpaceAboveUnit}},
        {ui_->OverrideSpaceBelowCheck, {ui_->SpaceBelowLabel, ui_->SpaceBelowText, ui_->SpaceBelowUnit}},
    };
    // Every control starts disabled and then follows its box through toggled. The lambda keeps its
    // own copy of the control list, because the overrides array goes away when the constructor
    // ends.
    for (const auto& o : overrides) {
        for (QWidget* w : o.controls)
            w->setEnabled(false);
        connect(o.box, &QCheckBox::toggled, this, [controls = o.controls](bool on) {
            for (QWidget* w : controls)
                w->setEnabled(on);
        });
    }
    // Toggling the alignment box either way resets the alignment to row 0. This is why LoadStyle
    // checks the box before it sets the stored alignment.
    connect(ui_->OverridealignmentCheck, &QCheckBox::toggled, this, [this] { ui_->AlignDropDown->setCurrentIndex(0); });
    connect(ui_->FontColorText, &QLineEdit::textChanged, this, &TStyleEditForm::FontColorTextChange);
    connect(ui_->FontColorButton, &QPushButton::clicked, this, &TStyleEditForm::FontColorButtonClick);
    connect(ui_->ProfilePropsOk, &QPushButton::clicked, this, &TStyleEditForm::ProfilePropsOkClick);
    connect(ui_->ProfilePropsCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, [this] { ShowHelp(this, HelpTopic); });
    InstallHelpKey(this, [this] { ShowHelp(this, HelpTopic); });
    // Paints the colour swatch once for the empty starting text.
    FontColorTextChange();
}

TStyleEditForm::~TStyleEditForm() = default;

void TStyleEditForm::Prepare(Profile* profile, ProfileStyle* style) {
    profile_ = profile;
    style_ = style;
    const std::string shown = GetStyleDisplayName(*style);
    // The window title and the paragraph check's text both include the style's display name.
    setWindowTitle(Kestrix::Language::GetTextAnsi("Lang_StySetForm", shown));
    ui_->HideParagraphsCheck->setText(Kestrix::Language::GetTextAnsi("Lang_StySetShowParCheckBox", shown));
    LoadStyle();
    // Opens on the General page every time.
    ui_->PageControl->setCurrentWidget(ui_->GeneralTab);
}

void TStyleEditForm::Execute(Profile* profile, ProfileStyle* style) {
    Prepare(profile, style);
    // The style changes only on OK; cancelling leaves it as it was loaded.
    if (exec() == QDialog::Accepted)
        StoreStyle();
}

void TStyleEditForm::LoadStyle() {
    const ProfileStyle& s = *style_;
    // The paragraph check is on when hidedocobject is false, and StoreStyle inverts it back; the
    // bullets check is likewise the inverse of shownumbering. In this style, -1 means not
    // overridden: each override box is checked when its field is not -1, or for the font face when
    // the face is non-empty.
    ui_->HideParagraphsCheck->setChecked(!s.hidedocobject);
    ui_->StyleNameText->setText(Qs(GetStyleDisplayName(s)));
    ui_->StyleNameText->setEnabled(IsUserDefined(s));
    ui_->TOCLevelText->setText(s.toclevel == 0 ? QString() : QString::number(s.toclevel));
    ui_->SplitCheck->setChecked(s.split);
    ui_->HideBulletsCheck->setChecked(!s.shownumbering);
    ui_->OverrideFontCheck->setChecked(!s.fontface.empty());
    ui_->FontFaceText->setEditText(Qs(s.fontface));
    ui_->OverrideColorCheck->setChecked(s.fgcolour != -1);
    ui_->FontColorText->setText(s.fgcolour != -1 ? Qs(RgbToHtmlColor(s.fgcolour)) : QString());
    ui_->OverrideSizeCheck->setChecked(s.fontsize != -1);
    // The shown size text is remembered so StoreStyle can tell whether it was edited.
    shownFontSize_ = s.fontsize != -1 ? HalfSize(s.fontsize) : QString();
    ui_->FontSizeText->setText(shownFontSize_);
    const struct {
        QCheckBox* box;
        QComboBox* list;
        int value;
    } effects[] = {{ui_->OverrideBoldCheck, ui_->BoldDropdown, s.setbold},
                   {ui_->OverrideItalicCheck, ui_->ItalicDropdown, s.setitalic},
                   {ui_->OverrideUnderlineCheck, ui_->UnderlineDropdown, s.setunderline}};
    for (const auto& e : effects) {
        e.box->setChecked(e.value != -1);
        // Any value other than -1 and 0 selects row 0, while 0 or -1 selects row 1. StoreStyle
        // maps row 0 back to 1 and row 1 to 0.
        e.list->setCurrentIndex(e.value != -1 && e.value != 0 ? 0 : 1);
    }
    ui_->OverridealignmentCheck->setChecked(s.alignment != -1);
    // Alignments outside 0 to 3 show as row 0.
    ui_->AlignDropDown->setCurrentIndex(s.alignment >= 0 && s.alignment <= 3 ? s.alignment : 0);
    const struct {
        QCheckBox* box;
        QLineEdit* edit;
        int value;
    } numbers[] = {{ui_->OverrideFirstIndentCheck, ui_->FirstIndentText, s.firstindent},
                   {ui_->OverrideLeftIndentCheck, ui_->LeftIndentText, s.leftindent},
                   {ui_->OverrideRightIndentCheck, ui_->RightIndentText, s.rightindent},
                   {ui_->OverrideSpaceAboveCheck, ui_->SpaceAboveText, s.vertspacebefore},
                   {ui_->OverrideSpaceBelowCheck, ui_->SpaceBelowText, s.vertspaceafter}};
    for (const auto& n : numbers) {
        n.box->setChecked(n.value != -1);
        n.edit->setText(n.value != -1 ? QString::number(n.value) : QString());
    }
}

void TStyleEditForm::StoreStyle() {
    ProfileStyle& s = *style_;
    s.hidedocobject = !ui_->HideParagraphsCheck->isChecked();
    // Only a user-defined style takes its name from the edit; built-in and implicit styles keep
    // their names.
    if (IsUserDefined(s))
        s.name = U8(ui_->StyleNameText->text());
    // An empty TOC level stores 0.
    s.toclevel = ui_->TOCLevelText->text().isEmpty() ? 0 : LeadingWholeNumber(ui_->TOCLevelText->text());
    s.split = ui_->SplitCheck->isChecked();
    s.shownumbering = !ui_->HideBulletsCheck->isChecked();
    s.fontface = ui_->OverrideFontCheck->isChecked() ? U8(ui_->FontFaceText->currentText()) : std::string();
    s.fgcolour = ui_->OverrideColorCheck->isChecked() ? HtmlColorToRgb(U8(ui_->FontColorText->text())) : -1;
    // An unchecked size stores -1. A size that is newly set or retyped is read as whole points and
    // doubled, so 11 stores 22.
    if (!ui_->OverrideSizeCheck->isChecked())
        s.fontsize = -1;
    else if (s.fontsize == -1 || ui_->FontSizeText->text() != shownFontSize_)
        s.fontsize = LeadingWholeNumber(ui_->FontSizeText->text()) * 2;
    // An untouched size keeps its stored half units (21 shows as 10.5 and stays 21).
    const struct {
        QCheckBox* box;
        QComboBox* list;
        int& value;
    } effects[] = {{ui_->OverrideBoldCheck, ui_->BoldDropdown, s.setbold},
                   {ui_->OverrideItalicCheck, ui_->ItalicDropdown, s.setitalic},
                   {ui_->OverrideUnderlineCheck, ui_->UnderlineDropdown, s.setunderline}};
    for (const auto& e : effects)
        e.value = e.box->isChecked() ? (e.list->currentIndex() == 0 ? 1 : 0) : -1;
    // The alignment is stored as the dropdown row number.
    s.alignment = ui_->OverridealignmentCheck->isChecked() ? ui_->AlignDropDown->currentIndex() : -1;
    const struct {
        QCheckBox* box;
        QLineEdit* edit;
        int& value;
    } numbers[] = {{ui_->OverrideFirstIndentCheck, ui_->FirstIndentText, s.firstindent},
                   {ui_->OverrideLeftIndentCheck, ui_->LeftIndentText, s.leftindent},
                   {ui_->OverrideRightIndentCheck, ui_->RightIndentText, s.rightindent},
                   {ui_->OverrideSpaceAboveCheck, ui_->SpaceAboveText, s.vertspacebefore},
                   {ui_->OverrideSpaceBelowCheck, ui_->SpaceBelowText, s.vertspaceafter}};
    for (const auto& n : numbers)
        n.value = n.box->isChecked() ? LeadingWholeNumber(n.edit->text()) : -1;
}

void TStyleEditForm::FontColorTextChange() {
    const std::string text = U8(ui_->FontColorText->text());
    // The swatch stays white for empty or invalid text.
    QColor colour(Qt::white);
    if (!text.empty() && IsHtmlColor(text)) {
        const int bgr = HtmlColorToColor(text);
        // The converted value holds red in its low byte and blue in bits 16 to 23, unpacked here
        // in that order.
        colour = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    }
    ui_->FontColor->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(colour.name()));
}

void TStyleEditForm::FontColorButtonClick() {
    // Static, so the last colour is remembered across calls and shared by every style editor.
    static QColor last(Qt::black);
    const std::string text = U8(ui_->FontColorText->text());
    // A valid colour in the text replaces the remembered one as the colour dialog's starting
    // colour.
    if (IsHtmlColor(text)) {
        const int bgr = HtmlColorToColor(text);
        last = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    }
    const auto chosen = AskColour(this, last);
    if (!chosen)
        return;
    last = *chosen;
    // Packed with red in the lowest byte: red 255, green 128 and blue 0 give 0x80FF before the
    // conversion to text.
    const int bgr = chosen->red() | chosen->green() << 8 | chosen->blue() << 16;
    // Setting the text runs FontColorTextChange, which repaints the swatch.
    ui_->FontColorText->setText(Qs(ColorToHtmlColor(bgr)));
}

void TStyleEditForm::ProfilePropsOkClick() {
    // Each failure shows its warning first, then switches to the page that holds the field and
    // focuses it; the dialog stays open.
    const auto fail = [this](QWidget* page, QWidget* focus, const char* key) {
        Kestrix::MsgBoxWarning(this, key);
        ui_->PageControl->setCurrentWidget(page);
        focus->setFocus();
    };
    if (IsUserDefined(*style_)) {
        const std::string name = U8(ui_->StyleNameText->text());
        if (name.empty())
            return fail(ui_->GeneralTab, ui_->StyleNameText, "Lang_BoxStyleMissingName");
        // The duplicate check runs only when StrCaseCompare reports that the new name differs from
        // the stored one. A match on this same style, or on a style with an empty name, does not
        // count as a duplicate.
        if (StrCaseCompare(name, style_->name) != 0) {
            const ProfileStyle* other = profile_->FindStyle(-1, name);
            if (other && other != style_ && !other->name.empty())
                return fail(ui_->GeneralTab, ui_->StyleNameText, "Lang_BoxStyleDuplicateName");
        }
    }
    // A level must be a whole number; "5a" would pass a leading-number check but is no level.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+$"));
    const QString toc = ui_->TOCLevelText->text();
    const int level = LeadingWholeNumber(toc);
    // An empty level passes as 0; any other text must be a whole number from 0 to 100.
    if ((!toc.isEmpty() && !whole.match(toc).hasMatch()) || level < 0 || level > 100)
        return fail(ui_->GeneralTab, ui_->TOCLevelText, "Lang_BoxStyleTocLevelOutOfRange");
    const struct {
        QCheckBox* box;
        QLineEdit* edit;
        int low;
        QWidget* page;
        const char* key;
    } ranges[] = {
        {ui_->OverrideSizeCheck, ui_->FontSizeText, 1, ui_->FontTab, "Lang_BoxStyleFontSizeOutOfRange"},
        {ui_->OverrideFirstIndentCheck, ui_->FirstIndentText, 0, ui_->ParagraphTab,
         "Lang_BoxStyleFirstIndentOutOfRange"},
        {ui_->OverrideLeftIndentCheck, ui_->LeftIndentText, 0, ui_->ParagraphTab, "Lang_BoxStyleLeftIndentOutOfRange"},
        {ui_->OverrideRightIndentCheck, ui_->RightIndentText, 0, ui_->ParagraphTab,
         "Lang_BoxStyleRightIndentOutOfRange"},
        {ui_->OverrideSpaceAboveCheck, ui_->SpaceAboveText, 0, ui_->ParagraphTab, "Lang_BoxStyleVertAboveOutOfRange"},
        {ui_->OverrideSpaceBelowCheck, ui_->SpaceBelowText, 0, ui_->ParagraphTab, "Lang_BoxStyleVertBelowOutOfRange"},
    };
    // Font size must be 1 to 100 and each indent or spacing 0 to 100, checked only when its
    // override box is on. The checks run in table order and stop at the first failure.
    for (const auto& r : ranges) {
        const int value = LeadingWholeNumber(r.edit->text());
        if (r.box->isChecked() && (value < r.low || value > 100))
            return fail(r.page, r.edit, r.key);
    }
    // An overridden font needs a face, and an overridden colour needs a valid colour text.
    if (ui_->OverrideFontCheck->isChecked() && ui_->FontFaceText->currentText().isEmpty())
        return fail(ui_->FontTab, ui_->FontFaceText, "Lang_BoxStyleFontFaceMissing");
    if (ui_->OverrideColorCheck->isChecked() && !IsHtmlColor(U8(ui_->FontColorText->text())))
        return fail(ui_->FontTab, ui_->FontColorText, "Lang_BoxStyleFontColourOutOfRange");
    accept();
}

} // namespace Corvane
