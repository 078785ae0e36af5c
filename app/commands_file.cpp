// File menu.
#include <QAction>

#include "app/commands.h"
#include "app/mainform.h"

namespace Corvane {

// Eight File actions use the entry table; only Close and Exit have handlers in this file.
void ConnectFileCommands(TMainForm& form) {
    for (const char* name :
         {"FileNewAction", "FileOpenAction", "FileSaveAsAction", "FileDeleteAction", "FileImportAction",
          "FileExportAction", "FileExportDesignAction", "FileSiteSettingsAction"})
        ConnectToEntry(form, name);
    ConnectHandler(form, "FileCloseAction", [](TMainForm& f) { f.FileCloseActionExecute(); });
    // Exit closes the main window through its normal close handling.
    ConnectHandler(form, "FileExitAction", [](TMainForm& f) { f.close(); });
}

} // namespace Corvane
