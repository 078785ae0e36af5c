// Edit menu.
#include <QAction>
#include <QTreeWidget>

#include "app/commands.h"
#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "kestrix/errstream.h"

namespace Corvane {

// These five actions are handled only through the entry table.
void ConnectEditCommands(TMainForm& form) {
    for (const char* name :
         {"EditCutAction", "EditCopyAction", "EditPasteAction", "EditDeleteAction", "EditPrefsAction"})
        ConnectToEntry(form, name);
    // Select All also moves keyboard focus to the file list, so the selection is active even when
    // the tree had focus.
    ConnectHandler(form, "EditSelAllAction", [](TMainForm& f) {
        f.FileList()->selectAll();
        Kestrix::ErrStream() << "FileList set focus";
        f.FileList()->setFocus();
    });
    ConnectHandler(form, "EditRenameAction", [](TMainForm& f) {
        // The label of the active pane's selected item is edited in place; the pane renames on Enter.
        if (f.ActivePane() == TMainForm::Pane::Tree) {
            // Nothing happens when the tree has no current item.
            if (QTreeWidgetItem* node = f.ProjectView()->currentItem())
                f.ProjectView()->StartRename(node);
        } else {
            const QList<QTreeWidgetItem*> selected = f.FileList()->selectedItems();
            // Renaming needs exactly one selected row; with none or several selected, the command
            // does nothing.
            if (selected.size() == 1)
                f.FileList()->editItem(selected.first(), 0);
        }
    });
}

} // namespace Corvane
