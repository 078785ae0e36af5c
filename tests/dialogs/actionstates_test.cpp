/*
 * Checks the action tables built from ActionFacts. SelectionActionStates is checked against a
 * table of selections, each applied to an open site with the folder tree active. It is also
 * checked for how the open flag, expert mode and design settings file switch the project commands.
 * ExpertActionStates is checked for which entries the expert and beta switches show. Every check
 * goes through Enabled, visible and the two caption keys.
 */
#include "dialogs/actionstates.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Corvane;

namespace {

// Sets only the open flag and the pane. Every other fact keeps its default, so each case states
// just the facts it needs.
ActionFacts Open(ActivePane pane) {
    ActionFacts f;
    f.siteOpen = true;
    f.pane = pane;
    return f;
}

// The order matters: entry i is checked against each case's enabled[i]. Paste is index 0, rename
// 3, settings 7, the browser 10, the add entry 11 and open 12.
const std::vector<std::string> SelectionElements = {
    "EditPasteAction",      "EditCopyAction",     "EditCutAction",         "EditRenameAction", "EditDeleteAction",
    "RefreshButton",        "ProjectErrorAction", "ProjectSettingsAction", "FileOpenPopup",    "FilePastePopup",
    "PreviewBrowserAction", "MainProjectAdd",     "ProjectOpenAction"};

} // namespace

// Each case's lambda changes the facts of a site open on the folder tree. The whole row of states
// and both captions are then compared.
TEST(ActionStates, SelectionTable) {
    const struct {
        const char* what;
        std::function<void(ActionFacts&)> facts;
        std::vector<bool> enabled; // in the order of SelectionElements
        const char* settings;
        const char* open;
    } cases[] = {
        {"root selected in the tree: cut, copy and delete, no rename of items, site settings",
         [](ActionFacts& f) {
             // The first three cases differ only in expansion and children. Open is enabled and
             // the caption says ExpandFolder only for the collapsed node, so expansion rather than
             // children decides.
             f.folders = 1;
             f.rootInTree = true;
             f.treeNodeExpanded = true;
             f.treeNodeHasChildren = true;
         },
         {false, true, true, true, true, true, false, true, false, false, false, true, false},
         "Lang_MainFileSiteSettings",
         "Lang_MainProjectCloseFolder"},
        {"collapsed folder with subfolders in the tree",
         [](ActionFacts& f) {
             f.folders = 1;
             f.treeNodeHasChildren = true;
         },
         {false, true, true, true, true, true, false, true, true, false, false, true, true},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectExpandFolder"},
        {"expanded folder without child nodes in the tree",
         [](ActionFacts& f) {
             f.folders = 1;
             f.treeNodeExpanded = true;
         },
         {false, true, true, true, true, true, false, true, false, false, false, true, false},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectCloseFolder"},
        {"one file in the list, buffer full, errors listed",
         [](ActionFacts& f) {
             // With the buffer full, both paste entries (0 and 9) are enabled, and listed errors
             // enable the error command (6). The add entry (11) is off once the file list holds a
             // selection.
             f.pane = ActivePane::FileList;
             f.files = 1;
             f.listSelectedRows = 1;
             f.buffered = true;
             f.errors = true;
         },
         {true, true, true, true, true, true, true, true, true, true, true, false, true},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
        {"two files in the list",
         [](ActionFacts& f) {
             // Two rows turn off rename, settings and open, while the settings caption still names
             // the file.
             f.pane = ActivePane::FileList;
             f.files = 2;
             f.listSelectedRows = 2;
         },
         {false, true, true, false, true, true, false, false, false, false, false, false, false},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
        {"photo album without index in the list",
         [](ActionFacts& f) {
             // An album turns the settings caption into the photo one, and open stays enabled
             // without an index.
             f.pane = ActivePane::FileList;
             f.folders = 1;
             f.listSelectedRows = 1;
             f.firstFolderAlbum = true;
         },
         {false, true, true, true, true, true, false, true, true, false, false, false, true},
         "Lang_MainProjectPhotoSettings",
         "Lang_MainProjectOpenFolder"},
        {"folder with index shown in the preview: the browser can open it",
         [](ActionFacts& f) {
             // Only this case enables the browser entry (10), which needs the preview pane and an
             // indexed folder.
             f.pane = ActivePane::Preview;
             f.folders = 1;
             f.listSelectedRows = 1;
             f.firstFolderIndexed = true;
         },
         {false, true, true, true, true, true, false, true, true, false, true, false, true},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectOpenFolder"},
        {"nothing selected in the list",
         [](ActionFacts& f) { f.pane = ActivePane::FileList; },
         {false, false, false, false, false, false, false, false, false, false, false, true, false},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
        {"a file and a folder in the list",
         [](ActionFacts& f) {
             // With a file and a folder, the captions follow the folder, while settings and rename
             // are off for the mixed pair.
             f.pane = ActivePane::FileList;
             f.files = 1;
             f.folders = 1;
             f.listSelectedRows = 2;
         },
         {false, true, true, false, true, true, false, false, true, false, false, false, true},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectOpenFolder"},
    };
    for (const auto& c : cases) {
        ActionFacts facts = Open(ActivePane::FolderTree);
        c.facts(facts);
        const ActionStates s = SelectionActionStates(facts);
        for (std::size_t i = 0; i < SelectionElements.size(); ++i)
            EXPECT_EQ(s.Enabled(SelectionElements[i]), c.enabled[i]) << c.what << ": " << SelectionElements[i];
        EXPECT_EQ(s.settingsCaption, c.settings) << c.what;
        EXPECT_EQ(s.openCaption, c.open) << c.what;
        // The popup and the action must agree for every row, including rows not spelled out in the
        // table.
        EXPECT_EQ(s.Enabled("FileOpenPopup"), s.Enabled("ProjectOpenAction")) << c.what;
        // The commands a selection does not touch stay as the open site set them.
        EXPECT_TRUE(s.Enabled("ProjectNewFolderAction")) << c.what;
        EXPECT_TRUE(s.Enabled("PreviewHomeAction")) << c.what;
    }
}

// A closed site disables all four commands even with expert mode and a design file. Expert mode
// alone enables the template and profile commands, the design file alone enables design settings,
// and publish follows the open flag.
TEST(ActionStates, SiteOpenOrClosedWithTheSwitches) {
    const struct {
        bool open, expert, designFile;
        bool template_, designSettings, publish;
    } cases[] = {
        {false, true, true, false, false, false},
        {true, false, false, false, false, true},
        {true, true, false, true, false, true},
        {true, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        ActionFacts f;
        f.siteOpen = c.open;
        f.expertMode = c.expert;
        f.designSettingsFile = c.designFile;
        // Copy then follows only the open flag. In every row the captions stay the file ones, for
        // a single file.
        f.files = 1; // a selection does not matter without a site
        const ActionStates s = SelectionActionStates(f);
        EXPECT_EQ(s.Enabled("ProjectTemplateAction"), c.template_);
        EXPECT_EQ(s.Enabled("ProjectProfileAction"), c.template_);
        EXPECT_EQ(s.Enabled("ProjectDesignSettingsAction"), c.designSettings);
        EXPECT_EQ(s.Enabled("ProjectPublishAction"), c.publish);
        EXPECT_EQ(s.Enabled("EditCopyAction"), c.open);
        EXPECT_EQ(s.settingsCaption, "Lang_MainProjectFileSettings");
        EXPECT_EQ(s.openCaption, "Lang_MainProjectOpenFile");
    }
}

// Expert mode controls the HTML, export and profile-menu entries, and beta alone controls design
// settings and the standalone entries. The last row shows that the two switches add up.
TEST(ActionStates, ExpertAndBetaVisibility) {
    const struct {
        bool expert, beta;
        bool html, profileMenu, designSettings, standaloneEntries;
    } cases[] = {
        {false, false, false, false, false, false},
        {true, false, true, true, false, false},
        {false, true, false, false, true, true},
        {true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        const ActionStates s = ExpertActionStates(c.expert, c.beta);
        EXPECT_EQ(s.visible.at("ProjectNewHtmlAction"), c.html);
        EXPECT_EQ(s.visible.at("FileExportDesignAction"), c.html);
        EXPECT_EQ(s.visible.at("ProjectProfileMenu"), c.profileMenu);
        EXPECT_EQ(s.visible.at("ProjectDesignSettingsAction"), c.designSettings);
        EXPECT_EQ(s.visible.at("ProjectNewLibraryMenu"), c.standaloneEntries);
        EXPECT_EQ(s.visible.at("DropDownNewStandaloneTemplate"), c.standaloneEntries);
        // Only menu entries hide for template, profile and errors; their actions keep their keys.
        EXPECT_EQ(s.visible.count("ProjectProfileAction"), 0u);
    }
}
