/*
 * Shows one folder's subfolders and files as sortable rows. Column 0 of each row carries the
 * item's id, a folder flag and the cut state as item data. Fill rebuilds every row, and the
 * Set...Item calls refresh a single row from the site and the copy-paste buffer. Renames and drops
 * are only reported, one event-loop turn later, through onRename_ and onDrop_; the list itself
 * never changes the site. A drag carries the selected ids as text in the site-items format.
 */
#include "app/filelist.h"

#include <ctime>

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include "app/copypastebuffer.h"
#include "app/fileiconlist.h"
#include "app/foldertree.h"
#include "app/previewaddress.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/language.h"

namespace Corvane {

namespace {
// Item data roles on column 0: the item's id, whether it is a folder, and whether it was last
// drawn as cut.
constexpr int IdRole = Qt::UserRole;
constexpr int FolderRole = Qt::UserRole + 1;
constexpr int CutRole = Qt::UserRole + 2;
// Width in pixels reserved left of each name icon for the index-file pointer; both the icon size
// and the name column grow by it.
constexpr int MarkerWidth = 19;
} // namespace

// A row with the values it sorts by, read when it was filled.
class FileRow final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Copies of the shown values, so sorting needs no site lookups and compares numbers rather
    // than display text.
    std::string name;
    std::string title;
    int status = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;

    bool operator<(const QTreeWidgetItem& otherItem) const override {
        // Always sorted "ascending" by Qt; the direction is applied here so folders stay first.
        const auto* list = static_cast<const TFileList*>(treeWidget());
        const auto& other = static_cast<const FileRow&>(otherItem);
        // A row without an id compares equal to every other row.
        if (!data(0, IdRole).isValid() || !other.data(0, IdRole).isValid())
            return false;
        const bool folder = data(0, FolderRole).toBool();
        const bool otherFolder = other.data(0, FolderRole).toBool();
        // Folders come before files in both directions, because this test runs before the
        // direction is applied.
        if (folder != otherFolder)
            return folder;
        // Sizes 10 and 20, for example, give order -1. A descending sort multiplies that by -1, so
        // the larger file comes first. Without a list the sort is ascending by name.
        const int d = list && !list->SortAscending() ? -1 : 1;
        const int column = list ? list->SortColumn() : 0;
        int order = 0;
        switch (column) {
        case TFileList::NameColumn:
            order = StrCaseCompare(name, other.name);
            break;
        case TFileList::TitleColumn:
            order = StrCaseCompare(title, other.title);
            break;
        case TFileList::StatusColumn:
            // Folders have no status, size or date, so these columns leave folders equal to each
            // other.
            order = folder ? 0 : CompareNumbers(status, other.status);
            break;
        case TFileList::SizeColumn:
            order = folder ? 0 : CompareNumbers(size, other.size);
            break;
        case TFileList::ModifiedColumn:
            order = folder ? 0 : CompareNumbers(modified, other.modified);
            break;
        default:
            break;
        }
        return order * d < 0;
    }
};

// Commits a rename by reporting it; the item's own text is not changed here.
class ListRenameDelegate final : public QStyledItemDelegate {
public:
    explicit ListRenameDelegate(TFileList* list) : QStyledItemDelegate(list), list_(list) {}
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            return;
        const int id = index.siblingAtColumn(0).data(IdRole).toInt();
        const bool folder = index.siblingAtColumn(0).data(FolderRole).toBool();
        const QString name = line->text();
        // The report waits one event-loop turn, so the callback runs after the editor has closed
        // rather than inside the delegate's commit.
        QTimer::singleShot(0, list_, [list = list_, id, folder, name] { list->Renamed(id, folder, name); });
    }

private:
    TFileList* list_;
};

TFileList::TFileList(QWidget* parent, TFileIconList& icons, const CopyPasteBuffer& buffer)
    : QTreeWidget(parent), icons_(icons), buffer_(buffer) {
    setObjectName("FileList");
    setColumnCount(5);
    setHeaderLabels(
        {"Lang_MainFileListName", "Lang_MainFileListTitle", "", "Lang_MainFileListSize", "Lang_MainFileListModified"});
    headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only from the platform's edit key or from an explicit editItem call.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new ListRenameDelegate(this));
    // The icon width includes the marker strip, so the pointer and the 16-pixel picture sit side
    // by side.
    setIconSize(QSize(MarkerWidth + 16, 16));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setColumnWidth(NameColumn, 150 + MarkerWidth);
    setColumnWidth(TitleColumn, 250);
    setColumnWidth(StatusColumn, 24);
    setColumnWidth(SizeColumn, 60);
    setColumnWidth(ModifiedColumn, 110);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionClicked, this, &TFileList::ColumnClicked);
    UpdateSortArrows();
}

void TFileList::Renamed(int id, bool isFolder, const QString& name) {
    // Without a callback the rename is dropped.
    if (!onRename_)
        return;
    // This runs from a queued timer with nothing above it to catch errors, so exceptions are
    // logged and dropped here.
    try {
        onRename_(id, isFolder, name);
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "List rename failed: " << e.what();
    }
}

QIcon TFileList::RowIcon(int iconIndex, bool marker, bool cut) {
    // Each icon index gets four cache slots, one for each marker and cut combination. For example,
    // index 8 with a marker and not cut gives 9*4+2 = 38. The +1 keeps index -1 at keys 0 to 3,
    // apart from index 0.
    const int key = (iconIndex + 1) * 4 + (marker ? 2 : 0) + (cut ? 1 : 0);
    const auto found = rowIcons_.find(key);
    if (found != rowIcons_.end())
        return found->second;
    QPixmap pixmap(MarkerWidth + 16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (marker) {
        // The blue pointer of a folder's index file.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x50, 0xd0));
        p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(15, 8), QPointF(4, 13)}));
    }
    const QIcon icon = icons_.Icon(iconIndex);
    // With index -1 the picture holds only the marker, or nothing at all.
    if (!icon.isNull())
        p.drawPixmap(MarkerWidth, 0, icon.pixmap(16, 16, cut ? QIcon::Disabled : QIcon::Normal));
    p.end();
    QIcon result(pixmap);
    rowIcons_.emplace(key, result);
    return result;
}

void TFileList::Fill(const Folder* folder, bool expert) {
    // Updates and signals are off while the rows are rebuilt, so listeners see no per-row changes.
    setUpdatesEnabled(false);
    QSignalBlocker blocker(this);
    clear();
    QList<QTreeWidgetItem*> rows;
    for (const Folder* sub : folder->GetSubfolders(expert)) {
        auto* row = new FileRow();
        row->setData(0, IdRole, sub->GetId());
        row->setData(0, FolderRole, true);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        SetFolderItem(row, sub);
        rows.push_back(row);
    }
    for (const File* file : folder->GetFiles()) {
        auto* row = new FileRow();
        row->setData(0, IdRole, file->GetId());
        row->setData(0, FolderRole, false);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        SetFileItem(row, file);
        rows.push_back(row);
    }
    // All rows go in with a single call, followed by a single sort.
    addTopLevelItems(rows);
    Sort();
    blocker.unblock();
    setUpdatesEnabled(true);
}

// Adds one row at the end without sorting; the caller decides when to call Sort.
QTreeWidgetItem* TFileList::AddFileItem(const File* file) {
    auto* row = new FileRow(this);
    row->setData(0, IdRole, file->GetId());
    row->setData(0, FolderRole, false);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    SetFileItem(row, file);
    return row;
}

QTreeWidgetItem* TFileList::AddFolderItem(const Folder* folder) {
    auto* row = new FileRow(this);
    row->setData(0, IdRole, folder->GetId());
    row->setData(0, FolderRole, true);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    SetFolderItem(row, folder);
    return row;
}

std::string TFileList::SizeText(const File* file, std::uint64_t size, bool exists) {
    // Script pages other than Plain show no size, and neither do files missing on disk.
    if (file->GetType() == FileType::VaneScript && file->GetSettings().subtype != PageSubtype::Plain)
        return {};
    if (!exists)
        return {};
    return FormatSizeKB(size);
}

std::string TFileList::TimeText(std::int64_t modified, bool exists) {
    if (!exists)
        return {};
    // Shown as local day-month-year hours:minutes. The count from strftime sets the string's
    // length, so a failed format gives an empty string.
    const std::time_t t = static_cast<std::time_t>(modified);
    std::tm fields{};
    localtime_r(&t, &fields);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M", &fields);
    return std::string(buffer, n);
}

void TFileList::SetFileItem(QTreeWidgetItem* item, const File* file) {
    auto* row = static_cast<FileRow*>(item);
    row->name = file->GetName();
    row->title = file->GetSettings().title;
    row->status = file->GetPublishStatus();
    const Kestrix::PathStatus disk = Kestrix::PathStatus::Stat(file->GetDiskPath());
    // A file missing on disk shows empty cells rather than whatever a failed read left behind.
    const bool exists = disk.kind == Kestrix::PathStatus::Kind::File;
    row->size = exists ? disk.size : 0;
    row->modified = exists ? disk.modified : 0;
    row->setText(NameColumn, QString::fromStdString(row->name));
    row->setText(TitleColumn, QString::fromStdString(row->title));
    row->setText(StatusColumn, QString());
    // A status outside 1 to 5 gives index -1, which yields a null icon and leaves the cell blank.
    row->setIcon(StatusColumn, icons_.Icon(TFileIconList::IconForPublishStatus(row->status)));
    row->setText(SizeColumn, QString::fromStdString(SizeText(file, row->size, exists)));
    row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(ModifiedColumn, QString::fromStdString(TimeText(row->modified, exists)));
    // A row counts as cut only while the buffer is in cut mode; copied items look normal. The
    // stored flag lets UpdateCutMarks skip rows that are already drawn correctly.
    const bool cut = buffer_.cut && buffer_.HasFile(file->GetId());
    row->setData(0, CutRole, cut);
    row->setIcon(NameColumn,
                 RowIcon(icons_.IconForFile(file->GetSettings(), file->GetName()), file->IsIndexFile(), cut));
    // Cut rows use the disabled text colour in every column.
    const QBrush text = cut ? palette().brush(QPalette::Disabled, QPalette::Text) : palette().brush(QPalette::Text);
    for (int c = 0; c < columnCount(); ++c)
        row->setForeground(c, text);
}

void TFileList::SetFolderItem(QTreeWidgetItem* item, const Folder* folder) {
    auto* row = static_cast<FileRow*>(item);
    row->name = folder->GetName();
    row->title = folder->GetSettings().title;
    // Folders store zeros for the numeric sort keys, which the comparison ignores for folders
    // anyway.
    row->status = 0;
    row->size = 0;
    row->modified = 0;
    row->setText(NameColumn, QString::fromStdString(row->name));
    row->setText(TitleColumn, QString::fromStdString(row->title));
    row->setText(StatusColumn, QString());
    row->setIcon(StatusColumn, QIcon());
    row->setText(SizeColumn, QString());
    row->setText(ModifiedColumn, QString());
    const bool cut = buffer_.cut && buffer_.HasFolder(folder->GetId());
    row->setData(0, CutRole, cut);
    row->setIcon(NameColumn, RowIcon(icons_.IconForFolder(folder->GetSettings(), folder->IsRoot()), false, cut));
    const QBrush text = cut ? palette().brush(QPalette::Disabled, QPalette::Text) : palette().brush(QPalette::Text);
    for (int c = 0; c < columnCount(); ++c)
        row->setForeground(c, text);
}

QTreeWidgetItem* TFileList::FindFileItem(int id) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        // The folder flag is checked as well, because file and folder ids are looked up separately
        // in the site.
        if (RowHasData(row) && !RowIsFolder(row) && RowId(row) == id)
            return row;
    }
    return nullptr;
}

QTreeWidgetItem* TFileList::FindFolderItem(int id) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (RowHasData(row) && RowIsFolder(row) && RowId(row) == id)
            return row;
    }
    return nullptr;
}

int TFileList::RowId(const QTreeWidgetItem* row) {
    // A null row gives 0, and so does a row without an id, since an invalid QVariant converts to
    // 0.
    return row ? row->data(0, IdRole).toInt() : 0;
}
bool TFileList::RowIsFolder(const QTreeWidgetItem* row) {
    return row && row->data(0, FolderRole).toBool();
}
bool TFileList::RowHasData(const QTreeWidgetItem* row) {
    return row && row->data(0, IdRole).isValid();
}

int TFileList::GetSelectedListFolderId() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Returns 0 unless exactly one folder row is selected.
    if (selected.size() != 1 || !RowHasData(selected.first()) || !RowIsFolder(selected.first()))
        return 0;
    return RowId(selected.first());
}

void TFileList::ColumnClicked(int column) {
    // Clicking the sorted column again flips the direction, and any other column starts ascending.
    // For example, from ascending Name, a click on Name gives descending, and a click on Size then
    // gives ascending.
    sortAscending_ = column == sortColumn_ && !sortAscending_;
    sortColumn_ = column;
    UpdateSortArrows();
    Sort();
}

void TFileList::Sort() {
    // The column argument is irrelevant here, because FileRow reads the list's own sort column and
    // direction.
    sortItems(0, Qt::AscendingOrder);
}

void TFileList::UpdateSortArrows() {
    header()->setSortIndicator(sortColumn_, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Redraws only rows whose cut state has changed, fetching each item from the site; a row whose
// item is gone is left as it is.
void TFileList::UpdateCutMarks(const Site& site) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (!RowHasData(row))
            continue;
        const int id = RowId(row);
        const bool cut = buffer_.cut && (RowIsFolder(row) ? buffer_.HasFolder(id) : buffer_.HasFile(id));
        if (row->data(0, CutRole).toBool() == cut)
            continue;
        if (RowIsFolder(row)) {
            if (const Folder* folder = site.FindFolderById(id))
                SetFolderItem(row, folder);
        } else if (const File* file = site.FindFileById(id)) {
            SetFileItem(row, file);
        }
    }
}

void TFileList::startDrag(Qt::DropActions actions) {
    QByteArray ids;
    for (QTreeWidgetItem* row : selectedItems())
        if (RowHasData(row))
            ids += (RowIsFolder(row) ? "d" : "f") + QByteArray::number(RowId(row)) + " ";
    if (ids.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(SiteItemsMimeType, ids);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Only move and copy are offered, with move as the default.
    drag->exec(actions & (Qt::MoveAction | Qt::CopyAction), Qt::MoveAction);
}

void TFileList::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(SiteItemsMimeType))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFileList::dragMoveEvent(QDragMoveEvent* e) {
    QTreeWidgetItem* row = itemAt(e->position().toPoint());
    // Only a folder row under the cursor takes the drop; anywhere else the drag is refused.
    if (e->mimeData()->hasFormat(SiteItemsMimeType) && RowHasData(row) && RowIsFolder(row))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFileList::dropEvent(QDropEvent* e) {
    QTreeWidgetItem* row = itemAt(e->position().toPoint());
    if (!RowHasData(row) || !RowIsFolder(row)) {
        e->ignore();
        return;
    }
    // The drop is accepted but reported as ignored, so the source side has no move to carry out.
    // The actual move is left to onDrop_ on the next event-loop turn.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    const int target = RowId(row);
    QTimer::singleShot(0, this, [this, target] {
        if (onDrop_)
            onDrop_(target);
    });
}

void TFileList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        QTreeWidgetItem* row = itemAt(e->position().toPoint());
        // A right click on an unselected row selects only that row, and on empty space it clears
        // the selection. A right click inside the selection keeps it.
        if (!row || !row->isSelected()) {
            clearSelection();
            if (row) {
                setCurrentItem(row);
                row->setSelected(true);
            }
        }
        Kestrix::ErrStream() << "FileList set focus";
        setFocus();
    }
    QTreeWidget::mouseReleaseEvent(e);
}

} // namespace Corvane
