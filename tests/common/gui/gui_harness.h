#pragma once
// Every GUI test executable links this: one offscreen QApplication for the whole run, with the
// shipped language file loaded into the global table, and the receiver of workers' messages.
namespace Corvane::Testing {

// The shipped language file loaded without failure.
bool GuiLanguageLoaded();

} // namespace Corvane::Testing
