/*
 * Connects the update code to the program's entry-point table: the menu action and the plain show
 * entry both open the manual dialog, and the start and stop entries pass straight to the
 * background check.
 */
#include "update/updateentries.h"

#include "support/ui/entrypoints.h"
#include "update/updatebackground.h"
#include "update/updatecheckform.h"

namespace Corvane {

void RegisterUpdateEntries() {
    EntryPoints& e = Entries();
    e.showUpdateCheckForm = [](QWidget* owner) { ShowUpdateCheckForm(owner, false); };
    e.startBackgroundUpdateCheck = [] { StartBackgroundUpdateCheck(); };
    e.stopBackgroundUpdateCheck = [] { StopBackgroundUpdateCheck(); };
    e.mainWindowCommands["HelpCheckVersionAction"] = [](QWidget* owner) { ShowUpdateCheckForm(owner, false); };
}

} // namespace Corvane
