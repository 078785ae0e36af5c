// Help menu.
#include <QAction>

#include "app/commands.h"
#include "app/mainform.h"
#include "support/language.h"
#include "support/ui/shell.h"

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

void ConnectHelpCommands(TMainForm& form) {
    ConnectHandler(form, "HelpContentsAction", [](TMainForm& f) { ShowHelp(&f, "TOC"); });
    // The address comes from the language table, not from code, and no window is needed to open
    // it.
    ConnectHandler(form, "HelpCorvaneOnTheWebAction", [](TMainForm&) { OpenUrl(GetText("Lang_CorvaneURL")); });
    // Version check is the only Help command taken from the entry table.
    ConnectToEntry(form, "HelpCheckVersionAction");
    ConnectHandler(form, "HelpAboutAction", [](TMainForm& f) { f.HelpAboutActionExecute(); });
}

} // namespace Corvane
