#pragma once
// Decisions of the main window's site and item commands that need no window: which confirmation a
// delete asks, and whether a name typed for a site copy is taken.
#include "site/tree.h"

#include <string>

namespace Corvane {

class SiteManager;

struct DeleteQuestion {
    bool wholeSite = false; // the root is selected: the command deletes the site instead
    std::string key;        // the confirmation box, empty with wholeSite
    std::string argument;   // its "%0"
};

// For a non-empty selection of a pane, the root included.
DeleteQuestion ChooseDeleteQuestion(const FileObjList& files, const FolderObjList& folders);

enum class SiteNameVerdict { Cancelled, Exists, Invalid, Accepted };

// Existence is tested before validity; an empty name is a cancel.
SiteNameVerdict CheckNewSiteName(const SiteManager& manager, const std::string& name);
// The language key of the text to ask again with after a refused name; empty for the others.
std::string AskAgainKey(SiteNameVerdict verdict);

} // namespace Corvane
