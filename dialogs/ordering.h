#pragma once
// The ordering dialog: the item being edited and its siblings sorted by ordering number, moved with
// four buttons or by dragging; OK numbers them 1 to N in the order shown. The caller fills the entries
// before the modal show and reads the numbers back after OK; the dialog never touches the site.
#include <QDialog>
#include <QIcon>

#include <memory>
#include <string>
#include <vector>

class QTreeWidgetItem;

namespace Ui {
class TOrderingForm;
}

namespace Corvane {

class TOrderingForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOrderingForm)
public:
    struct Entry {
        std::string name;
        int ordering = 0;
        int image = -1; // index into the dialog's icons; -1: no image, and the entry cannot be selected
        bool selected = false;
        int index = 0; // the caller's own reference
    };

    // Image indexes of the dialog's icon list.
    static constexpr int FolderImage = 0;
    static constexpr int FileImage = 1;

    explicit TOrderingForm(QWidget* owner);
    ~TOrderingForm() override;

    std::vector<Entry>& Entries() { return entries_; }

    // The moves and the drop, as the buttons and a drag call them.
    void OrderTopClick();
    void OrderUpClick();
    void OrderDownClick();
    void OrderBottomClick();
    // Moves the selected node by the drop rule onto the node at pos (viewport coordinates).
    void DocumentListDragDrop(const QPoint& pos, bool fromList);
    void OrderingOkClick();

    // Names in the order shown.
    std::vector<std::string> ShownNames() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillList();
    QTreeWidgetItem* Selected() const;
    void MoveTo(QTreeWidgetItem* node, int row);

    std::unique_ptr<Ui::TOrderingForm> ui_;
    std::vector<Entry> entries_;
    std::vector<QIcon> icons_;
    bool filled_ = false;
};

// Smaller ordering first, then the names compared without ASCII case.
bool CompareOrderingEntries(const TOrderingForm::Entry& a, const TOrderingForm::Entry& b);

// The key filter of ordering edits: control characters, '-' and digits pass; anything else becomes
// the null character (with a beep). Returns whether the key passed.
bool FilterOrderingKey(char32_t& key);

// At most four characters; with four, the first is '-'; no '-' after the first character.
bool IsValidOrderingText(std::string_view text);

// An ordering or number edit's text read as a decimal number, 0 when it is none.
int ReadEditNumber(const QString& text);

} // namespace Corvane
