#pragma once
// Which main-window commands are enabled and shown, and how the settings and open commands are
// captioned, from the open site, the selection of the active pane and the expert and beta switches.
// A pure function, so the window only gathers the facts and applies the answer.
#include <map>
#include <string>

namespace Corvane {

enum class ActivePane { FolderTree, FileList, Preview };

struct ActionFacts {
    bool siteOpen = false;
    bool expertMode = false;
    bool betaMode = false;
    bool designSettingsFile = false; // the site folder holds "designsettings.xml"
    ActivePane pane = ActivePane::FolderTree;
    // The selection of the pane, root included.
    int files = 0;
    int folders = 0;
    bool rootInTree = false;       // the tree is the pane and its current folder is the root
    bool firstFolderAlbum = false; // the first selected folder is a photo album
    bool firstFolderIndexed = false;
    bool buffered = false; // the cut/copy buffer holds an item
    int listSelectedRows = 0;
    bool treeNodeExpanded = false;
    bool treeNodeHasChildren = false;
    bool errors = false; // the error list is not empty
};

struct ActionStates {
    // By object name of the action, menu entry or tool button. An element missing from a map keeps
    // its state.
    std::map<std::string, bool> enabled;
    std::map<std::string, bool> visible;
    std::string settingsCaption; // language keys; the hint key is the caption key followed by "Hint"
    std::string openCaption;

    bool Enabled(const std::string& name) const;
};

// The states for a site opened or closed: every site command follows the open site.
ActionStates SiteActionStates(const ActionFacts& facts);
// Only the elements a selection decides; the rest keep their states (the preview's history, for one).
ActionStates SelectionRuleStates(const ActionFacts& facts);
// The full answer after a selection change: the site states with the selection's rules on top.
ActionStates SelectionActionStates(const ActionFacts& facts);
// The visibility of the expert and beta entries.
ActionStates ExpertActionStates(bool expertMode, bool betaMode);

} // namespace Corvane
