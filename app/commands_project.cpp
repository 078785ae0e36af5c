// Project menu.
#include <QAction>

#include "app/commands.h"
#include "app/mainform.h"

namespace Corvane {

// Sixteen Project actions rely on the entry table; any of them not registered there shows the
// not-available box.
void ConnectProjectCommands(TMainForm& form) {
    for (const char* name :
         {"ProjectOpenAction", "ProjectSettingsAction", "ProjectNewFolderAction", "ProjectNewPhotoAction",
          "ProjectDiskFileAction", "ProjectNewWordAction", "ProjectNewSitemapAction", "ProjectNewHtmlAction",
          "ProjectNewIndexAction", "ProjectNewLibraryAction", "ProjectNewStandaloneTemplateAction",
          "ProjectSiteDesignAction", "ProjectDesignSettingsAction", "ProjectPublishAction", "ProjectTemplateAction",
          "ProjectProfileAction"})
        ConnectToEntry(form, name);
    // Error is the only Project command handled in this file.
    ConnectHandler(form, "ProjectErrorAction", [](TMainForm& f) { f.ShowError(); });
}

} // namespace Corvane
