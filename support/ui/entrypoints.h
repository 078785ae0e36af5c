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

class SiteTransaction;

struct EntryPoints {
    // --- site jobs under the progress dialog (wizards/) ---

    // --- archives, new sites and designs (wizards/) ---

    // --- main window commands and property dialogs (app/, dialogs/) ---

    // --- publishing (publishing/) ---
    // The publication wizard on the open site; true when it ended with Finish (commit the transaction).
    std::function<bool(SiteTransaction*)> RunPublishWizard;

    // --- script editor (editor/) ---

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
