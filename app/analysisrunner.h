#pragma once
// Brings the preview of a just opened site up to date without a progress window: the analyser runs on
// its worker while the event loop keeps the window alive. The wizards' runner with its progress dialog
// takes over when it is there.
#include <string>

#include "support/ui/entrypoints.h"

namespace Corvane {

AnalyzeSiteResult RunAnalyzeSiteQuietly(const std::string& installRoot, SiteTransaction* transaction, bool rebuildAll);

} // namespace Corvane
