/*
 * Lets the user reorder a list of named entries and turns the shown order into ordering numbers 1,
 * 2, 3 and so on. Callers fill Entries(), run the dialog and read the numbers back after OK. The
 * list is built once, sorted by ordering and then name, and each row keeps its entry's index under
 * a private data role. The buttons and drag-and-drop move rows only through MoveTo. The same file
 * also holds the key filter, the text check and the number reader that the property dialogs use
 * for their ordering and numeric edits.
 */
#include "dialogs/ordering.h"

#include "ui_ordering.h"

#include "support/language.h"
#include "support/ui/translate.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace Corvane {

namespace {
// The role under which each row stores its entry's index into entries_.
constexpr int EntryRole = Qt::UserRole + 1;
}

// Sorts by ordering first; entries with the same ordering fall back to StrCaseCompare of their
// names.
bool CompareOrderingEntries(const TOrderingForm::Entry& a, const TOrderingForm::Entry& b) {
    if (a.ordering != b.ordering)
        return a.ordering < b.ordering;
    return StrCaseCompare(a.name, b.name) < 0;
}

bool FilterOrderingKey(char32_t& key) {
    // Control keys below 32, minus and digits pass unchanged; any other key is cleared to 0 with a
    // beep.
    if (key < 32 || key == U'-' || (key >= U'0' && key <= U'9'))
        return true;
    key = 0;
    QApplication::beep();
    return false;
}

// At most four characters, with a minus allowed only in the first place; the four-character form
// must be negative, so "999" and "-999" pass, "1000" and "9-9" do not.
bool IsValidOrderingText(std::string_view text) {
    if (text.size() > 4)
        return false;
    if (text.size() == 4 && text[0] != '-')
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '-')
            return false;
    return true;
}

// Anything that does not parse as a whole base-10 number, including empty text or "12x", reads as
// 0.
int ReadEditNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

TOrderingForm::TOrderingForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TOrderingForm>()) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    // Index 0 holds the folder icon and index 1 the file icon; an entry's image selects one of
    // them.
    icons_ = {style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon)};
    ui_->DocumentList->viewport()->installEventFilter(this);
    connect(ui_->OrderTop, &QPushButton::clicked, this, &TOrderingForm::OrderTopClick);
    connect(ui_->OrderUp, &QPushButton::clicked, this, &TOrderingForm::OrderUpClick);
    connect(ui_->OrderDown, &QPushButton::clicked, this, &TOrderingForm::OrderDownClick);
    connect(ui_->OrderBottom, &QPushButton::clicked, this, &TOrderingForm::OrderBottomClick);
    connect(ui_->OrderingOk, &QPushButton::clicked, this, &TOrderingForm::OrderingOkClick);
    connect(ui_->OrderingCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TOrderingForm::~TOrderingForm() {
    ClearSelectionHandlers(this);
}

void TOrderingForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Built once: a later activation must not throw away the moves made so far.
    if (!filled_)
        FillList();
}

void TOrderingForm::FillList() {
    filled_ = true;
    QTreeWidget* list = ui_->DocumentList;
    list->clear();
    std::vector<int> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // Sorts the indices rather than the entries, so entries_ keeps its order and the indices
    // stored in the rows stay valid.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return CompareOrderingEntries(entries_[a], entries_[b]); });
    for (int i : order) {
        const Entry& entry = entries_[static_cast<std::size_t>(i)];
        auto* node = new QTreeWidgetItem(list);
        node->setText(0, QString::fromStdString(entry.name));
        node->setData(0, EntryRole, i);
        // An image outside the two icons gets no icon; a negative one also makes the row
        // impossible to select, so it can neither be moved nor preselected.
        if (entry.image >= 0 && entry.image < static_cast<int>(icons_.size()))
            node->setIcon(0, icons_[static_cast<std::size_t>(entry.image)]);
        if (entry.image < 0)
            node->setFlags(node->flags() & ~Qt::ItemIsSelectable);
        if (entry.selected && entry.image >= 0) {
            list->setCurrentItem(node);
            node->setSelected(true);
        }
    }
}

QTreeWidgetItem* TOrderingForm::Selected() const {
    const auto items = ui_->DocumentList->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// The row is where the node goes in the list as it was before removal; after the take, later rows
// shift up by one, hence the decrement.
void TOrderingForm::MoveTo(QTreeWidgetItem* node, int row) {
    QTreeWidget* list = ui_->DocumentList;
    const int from = list->indexOfTopLevelItem(node);
    if (from < 0)
        return;
    // Keeps the list's signals quiet while the node is briefly out of the list.
    const QSignalBlocker block(list);
    list->takeTopLevelItem(from);
    if (row > from)
        --row;
    // Clamping makes any row past the end mean the last place.
    list->insertTopLevelItem(std::clamp(row, 0, list->topLevelItemCount()), node);
    list->setCurrentItem(node);
    node->setSelected(true);
}

void TOrderingForm::OrderTopClick() {
    if (QTreeWidgetItem* node = Selected(); node && ui_->DocumentList->indexOfTopLevelItem(node) > 0)
        MoveTo(node, 0);
}

void TOrderingForm::OrderUpClick() {
    if (QTreeWidgetItem* node = Selected()) {
        const int at = ui_->DocumentList->indexOfTopLevelItem(node);
        if (at > 0)
            MoveTo(node, at - 1);
    }
}

void TOrderingForm::OrderDownClick() {
    if (QTreeWidgetItem* node = Selected()) {
        const int at = ui_->DocumentList->indexOfTopLevelItem(node);
        const int count = ui_->DocumentList->topLevelItemCount();
        // Targets two rows on, which after the removal is one step down; with five rows, a node at
        // 1 is moved with row 3 and ends at 2.
        if (at + 1 < count)
            MoveTo(node, at + 2 < count ? at + 2 : count);
    }
}

void TOrderingForm::OrderBottomClick() {
    if (QTreeWidgetItem* node = Selected()) {
        const int count = ui_->DocumentList->topLevelItemCount();
        // The count as target row puts the node last, through MoveTo's decrement and clamp.
        if (ui_->DocumentList->indexOfTopLevelItem(node) + 1 < count)
            MoveTo(node, count);
    }
}

void TOrderingForm::DocumentListDragDrop(const QPoint& pos, bool fromList) {
    QTreeWidgetItem* node = Selected();
    // Only drags that started in this list move anything.
    if (!fromList || !node)
        return;
    QTreeWidget* list = ui_->DocumentList;
    QTreeWidgetItem* target = list->itemAt(pos);
    if (!target || target == node)
        return;
    // With from 1 and to 3, the node is moved with row 4 and ends at 3, just below the target,
    // which moved up to 2.
    const int from = list->indexOfTopLevelItem(node);
    const int to = list->indexOfTopLevelItem(target);
    // A node dropped on one above lands before it; on one below, just after it.
    MoveTo(node, to < from ? to : to + 1);
}

bool TOrderingForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->DocumentList->viewport()) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(e);
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            DocumentListDragDrop(drop->position().toPoint(), drop->source() == ui_->DocumentList);
            // The drop is consumed here with no action reported, so the tree's own drop handling
            // never runs and MoveTo alone has changed the order.
            drop->setDropAction(Qt::IgnoreAction);
            drop->accept();
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TOrderingForm::OrderingOkClick() {
    // Builds the list if the dialog was never shown, so the numbers still come out of the sorted
    // order.
    if (!filled_)
        FillList();
    QTreeWidget* list = ui_->DocumentList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const int e = list->topLevelItem(i)->data(0, EntryRole).toInt();
        // Every entry gets its one-based position, replacing whatever ordering it had before.
        entries_[static_cast<std::size_t>(e)].ordering = i + 1;
    }
    accept();
}

// The row texts in the order shown now.
std::vector<std::string> TOrderingForm::ShownNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < ui_->DocumentList->topLevelItemCount(); ++i)
        out.push_back(ui_->DocumentList->topLevelItem(i)->text(0).toStdString());
    return out;
}

} // namespace Corvane
