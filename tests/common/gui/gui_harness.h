#pragma once
// Every GUI test executable links this: one offscreen QApplication for the whole run, with the
// shipped language file loaded into the global table, and the receiver of workers' messages.
#include <initializer_list>
#include <utility>

namespace Corvane::Testing {

// The shipped language file loaded without failure.
bool GuiLanguageLoaded();

// Texts (key without "Lang_", text) a test executable adds to the global table after the language
// file, for forms of its own. Called while the program starts (from a namespace-scope initialiser);
// the result is true, to initialise such a variable.
bool AddGuiTestTexts(std::initializer_list<std::pair<const char*, const char*>> texts);

} // namespace Corvane::Testing
