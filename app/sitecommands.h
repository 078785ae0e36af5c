#pragma once
// The main window's commands on the open site and its items: the site commands of the File menu, the
// Edit and Project commands, drag and drop. Installed into the entry-point table's main-window
// commands at start-up, so the window's menus, keys and context menu reach them by action name.
#include <functional>
#include <string>
#include <vector>

namespace Corvane {

class TMainForm;

// Fills Entries().mainWindowCommands, moveDraggedItems and the in-place rename entries.
void InstallMainWindowCommands();

// The single commands, also called directly by key handlers and tests; each copes with an empty
// selection or buffer.
void CopyToBuffer(TMainForm& form, bool copy);
void PasteItems(TMainForm& form);
void DeleteSelectedItems(TMainForm& form);
void DeleteOpenSite(TMainForm& form);
void SaveSiteAs(TMainForm& form);
// Moves (or with copy, copies) the active pane's selection into the folder with this id.
void MoveDraggedItems(TMainForm& form, int targetFolderId, bool copy);
// Files dropped from the desktop: imported into the current folder, or with no site open the first
// taken as a site archive.
void ImportDroppedFiles(TMainForm& form, const std::vector<std::string>& paths);

// Whether Ctrl is held while items are dropped; tests replace it.
void SetControlHeldQuery(std::function<bool()> query);

} // namespace Corvane
