#pragma once
// The main window's command handlers, one file per menu (commands_file.cpp, commands_edit.cpp, ...).
// Each Connect... function connects the actions of its menu to their handlers; a command built in
// another folder fills Entries().mainWindowCommands under its action's name instead, and an action
// with a handler in neither place shows the "not available yet" box.
namespace Corvane {

class TMainForm;

void ConnectFileCommands(TMainForm& form);
void ConnectEditCommands(TMainForm& form);
void ConnectProjectCommands(TMainForm& form);
void ConnectPreviewCommands(TMainForm& form);
void ConnectHelpCommands(TMainForm& form);

// Connects the action to the table entry of its own name (or the "not available yet" box).
void ConnectToEntry(TMainForm& form, const char* actionName);
// Connects the action to a handler run with the window's error net around it.
void ConnectHandler(TMainForm& form, const char* actionName, void (*handler)(TMainForm&));

} // namespace Corvane
