#pragma once
// The program's one message box: text and title from a language key, an icon and one to four buttons.
#include <QDialog>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QFontMetrics;
class QLabel;
class QPushButton;

namespace Kestrix {

// Button codes; the code of a closing button is the box's result.
enum MsgBoxCode {
    MsgBoxYes = 100,
    MsgBoxNo = 101,
    MsgBoxCancel = 102,
    MsgBoxYesToAll = 103,
    MsgBoxOk = 104,
    MsgBoxHelp = 105,    // shows the help topic, the box stays open
    MsgBoxOkClose = 106, // OK of a box that is not modal: hides it
};

// Icon codes; any other code shows no icon.
enum MsgBoxIcon { MsgBoxIconWarning = 107, MsgBoxIconError = 108, MsgBoxIconQuestion = 109, MsgBoxIconInfo = 110 };

// The result of a box closed by its window rather than by a button; none of the codes.
constexpr int MsgBoxClosedResult = 2;

// Where everything of a box goes, in client coordinates.
struct MessageBoxLayout {
    QRect message;
    std::array<QRect, 4> buttons; // Button1..Button4; the first code's button is right-most
    QSize client;
};

constexpr int MsgBoxButtonWidth = 77;
constexpr int MsgBoxButtonHeight = 24;

// textSize as MeasureMessageText gives it; iconHeight 0 without an icon; buttonCount 1 to 4.
MessageBoxLayout ComputeMessageBoxLayout(QSize textSize, int iconHeight, int buttonCount);
// Width of the widest line and the sum of the line heights; 0 by 0 for an empty text.
QSize MeasureMessageText(const QFontMetrics& metrics, const QString& text);

class TMessageBox : public QDialog {
    Q_OBJECT
public:
    TMessageBox(QWidget* owner, const std::vector<int>& codes, const QString& text, const QString& title, int icon);
    ~TMessageBox() override;

    void SetHelpTopic(const std::string& topic) { helpTopic_ = topic; }
    void ShowHelpTopic();

    const std::vector<int>& Codes() const { return codes_; }
    QLabel* Message() const { return message_; }
    QLabel* Image() const { return image_; }
    // Button1..Button4 by index 0..3.
    QPushButton* Button(int index) const { return buttons_.at(index); }

    // Tests answer boxes without a person: when set, a modal box calls it instead of exec() and takes its
    // return value as the result. The box is fully built (not shown) when it is called.
    using AnswerHook = std::function<int(TMessageBox&)>;
    static void SetAnswerHook(AnswerHook hook);
    int ExecModal();

public slots:
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormActivate();

    std::vector<int> codes_;
    std::string helpTopic_;
    QLabel* image_;
    QLabel* message_;
    std::array<QPushButton*, 4> buttons_{};
};

// Each takes a language key starting with "Lang_Box" (case-sensitive; otherwise std::runtime_error and no
// box) and fills "%0" and "%1" of the text and of the title (the key followed by "Title").
int MsgBoxAskYesNoCancel(QWidget* owner, const std::string& key, const std::string& a0 = {},
                         const std::string& a1 = {});
int MsgBoxAskYesAllNoCancel(QWidget* owner, const std::string& key, const std::string& a0 = {},
                            const std::string& a1 = {});
void MsgBoxWarning(QWidget* owner, const std::string& key, const std::string& a0 = {}, const std::string& a1 = {});
void MsgBoxWarningAlt(QWidget* owner, const std::string& key, const std::string& a0 = {}, const std::string& a1 = {});
// Returns at once; the box belongs to the owner (or deletes itself when closed, without one).
TMessageBox* MsgBoxWarningModeless(QWidget* owner, const std::string& key, const std::string& a0 = {},
                                   const std::string& a1 = {});
// True for Yes.
bool MsgBoxConfirm(QWidget* owner, const std::string& key, const std::string& a0 = {}, const std::string& a1 = {});

} // namespace Kestrix
