#pragma once

namespace Corvane {

// Fills the update check's members of the entry-point table. Start-up calls the background check's
// start after showing the main window when the preference AutoUpdate is set; the preferences dialog
// starts or stops it when the user switches AutoUpdate; shut-down stops it after the main loop.
void RegisterUpdateEntries();

} // namespace Corvane
