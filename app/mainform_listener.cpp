// The main window as the Janitor's listener: rows, status bar, error list and committed changes.
#include <QAction>
#include <QTreeWidget>

#include "app/errorbox.h"
#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/statepanel.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "site/site.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

// JCallbacks forwards each Janitor notification to the owning form through form_, and the form
// does the UI work.
void TMainForm::JCallbacks::FileStatusChanged(const File* file, PublishStatus::Type status) {
    form_.FileStatusChanged(file, status);
}

void TMainForm::JCallbacks::SchedulerStatus(SchedulerItemType state, const File* file) {
    // Maps the scheduler's item type to the form's two states: Working becomes StateWorking, and
    // every other type becomes StateIdle.
    form_.SchedulerStatus(state == SchedulerItemType::Working ? StateWorking : StateIdle, file);
}

void TMainForm::JCallbacks::FileMessage(const Solovane::VanescriptError& error) {
    form_.AddError(error);
}

void TMainForm::JCallbacks::ExplicitRepublish() {
    // An explicit republish starts a new run, so the errors collected so far are dropped.
    form_.ClearErrors();
}

void TMainForm::JCallbacks::SiteChanged(const Site* site, const SiteTransaction::Events& events) {
    form_.ApplySiteEvents(site, events);
}

// A null file is ignored. Otherwise the file's row is refreshed only when the list currently shows
// it.
void TMainForm::FileStatusChanged(const File* file, PublishStatus::Type status) {
    if (!file)
        return;
    if (QTreeWidgetItem* row = fileList_->FindFileItem(file->GetId()))
        fileList_->SetFileItem(row, file);
    if (status == PublishStatus::Failed || static_cast<int>(status) == 5) {
        // Enables the Errors command and repaints the status bar at once.
        Action("ProjectErrorAction")->setEnabled(true);
        RepaintStatusBar();
    }
    // Reloads the preview when the file that just became up to date is the one on show.
    // previewedFileId is 0 when an info page replaced the preview, and then nothing is reloaded.
    if (status == PublishStatus::UpToDate && previewedFileId != 0 && previewedFileId == file->GetId())
        PreviewFile(file);
}

// Stores the state and the busy file's name for StateText and StateImage; a null file leaves the
// name empty.
void TMainForm::SchedulerStatus(int state, const File* file) {
    schedulerState = state;
    busyFileName = file ? file->GetName() : std::string();
    RepaintStatusBar();
}

// wasEmpty is read before the push, so only the first error of a run opens a message box or jumps
// to the first error. In expert mode the editor receives each error. Otherwise custom and I/O
// errors get a modeless box for the first error only.
void TMainForm::AddError(const Solovane::VanescriptError& error) {
    const bool wasEmpty = errors.empty();
    auto& entries = Entries();
    if (ExpertMode()) {
        errors.push_back(error);
        if (VanescriptErrorBox)
            VanescriptErrorBox->AddError(janitor, error);
        if (entries.editorAddError)
            entries.editorAddError(error);
        if (wasEmpty && entries.editorShowFirstError)
            entries.editorShowFirstError();
    } else {
        if (entries.editorAddError)
            entries.editorAddError(error);
        errors.push_back(error);
        if (VanescriptErrorBox)
            VanescriptErrorBox->AddError(janitor, error);
        if (error.kind == Solovane::VanescriptError::Kind::CustomError) {
            if (wasEmpty)
                Kestrix::MsgBoxWarningModeless(this, "Lang_BoxCustomError", error.message);
        } else if (error.kind == Solovane::VanescriptError::Kind::IOError) {
            if (wasEmpty)
                Kestrix::MsgBoxWarningModeless(this, "Lang_BoxIOError", error.message);
        } else if (VanescriptErrorBox && VanescriptErrorBox->isHidden()) {
            VanescriptErrorBox->show();
        }
    }
    // The list is shown at once: the panel and the Errors command follow it.
    if (janitor.IsSiteOpen())
        Action("ProjectErrorAction")->setEnabled(true);
    RepaintStatusBar();
}

// Empties the error lists held by the form, the editor and the error box, disables the Errors
// command, and repaints. The status bar then falls back to Ready or Publishing.
void TMainForm::ClearErrors() {
    errors.clear();
    if (Entries().editorClearErrors)
        Entries().editorClearErrors();
    if (VanescriptErrorBox)
        VanescriptErrorBox->ClearErrors();
    Action("ProjectErrorAction")->setEnabled(false);
    RepaintStatusBar();
}

// Reacts to the Errors command with the first error only. It does nothing when the list is empty.
void TMainForm::ShowError() {
    if (errors.empty())
        return;
    if (ExpertMode()) {
        if (Entries().editorShowFirstError)
            Entries().editorShowFirstError();
        return;
    }
    const Solovane::VanescriptError& first = errors.front();
    if (first.kind == Solovane::VanescriptError::Kind::CustomError)
        Kestrix::MsgBoxWarningModeless(this, "Lang_BoxCustomError", first.message);
    else if (first.kind == Solovane::VanescriptError::Kind::IOError)
        Kestrix::MsgBoxWarningModeless(this, "Lang_BoxIOError", first.message);
    else if (VanescriptErrorBox && VanescriptErrorBox->isHidden())
        VanescriptErrorBox->show();
}

// Errors take precedence over the scheduler state, so the status reads Errors even while
// publishing. A state that is neither idle nor working gives an empty text.
QString TMainForm::StateText() const {
    if (!errors.empty())
        return GetTextAnsi("Lang_StatusBarErrors");
    if (schedulerState == TMainForm::StateIdle)
        return GetTextAnsi("Lang_StatusBarReady");
    if (schedulerState == TMainForm::StateWorking)
        return GetTextAnsi("Lang_StatusBarPublishing", busyFileName);
    return {};
}

// Gives the status image index with the same precedence: 2 for errors, 1 while working, and 0
// otherwise.
int TMainForm::StateImage() const {
    if (!errors.empty())
        return 2;
    if (schedulerState == TMainForm::StateWorking)
        return 1;
    return 0;
}

void TMainForm::RepaintStatusBar() {
    // update() only schedules a paint, while repaint() draws the panel immediately.
    statePanel_->update();
    statePanel_->repaint();
}

// Events carry long ids but the widgets look up int ids, hence the casts. Deleting a
// QTreeWidgetItem also removes it from its widget.
void TMainForm::RemoveFolderItems(long id) {
    if (QTreeWidgetItem* row = fileList_->FindFolderItem(static_cast<int>(id)))
        delete row;
    if (QTreeWidgetItem* node = projectView_->FindFolderNode(static_cast<int>(id))) {
        // A selected node hands the selection to its parent before it goes, so the tree keeps a
        // current folder. A top-level node has no parent and is deleted without moving the
        // selection.
        if (node->isSelected() && node->parent())
            projectView_->setCurrentItem(node->parent());
        delete node;
    }
}

void TMainForm::RemoveFileItem(long id) {
    if (QTreeWidgetItem* row = fileList_->FindFileItem(static_cast<int>(id)))
        delete row;
}

// Applies one file event to the list. Changed refreshes an existing row. Moved deletes the row and
// adds it back only if the file's new parent is the listed folder. For example, a file moved out
// of the shown folder loses its row and is not added again.
void TMainForm::ApplyFileEvent(const SiteTransaction::FileEvent& event) {
    const File* file = event.file;
    QTreeWidgetItem* row = fileList_->FindFileItem(file->GetId());
    if (event.type == SiteTransaction::FileChanged && row)
        fileList_->SetFileItem(row, file);
    if (event.type == SiteTransaction::FileMoved && row) {
        delete row;
        row = nullptr;
    }
    if (event.type == SiteTransaction::FileCreated || event.type == SiteTransaction::FileMoved) {
        // The !row test keeps a created file that already has a row from being listed twice.
        if (file->GetParent() == GetProjectViewCurrentFolder() && !row)
            fileList_->AddFileItem(file);
    }
}

void TMainForm::ApplyFolderEvent(const SiteTransaction::FolderEvent& event, bool expert) {
    const Folder* folder = event.folder;
    // Development folders stay out of both panes unless expert mode is on.
    if (folder->GetType() == FolderType::Development && !expert)
        return;
    const Folder* current = GetProjectViewCurrentFolder();
    switch (event.type) {
    case SiteTransaction::FolderSettingsChanged:
        if (QTreeWidgetItem* node = projectView_->FindFolderNode(folder->GetId()))
            projectView_->SetFolderNode(node, folder);
        if (folder->GetParent() && folder->GetParent() == current)
            if (QTreeWidgetItem* row = fileList_->FindFolderItem(folder->GetId()))
                fileList_->SetFolderItem(row, folder);
        break;
    // Moves the tree node under its new parent while keeping its expanded and selected state.
    case SiteTransaction::FolderMoved: {
        QTreeWidgetItem* node = projectView_->FindFolderNode(folder->GetId());
        QTreeWidgetItem* parentNode =
            folder->GetParent() ? projectView_->FindFolderNode(folder->GetParent()->GetId()) : nullptr;
        // node != parentNode keeps a node from being added as its own child.
        if (node && parentNode && node != parentNode) {
            const bool expanded = node->isExpanded();
            const bool selected = node->isSelected();
            // No signals from the tree are emitted while the node is detached and reattached.
            const QSignalBlocker blocker(projectView_);
            QTreeWidgetItem* oldParent = node->parent();
            if (oldParent)
                oldParent->removeChild(node);
            parentNode->addChild(node);
            node->setExpanded(expanded);
            projectView_->SetFolderNode(node, folder);
            parentNode->setExpanded(true);
            if (selected)
                projectView_->setCurrentItem(node);
        }
        // The list row is always dropped, then added back only when the folder now lies in the
        // listed folder.
        if (QTreeWidgetItem* row = fileList_->FindFolderItem(folder->GetId()))
            delete row;
        if (folder->GetParent() == current)
            fileList_->AddFolderItem(folder);
        break;
    }
    case SiteTransaction::FolderCreated: {
        const Folder* parent = folder->GetParent();
        // A new node is added under its parent only when the parent's node exists. A folder
        // without a parent becomes a top-level node, and an existing node is left alone.
        if (!projectView_->FindFolderNode(folder->GetId())) {
            if (parent) {
                if (QTreeWidgetItem* parentNode = projectView_->FindFolderNode(parent->GetId())) {
                    projectView_->AddFolderNode(parentNode, folder, expert);
                    parentNode->setExpanded(true);
                }
            } else {
                projectView_->AddFolderNode(nullptr, folder, expert);
            }
        }
        if (parent && parent == current && !fileList_->FindFolderItem(folder->GetId()))
            fileList_->AddFolderItem(folder);
        break;
    }
    default:
        break;
    }
}

void TMainForm::ApplySiteRename(const Site* site) {
    if (QTreeWidgetItem* top = projectView_->topLevelItem(0))
        top->setText(0, QString::fromStdString(site->GetName()));
    UpdateTitle();
}

void TMainForm::ApplySiteEvents(const Site* site, const SiteTransaction::Events& events) {
    // Nothing is applied without a site, or when no site is shown and the tree is empty.
    if (!site || (!SiteShown() && projectView_->topLevelItemCount() == 0))
        return;
    const bool expert = ExpertMode();
    // Painting is suspended while all events are applied. Removals run before file and folder
    // events, and sorting runs after everything so new rows land in order.
    fileList_->setUpdatesEnabled(false);
    projectView_->setUpdatesEnabled(false);
    for (long id : events.removedFolderIds)
        RemoveFolderItems(id);
    for (long id : events.removedFileIds)
        RemoveFileItem(id);
    for (const SiteTransaction::FileEvent& event : events.fileEvents)
        ApplyFileEvent(event);
    for (const SiteTransaction::FolderEvent& event : events.folderEvents)
        ApplyFolderEvent(event, expert);
    if (events.siteChanged)
        ApplySiteRename(site);
    {
        // Sorting the tree emits no signals, so reordering does not run selection handling.
        const QSignalBlocker blocker(projectView_);
        projectView_->SortAll();
    }
    fileList_->Sort();
    projectView_->setUpdatesEnabled(true);
    fileList_->setUpdatesEnabled(true);
    UpdateSelectionActions(activePane);
    // Cut marks are refreshed only after something was removed.
    if (!events.removedFolderIds.empty() || !events.removedFileIds.empty())
        UpdateCutMarks();
}

void TMainForm::UpdateCutMarks() {
    if (!janitor.IsSiteOpen())
        return;
    projectView_->UpdateCutMarks(*janitor.GetSite());
    fileList_->UpdateCutMarks(*janitor.GetSite());
}

} // namespace Corvane
