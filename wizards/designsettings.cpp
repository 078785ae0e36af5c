/*
 * Builds and runs the design settings dialog for a site's design settings file, read as XML. The
 * file describes pages of form groups of field groups of settings; each setting becomes Qt
 * controls whose change handlers write straight into the form's SettingsStore.
 * TDesignSettingsForm::BuildForm reads the descriptions and the current values, builds one
 * DesignSettingsPage sheet per page in a stacked widget and lists their titles in a tree, whose
 * selection shows the matching sheet. EditDesignSettings opens the file, runs the dialog, and on
 * acceptance stores the values into the document, writes the file and marks the site changed.
 * Colours travel as "#RRGGBB" texts and as a long with red in the low byte.
 */
#include "wizards/designsettings.h"

#include "ui_designsettings.h"

#include "kestrix/errstream.h"
#include "site/site.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "support/ui/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace Corvane {

using Kestrix::Language::GetTextAnsi;

// --- colour texts

bool IsHtmlColor(const std::string& text) {
    // Exactly seven characters, "#" then six hex digits of either case; "#fff" and "ff00aa" fail.
    if (text.size() != 7 || text[0] != '#')
        return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

long HtmlColorToColor(const std::string& text) {
    // -1 marks a text that is no colour; ColorSetting checks IsHtmlColor first.
    if (!IsHtmlColor(text))
        return -1;
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    const unsigned long red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    // The byte order is reversed so red lands in the low byte: "#1A2B3C" gives rgb 0x1A2B3C, red
    // 0x1A, green 0x2B, blue 0x3C, result 0x3C2B1A.
    return static_cast<long>(red | (green << 8) | (blue << 16));
}

std::string ColorToHtmlColor(unsigned long color) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "#";
    // Shift 0 comes first, so the low byte (red) is written first: 0x3C2B1A gives "#1A2B3C", in
    // upper-case digits; bits above the third byte are ignored.
    for (int shift : {0, 8, 16}) {
        const unsigned part = (color >> shift) & 0xFF;
        text += digits[part >> 4];
        text += digits[part & 0xF];
    }
    return text;
}

namespace {

QColor ToQColor(long color) {
    // Takes the same layout as HtmlColorToColor, red in the low byte.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

unsigned long FromQColor(const QColor& color) {
    return static_cast<unsigned long>(color.red()) | (static_cast<unsigned long>(color.green()) << 8) |
           (static_cast<unsigned long>(color.blue()) << 16);
}

QString ToUi(const std::string& text) {
    // The store keeps UTF-8 texts; every text passing to or from a control goes through ToUi or
    // FromUi.
    return ConvertUtf8ToAnsiString(text);
}
std::string FromUi(const QString& text) {
    return ConvertAnsiStringToUtf8(text);
}

// Runs a change handler; a fault of the store is logged and shown, never passed to Qt.
template <typename F> void Guarded(QWidget* owner, F&& body) {
    // Only std::exception is caught; the message box is modal over owner and the handler then
    // returns normally to Qt.
    try {
        body();
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Design settings: " << e.what();
        Kestrix::TMessageBox box(owner, {Kestrix::MsgBoxOk}, QString::fromUtf8(e.what()),
                                 GetTextAnsi("Lang_DesignSettingsErrorTitle"), 0);
        box.ExecModal();
    }
}

// Lets through control keys, digits and "-"; anything else is refused with a beep.
class IntegerKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys with empty text (arrows) or a first character below 32 (backspace, tab, enter)
            // pass; returning true swallows the key. A "-" is allowed at any position.
            if (!text.isEmpty() && text[0].unicode() >= 32 && !text[0].isDigit() && text[0] != QLatin1Char('-')) {
                QApplication::beep();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// One field kind of the dialog.
class Setting {
public:
    // Every setting of a dialog shares one store pointer; the description is a copy owned by the
    // setting.
    Setting(SettingsStore* store, SettingDescription description)
        : store_(store), description_(std::move(description)) {}
    virtual ~Setting() = default;
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    // The width the setting claims in its row.
    virtual int GetWidth(TDesignSettingsForm& form, int available) const = 0;
    // Makes the controls at (left, top), moves left past them, returns their height in the row.
    virtual int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int maxWidth) = 0;

protected:
    SettingsStore* store_;
    SettingDescription description_;
};

class ReadonlySetting final : public Setting {
public:
    using Setting::Setting;
    int GetWidth(TDesignSettingsForm& form, int) const override { return form.TextWidth(ToUi(description_.text)); }
    int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int maxWidth) override {
        auto* label = new QLabel(ToUi(description_.text), parent);
        // The label is never wider than the space the row offers.
        const int width = std::min(form.TextWidth(label->text()), maxWidth);
        label->setGeometry(left, top, width, label->sizeHint().height());
        left += width;
        return label->height();
    }
};

class BreakSetting final : public Setting {
public:
    using Setting::Setting;
    // Claiming the whole form width forces a new row in FieldGroup::CreateControls unless the
    // break already stands at a row's start; it makes no control and leaves left as it is, so the
    // next setting starts that new row.
    int GetWidth(TDesignSettingsForm& form, int) const override { return form.width(); }
    int CreateControl(TDesignSettingsForm&, QWidget*, int&, int, int) override { return 0; }
};

class TextSetting final : public Setting {
public:
    using Setting::Setting;
    // Claiming all the available width makes a text field start a new row whenever anything stands
    // before it in the row.
    int GetWidth(TDesignSettingsForm&, int available) const override { return available; }
    int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int maxWidth) override {
        edit_ = new QLineEdit(parent);
        edit_->setObjectName(ToUi(description_.name));
        edit_->setGeometry(left, top, maxWidth, edit_->sizeHint().height());
        const std::string& name = description_.name;
        // A field with no name is shown empty and its edits are not stored, since EditChange
        // returns early.
        if (!name.empty())
            edit_->setText(description_.integer ? QString::number(store_->GetInteger(name))
                                                : ToUi(store_->GetString(name)));
        if (description_.integer)
            edit_->installEventFilter(new IntegerKeyFilter(edit_));
        // The handler is connected after setText, so showing the stored value does not write it
        // back.
        QObject::connect(edit_, &QLineEdit::textChanged, edit_,
                         [this, &form] { Guarded(&form, [this] { EditChange(); }); });
        left += edit_->width();
        return edit_->height();
    }

private:
    void EditChange() {
        const std::string& name = description_.name;
        if (name.empty())
            return;
        if (description_.integer)
            store_->SetInteger(name, SettingsStore::ParseInteger(FromUi(edit_->text())));
        else
            store_->SetString(name, FromUi(edit_->text()));
    }
    QLineEdit* edit_ = nullptr;
};

// An edit for the "#RRGGBB" text, a swatch showing it and a button opening a colour dialog; the
// edit is the one source, and the swatch and the store follow its text.
class ColorSetting final : public Setting {
public:
    using Setting::Setting;
    int GetWidth(TDesignSettingsForm&, int available) const override { return available; }
    int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int) override {
        const QString value = ToUi(store_->GetString(description_.name));
        const QString objectName = ToUi(description_.name);
        button_ = new QPushButton(GetTextAnsi("Lang_DesignSettingsSelect"), parent);
        button_->setObjectName(objectName + "Select");
        edit_ = new QLineEdit(parent);
        edit_->setObjectName(objectName);
        swatch_ = new QFrame(parent);
        swatch_->setObjectName(objectName + "Swatch");
        swatch_->setFrameShape(QFrame::Box);
        swatch_->setAutoFillBackground(true);

        // Layout: edit, 5 gap, swatch in a 65-wide slot, 5 gap, 75-wide button, 5 gap. If
        // "#FFFFFF" measures 50, the edit is 62 wide and left moves 62+5+65+5+75+5 = 217. Edit and
        // swatch are centred on the 25-high button: an edit 21 high sits 2 lower.
        const int buttonHeight = 25;
        const int editWidth = form.TextWidth(QStringLiteral("#FFFFFF")) + 12;
        const int editHeight = edit_->sizeHint().height();
        int x = left;
        edit_->setGeometry(x, top + (buttonHeight - editHeight) / 2, editWidth, editHeight);
        x += editWidth + 5;
        swatch_->setGeometry(x, top + (buttonHeight - editHeight) / 2, editHeight, editHeight);
        x += 65 + 5;
        button_->setGeometry(x, top, 75, buttonHeight);
        left += editWidth + 5 + 65 + 5 + 75 + 5;

        edit_->setText(value);
        // The first paint is explicit because the handler is not yet connected when the text is
        // set.
        PaintSwatch();
        QObject::connect(edit_, &QLineEdit::textChanged, edit_,
                         [this, &form] { Guarded(&form, [this] { EditChange(); }); });
        QObject::connect(button_, &QPushButton::clicked, button_,
                         [this, &form] { Guarded(&form, [this] { SelectButtonClick(); }); });
        return editHeight;
    }

private:
    void EditChange() {
        store_->SetString(description_.name, FromUi(edit_->text()));
        PaintSwatch();
    }
    void PaintSwatch() {
        const std::string text = FromUi(edit_->text());
        QPalette palette = swatch_->palette();
        // Any text that is not a valid colour paints the swatch white.
        palette.setColor(QPalette::Window, IsHtmlColor(text) ? ToQColor(HtmlColorToColor(text)) : QColor(Qt::white));
        swatch_->setPalette(palette);
        swatch_->repaint();
    }
    void SelectButtonClick() {
        // The colour dialog starts from the swatch colour; a chosen colour goes through the edit,
        // whose textChanged handler stores it and repaints, while cancelling changes nothing.
        const QColor current = swatch_->palette().color(QPalette::Window);
        if (auto chosen = AskColour(nullptr, current))
            edit_->setText(ToUi(ColorToHtmlColor(FromQColor(*chosen))));
    }
    QLineEdit* edit_ = nullptr;
    QPushButton* button_ = nullptr;
    QFrame* swatch_ = nullptr;
};

int ChoicesWidth(TDesignSettingsForm& form, const std::vector<SettingChoice>& choices) {
    // At least 70 wide, else as wide as the widest choice title.
    int width = 70;
    for (const auto& choice : choices)
        width = std::max(width, form.TextWidth(ToUi(choice.title)));
    return width;
}

class DropdownSetting final : public Setting {
public:
    using Setting::Setting;
    int GetWidth(TDesignSettingsForm& form, int) const override { return ChoicesWidth(form, description_.choices); }
    int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int maxWidth) override {
        const std::string value = store_->GetString(description_.name);
        combo_ = new QComboBox(parent);
        combo_->setObjectName(ToUi(description_.name));
        combo_->setEditable(false);
        // Stays -1 when the stored value matches no choice, so no item is shown; with duplicate
        // values the last match wins.
        int selected = -1;
        for (std::size_t i = 0; i < description_.choices.size(); ++i) {
            combo_->addItem(ToUi(description_.choices[i].title));
            if (description_.choices[i].value == value)
                selected = static_cast<int>(i);
        }
        // Set before the handler is connected, so the initial selection is not written to the
        // store.
        combo_->setCurrentIndex(selected);
        combo_->setGeometry(left, top, maxWidth, combo_->sizeHint().height());
        QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_,
                         [this, &form] { Guarded(&form, [this] { ComboBoxChange(); }); });
        left += maxWidth;
        return combo_->height();
    }

private:
    void ComboBoxChange() {
        const int index = combo_->currentIndex();
        // An index of -1 (no selection) writes nothing.
        if (index >= 0 && index < static_cast<int>(description_.choices.size()))
            store_->SetString(description_.name, description_.choices[static_cast<std::size_t>(index)].value);
    }
    QComboBox* combo_ = nullptr;
};

class RadioSetting final : public Setting {
public:
    using Setting::Setting;
    int GetWidth(TDesignSettingsForm& form, int) const override { return ChoicesWidth(form, description_.choices); }
    int CreateControl(TDesignSettingsForm& form, QWidget* parent, int& left, int top, int maxWidth) override {
        const std::string value = store_->GetString(description_.name);
        auto* frame = new QFrame(parent);
        frame->setObjectName(ToUi(description_.name));
        // Buttons stack from y 15, each its height plus 7 below the last, and the frame takes the
        // final y as height: two 20-high buttons give 15, 42, 69, a frame 69 high.
        int y = 15;
        QRadioButton* checked = nullptr;
        for (const auto& choice : description_.choices) {
            auto* button = new QRadioButton(ToUi(choice.title), frame);
            // Width is the title plus 30 for the indicator, at least 40.
            button->setGeometry(5, y, std::max(form.TextWidth(button->text()) + 30, 40), button->sizeHint().height());
            y += button->height() + 7;
            if (choice.value == value)
                checked = button;
            buttons_.push_back(button);
        }
        // No button is checked when the stored value matches no choice; with duplicate values the
        // last match wins.
        if (checked)
            checked->setChecked(true);
        for (auto* button : buttons_)
            QObject::connect(button, &QRadioButton::clicked, button,
                             [this, &form] { Guarded(&form, [this] { RadioButtonClick(); }); });
        frame->setGeometry(left, top, maxWidth, y);
        left += maxWidth;
        return y;
    }

private:
    // buttons_ follows the order of choices, so the checked button's index picks its value;
    // sharing one frame keeps the buttons mutually exclusive.
    void RadioButtonClick() {
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i]->isChecked())
                store_->SetString(description_.name, description_.choices[i].value);
    }
    std::vector<QRadioButton*> buttons_;
};

std::shared_ptr<Setting> CreateSetting(const SettingDescription& description, SettingsStore* store) {
    using Kind = SettingDescription::Kind;
    // Each kind maps to its own Setting subclass, all sharing the store.
    switch (description.kind) {
    case Kind::Readonly:
        return std::make_shared<ReadonlySetting>(store, description);
    case Kind::Break:
        return std::make_shared<BreakSetting>(store, description);
    case Kind::Text:
        return std::make_shared<TextSetting>(store, description);
    case Kind::Color:
        return std::make_shared<ColorSetting>(store, description);
    case Kind::Dropdown:
        return std::make_shared<DropdownSetting>(store, description);
    case Kind::Radio:
        return std::make_shared<RadioSetting>(store, description);
    }
    return nullptr;
}

class FieldGroup {
public:
    FieldGroup(const FieldGroupDescription& description, SettingsStore* store) : title_(description.title) {
        for (const auto& setting : description.settings)
            settings_.push_back(CreateSetting(setting, store));
    }
    const std::string& Title() const { return title_; }

    // An optional title sits in a labelWidth-wide left column and the settings flow from x0 = left
    // + labelWidth + 10 towards rightEdge, wrapping to a new row by the tallest control of the
    // row. With left 10 and labelWidth 90, settings start at 110. Returns the height used, at
    // least the title's.
    int CreateControls(TDesignSettingsForm& form, QWidget* parent, int left, int top, int rightEdge, int labelWidth) {
        int labelHeight = 0;
        int x0 = left;
        if (!title_.empty()) {
            auto* label = new QLabel(ToUi(title_), parent);
            label->setGeometry(left, top, labelWidth, label->sizeHint().height());
            labelHeight = label->height();
            x0 = left + labelWidth + 10;
        }
        int x = x0, y = top, rowHeight = 0;
        const int maxWidth = rightEdge - x0;
        for (auto& setting : settings_) {
            const int claim = setting->GetWidth(form, maxWidth);
            // The x > x0 test keeps a setting wider than the row on its own row instead of
            // wrapping before it forever.
            if (x > x0 && x + claim > rightEdge) {
                y += rowHeight;
                x = x0;
                rowHeight = 0;
            }
            rowHeight = std::max(rowHeight, setting->CreateControl(form, parent, x, y, maxWidth));
        }
        return std::max(y + rowHeight - top, labelHeight);
    }

private:
    std::string title_;
    std::vector<std::shared_ptr<Setting>> settings_;
};

class FormGroup {
public:
    FormGroup(const FormGroupDescription& description, SettingsStore* store) : title_(description.title) {
        for (const auto& fields : description.fieldGroups)
            fieldGroups_.push_back(std::make_shared<FieldGroup>(fields, store));
    }

    QGroupBox* CreateControls(TDesignSettingsForm& form, QWidget* sheet, int top) {
        // Spaces around the title keep it off the box frame.
        auto* box = new QGroupBox(ToUi(" " + title_ + " "), sheet);
        const int width = sheet->width() - 20;
        int labelWidth = 0;
        for (const auto& fields : fieldGroups_)
            labelWidth = std::max(labelWidth, form.TextWidth(ToUi(fields->Title())));
        // One label column width for all field groups of the box, clamped to 90..140, so their
        // fields line up.
        labelWidth = std::clamp(labelWidth, 90, 140);
        // Field groups start 15 below the box's top, are 10 apart, and the box ends 10 below the
        // last.
        int y = 15;
        int bottom = 15;
        for (std::size_t i = 0; i < fieldGroups_.size(); ++i) {
            if (i > 0)
                y = bottom + 10;
            bottom = y + fieldGroups_[i]->CreateControls(form, box, 10, y, width - 10, labelWidth);
        }
        box->setGeometry(10, top, width, bottom + 10);
        return box;
    }

private:
    std::string title_;
    std::vector<std::shared_ptr<FieldGroup>> fieldGroups_;
};

} // namespace

class DesignSettingsPage {
public:
    DesignSettingsPage(const PageDescription& description, SettingsStore* store) : title_(description.title) {
        for (const auto& group : description.formGroups)
            formGroups_.push_back(std::make_shared<FormGroup>(group, store));
    }
    const std::string& Title() const { return title_; }

    void CreateTabSheet(TDesignSettingsForm& form, QStackedWidget* pageControl) {
        sheet_ = new QWidget(pageControl);
        sheet_->resize(pageControl->size());
        pageControl->addWidget(sheet_);
        int top = 15;
        for (auto& group : formGroups_)
            top = group->CreateControls(form, sheet_, top)->geometry().bottom() + 1 + 10;
    }
    QWidget* Sheet() const { return sheet_; }

private:
    std::string title_;
    std::vector<std::shared_ptr<FormGroup>> formGroups_;
    QWidget* sheet_ = nullptr;
};

TDesignSettingsForm::TDesignSettingsForm(QWidget* owner, Kestrix::XML::Document* document)
    : QDialog(owner), ui_(std::make_unique<Ui::TDesignSettingsForm>()), document_(document) {
    ui_->setupUi(this);
    // The size from the designer file is kept fixed, since all controls are placed at absolute
    // coordinates.
    setFixedSize(size());
    Kestrix::Language::TranslateDialog(this);
    connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->PageList, &QTreeWidget::itemSelectionChanged, this, &TDesignSettingsForm::PageListSelectItem);
}

TDesignSettingsForm::~TDesignSettingsForm() {
    ClearSelectionHandlers(this);
    // PageList is disconnected before pages_ goes, so selection changes during teardown never
    // reach PageListSelectItem and the freed pages.
    disconnect(ui_->PageList, nullptr, this, nullptr);
    // The fields' handlers go with the pages; their controls go later, with the dialog.
    for (QWidget* child : findChildren<QWidget*>())
        child->blockSignals(true);
    pages_.clear();
}

QStackedWidget* TDesignSettingsForm::PageControl() const {
    return ui_->DesignSettingsPageControl;
}
QTreeWidget* TDesignSettingsForm::PageList() const {
    return ui_->PageList;
}

int TDesignSettingsForm::TextWidth(const QString& text) const {
    // Measured in the dialog's font, the font the controls use for layout.
    return QFontMetrics(font()).horizontalAdvance(text);
}

void TDesignSettingsForm::BuildForm() {
    // The store is passed in while the descriptions are read, and the values are read only after
    // the pages exist and before any control is made, because each control takes its initial value
    // from the store.
    const std::vector<PageDescription> descriptions = ReadFormDescription(*document_, store_);
    for (const auto& description : descriptions)
        pages_.push_back(std::make_unique<DesignSettingsPage>(description, &store_));
    ReadSettingValues(*document_, store_);
    // Must run once, before exec; a second call adds every page and tree item again.
    for (auto& page : pages_) {
        page->CreateTabSheet(*this, ui_->DesignSettingsPageControl);
        // Tree items follow the order of pages_, which PageListSelectItem relies on to map a row
        // to a sheet.
        auto* item = new QTreeWidgetItem(ui_->PageList);
        item->setText(0, ToUi(page->Title()));
    }
}

void TDesignSettingsForm::StoreSettings() {
    // Writes the store into the document only; writing the file is EditDesignSettings' step.
    StoreSettingValues(*document_, store_);
}

void TDesignSettingsForm::FormActivate() {
    // Selecting the first item fires itemSelectionChanged and so shows the first sheet.
    if (ui_->PageList->topLevelItemCount() > 0)
        ui_->PageList->setCurrentItem(ui_->PageList->topLevelItem(0));
}

void TDesignSettingsForm::PageListSelectItem() {
    const auto selected = ui_->PageList->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = ui_->PageList->indexOfTopLevelItem(selected.front());
    if (index >= 0 && index < static_cast<int>(pages_.size()))
        ui_->DesignSettingsPageControl->setCurrentWidget(pages_[static_cast<std::size_t>(index)]->Sheet());
}

void TDesignSettingsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void EditDesignSettings(SiteTransaction* transaction) {
    // Without a transaction, a site or a regular settings file, the function returns silently.
    if (!transaction || !transaction->GetSite())
        return;
    const std::string path = transaction->GetSite()->GetDirectory() + "/" + DesignSettingsFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return;
    auto showError = [](const std::string& text) {
        Kestrix::ErrStream() << "Design settings: " << text;
        Kestrix::TMessageBox box(nullptr, {Kestrix::MsgBoxOk}, QString::fromUtf8(text),
                                 GetTextAnsi("Lang_DesignSettingsErrorTitle"), 0);
        box.ExecModal();
    };
    Kestrix::XML::Document document;
    std::string readError;
    if (!document.ReadFromFile(path, &readError)) {
        showError(Kestrix::Language::GetText("Lang_DesignSettingsErrUnreadable", readError));
        return;
    }
    bool written = false;
    {
        TDesignSettingsForm form(nullptr, &document);
        try {
            form.BuildForm();
            // Any result other than Rejected counts as acceptance.
            if (form.exec() != QDialog::Rejected) {
                form.StoreSettings();
                std::string writeError;
                if (!document.WriteToFile(path, &writeError))
                    ThrowDesignSettingsError("Lang_DesignSettingsErrWrite", writeError);
                written = true;
            }
        } catch (const std::exception& e) {
            showError(e.what());
        }
    }
    // The site is marked changed only after the file was written.
    if (written)
        transaction->SetSiteChanged();
}

} // namespace Corvane
