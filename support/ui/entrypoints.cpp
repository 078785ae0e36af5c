/*
 * Holds the single lazily created entry-point table and the warning shown for unfilled entries.
 */
#include "support/ui/entrypoints.h"

#include "support/ui/msgbox.h"

namespace Corvane {

EntryPoints& Entries() {
    static EntryPoints table;
    return table;
}

void ShowNotAvailable(QWidget* owner, const std::string& command) {
    Kestrix::MsgBoxWarning(owner, "Lang_BoxNotAvailableYet", command);
}

} // namespace Corvane
