#include "update/updateentries.h"

#include "kestrix/errstream.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "update/updatebackground.h"
#include "update/updatecheckform.h"

namespace Corvane {

void RegisterUpdateEntries() {
    EntryPoints& e = Entries();
    e.showUpdateCheckForm = [](QWidget* owner) { ShowUpdateCheckForm(owner, false); };
    e.startUpUpdateCheck = [] {
        if (!GlobalPreferences().Get().AutoUpdate)
            return;
        Kestrix::ErrStream() << "Start auto update now";
        StartBackgroundUpdateCheck();
    };
    e.startBackgroundUpdateCheck = [] { StartBackgroundUpdateCheck(); };
    e.stopBackgroundUpdateCheck = [] { StopBackgroundUpdateCheck(); };
}

} // namespace Corvane
