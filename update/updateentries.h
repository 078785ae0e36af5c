#pragma once

namespace Corvane {

// Fills the update check's members of the entry-point table.
void RegisterUpdateEntries();

} // namespace Corvane
