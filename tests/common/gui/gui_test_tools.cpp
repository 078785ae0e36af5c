/*
 * Hooks the program's own answer points for tests: BoxResponder installs the message-box answer
 * hook and ScriptedDialogs installs the dialog-service answers, and each destructor clears its
 * hook unconditionally, so destroying one also removes any hook another instance set later.
 * DriveModal polls the active modal widget from a 2 ms timer whose ticks fire inside the modal
 * loop that its body enters. ClickButton and MissingTexts act on and inspect widget trees.
 */
#include "tests/common/gui/gui_test_tools.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"

namespace Corvane::Testing {

// ---- BoxResponder ----

BoxResponder::BoxResponder() {
    // The hook captures this, so a responder must stay where it was built; copying is deleted and
    // the destructor removes the hook.
    Kestrix::TMessageBox::SetAnswerHook([this](Kestrix::TMessageBox& box) { return Respond(box); });
}

BoxResponder::~BoxResponder() {
    Kestrix::TMessageBox::SetAnswerHook(nullptr);
}

BoxResponder& BoxResponder::Answer(int code) {
    answers_.push_back(code);
    return *this;
}

// The box is recorded and shown to onBox_ before any answer is chosen. The answer is then the
// front of the queue, else the only button, else the closed result counted as unexpected. Example:
// buttons {Yes, No} with an empty queue return MsgBoxClosedResult and raise unexpected_ to 1.
int BoxResponder::Respond(Kestrix::TMessageBox& box) {
    Box record{box.windowTitle(), box.Message()->text(), box.Codes(), box.parentWidget()};
    boxes_.push_back(record);
    if (onBox_)
        onBox_(record);
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (record.codes.size() == 1)
        return record.codes.front();
    ++unexpected_;
    return Kestrix::MsgBoxClosedResult;
}

// The title comes from key + "Title", e.g. "Overwrite" gives "OverwriteTitle". Codes and owner
// stay empty because Count compares only title and text.
BoxResponder::Box BoxResponder::Expected(const std::string& key, const std::string& a0, const std::string& a1) {
    return Box{Kestrix::Language::GetTextAnsi(key + "Title", a0, a1),
               Kestrix::Language::GetTextAnsi(key, a0, a1),
               {},
               nullptr};
}

int BoxResponder::Count(const std::string& key, const std::string& a0, const std::string& a1) const {
    const Box expected = Expected(key, a0, a1);
    int n = 0;
    for (const Box& box : boxes_)
        if (box.text == expected.text && box.title == expected.title)
            ++n;
    return n;
}

// ---- ScriptedDialogs ----

namespace {

// The question is recorded before the lookup, so Questions() also lists those that were cancelled.
// The first queued answer of the same kind is taken and answers of other kinds are skipped, so
// queues of different kinds may be interleaved; no match yields nullopt, a cancel.
std::optional<QStringList> NextFiles(const std::shared_ptr<ScriptedDialogs::State>& state, ScriptedDialogs::Kind kind,
                                     const FileQuestion& question) {
    state->questions.push_back({kind, question.title, question.filter, question.initial});
    for (auto it = state->answers.begin(); it != state->answers.end(); ++it) {
        if (it->first == kind) {
            std::optional<QStringList> answer = it->second;
            state->answers.erase(it);
            return answer;
        }
    }
    return std::nullopt;
}

// A queued empty list also counts as a cancel for single-answer questions.
std::optional<QString> Next(const std::shared_ptr<ScriptedDialogs::State>& state, ScriptedDialogs::Kind kind,
                            const FileQuestion& question) {
    const std::optional<QStringList> answer = NextFiles(state, kind, question);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return answer->front();
}

} // namespace

// The lambdas capture a shared_ptr to the state rather than this, so the callbacks the service
// holds share ownership of the queue and record.
ScriptedDialogs::ScriptedDialogs() : state_(std::make_shared<State>()) {
    DialogAnswers answers;
    std::shared_ptr<State> state = state_;
    answers.openFile = [state](QWidget*, const FileQuestion& q) { return Next(state, OpenFile, q); };
    answers.openFiles = [state](QWidget*, const FileQuestion& q) { return NextFiles(state, OpenFiles, q); };
    answers.saveFile = [state](QWidget*, const FileQuestion& q) { return Next(state, SaveFile, q); };
    answers.folder = [state](QWidget*, const FileQuestion& q) { return Next(state, Folder, q); };
    answers.colour = [state](QWidget*, const QColor& initial) -> std::optional<QColor> {
        // Colour questions reuse the string queue: the initial colour's name goes into the
        // question, and the answer is parsed by QColor, e.g. "#ff0000".
        const std::optional<QString> answer = Next(state, Colour, FileQuestion{{}, {}, initial.name()});
        if (!answer)
            return std::nullopt;
        return QColor(*answer);
    };
    SetDialogAnswers(std::move(answers));
}

ScriptedDialogs::~ScriptedDialogs() {
    SetDialogAnswers({});
}

// A value is wrapped as a one-entry list so every kind shares one queue type; nullopt stays a
// cancel.
ScriptedDialogs& ScriptedDialogs::Answer(Kind kind, std::optional<QString> answer) {
    std::optional<QStringList> files;
    if (answer)
        files = QStringList{*answer};
    state_->answers.emplace_back(kind, std::move(files));
    return *this;
}

ScriptedDialogs& ScriptedDialogs::AnswerFiles(std::optional<QStringList> files) {
    state_->answers.emplace_back(OpenFiles, std::move(files));
    return *this;
}

// ---- driving modal dialogs ----

bool DriveModal(const std::function<void()>& body, std::vector<ModalStep> steps, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t next = 0;
    bool timedOut = false;
    QTimer driver;
    driver.setInterval(2);
    // Each tick runs inside the nested event loop of the dialog that body opened. After the
    // deadline, the failure is reported once and every later tick ends a QDialog modal with
    // done(2); other modal widgets are left open. A step that returns false is retried on the next
    // tick.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (std::chrono::steady_clock::now() > end) {
            if (!timedOut) {
                timedOut = true;
                ADD_FAILURE() << "the modal dialog was still open at the deadline";
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(2);
            return;
        }
        if (modal && next < steps.size() && steps[next](modal))
            ++next;
    });
    driver.start();
    // body blocks until the modal closes; the timer is started first so its ticks can drive the
    // dialog meanwhile.
    body();
    driver.stop();
    if (next < steps.size())
        ADD_FAILURE() << "only " << next << " of " << steps.size() << " steps ran";
    return !timedOut && next == steps.size();
}

bool ClickButton(QWidget* widget, const char* objectName) {
    // findChild searches all descendants by object name; a null widget gives false.
    auto* button = widget ? widget->findChild<QPushButton*>(objectName) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// The root itself is checked as well as its descendant actions, menus, buttons, labels and group
// boxes; an object without an object name shows as ": text".
std::vector<std::string> MissingTexts(QWidget* root) {
    std::vector<std::string> missing;
    auto check = [&missing](const QObject* object, std::initializer_list<QString> texts) {
        for (const QString& text : texts) {
            if (text.startsWith(QLatin1String("!!")))
                missing.push_back(object->objectName().toStdString() + ": " + text.toStdString());
        }
    };
    check(root, {root->windowTitle(), root->toolTip(), root->statusTip()});
    for (const QAction* a : root->findChildren<QAction*>())
        check(a, {a->text(), a->toolTip(), a->statusTip()});
    for (const QMenu* m : root->findChildren<QMenu*>())
        check(m, {m->title(), m->menuAction()->toolTip(), m->menuAction()->statusTip()});
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>())
        check(b, {b->text(), b->toolTip(), b->statusTip()});
    for (const QLabel* l : root->findChildren<QLabel*>())
        check(l, {l->text(), l->toolTip()});
    for (const QGroupBox* g : root->findChildren<QGroupBox*>())
        check(g, {g->title()});
    return missing;
}

} // namespace Corvane::Testing
