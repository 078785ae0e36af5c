#pragma once
// The folder tree of the open site: one node per folder, the site itself as the one top node. Nodes
// know their folder by id only and cache their texts, so painting never reads the site.
#include <functional>

#include <QTreeWidget>

namespace Corvane {

class Folder;
class Site;
class TFileIconList;
class CopyPasteBuffer;

class TFolderTree final : public QTreeWidget {
    Q_OBJECT
public:
    // Called after an in-place edit with the node's folder id and the typed name.
    using RenameHandler = std::function<void(int folderId, const QString& name)>;
    using DropHandler = std::function<void(int targetFolderId)>;

    TFolderTree(QWidget* parent, TFileIconList& icons, const CopyPasteBuffer& buffer);

    void SetOnRename(RenameHandler h) { onRename_ = std::move(h); }
    void SetOnDrop(DropHandler h) { onDrop_ = std::move(h); }

    // Rebuilds the tree for the site; development folders only with expert.
    void Fill(const Site& site, bool expert);
    QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const Folder* folder, bool expert);
    void SetFolderNode(QTreeWidgetItem* node, const Folder* folder);
    QTreeWidgetItem* FindFolderNode(int id) const;
    static int NodeId(const QTreeWidgetItem* node);
    // The selected node's folder id, 0 without a selection.
    int SelectedId() const;
    void SortAll();
    // Refreshes the dimmed look of every node from the buffer.
    void UpdateCutMarks(const Site& site);
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    void StartRename(QTreeWidgetItem* node) { editItem(node, 0); }

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class TreeRenameDelegate;
    void Renamed(int id, const QString& name);
    TFileIconList& icons_;
    const CopyPasteBuffer& buffer_;
    RenameHandler onRename_;
    DropHandler onDrop_;
};

// The mime type of items dragged inside the main window.
inline constexpr const char* SiteItemsMimeType = "application/x-corvane-site-items";

} // namespace Corvane
