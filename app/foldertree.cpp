/*
 * Builds and maintains the folder tree, with one node per folder. Fill clears the tree and
 * rebuilds it depth-first from the site's root through AddFolderNode. Each node keeps its folder
 * id under IdRole and a cached cut flag under the next role, and SetFolderNode fills in its text
 * and icon. Lookups such as FindFolderNode and SelectedId read only these stored ids. Renames and
 * drops are both passed to the owner's handlers through zero-delay timers, so the handlers run
 * after Qt has finished with the editor or the drag. UpdateCutMarks repaints only the nodes whose
 * cut state no longer matches the copy-paste buffer.
 */
#include "app/foldertree.h"

#include <QCollator>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTimer>

#include "app/copypastebuffer.h"
#include "app/fileiconlist.h"
#include "kestrix/errstream.h"
#include "site/site.h"
#include "support/language.h"

namespace Corvane {

namespace {

// Each node keeps its folder id under this role, and a cached cut flag under the role after it.
constexpr int IdRole = Qt::UserRole;

// The collator is built once, on first use, and shared by every node comparison; it ignores case
// and punctuation.
const QCollator& WordSort() {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(true);
        return c;
    }();
    return collator;
}

class FolderNode final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Siblings are ordered by collated name. When the collator calls two names equal, plain
    // QString comparison decides, so the order is always the same. Example: "Photos" and "photos"
    // collate equal, and the code-unit comparison then puts "Photos" first, since 'P' comes before
    // 'p'.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int order = WordSort().compare(text(0), other.text(0));
        if (order != 0)
            return order < 0;
        return text(0) < other.text(0);
    }
};

// The closed picture is used for the Normal state and the open picture for the Selected state.
// Both are taken as 16-pixel pixmaps in Disabled mode when the folder is cut, so a cut folder
// looks greyed whether or not it is selected.
QIcon NodeIcon(const TFileIconList& icons, int closed, int open, bool cut) {
    QIcon icon;
    const QIcon::Mode mode = cut ? QIcon::Disabled : QIcon::Normal;
    icon.addPixmap(icons.Icon(closed).pixmap(16, 16, mode), QIcon::Normal);
    icon.addPixmap(icons.Icon(open).pixmap(16, 16, mode), QIcon::Selected);
    return icon;
}

} // namespace

// Runs the rename after the editor has closed, so the handler may change the tree freely.
class TreeRenameDelegate final : public QStyledItemDelegate {
public:
    explicit TreeRenameDelegate(TFolderTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    // The typed name is never written into the item here. The id and text are read now, and the
    // lambda captures them by value, so the editor and index need not outlive this call. Renamed
    // then runs on the next event-loop pass, after the editor has closed. An editor that is not a
    // QLineEdit is ignored.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            return;
        const int id = index.data(IdRole).toInt();
        const QString name = line->text();
        QTimer::singleShot(0, tree_, [tree = tree_, id, name] { tree->Renamed(id, name); });
    }

private:
    TFolderTree* tree_;
};

// Renaming starts only on the platform edit key or through StartRename. Selection is limited to
// one node, drags are enabled in both directions, and the context menu is left to the owner's
// customContextMenuRequested handler.
TFolderTree::TFolderTree(QWidget* parent, TFileIconList& icons, const CopyPasteBuffer& buffer)
    : QTreeWidget(parent), icons_(icons), buffer_(buffer) {
    setObjectName("ProjectView");
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new TreeRenameDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize(QSize(16, 16));
}

// Without a handler, the typed name is dropped. A handler exception is logged rather than passed
// on, because this call comes from a timer in the event loop.
void TFolderTree::Renamed(int id, const QString& name) {
    if (!onRename_)
        return;
    try {
        onRename_(id, name);
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Folder rename failed: " << e.what();
    }
}

// Updates and signals are switched off while the tree is rebuilt, so listeners see no selection
// changes for half-built states. The blocker is released before setCurrentItem, so that one
// selection change does reach them.
void TFolderTree::Fill(const Site& site, bool expert) {
    setUpdatesEnabled(false);
    QSignalBlocker blocker(this);
    clear();
    QTreeWidgetItem* top = AddFolderNode(nullptr, site.GetRoot(), expert);
    SortAll();
    top->setExpanded(true);
    blocker.unblock();
    setCurrentItem(top);
    setUpdatesEnabled(true);
}

// A null parent makes the node a top-level item. Subfolders come from GetSubfolders filtered by
// expert, and each one is added recursively before this node is returned.
QTreeWidgetItem* TFolderTree::AddFolderNode(QTreeWidgetItem* parent, const Folder* folder, bool expert) {
    auto* node = parent ? new FolderNode(parent) : new FolderNode(this);
    node->setData(0, IdRole, folder->GetId());
    node->setFlags(node->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    SetFolderNode(node, folder);
    for (const Folder* sub : folder->GetSubfolders(expert))
        AddFolderNode(node, sub, expert);
    return node;
}

// The root node shows the site's name instead of the folder's name. The cut flag is cached on the
// node so that UpdateCutMarks can compare it without looking at the icon or the colour.
void TFolderTree::SetFolderNode(QTreeWidgetItem* node, const Folder* folder) {
    const bool root = folder->IsRoot();
    const std::string& text = root ? folder->GetSite()->GetName() : folder->GetName();
    node->setText(0, QString::fromStdString(text));
    const bool cut = buffer_.cut && buffer_.HasFolder(folder->GetId());
    node->setIcon(0, NodeIcon(icons_, icons_.IconForFolder(folder->GetSettings(), root),
                              icons_.OpenIconForFolder(folder->GetSettings(), root), cut));
    node->setForeground(0, cut ? palette().brush(QPalette::Disabled, QPalette::Text) : palette().brush(QPalette::Text));
    node->setData(0, Qt::UserRole + 1, cut);
}

// Depth-first search over an explicit stack. Children are pushed in reverse so they are popped in
// display order. An empty tree returns null. A top item without an id is returned for any id.
QTreeWidgetItem* TFolderTree::FindFolderNode(int id) const {
    QTreeWidgetItem* top = topLevelItem(0);
    if (!top)
        return nullptr;
    if (!top->data(0, IdRole).isValid() || NodeId(top) == id)
        return top;
    std::vector<QTreeWidgetItem*> stack;
    for (int i = top->childCount() - 1; i >= 0; --i)
        stack.push_back(top->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        if (node->data(0, IdRole).isValid() && NodeId(node) == id)
            return node;
        for (int i = node->childCount() - 1; i >= 0; --i)
            stack.push_back(node->child(i));
    }
    return nullptr;
}

// A null node, or a node with no id data, gives 0, because an invalid QVariant converts to 0.
int TFolderTree::NodeId(const QTreeWidgetItem* node) {
    return node ? node->data(0, IdRole).toInt() : 0;
}

// In single-selection mode, the first selected item is the only one.
int TFolderTree::SelectedId() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? 0 : NodeId(selected.first());
}

void TFolderTree::SortAll() {
    sortItems(0, Qt::AscendingOrder);
}

// SetFolderNode runs only where the cached flag differs from the buffer, and only if the site
// still has that folder. A node whose folder is gone keeps its old look.
void TFolderTree::UpdateCutMarks(const Site& site) {
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        const bool cut = buffer_.cut && buffer_.HasFolder(NodeId(node));
        if (node->data(0, Qt::UserRole + 1).toBool() != cut)
            if (const Folder* folder = site.FindFolderById(NodeId(node)))
                SetFolderNode(node, folder);
        for (int i = 0; i < node->childCount(); ++i)
            stack.push_back(node->child(i));
    }
}

// The site's top node has no parent, so it never starts a drag. The payload is the dragged node's
// folder id as decimal text. Only move or copy is offered, and move is the default.
void TFolderTree::startDrag(Qt::DropActions actions) {
    // The site itself is never dragged.
    QTreeWidgetItem* node = currentItem();
    if (!node || !node->parent())
        return;
    auto* mime = new QMimeData;
    mime->setData(SiteItemsMimeType, QByteArray::number(NodeId(node)));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(actions & (Qt::MoveAction | Qt::CopyAction), Qt::MoveAction);
}

void TFolderTree::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(SiteItemsMimeType))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Besides the mime type, a drag must be over a node; empty space below the nodes rejects it.
void TFolderTree::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(SiteItemsMimeType) && itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFolderTree::dropEvent(QDropEvent* e) {
    QTreeWidgetItem* node = itemAt(e->position().toPoint());
    if (!node || !e->mimeData()->hasFormat(SiteItemsMimeType)) {
        e->ignore();
        return;
    }
    // Never Qt's own move: the site decides, and the listener updates the tree afterwards.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    // The target id is read now. The handler runs on the next event-loop pass, once the drag has
    // ended, so it can rebuild this tree.
    const int target = NodeId(node);
    QTimer::singleShot(0, this, [this, target] {
        if (onDrop_)
            onDrop_(target);
    });
}

} // namespace Corvane
