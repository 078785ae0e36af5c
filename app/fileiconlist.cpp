/*
 * Builds the icon table once, in a fixed order. First come the sixteen drawn pictures at the
 * indexes named by the enum. Next come the closed and open folder, the two bare overlays and the
 * two folder composites. Extension icons are added after them on first request and cached by
 * extension. Icons are only ever appended, so an index that has been handed out stays valid. The
 * file and folder lookups choose an index from the item's type, and any file that is not a script
 * falls back to its extension icon.
 */
#include "app/fileiconlist.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "kestrix/path.h"

namespace Corvane {

namespace {

// Edge in pixels of every picture drawn here; all drawing coordinates below stay within it.
constexpr int Size = 16;

// Transparent square that each drawing starts from, so anything left undrawn shows the background.
QPixmap Blank() {
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A page outline with a folded top-right corner. The half-pixel coordinates put the one-pixel pen
// on whole pixels under antialiasing.
QPixmap Page(const QColor& fold = QColor(0x60, 0x60, 0x60)) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fold);
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(10.5, 1.5);
    path.lineTo(13.5, 4.5);
    path.lineTo(13.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    p.drawPath(path);
    return pixmap;
}

// The program's own pictures, drawn so that they need no image files.
QIcon OwnIcon(int index) {
    // Five kinds are drawn as marks on top of a page outline; all the others start from a blank
    // square.
    const bool page = index == TFileIconList::SitemapIcon || index == TFileIconList::ListPageIcon ||
                      index == TFileIconList::PageIcon || index == TFileIconList::PicturePageIcon ||
                      index == TFileIconList::PhotoPageIcon;
    QPixmap pixmap = page ? Page() : Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every enum index from 0 to 15 has a case, so the default only applies to an index the
    // constructor never passes.
    switch (index) {
    case TFileIconList::StatusNotPublishable:
        p.fillRect(QRectF(2, 6, 12, 4), QColor(0xd0, 0x20, 0x20));
        break;
    case TFileIconList::StatusQueued:
        p.setPen(QColor(0xa0, 0x80, 0x00));
        p.setBrush(QColor(0xf0, 0xd0, 0x20));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case TFileIconList::StatusUpToDate:
        p.setPen(QPen(QColor(0x20, 0xa0, 0x30), 2.5));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 3.5)}));
        break;
    case TFileIconList::StatusFailed:
    // Failed and outdated share one bar-and-dot mark, red for failed and amber for outdated.
    case TFileIconList::StatusOutdated: {
        const QColor colour =
            index == TFileIconList::StatusFailed ? QColor(0xd0, 0x20, 0x20) : QColor(0xe0, 0xb0, 0x10);
        p.fillRect(QRectF(6.5, 2, 3, 8), colour);
        p.fillRect(QRectF(6.5, 11.5, 3, 2.5), colour);
        break;
    }
    case TFileIconList::LibraryIcon:
        p.setPen(QColor(0x40, 0x30, 0x10));
        p.setBrush(QColor(0xb0, 0x70, 0x30));
        p.drawRect(QRectF(2.5, 3.5, 5, 10));
        p.drawRect(QRectF(8.5, 3.5, 5, 10));
        break;
    case TFileIconList::SitemapIcon:
        p.setPen(QColor(0x20, 0x60, 0xc0));
        p.drawLine(QPointF(6, 4), QPointF(6, 12));
        p.drawLine(QPointF(6, 8), QPointF(11, 8));
        p.drawLine(QPointF(6, 12), QPointF(11, 12));
        break;
    case TFileIconList::ListPageIcon:
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawLine(QPointF(5, 6), QPointF(11, 6));
        p.drawLine(QPointF(5, 10), QPointF(11, 10));
        break;
    case TFileIconList::PageIcon:
        p.setPen(QColor(0x20, 0x80, 0x20));
        p.drawRect(QRectF(5, 4, 3, 3));
        p.drawRect(QRectF(5, 9, 3, 3));
        p.drawLine(QPointF(9, 5.5), QPointF(12, 5.5));
        p.drawLine(QPointF(9, 10.5), QPointF(12, 10.5));
        break;
    case TFileIconList::NewAlbumIcon:
    case TFileIconList::DesignIcon:
        p.setPen(QColor(0x80, 0x20, 0x80));
        p.setFont(QFont(QApplication::font().family(), 9, QFont::Bold));
        // A single glyph tells the two apart: "A" for design and "+" for a new album.
        p.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, index == TFileIconList::DesignIcon ? "A" : "+");
        break;
    case TFileIconList::PicturePageIcon:
    case TFileIconList::PhotoPageIcon:
        p.fillRect(QRectF(5, 5, 7, 6), QColor(0x40, 0x90, 0xd0));
        p.fillRect(QRectF(5, 9, 7, 2), QColor(0x30, 0xa0, 0x40));
        break;
    case TFileIconList::SiteIcon:
        p.setPen(QColor(0x10, 0x50, 0xa0));
        p.setBrush(QColor(0x50, 0x90, 0xe0));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        break;
    case TFileIconList::DownArrowIcon:
    case TFileIconList::UpArrowIcon: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x50, 0x50, 0x50));
        const bool down = index == TFileIconList::DownArrowIcon;
        p.drawPolygon(down ? QPolygonF({QPointF(4, 6), QPointF(12, 6), QPointF(8, 11)})
                           : QPolygonF({QPointF(4, 11), QPointF(12, 11), QPointF(8, 6)}));
        break;
    }
    default:
        break;
    }
    // Painting ends before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pixmap);
}

// Bottom-right badge for a folder kind: a blue picture for a photo album, or a red disc with a
// white mark for development. The rest stays transparent so the badge can be painted over a
// folder.
QIcon Overlay(bool photo) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (photo) {
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.setBrush(QColor(0x40, 0x90, 0xd0));
        p.drawRect(QRectF(8.5, 8.5, 7, 6));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QRectF(8, 7, 8, 9));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(11.25, 8.5, 1.5, 4));
        p.drawRect(QRectF(11.25, 13.3, 1.5, 1.4));
    }
    p.end();
    return QIcon(pixmap);
}

// Paints the overlay over the base at full size; the overlay's transparent area lets the base show
// through.
QIcon Compose(const QIcon& base, const QIcon& overlay) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    base.paint(&p, QRect(0, 0, Size, Size));
    overlay.paint(&p, QRect(0, 0, Size, Size));
    p.end();
    return QIcon(pixmap);
}

// Tries the theme, then the style, then the drawn page; the last step always yields a picture.
QIcon GenericFileIcon() {
    QIcon icon = QIcon::fromTheme("text-x-generic");
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (icon.isNull())
        icon = QIcon(Page());
    return icon;
}

// Same fallback order as the generic file icon: theme, then style, then a drawn square.
QIcon FolderIcon(bool open) {
    QIcon icon = QIcon::fromTheme(open ? "folder-open" : "folder");
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
    if (icon.isNull()) {
        // A desktop without any folder picture still gets one, so the indexes after it never move.
        QPixmap pixmap = Blank();
        QPainter p(&pixmap);
        p.setPen(QColor(0x90, 0x70, 0x10));
        p.setBrush(QColor(0xf0, 0xc8, 0x50));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}

} // namespace

// The order of the Add calls fixes the indexes. 0 to 15 are the own pictures, 16 is the closed
// folder, 17 the open folder, 18 and 19 the bare overlays, 20 the development folder and 21 the
// photo-album folder. Extension icons start at 22.
TFileIconList::TFileIconList() {
    for (int i = 0; i < OwnIconCount; ++i)
        Add(OwnIcon(i));
    closedFolder_ = Add(FolderIcon(false));
    openFolder_ = Add(FolderIcon(true));
    const QIcon development = Overlay(false);
    const QIcon photo = Overlay(true);
    Add(development);
    Add(photo);
    // Both composites are built on the closed folder.
    developmentFolder_ = Add(Compose(icons_[closedFolder_], development));
    photoAlbumFolder_ = Add(Compose(icons_[closedFolder_], photo));
}

// Appends the icon and returns its index, which equals the table's size before the call.
int TFileIconList::Add(const QIcon& icon) {
    icons_.push_back(icon);
    return static_cast<int>(icons_.size()) - 1;
}

// The root always gets the site globe whatever its settings say. Other folders are picked by type,
// and any other type gets the closed folder.
int TFileIconList::IconForFolder(const FolderSettings& settings, bool isRoot) const {
    if (isRoot)
        return SiteIcon;
    if (settings.type == FolderType::PhotoAlbum)
        return photoAlbumFolder_;
    if (settings.type == FolderType::Development)
        return developmentFolder_;
    return closedFolder_;
}

// Differs from IconForFolder only for a plain folder, which gets the open picture; the composite
// folders have no open version.
int TFileIconList::OpenIconForFolder(const FolderSettings& settings, bool isRoot) const {
    if (isRoot)
        return SiteIcon;
    if (settings.type == FolderType::PhotoAlbum)
        return photoAlbumFolder_;
    if (settings.type == FolderType::Development)
        return developmentFolder_;
    return openFolder_;
}

// Script pages are mapped by subtype, with Plain and Index sharing one picture, and any other
// subtype gets the not-publishable picture. A file that is not a script falls back to its
// extension.
int TFileIconList::IconForFile(const FileSettings& settings, const std::string& name) {
    if (settings.type == FileType::VaneScriptLibrary)
        return LibraryIcon;
    if (settings.type == FileType::VaneScript) {
        switch (settings.subtype) {
        case PageSubtype::Plain:
        case PageSubtype::Index:
            return PageIcon;
        case PageSubtype::Sitemap:
            return SitemapIcon;
        case PageSubtype::PhotoAlbum:
            return PhotoPageIcon;
        default:
            return StatusNotPublishable;
        }
    }
    return IconForExtension(name);
}

// An empty extension goes straight to the generic icon. Otherwise a made-up name built from the
// extension is matched by extension alone, so nothing on disk is read. The specific theme icon is
// tried first, then the generic icon for the type.
QIcon TFileIconList::CreateIconForExtension(const std::string& name) const {
    const std::string extension = Kestrix::GetExtensionFromPath(name);
    if (extension.empty())
        return GenericFileIcon();
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QString::fromStdString("file" + extension), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = GenericFileIcon();
    return icon;
}

// The cache is keyed by extension, not by full name, so two names with the same extension share
// one index and the table grows by one entry per new extension. A null result is not cached, so
// that extension is asked for again next time.
int TFileIconList::IconForExtension(const std::string& name) {
    const std::string key = Kestrix::GetExtensionFromPath(name);
    const auto found = extensionCache_.find(key);
    if (found != extensionCache_.end())
        return found->second;
    const QIcon icon = CreateIconForExtension(name);
    if (icon.isNull())
        return -1;
    const int index = Add(icon);
    extensionCache_.emplace(key, index);
    return index;
}

int TFileIconList::IconForPublishStatus(int status) {
    // Statuses 1 to 5 map to indexes 0 to 4; for example, status 3 gives index 2, StatusUpToDate.
    return status >= 1 && status <= 5 ? status - 1 : -1;
}

QIcon TFileIconList::Icon(int index) const {
    // The bounds check lets callers pass -1 straight from the lookups above and get a null icon
    // back.
    if (index < 0 || index >= Count())
        return {};
    return icons_[static_cast<std::size_t>(index)];
}

} // namespace Corvane
