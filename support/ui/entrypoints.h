#pragma once
// Entry points of later subsystems that earlier ones call (site jobs, wizards, publishing, the editor,
// the update check). The program fills the table at start-up; tests fill what they need. Callers go
// through Call(), which shows the "not available yet" box for an entry nobody has filled.
//
// Each subsystem adds its members to its own section only.
#include <functional>
#include <string>

class QWidget;

namespace Corvane {

class File;
class Janitor;

struct EntryPoints {
    // --- site jobs under the progress dialog (wizards/) ---

    // --- archives, new sites and designs (wizards/) ---

    // --- main window commands and property dialogs (app/, dialogs/) ---

    // --- publishing (publishing/) ---

    // --- script editor (editor/) ---
    // Start-up, after the Janitor and before the main window: creates the one editor window, which
    // joins the Janitor's listeners. Shut-down, before the Janitor goes: destroyEditor.
    std::function<void(Janitor&)> createEditor;
    std::function<void()> destroyEditor;
    // The main window's open command for a single site file; true when it was handed on.
    std::function<bool(const File*)> openFileForEditing;
    // Opens a path of the open site in the editor (the template command: quiet, file id 0).
    std::function<void(const std::string& path, bool quiet, int fileId)> editorOpenFile;
    // Every script error the main window gets (kind as the engine's error kinds: 0 error, 1 custom
    // error, 2 I/O error, 3 warning); the first one shown; the list emptied with the main window's.
    std::function<void(int kind, const std::string& file, int line, int column, const std::string& message)>
        editorAddError;
    std::function<void()> editorShowFirstError;
    std::function<void()> editorClearErrors;
    // The main window's hint handler: a hint starting with "*" without it, any other hint as "".
    std::function<void(const std::string& text)> editorShowStatusText;
    std::function<void()> editorShow;

    // --- update check (update/) ---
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
        return R{};
    }
    return entry(std::forward<Args>(args)...);
}

} // namespace Corvane
