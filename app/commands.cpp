/*
 * Wires menu actions to their work inside Guarded. An exception thrown by any command is logged
 * under the action's name and shown in an internal-error box, so it never leaves the Qt slot.
 * TMainForm::ConnectCommands runs every menu's Connect function in turn.
 */
#include "app/commands.h"

#include <QAction>

#include "app/mainform.h"
#include "kestrix/errstream.h"
#include "support/ui/msgbox.h"

namespace Corvane {

namespace {

template <typename F> void Guarded(TMainForm& form, const char* name, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << name << " failed: " << e.what();
        Kestrix::MsgBoxWarning(&form, "Lang_BoxInternalError", e.what());
    }
}

} // namespace

// The action name is captured as a raw pointer, so it must outlive the connection; the menu files
// pass string literals.
void ConnectToEntry(TMainForm& form, const char* actionName) {
    QObject::connect(form.Action(actionName), &QAction::triggered, &form,
                     [&form, actionName] { Guarded(form, actionName, [&] { form.RunEntryCommand(actionName); }); });
}

void ConnectHandler(TMainForm& form, const char* actionName, void (*handler)(TMainForm&)) {
    QObject::connect(form.Action(actionName), &QAction::triggered, &form,
                     [&form, actionName, handler] { Guarded(form, actionName, [&] { handler(form); }); });
}

// Calling this a second time would connect every action again, so each trigger would run its
// handler twice.
void TMainForm::ConnectCommands() {
    ConnectFileCommands(*this);
    ConnectEditCommands(*this);
    ConnectProjectCommands(*this);
    ConnectPreviewCommands(*this);
    ConnectHelpCommands(*this);
}

} // namespace Corvane
