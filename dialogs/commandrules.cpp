/*
 * Decisions for the main window's delete and site-copy commands that need no window. One picks the
 * confirmation key and its argument from the selected files and folders. The others judge a typed
 * site name and pick the text to ask again with.
 */
#include "dialogs/commandrules.h"

#include "site/sitemanager.h"
#include "support/helpers.h"

namespace Corvane {

// The root is tested only as the first folder, and it wins over everything else. An empty
// selection falls into the multiple-removal branch.
DeleteQuestion ChooseDeleteQuestion(const FileObjList& files, const FolderObjList& folders) {
    DeleteQuestion q;
    if (!folders.empty() && folders.front()->IsRoot()) {
        q.wholeSite = true;
        return q;
    }
    if (folders.empty() && files.size() == 1) {
        q.key = "Lang_BoxConfirmOneFileRemoval";
        q.argument = files.front()->GetName();
    } else if (!(folders.size() == 1 && files.empty())) {
        q.key = "Lang_BoxConfirmMultipleRemoval";
    } else if (folders.front()->GetType() == FolderType::PhotoAlbum) {
        q.key = "Lang_BoxConfirmPhotoAlbumRemoval";
        q.argument = folders.front()->GetName();
    } else {
        q.key = "Lang_BoxConfirmFolderRemoval";
        q.argument = folders.front()->GetName();
    }
    return q;
}

// An empty name is read as a cancel before any lookup, and existence is checked before the name's
// form.
SiteNameVerdict CheckNewSiteName(const SiteManager& manager, const std::string& name) {
    if (name.empty())
        return SiteNameVerdict::Cancelled;
    if (manager.SiteExists(name))
        return SiteNameVerdict::Exists;
    return IsValidFileName(name, false) ? SiteNameVerdict::Accepted : SiteNameVerdict::Invalid;
}

// Only the two refusals have a retry text.
std::string AskAgainKey(SiteNameVerdict verdict) {
    switch (verdict) {
    case SiteNameVerdict::Exists:
        return "Lang_ImportSiteExists";
    case SiteNameVerdict::Invalid:
        return "Lang_ImportIllegalName";
    default:
        return {};
    }
}

} // namespace Corvane
