/*
 * Builds and runs the program's message boxes. The Msg functions check the language key and get
 * text and title through Build. They then run the box modally through RunModal and ExecModal, or
 * show it modelessly. TMessageBox measures the text with MeasureMessageText, places icon, label
 * and buttons with ComputeMessageBoxLayout, and maps each button to its code. A static answer hook
 * lets tests take the place of exec().
 */
#include "support/ui/msgbox.h"

#include "support/language.h"
#include "support/ui/shell.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <stdexcept>

namespace Kestrix {

namespace {

constexpr int ImageSize = 41;
constexpr int MessageLeft = 56;
constexpr int MinMessageWidth = 300;
constexpr int ButtonGap = 5;
// Left edges for hidden button slots, and for every slot when the button row is not narrower than
// the message area.
constexpr std::array<int, 4> DesignButtonLeft = {256, 174, 91, 8};

// Caption keys by code - 100.
constexpr std::array<const char*, 7> CaptionKeys = {"lang_MsgBoxYes",      "lang_MsgBoxNo", "lang_MsgBoxCancel",
                                                    "lang_MsgBoxYesToAll", "lang_MsgBoxOk", "lang_MsgBoxHelp",
                                                    "lang_MsgBoxOk"};

TMessageBox::AnswerHook& Hook() {
    static TMessageBox::AnswerHook hook;
    return hook;
}

// For codes outside the four icons, known is false and the returned value is not used.
QStyle::StandardPixmap IconPixmap(int icon, bool& known) {
    known = true;
    switch (icon) {
    case MsgBoxIconWarning:
        return QStyle::SP_MessageBoxWarning;
    case MsgBoxIconError:
        return QStyle::SP_MessageBoxCritical;
    case MsgBoxIconQuestion:
        return QStyle::SP_MessageBoxQuestion;
    case MsgBoxIconInfo:
        return QStyle::SP_MessageBoxInformation;
    default:
        known = false;
        return QStyle::SP_CustomBase;
    }
}

void CheckKey(const std::string& key) {
    // Compares only the first eight characters, so "Lang_BoxSave" passes, while "lang_BoxSave" or
    // any key shorter than eight characters throws.
    if (key.compare(0, 8, "Lang_Box") != 0)
        throw std::runtime_error("Invalid message box language text:" + key);
}

TMessageBox* Build(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1,
                   const std::vector<int>& codes, int icon) {
    // Checked before any language lookup, so a bad key throws and creates nothing.
    CheckKey(key);
    const QString title = Language::GetTextAnsi(key + "Title", a0, a1);
    const QString text = Language::GetTextAnsi(key, a0, a1);
    return new TMessageBox(owner, codes, text, title, icon);
}

int RunModal(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1,
             const std::vector<int>& codes, int icon) {
    // On the heap: an owner destroyed during the box's event loop takes the box with it.
    QPointer<TMessageBox> box = Build(owner, key, a0, a1, codes, icon);
    const int result = box->ExecModal();
    // If the owner went away during the loop, the pointer is null by now and deleting it does
    // nothing; the result was already taken.
    delete box.data();
    return result;
}

} // namespace

MessageBoxLayout ComputeMessageBoxLayout(QSize textSize, int iconHeight, int buttonCount) {
    MessageBoxLayout l;
    const int h = textSize.height();
    // Text lower than the icon area is centred on the icon: text 30 high beside a 32-high icon
    // starts at (32 - 30) / 2 + 8 = 9.
    const int top = h < ImageSize ? (iconHeight - h) / 2 + 8 : 8;
    l.message = QRect(MessageLeft, top, std::max(textSize.width(), MinMessageWidth), h);
    const int r = l.message.x() + l.message.width() + 8;
    const int buttonTop = std::max(h, iconHeight) + 25;
    const int n = std::clamp(buttonCount, 0, 4);
    const int b = n * MsgBoxButtonWidth + (n - 1) * ButtonGap;
    l.client = QSize(std::max(r, b), buttonTop + MsgBoxButtonHeight + 8);
    // With r = 364 (a 300-wide message) and three buttons, b = 3 * 77 + 2 * 5 = 241 and o = 182 -
    // 120 = 62. Buttons 0, 1 and 2 then start at 226, 144 and 62, centred under the message, and
    // slot 3 keeps its design place 8.
    const int o = r / 2 - b / 2;
    for (int i = 0; i < 4; ++i) {
        const int left = b < r && i < n ? o + (n - 1 - i) * (MsgBoxButtonWidth + ButtonGap) : DesignButtonLeft[i];
        l.buttons[i] = QRect(left, buttonTop, MsgBoxButtonWidth, MsgBoxButtonHeight);
    }
    return l;
}

QSize MeasureMessageText(const QFontMetrics& metrics, const QString& text) {
    int width = 0, height = 0;
    qsizetype start = 0;
    // A line feed ends a line and a trailing one adds no empty line, so "ab\n" counts one line and
    // "a\n\nb" counts three.
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        width = std::max(width, metrics.horizontalAdvance(text.mid(start, end - start)));
        height += metrics.lineSpacing();
        if (lf < 0)
            break;
        start = lf + 1;
    }
    return QSize(width, height);
}

TMessageBox::TMessageBox(QWidget* owner, const std::vector<int>& codes, const QString& text, const QString& title,
                         int icon)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      codes_(codes.begin(), codes.begin() + std::min<std::size_t>(codes.size(), 4)) {
    setWindowTitle(title);

    image_ = new QLabel(this);
    image_->setGeometry(8, 8, ImageSize, ImageSize);
    image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int iconHeight = 0;
    bool known = false;
    const QStyle::StandardPixmap sp = IconPixmap(icon, known);
    if (known) {
        const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        const QPixmap pixmap = style()->standardIcon(sp, nullptr, this).pixmap(extent, extent);
        image_->setPixmap(pixmap);
        // Divided by the device pixel ratio so the height is in the same logical units as the
        // layout.
        iconHeight = qRound(pixmap.height() / pixmap.devicePixelRatio());
    }

    message_ = new QLabel(this);
    // Arguments are file names and such; they must never be taken as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setText(text);
    const QSize textSize = MeasureMessageText(message_->fontMetrics(), text);
    const MessageBoxLayout layout = ComputeMessageBoxLayout(textSize, iconHeight, int(codes_.size()));
    message_->setGeometry(layout.message);

    // All four buttons are always created, so Button(index) never returns null; slots past the
    // codes are hidden.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(this);
        buttons_[i] = button;
        button->setGeometry(layout.buttons[i]);
        if (i >= int(codes_.size())) {
            button->hide();
            continue;
        }
        const int code = codes_[i];
        const bool captioned = code >= MsgBoxYes && code <= MsgBoxOkClose;
        // Codes 100 to 106 take their caption from CaptionKeys at code - 100; any other code shows
        // its number.
        button->setText(captioned ? Language::GetTextAnsi(CaptionKeys[code - MsgBoxYes]) : QString::number(code));
        // Help leaves the box open and the modeless OK calls QWidget::close. Every other code ends
        // the box with done(code), which becomes what exec() returns.
        if (code == MsgBoxHelp)
            connect(button, &QPushButton::clicked, this, &TMessageBox::ShowHelpTopic);
        else if (code == MsgBoxOkClose)
            connect(button, &QPushButton::clicked, this, &QWidget::close);
        else
            connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    }
    setFixedSize(layout.client);
}

TMessageBox::~TMessageBox() = default;

void TMessageBox::SetAnswerHook(AnswerHook hook) {
    Hook() = std::move(hook);
}

int TMessageBox::ExecModal() {
    if (Hook())
        return Hook()(*this);
    return exec();
}

void TMessageBox::ShowHelpTopic() {
    // Without a topic set, F1 and the Help button do nothing.
    if (!helpTopic_.empty())
        Corvane::ShowHelp(this, helpTopic_);
}

// Closed by the window, not by a button.
void TMessageBox::reject() {
    done(MsgBoxClosedResult);
}

void TMessageBox::FormActivate() {
    // The last code gets the focus: in the ask boxes and MsgBoxConfirm that is Yes, in the
    // warnings the only button.
    if (!codes_.empty())
        buttons_[codes_.size() - 1]->setFocus(Qt::ActiveWindowFocusReason);
}

bool TMessageBox::event(QEvent* e) {
    // Focus is set again each time the box is shown or its window is activated.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        FormActivate();
    return QDialog::event(e);
}

void TMessageBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        ShowHelpTopic();
        return;
    }
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Cancel before No when both are shown; a box without either ignores the key.
        for (int code : {MsgBoxCancel, MsgBoxNo}) {
            const auto it = std::find(codes_.begin(), codes_.end(), code);
            if (it != codes_.end()) {
                // click() emits clicked, so the key ends the box just as that button would, with
                // its code as the result.
                buttons_[it - codes_.begin()]->click();
                return;
            }
        }
        return;
    }
    // Other keys, and Escape or F1 with modifiers, go to QDialog's own handling.
    QDialog::keyPressEvent(e);
}

int MsgBoxAskYesNoCancel(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1) {
    return RunModal(owner, key, a0, a1, {MsgBoxCancel, MsgBoxNo, MsgBoxYes}, MsgBoxIconQuestion);
}

int MsgBoxAskYesAllNoCancel(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1) {
    return RunModal(owner, key, a0, a1, {MsgBoxCancel, MsgBoxNo, MsgBoxYesToAll, MsgBoxYes}, MsgBoxIconQuestion);
}

void MsgBoxWarning(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1) {
    RunModal(owner, key, a0, a1, {MsgBoxOk}, MsgBoxIconWarning);
}

void MsgBoxWarningAlt(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1) {
    MsgBoxWarning(owner, key, a0, a1);
}

TMessageBox* MsgBoxWarningModeless(QWidget* owner, const std::string& key, const std::string& a0,
                                   const std::string& a1) {
    TMessageBox* box = Build(owner, key, a0, a1, {MsgBoxOkClose}, MsgBoxIconWarning);
    // Without an owner, the returned pointer must not be used after the box is closed.
    if (!owner)
        box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

bool MsgBoxConfirm(QWidget* owner, const std::string& key, const std::string& a0, const std::string& a1) {
    // No, a close by the window (result 2) and any other hook answer all give false.
    return RunModal(owner, key, a0, a1, {MsgBoxNo, MsgBoxYes}, MsgBoxIconQuestion) == MsgBoxYes;
}

} // namespace Kestrix
