// The main window's side of the folder tree and the file list.
#include <QAction>
#include <QApplication>
#include <QTreeWidget>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/previewaddress.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "site/site.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

namespace {
// Folder and site names are cut to this many bytes before a rename from the tree.
constexpr std::size_t TreeNameLimit = 80;
} // namespace

// listedFolderId is reset to 0 so ProjectViewChange cannot take the selected folder as already
// listed, and the list is always refilled after a rebuild.
void TMainForm::FillProjectView() {
    if (!janitor.IsSiteOpen())
        return;
    listedFolderId = 0;
    projectView_->Fill(*janitor.GetSite(), ExpertMode());
    // Fill selects the top node with its signals blocked; the list follows the selection here.
    ProjectViewChange();
}

// Returns the folder of the first selected tree node. It falls back to the root when nothing is
// selected or the id is unknown. It throws std::runtime_error when no site is open, so callers
// must test IsSiteOpen first.
const Folder* TMainForm::GetProjectViewCurrentFolder() const {
    if (!janitor.IsSiteOpen())
        throw std::runtime_error("BUG !!! No site was open when GetProjectViewCurrentFolder was called");
    const Site& site = *janitor.GetSite();
    const QList<QTreeWidgetItem*> selected = projectView_->selectedItems();
    if (selected.isEmpty())
        return site.GetRoot();
    const Folder* folder = site.FindFolderById(TFolderTree::NodeId(selected.first()));
    return folder ? folder : site.GetRoot();
}

void TMainForm::ProjectViewChange() {
    if (!janitor.IsSiteOpen())
        return;
    const Folder* folder = GetProjectViewCurrentFolder();
    // Repeated selection signals for the folder already listed do not refill the list.
    if (folder->GetId() == listedFolderId)
        return;
    // Up is enabled only for a folder that has a parent.
    Action("PreviewUpAction")->setEnabled(folder->GetParent() != nullptr);
    if (QTreeWidgetItem* node = projectView_->currentItem())
        node->setExpanded(true);
    FillFileList();
}

void TMainForm::FillFileList() {
    const Folder* folder = GetProjectViewCurrentFolder();
    listedFolderId = folder->GetId();
    {
        // The list is filled and its index row selected with the list's signals blocked. Selection
        // handling then runs once, through the explicit FileListSelectItem call below.
        const QSignalBlocker blocker(fileList_);
        fileList_->Fill(folder, ExpertMode());
        if (const File* index = folder->GetIndexFile())
            if (QTreeWidgetItem* row = fileList_->FindFileItem(index->GetId())) {
                fileList_->setCurrentItem(row);
                row->setSelected(true);
            }
    }
    FileListSelectItem();
}

// Drives the preview from the list selection. Two or more rows show MULTIPLESELECTED and none
// shows NOTHINGSELECTED. A folder shows its index file or NOINDEXDOC, and a file is previewed.
// Every info page resets previewedFileId so FileStatusChanged does not reload it.
// listSelectDetached_ suspends all of this while FollowBrowser sets the selection.
void TMainForm::FileListSelectItem() {
    if (!janitor.IsSiteOpen() || listSelectDetached_)
        return;
    UpdateSelectionActions(activePane);
    const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
    if (selected.size() >= 2) {
        ShowInfoPage("MULTIPLESELECTED");
        previewedFileId = 0;
        return;
    }
    if (selected.isEmpty()) {
        ShowInfoPage("NOTHINGSELECTED");
        previewedFileId = 0;
        return;
    }
    QTreeWidgetItem* row = selected.first();
    // Rows without data, and ids no longer in the site, are ignored.
    if (!TFileList::RowHasData(row))
        return;
    const Site& site = *janitor.GetSite();
    if (TFileList::RowIsFolder(row)) {
        const Folder* folder = site.FindFolderById(TFileList::RowId(row));
        if (!folder)
            return;
        if (const File* index = folder->GetIndexFile()) {
            PreviewFile(index);
        } else {
            ShowInfoPage("NOINDEXDOC");
            previewedFileId = 0;
        }
    } else {
        const File* file = site.FindFileById(TFileList::RowId(row));
        if (!file)
            return;
        PreviewFile(file);
    }
    // Focus returns to the last active pane only while the window is active.
    if (isActiveWindow()) {
        Kestrix::ErrStream() << "Set focus to last focus";
        if (activePane == Pane::Tree)
            projectView_->setFocus();
        else if (activePane == Pane::List)
            fileList_->setFocus();
    }
}

void TMainForm::ProjectViewEdited(int folderId, const QString& text) {
    if (!janitor.IsSiteOpen())
        return;
    // The transaction is begun before the lookups, and an early return leaves it uncommitted.
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    // Cut at a character boundary: half a character would make the name invalid.
    const std::string name = CutUtf8(text.toStdString(), TreeNameLimit);
    const Site& site = *janitor.GetSite();
    const Folder* folder = site.FindFolderById(folderId);
    if (!folder)
        return;
    auto& entries = Entries();
    // Renaming the root renames the site, and the recent-site list then swaps the old name for the
    // new one. A failed Call returns before anything is committed.
    if (folder->IsRoot()) {
        const std::string oldName = site.GetName();
        if (!Call(this, GetTextAnsi("Lang_MainEditRename").remove('&').toStdString(), entries.tryRenameSite,
                  static_cast<QWidget*>(this), *transaction, name))
            return;
        Preferences prefs = GlobalPreferences().Get();
        prefs.RemoveRecentSite(oldName);
        prefs.AddRecentSite(janitor.GetSite()->GetName());
        GlobalPreferences().Set(prefs);
        UpdateRecentMenu();
    } else if (!Call(this, GetTextAnsi("Lang_MainEditRename").remove('&').toStdString(), entries.tryRenameFolder,
                     static_cast<QWidget*>(this), *transaction, folder, name)) {
        return;
    }
    CommitAndApply(*transaction);
}

void TMainForm::FileListEdited(int id, bool isFolder, const QString& text) {
    if (!janitor.IsSiteOpen())
        return;
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    // Names edited in the list are not cut to TreeNameLimit.
    const std::string name = text.toStdString();
    const Site& site = *janitor.GetSite();
    auto& entries = Entries();
    const std::string command = GetTextAnsi("Lang_MainEditRename").remove('&').toStdString();
    if (isFolder) {
        const Folder* folder = site.FindFolderById(id);
        if (!folder)
            return;
        (void)Call(this, command, entries.tryRenameFolder, static_cast<QWidget*>(this), *transaction, folder, name);
    } else {
        const File* file = site.FindFileById(id);
        if (!file)
            return;
        (void)Call(this, command, entries.tryRenameFile, static_cast<QWidget*>(this), *transaction, file, name);
    }
    // Committed whatever happened: a refused file rename may already have moved the old index page.
    CommitAndApply(*transaction);
}

} // namespace Corvane
