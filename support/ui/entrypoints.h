#pragma once
// Entry points of later subsystems that earlier ones call (site jobs, wizards, publishing, the editor,
// the update check). The program fills the table at start-up; tests fill what they need. Callers go
// through Call(), which shows the "not available yet" box for an entry nobody has filled.
//
// Each subsystem adds its members to its own section only.
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/solovane.h"

class QWidget;

namespace Corvane {

class File;
class Folder;
class Janitor;
class Site;
class SiteManager;
class SiteTransaction;

// What the analysis of a just opened site gives back.
struct AnalyzeSiteResult {
    bool finished = false;
    // Every script error and warning found, also those found before a stop.
    std::vector<Solovane::VanescriptError> errors;
};

// What an import of a site archive gives back.
struct ImportedSite {
    bool imported = false;
    std::string name; // of the new site; empty when nothing was imported
};

struct EntryPoints {
    // --- site jobs under the progress dialog (wizards/) ---
    // Each runs its job under the modal progress dialog and returns when the job's worker has ended;
    // true when the job finished. Transactions are begun and committed by the caller.
    std::function<bool(SiteTransaction*, const std::vector<const File*>& files,
                       const std::vector<const Folder*>& folders)>
        runDeleteItems;
    std::function<bool(SiteTransaction*, const std::vector<const File*>& files,
                       const std::vector<const Folder*>& folders, const Folder* target)>
        runMoveItems;
    std::function<bool(SiteTransaction*, const std::vector<const File*>& files,
                       const std::vector<const Folder*>& folders, const Folder* target)>
        runCopyItems;
    std::function<bool(SiteTransaction*, const std::vector<std::string>& diskPaths, const Folder* target)>
        runImportFiles;
    // On success the open site bears the new name in memory (see RunSaveSiteAs).
    std::function<bool(SiteTransaction*, const std::string& newName)> runSaveSiteAs;
    std::function<bool(const SiteManager&, const std::string& siteName)> runDeleteSite;
    std::function<bool(const std::string& oldRoot, const std::string& newRoot)> runCopySitesFolder;
    std::function<AnalyzeSiteResult(const std::string& installRoot, SiteTransaction*, bool rebuildAll)> runAnalyzeSite;

    // --- archives, new sites and designs (wizards/) ---
    // File > New and the start-up dialog: the new site's name (to open), or empty.
    std::function<std::string(SiteManager&, const std::string& installRoot)> runNewSiteWizard;
    // Project > Site design: true when the design was changed; the caller commits either way.
    std::function<bool(const std::string& installRoot, SiteTransaction*)> runChangeDesignWizard;
    // Project > Design settings: the caller commits the transaction afterwards.
    std::function<void(SiteTransaction*)> editDesignSettings;
    // File > Export and Export design; true when the archive was written.
    std::function<bool(const Site&)> exportSite;
    std::function<bool(const Site&)> exportDesign;
    // File > Import and the start-up dialog; the archive-path form for the command line and a drop.
    std::function<ImportedSite(SiteManager&)> importSite;
    std::function<ImportedSite(SiteManager&, const std::string& archivePath)> importSiteArchive;

    // --- main window commands and property dialogs (app/, dialogs/) ---
    // Handlers of main-window commands built elsewhere, by action name ("FileNewAction"); given the main
    // window. An action without a handler here or in app/ shows the "not available yet" box.
    std::map<std::string, std::function<void(QWidget* mainWindow)>> mainWindowCommands;
    // The in-place renames of tree and list: true when renamed; a refusal has shown its own message.
    std::function<bool(QWidget* owner, SiteTransaction& transaction, const std::string& newName)> tryRenameSite;
    std::function<bool(QWidget* owner, SiteTransaction& transaction, const Folder* folder, const std::string& newName)>
        tryRenameFolder;
    std::function<bool(QWidget* owner, SiteTransaction& transaction, const File* file, const std::string& newName)>
        tryRenameFile;
    // Moves or copies what is being dragged into the folder with this id.
    std::function<void(QWidget* mainWindow, int targetFolderId)> moveDraggedItems;

    // --- publishing (publishing/) ---
    // The publication wizard on the open site; true when it ended with Finish (commit the transaction).
    std::function<bool(SiteTransaction*)> RunPublishWizard;

    // --- script editor (editor/) ---
    // Start-up, after the Janitor and before the main window: creates the one editor window, which
    // joins the Janitor's listeners. Shut-down, before the Janitor goes: destroyEditor.
    std::function<void(Janitor&)> createEditor;
    std::function<void()> destroyEditor;
    // The main window's open command for a single site file; true when it was handed on.
    std::function<bool(const File*)> openFileForEditing;
    // Opens a path of the open site in the editor (the template command: quiet, file id 0).
    std::function<void(const std::string& path, bool quiet, int fileId)> editorOpenFile;
    // Every script error the main window gets; the first one shown; the list emptied together with
    // the main window's.
    std::function<void(const Solovane::VanescriptError& error)> editorAddError;
    std::function<void()> editorShowFirstError;
    std::function<void()> editorClearErrors;
    // The main window's hint handler: a hint starting with "*" without it, any other hint as "".
    std::function<void(const std::string& text)> editorShowStatusText;
    std::function<void()> editorShow;

    // --- update check (update/) ---
    std::function<void()> startBackgroundUpdateCheck;
    std::function<void()> stopBackgroundUpdateCheck;
    // Help > Check for updates: the update check dialog over the main window (modal; returns at once
    // while one is open).
    std::function<void(QWidget* owner)> showUpdateCheckForm;
};

// The program's one table.
EntryPoints& Entries();

// Shows "Lang_BoxNotAvailableYet" naming the command, over owner.
void ShowNotAvailable(QWidget* owner, const std::string& command);

// Calls entry with args; an empty entry shows the "not available yet" box and gives R{}.
template <typename R, typename... Params, typename... Args>
R Call(QWidget* owner, const std::string& command, const std::function<R(Params...)>& entry, Args&&... args) {
    if (!entry) {
        ShowNotAvailable(owner, command);
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    return entry(std::forward<Args>(args)...);
}

} // namespace Corvane
