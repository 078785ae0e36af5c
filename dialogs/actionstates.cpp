/*
 * Works out which main-window elements are enabled or shown and how the settings and open commands
 * are captioned, as maps from element name to flag plus two caption keys. SiteActionStates makes
 * every site command follow whether a site is open. SelectionRuleStates fills in only the elements
 * a selection decides. SelectionActionStates lays those rules over the site states, and does so
 * only while a site is open. ExpertActionStates fills only the visibility map, and Enabled reads
 * back one entry.
 */
#include "dialogs/actionstates.h"

namespace Corvane {

// True only when the name is in the map and set; a name missing from the map answers false.
bool ActionStates::Enabled(const std::string& name) const {
    const auto it = enabled.find(name);
    return it != enabled.end() && it->second;
}

ActionStates SiteActionStates(const ActionFacts& facts) {
    // The elements that plainly follow the open site. Several of them are set again below or by
    // the selection rules.
    static const char* const followSite[] = {"FileSaveAsAction",
                                             "FileCloseAction",
                                             "FileDeleteAction",
                                             "FileExportAction",
                                             "FileExportDesignAction",
                                             "FileSiteSettingsAction",
                                             "EditCopyAction",
                                             "EditCutAction",
                                             "EditPasteAction",
                                             "EditRenameAction",
                                             "EditDeleteAction",
                                             "EditSelAllAction",
                                             "ProjectNewFolderAction",
                                             "ProjectNewPhotoAction",
                                             "ProjectDiskFileAction",
                                             "ProjectNewWordAction",
                                             "ProjectNewSitemapAction",
                                             "ProjectNewHtmlAction",
                                             "ProjectNewIndexAction",
                                             "ProjectNewLibraryAction",
                                             "ProjectNewStandaloneTemplateAction",
                                             "ProjectAddMenu",
                                             "PreviewRefreshMenu",
                                             "ProjectSiteDesignAction",
                                             "ProjectPublishAction",
                                             "ProjectErrorAction",
                                             "ProjectSettingsAction",
                                             "PreviewBackAction",
                                             "PreviewForwardAction",
                                             "PreviewUpAction",
                                             "PreviewRefreshSelectedAction",
                                             "PreviewRefreshFolderAction",
                                             "PreviewRefreshSiteAction",
                                             "PreviewHomeAction",
                                             "FileOpenPopup",
                                             "FilePastePopup",
                                             "PreviewBrowserMenu",
                                             "PreviewBrowserAction",
                                             "PreviewBrowserButton",
                                             "RefreshButton",
                                             "ContextRefreshAction",
                                             "MainProjectAdd",
                                             "ProjectOpenAction"};
    const bool open = facts.siteOpen;
    ActionStates s;
    for (const char* name : followSite)
        s.enabled[name] = open;
    // The template and profile commands also need expert mode, and the design settings command
    // needs the settings file in the site folder.
    s.enabled["ProjectTemplateAction"] = open && facts.expertMode;
    s.enabled["ProjectProfileAction"] = open && facts.expertMode;
    s.enabled["ProjectDesignSettingsAction"] = open && facts.designSettingsFile;
    // Ties the popup to the open command. Here both are simply `open`, and SelectionRuleStates
    // later sets both from one value.
    s.enabled["FileOpenPopup"] = s.enabled["ProjectOpenAction"];
    // Default captions, matching a selection of files only. The selection rules replace them once
    // a site is open.
    s.settingsCaption = "Lang_MainProjectFileSettings";
    s.openCaption = "Lang_MainProjectOpenFile";
    return s;
}

// With no site open, every site command stays false whatever the selection, so the rules are not
// applied. With a site open, names the rules do not set keep their site state. For example,
// PreviewBackAction stays enabled.
ActionStates SelectionActionStates(const ActionFacts& facts) {
    ActionStates s = SiteActionStates(facts);
    if (!facts.siteOpen)
        return s;
    const ActionStates rules = SelectionRuleStates(facts);
    for (const auto& [name, on] : rules.enabled)
        s.enabled[name] = on;
    // SelectionRuleStates sets both captions on every path, so these are never left empty.
    s.settingsCaption = rules.settingsCaption;
    s.openCaption = rules.openCaption;
    return s;
}

// The counts include the root. Example: one photo-album folder selected in the file list gives any
// and one as true, so rename and settings are enabled. The caption is the photo settings one,
// because rootInTree is false. Open is captioned "open folder" and is enabled.
ActionStates SelectionRuleStates(const ActionFacts& facts) {
    ActionStates s;
    const bool any = facts.files + facts.folders > 0;
    const bool one = facts.files + facts.folders == 1;
    const bool foldersEmpty = facts.folders == 0;
    const bool album = !foldersEmpty && facts.firstFolderAlbum;
    // Needs exactly one item and a folder among them, so the selection is that single folder.
    const bool indexed = !foldersEmpty && one && facts.firstFolderIndexed;
    const bool listOne = facts.listSelectedRows == 1;
    const bool tree = facts.pane == ActivePane::FolderTree;

    s.enabled["EditPasteAction"] = facts.buffered;
    s.enabled["EditCopyAction"] = any;
    s.enabled["EditCutAction"] = any;
    s.enabled["EditRenameAction"] = one;
    s.enabled["EditDeleteAction"] = any;
    s.enabled["PreviewRefreshSelectedAction"] = any;
    s.enabled["RefreshButton"] = any;
    s.enabled["ContextRefreshAction"] = any;
    s.enabled["ProjectErrorAction"] = facts.errors;
    s.enabled["ProjectSettingsAction"] = one;
    s.enabled["FileOpenPopup"] = one;
    s.enabled["FilePastePopup"] = facts.buffered;
    // The browser preview needs exactly one selected list row, and either no folder selected or a
    // single folder with an index.
    for (const char* browser : {"PreviewBrowserMenu", "PreviewBrowserAction", "PreviewBrowserButton"})
        s.enabled[browser] = listOne && (foldersEmpty || indexed);
    // Adding is offered with nothing selected, or from the folder tree whatever is selected.
    s.enabled["MainProjectAdd"] = !any || tree;

    // Checked in order. A single folder while the tree stands on the root gets site settings.
    // Otherwise a first folder that is an album gets photo settings, files alone get file
    // settings, and anything else gets folder settings.
    if (one && !foldersEmpty && facts.rootInTree)
        s.settingsCaption = "Lang_MainFileSiteSettings";
    else if (album)
        s.settingsCaption = "Lang_MainProjectPhotoSettings";
    else if (foldersEmpty)
        s.settingsCaption = "Lang_MainProjectFileSettings";
    else
        s.settingsCaption = "Lang_MainProjectFolderSettings";

    // Files only: open needs exactly one file, so an empty selection leaves it off. In the tree,
    // the caption follows the node's expansion, and open needs a non-root node with children. Any
    // other pane with folders is always enabled, even for several items.
    bool openEnabled = true;
    if (foldersEmpty) {
        s.openCaption = "Lang_MainProjectOpenFile";
        openEnabled = one;
    } else if (tree) {
        s.openCaption = facts.treeNodeExpanded ? "Lang_MainProjectCloseFolder" : "Lang_MainProjectExpandFolder";
        openEnabled = !facts.rootInTree && facts.treeNodeHasChildren;
    } else {
        s.openCaption = "Lang_MainProjectOpenFolder";
    }
    // The open command and its popup always agree.
    s.enabled["ProjectOpenAction"] = openEnabled;
    s.enabled["FileOpenPopup"] = openEnabled;
    return s;
}

// Sets only visibility, so the enabled states of these elements are left as they are.
ActionStates ExpertActionStates(bool expertMode, bool betaMode) {
    ActionStates s;
    for (const char* name :
         {"FileExportDesignAction", "ProjectNewHtmlAction", "ProjectNewIndexAction", "ProjectNewLibraryAction",
          "ProjectNewStandaloneTemplateAction", "ProjectTemplateMenu", "ProjectProfileMenu", "ProjectErrorMenu"})
        s.visible[name] = expertMode;
    // The design settings command depends on beta mode alone, not on expert mode.
    s.visible["ProjectDesignSettingsAction"] = betaMode;
    // Set after the action's own visibility, which these entries would otherwise follow.
    s.visible["ProjectNewLibraryMenu"] = betaMode;
    s.visible["DropDownNewStandaloneTemplate"] = betaMode;
    return s;
}

} // namespace Corvane
