#pragma once
// The main window's own clipboard of site items: ids of cut or copied files and folders. As the last
// listener of the Janitor it drops the ids of items that no longer exist after each committed change.
#include <vector>

#include "engine/janitorcallback.h"
#include "site/tree.h"

namespace Corvane {

class Site;

class CopyPasteBuffer final : public JanitorCallbackInterface {
public:
    bool HasFile(long id) const;
    bool HasFolder(long id) const;
    bool Empty() const { return fileIds.empty() && folderIds.empty(); }
    FileObjList GetFiles(const Site& site) const;
    FolderObjList GetFolders(const Site& site) const;
    // Empties both lists and clears the cut flag.
    void Clear();

    void SiteChanged(const Site* site, const SiteTransaction::Events& events) override;

    std::vector<long> fileIds;
    std::vector<long> folderIds;
    bool cut = false;
};

} // namespace Corvane
