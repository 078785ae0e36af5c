// Preview menu.
#include <QAction>

#include "app/commands.h"
#include "app/mainform.h"

namespace Corvane {

// Every Preview action has a handler on the window and none goes through the entry table, so none
// of them can show the not-available box.
void ConnectPreviewCommands(TMainForm& form) {
    ConnectHandler(form, "PreviewBackAction", [](TMainForm& f) { f.PreviewBackActionExecute(); });
    ConnectHandler(form, "PreviewForwardAction", [](TMainForm& f) { f.PreviewForwardActionExecute(); });
    ConnectHandler(form, "PreviewUpAction", [](TMainForm& f) { f.PreviewUpActionExecute(); });
    ConnectHandler(form, "PreviewHomeAction", [](TMainForm& f) { f.PreviewHomeActionExecute(); });
    // Refresh comes in three scopes here: the selected items, the current folder and the whole
    // site.
    ConnectHandler(form, "PreviewRefreshSelectedAction", [](TMainForm& f) { f.PreviewRefreshSelectedExecute(); });
    ConnectHandler(form, "PreviewRefreshFolderAction", [](TMainForm& f) { f.PreviewRefreshFolderActionExecute(); });
    ConnectHandler(form, "PreviewRefreshSiteAction", [](TMainForm& f) { f.PreviewRefreshSiteActionExecute(); });
    // The context-menu refresh is connected together with the preview refreshes.
    ConnectHandler(form, "ContextRefreshAction", [](TMainForm& f) { f.ContextRefreshActionExecute(); });
    ConnectHandler(form, "PreviewBrowserAction", [](TMainForm& f) { f.PreviewBrowserActionExecute(); });
}

} // namespace Corvane
