#pragma once
// Tools of the GUI tests: answering message boxes, answering file and folder questions, and driving
// a modal dialog from inside its own loop with a deadline.
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace Kestrix {
class TMessageBox;
}

namespace Corvane::Testing {

// Answers every box while it lives (through TMessageBox::SetAnswerHook) and records each box.
// Answers are taken in the order queued; a box with one button needs no queued answer. A box with
// several buttons and none queued is answered with the closed-by-window result and counted as
// unexpected.
class BoxResponder {
public:
    struct Box {
        QString title;
        QString text;
        std::vector<int> codes;
        QWidget* owner;
    };

    BoxResponder();
    ~BoxResponder();
    BoxResponder(const BoxResponder&) = delete;
    BoxResponder& operator=(const BoxResponder&) = delete;

    // Answers for the coming boxes (button codes such as Kestrix::MsgBoxYesToAll).
    BoxResponder& Answer(int code);
    // Called with each box before it is answered (may look at the screen behind it).
    void SetOnBox(std::function<void(const Box&)> onBox) { onBox_ = std::move(onBox); }

    const std::vector<Box>& Boxes() const { return boxes_; }
    int Unexpected() const { return unexpected_; }
    int QueuedLeft() const { return static_cast<int>(answers_.size()); }

    // The box of that language key with those arguments, as the box functions build it.
    static Box Expected(const std::string& key, const std::string& a0 = {}, const std::string& a1 = {});
    // How many recorded boxes show the key's text and title with these arguments.
    int Count(const std::string& key, const std::string& a0 = {}, const std::string& a1 = {}) const;

private:
    int Respond(Kestrix::TMessageBox& box);

    std::deque<int> answers_;
    std::vector<Box> boxes_;
    std::function<void(const Box&)> onBox_;
    int unexpected_ = 0;
};

// Scripted answers of the dialog service while it lives. Each question takes the next queued answer
// of its kind; nothing queued answers as a cancel. Every question is recorded.
class ScriptedDialogs {
public:
    enum Kind { OpenFile, OpenFiles, SaveFile, Folder, Colour };
    struct Question {
        Kind kind;
        QString title;
        QString filter;
        QString initial;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // An empty optional is a cancel.
    ScriptedDialogs& Answer(Kind kind, std::optional<QString> answer);
    // The answer to an OpenFiles question.
    ScriptedDialogs& AnswerFiles(std::optional<QStringList> files);
    const std::vector<Question>& Questions() const { return state_->questions; }

    struct State {
        std::deque<std::pair<Kind, std::optional<QStringList>>> answers;
        std::vector<Question> questions;
    };

private:
    std::shared_ptr<State> state_;
};

// One step on the modal widget: returns true when it is done, false to be called again later (to
// wait for a state of the dialog).
using ModalStep = std::function<bool(QWidget* modal)>;

// Calls body, which opens a modal dialog (and returns when it closed), while the steps act in turn on
// the active modal widget. When the deadline passes first, the dialog is ended (done with 2) and the
// result is false; true when every step ran and body returned in time.
bool DriveModal(const std::function<void()>& body, std::vector<ModalStep> steps,
                std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Waiting for a condition: PumpUntil of tests/common/testing/pump.h.

// Clicks the push button of that object name inside the widget; false when there is none or it is
// disabled.
bool ClickButton(QWidget* widget, const char* objectName);

// The texts under the widget that show a missing language key ("!!" and the key): captions, hints,
// titles and labels of the widget, its actions, menus, buttons, labels and group boxes, each as
// "object name: text". Empty when every text was found.
std::vector<std::string> MissingTexts(QWidget* root);

} // namespace Corvane::Testing
