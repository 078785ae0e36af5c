#pragma once
// The icons of site items: the program's own pictures (statuses, page kinds, the site globe), the
// folder icons of the desktop's theme with the development and photo-album overlays, and one icon per
// file extension asked for. Views refer to them by index.
#include <map>
#include <string>
#include <vector>

#include <QIcon>

#include "site/settings.h"

namespace Corvane {

class TFileIconList final {
public:
    // Fixed indexes of the program's own pictures.
    enum : int {
        StatusNotPublishable = 0,
        StatusQueued = 1,
        StatusUpToDate = 2,
        StatusFailed = 3,
        StatusOutdated = 4,
        LibraryIcon = 5,
        SitemapIcon = 6,
        ListPageIcon = 7,
        PageIcon = 8,
        NewAlbumIcon = 9,
        DesignIcon = 10,
        PicturePageIcon = 11,
        SiteIcon = 12,
        DownArrowIcon = 13,
        UpArrowIcon = 14,
        PhotoPageIcon = 15,
        OwnIconCount = 16
    };

    TFileIconList();
    TFileIconList(const TFileIconList&) = delete;
    TFileIconList& operator=(const TFileIconList&) = delete;

    int IconForFolder(const FolderSettings& settings, bool isRoot) const;
    int OpenIconForFolder(const FolderSettings& settings, bool isRoot) const;
    int IconForFile(const FileSettings& settings, const std::string& name);
    // -1 only when not even a generic file icon can be had.
    int IconForExtension(const std::string& name);
    // -1 outside 1..5.
    static int IconForPublishStatus(int status);
    // A new icon for the extension of the name; null when there is none.
    QIcon CreateIconForExtension(const std::string& name) const;

    // The icon at an index; a null icon for -1 or an index out of range.
    QIcon Icon(int index) const;
    int Count() const { return static_cast<int>(icons_.size()); }

    int ClosedFolderIndex() const { return closedFolder_; }
    int OpenFolderIndex() const { return openFolder_; }
    int DevelopmentFolderIndex() const { return developmentFolder_; }
    int PhotoAlbumFolderIndex() const { return photoAlbumFolder_; }

private:
    int Add(const QIcon& icon);
    std::vector<QIcon> icons_;
    std::map<std::string, int> extensionCache_;
    int closedFolder_ = -1;
    int openFolder_ = -1;
    int developmentFolder_ = -1;
    int photoAlbumFolder_ = -1;
};

} // namespace Corvane
