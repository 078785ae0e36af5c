#pragma once
// The file list of the current folder: folder rows, then file rows, with name, title, preview status,
// size and modification time. Rows know their item by id and cache everything they show and sort by.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QTreeWidget>

namespace Corvane {

class File;
class Folder;
class Site;
class TFileIconList;
class CopyPasteBuffer;

class TFileList final : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, TitleColumn = 1, StatusColumn = 2, SizeColumn = 3, ModifiedColumn = 4 };
    using RenameHandler = std::function<void(int id, bool isFolder, const QString& name)>;
    using DropHandler = std::function<void(int targetFolderId)>;

    TFileList(QWidget* parent, TFileIconList& icons, const CopyPasteBuffer& buffer);

    void SetOnRename(RenameHandler h) { onRename_ = std::move(h); }
    void SetOnDrop(DropHandler h) { onDrop_ = std::move(h); }

    // Rows for the folder's subfolders (development ones only with expert) and files, sorted.
    void Fill(const Folder* folder, bool expert);
    QTreeWidgetItem* AddFileItem(const File* file);
    QTreeWidgetItem* AddFolderItem(const Folder* folder);
    void SetFileItem(QTreeWidgetItem* row, const File* file);
    void SetFolderItem(QTreeWidgetItem* row, const Folder* folder);
    QTreeWidgetItem* FindFileItem(int id) const;
    QTreeWidgetItem* FindFolderItem(int id) const;
    static int RowId(const QTreeWidgetItem* row);
    static bool RowIsFolder(const QTreeWidgetItem* row);
    static bool RowHasData(const QTreeWidgetItem* row);
    // The folder id of the only selected row when it is a folder row, else 0.
    int GetSelectedListFolderId() const;

    // Sorting: a click on the sort column reverses it, another column starts descending.
    void ColumnClicked(int column);
    void Sort();
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void UpdateSortArrows();
    void UpdateCutMarks(const Site& site);
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

    // Texts of the size and time columns.
    static std::string SizeText(const File* file, std::uint64_t size, bool exists);
    static std::string TimeText(std::int64_t modified, bool exists);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    friend class ListRenameDelegate;
    friend class FileRow;
    void Renamed(int id, bool isFolder, const QString& name);
    QIcon RowIcon(int iconIndex, bool marker, bool cut);
    TFileIconList& icons_;
    const CopyPasteBuffer& buffer_;
    RenameHandler onRename_;
    DropHandler onDrop_;
    int sortColumn_ = NameColumn;
    bool sortAscending_ = true;
    std::map<int, QIcon> rowIcons_;
};

} // namespace Corvane
