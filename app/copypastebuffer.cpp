/*
 * Keeps cut or copied items as plain ids and turns them back into site objects only when asked, so
 * the buffer holds no pointers that a site change could leave dangling. The id lookups cast to
 * int, and an id that is no longer found is skipped. SiteChanged prunes the id lists after each
 * change.
 */
#include "app/copypastebuffer.h"

#include <algorithm>

#include "site/site.h"

namespace Corvane {

bool CopyPasteBuffer::HasFile(long id) const {
    return std::find(fileIds.begin(), fileIds.end(), id) != fileIds.end();
}

bool CopyPasteBuffer::HasFolder(long id) const {
    return std::find(folderIds.begin(), folderIds.end(), id) != folderIds.end();
}

FileObjList CopyPasteBuffer::GetFiles(const Site& site) const {
    FileObjList out;
    for (long id : fileIds)
        if (const File* file = site.FindFileById(static_cast<int>(id)))
            out.push_back(file);
    return out;
}

FolderObjList CopyPasteBuffer::GetFolders(const Site& site) const {
    FolderObjList out;
    for (long id : folderIds)
        if (const Folder* folder = site.FindFolderById(static_cast<int>(id)))
            out.push_back(folder);
    return out;
}

void CopyPasteBuffer::Clear() {
    fileIds.clear();
    folderIds.clear();
    cut = false;
}

void CopyPasteBuffer::SiteChanged(const Site* site, const SiteTransaction::Events&) {
    // A closed site empties both lists and clears the cut flag.
    if (!site) {
        Clear();
        return;
    }
    // With a site open, only vanished ids are dropped and the cut flag stays as it was.
    std::erase_if(folderIds, [site](long id) { return !site->FindFolderById(static_cast<int>(id)); });
    std::erase_if(fileIds, [site](long id) { return !site->FindFileById(static_cast<int>(id)); });
}

} // namespace Corvane
