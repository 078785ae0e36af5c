/*
 * Implements the main window's menu commands as free functions on a TMainForm and registers them
 * by action name in Entries().mainWindowCommands. Most commands first check that a site is open,
 * then read the selection or current folder from the form and begin a transaction on the Janitor.
 * They hand the work to an entry point through Call, with the action's caption as the command
 * name, and then commit with CommitAndApply, mostly whatever the entry point returned. Cut, copy
 * and paste share the form's copy-paste buffer, which holds item ids rather than pointers.
 * Commands that need the dialogs are registered only under CORVANE_HAVE_DIALOGS.
 */
#include "app/sitecommands.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QTreeWidget>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/saveasdialog.h"
#include "app/sitedialog.h"
#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/dialogservice.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#ifdef CORVANE_HAVE_DIALOGS
#include "dialogs/commandrules.h"
#include "dialogs/documentproperties.h"
#include "dialogs/folderproperties.h"
#include "dialogs/preferences.h"
#include "dialogs/profileeditor.h"
#include "dialogs/siteproperties.h"
#endif

namespace Corvane {

using Kestrix::Language::GetTextAnsi;

namespace {

// A function-local static, so SetControlHeldQuery can replace the default, which reads the live
// keyboard modifiers.
std::function<bool()>& ControlHeldQuery() {
    static std::function<bool()> query = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    return query;
}

// The action is looked up and used directly. Mnemonic marks are stripped, so "&Open" becomes
// "Open".
std::string CommandName(TMainForm& form, const char* actionName) {
    return form.Action(actionName)->text().remove('&').toStdString();
}

// Names the rule most commands share: the transaction is committed whether or not the entry point
// succeeded.
void CommitAlways(TMainForm& form, SiteTransaction& transaction) {
    form.CommitAndApply(transaction);
}

// The old name, when given, is removed before the new one is added. The preferences are written
// back and the recent menu is rebuilt from them.
void AddRecentFirst(TMainForm& form, const std::string& name, const std::string& removed = {}) {
    Preferences prefs = GlobalPreferences().Get();
    if (!removed.empty())
        prefs.RemoveRecentSite(removed);
    prefs.AddRecentSite(name);
    GlobalPreferences().Set(prefs);
    form.UpdateRecentMenu();
}

// An empty name means no site was chosen, so nothing is opened.
void OpenNamedSite(TMainForm& form, const std::string& name) {
    if (!name.empty())
        (void)form.OpenSite(name, true);
}

void NewSite(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    OpenNamedSite(form, Call(&form, CommandName(form, "FileNewAction"), Entries().runNewSiteWizard,
                             janitor.GetManager(), janitor.GetInstallRoot()));
}

void OpenExistingSite(TMainForm& form) {
    OpenNamedSite(form, ChooseSite(form.GetJanitor().GetManager()));
}

void ImportSiteArchive(TMainForm& form) {
    const ImportedSite site =
        Call(&form, CommandName(form, "FileImportAction"), Entries().importSite, form.GetJanitor().GetManager());
    // The site is opened only when the import reports success.
    if (site.imported)
        OpenNamedSite(form, site.name);
}

#ifdef CORVANE_HAVE_DIALOGS
// The name prompt of the site copy: asks again, naming the refused name, until one is accepted.
std::string AskNewSiteName(const SiteManager& manager) {
    std::string name = TSaveAsForm::Execute(GetTextAnsi("Lang_SaveSiteAsDescription"));
    for (;;) {
        const SiteNameVerdict verdict = CheckNewSiteName(manager, name);
        if (verdict == SiteNameVerdict::Cancelled)
            return {};
        if (verdict == SiteNameVerdict::Accepted)
            return name;
        // The first prompt uses the general description. Each later prompt uses the key
        // AskAgainKey picks for the verdict, filled with the refused name.
        name = TSaveAsForm::Execute(GetTextAnsi(AskAgainKey(verdict), name));
    }
}
#endif

void EditSiteSettings(TMainForm& form) {
#ifdef CORVANE_HAVE_DIALOGS
    // The recent menu is rebuilt only when the properties dialog returns true.
    if (EditSiteProperties(form.GetJanitor()))
        form.UpdateRecentMenu();
#else
    ShowNotAvailable(&form, CommandName(form, "FileSiteSettingsAction"));
#endif
}

const Folder* CurrentFolder(TMainForm& form) {
    // Null when no site is open, which every caller treats as nothing to do.
    return form.GetJanitor().IsSiteOpen() ? form.GetProjectViewCurrentFolder() : nullptr;
}

void ImportIntoCurrentFolder(TMainForm& form, const std::vector<std::string>& paths) {
    const Folder* target = CurrentFolder(form);
    // An empty path list returns before any transaction is begun.
    if (!target || paths.empty())
        return;
    SiteTransactionPtr transaction = form.GetJanitor().BeginTransaction();
    (void)Call(&form, CommandName(form, "ProjectDiskFileAction"), Entries().runImportFiles, transaction.get(), paths,
               target);
    CommitAlways(form, *transaction);
}

void AddDiskFile(TMainForm& form) {
    const Folder* target = CurrentFolder(form);
    if (!target)
        return;
    FileQuestion question;
    question.title = GetTextAnsi("Lang_MainImportFileDlgTitle");
    // Photo album folders get the photo filter; all others get the general one.
    question.filter = GetTextAnsi(target->GetType() == FolderType::PhotoAlbum ? "Lang_MainImportFileDlgFilterPhoto"
                                                                              : "Lang_MainImportFileDlgFilter");
    const std::optional<QStringList> chosen = AskOpenFiles(&form, question);
    if (!chosen)
        return;
    std::vector<std::string> paths;
    // Empty entries are dropped and native separators become '/' before the paths reach the
    // import.
    for (const QString& file : *chosen) {
        if (!file.isEmpty())
            paths.push_back(QDir::fromNativeSeparators(file).toStdString());
    }
    ImportIntoCurrentFolder(form, paths);
}

void OpenSelected(TMainForm& form) {
    FileObjList files;
    FolderObjList folders;
    // The last GetSelection argument is true for opening, settings and deleting, and false for
    // cut, copy and drag.
    if (!form.GetJanitor().IsSiteOpen() || !form.GetSelection(files, folders, form.ActivePane(), true))
        return;
    // A folder in the selection takes precedence over files. In the tree pane it toggles the
    // current node's expansion and refreshes the actions; in the list pane it selects that
    // folder's node in the tree. Only the first folder or file is used.
    if (!folders.empty()) {
        if (form.ActivePane() == TMainForm::Pane::Tree) {
            if (QTreeWidgetItem* node = form.ProjectView()->currentItem())
                node->setExpanded(!node->isExpanded());
            form.UpdateSelectionActions(form.ActivePane());
        } else if (QTreeWidgetItem* node = form.ProjectView()->FindFolderNode(folders.front()->GetId())) {
            form.ProjectView()->setCurrentItem(node);
        }
        return;
    }
    if (files.empty())
        return;
#ifdef CORVANE_HAVE_DIALOGS
    // Generated pages open their properties instead of the editor.
    if (files.front()->IsGeneratedPage()) {
        EditFileProperties(form.GetJanitor(), files.front());
        return;
    }
#endif
    (void)Call(&form, CommandName(form, "ProjectOpenAction"), Entries().openFileForEditing, files.front());
}

#ifdef CORVANE_HAVE_DIALOGS
void SelectedSettings(TMainForm& form) {
    FileObjList files;
    FolderObjList folders;
    if (!form.GetJanitor().IsSiteOpen() || !form.GetSelection(files, folders, form.ActivePane(), true))
        return;
    if (!folders.empty()) {
        // The root folder stands for the whole site, so it opens the site settings.
        if (folders.front()->IsRoot())
            EditSiteSettings(form);
        else
            EditFolderProperties(form.GetJanitor(), folders.front());
    } else if (!files.empty()) {
        EditFileProperties(form.GetJanitor(), files.front());
    }
}

void NewFolder(TMainForm& form, bool album) {
    if (const Folder* target = CurrentFolder(form))
        (void)CreateNewFolder(form.GetJanitor(), target, album);
}

void NewFile(TMainForm& form, int type, int subtype) {
    if (const Folder* target = CurrentFolder(form))
        CreateNewFile(form.GetJanitor(), target, type, subtype);
}

void EditPreferences(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    // Expert mode is read before and after the dialog to tell whether it changed.
    const bool wasExpert = GlobalPreferences().Get().ExpertMode;
    if (!ShowPreferencesDialog(janitor.GetManager(), janitor.IsSiteOpen()))
        return;
    const bool expert = GlobalPreferences().Get().ExpertMode;
    form.BuildBrowserMenus();
    form.UpdateRecentMenu();
    form.ShowExpertActions(expert);
    form.EnableSiteActions(janitor.IsSiteOpen());
    // Without an open site the panes and selection actions are left as they are.
    if (!janitor.IsSiteOpen())
        return;
    // The panes hide the development folders outside expert mode: refilled when the mode changed.
    if (expert != wasExpert) {
        form.FillProjectView();
        form.FillFileList();
    }
    form.UpdateSelectionActions(form.ActivePane());
}

void EditSiteProfile(TMainForm& form) {
    if (form.GetJanitor().IsSiteOpen())
        EditProfile(form.GetJanitor().GetProfilePath());
}
#endif

void ExportOpenSite(TMainForm& form) {
    if (form.GetJanitor().IsSiteOpen())
        (void)Call(&form, CommandName(form, "FileExportAction"), Entries().exportSite, *form.GetJanitor().GetSite());
}

void ExportOpenDesign(TMainForm& form) {
    if (form.GetJanitor().IsSiteOpen())
        (void)Call(&form, CommandName(form, "FileExportDesignAction"), Entries().exportDesign,
                   *form.GetJanitor().GetSite());
}

void ChangeDesign(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    if (!janitor.IsSiteOpen())
        return;
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    // Committed also when the wizard fails or is cancelled: a failed design change may already have
    // replaced files, and tree, project file and disk must agree.
    (void)Call(&form, CommandName(form, "ProjectSiteDesignAction"), Entries().runChangeDesignWizard,
               janitor.GetInstallRoot(), transaction.get());
    CommitAlways(form, *transaction);
}

void DesignSettings(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    if (!janitor.IsSiteOpen())
        return;
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    Call(&form, CommandName(form, "ProjectDesignSettingsAction"), Entries().editDesignSettings, transaction.get());
    CommitAlways(form, *transaction);
}

void Publish(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    if (!janitor.IsSiteOpen())
        return;
    SiteTransactionPtr transaction = janitor.BeginTransaction();
    // Unlike the other transaction commands, this one commits only when the wizard returns true;
    // otherwise the transaction is left uncommitted.
    if (Call(&form, CommandName(form, "ProjectPublishAction"), Entries().RunPublishWizard, transaction.get()))
        CommitAlways(form, *transaction);
}

void OpenTemplate(TMainForm& form) {
    if (!form.GetJanitor().IsSiteOpen())
        return;
    Call(&form, CommandName(form, "ProjectTemplateAction"), Entries().editorOpenFile,
         form.GetJanitor().GetTemplatePath(), true, 0);
}

void Install(const char* actionName, void (*handler)(TMainForm&)) {
    // Each command casts the window back to TMainForm and does nothing for any other widget.
    // Installing the same name again replaces its command.
    Entries().mainWindowCommands[actionName] = [handler](QWidget* window) {
        if (auto* form = qobject_cast<TMainForm*>(window))
            handler(*form);
    };
}

} // namespace

void SetControlHeldQuery(std::function<bool()> query) {
    // Replaces the query that MoveDraggedItems uses to choose copy over move; with an empty
    // function every drag is a move.
    ControlHeldQuery() = std::move(query);
}

void CopyToBuffer(TMainForm& form, bool copy) {
    FileObjList files;
    FolderObjList folders;
    if (!form.GetJanitor().IsSiteOpen() || !form.GetSelection(files, folders, form.ActivePane(), false))
        return;
    if (files.empty() && folders.empty())
        return;
    CopyPasteBuffer& buffer = form.Buffer();
    // The buffer is replaced, not extended. Ids are kept so that the items can be found again in
    // the site when pasting.
    buffer.fileIds.clear();
    buffer.folderIds.clear();
    for (const File* file : files)
        buffer.fileIds.push_back(file->GetId());
    for (const Folder* folder : folders)
        buffer.folderIds.push_back(folder->GetId());
    // PasteItems reads this flag to choose a move over a copy, and UpdateCutMarks redraws from it.
    buffer.cut = !copy;
    form.Action("EditPasteAction")->setEnabled(true);
    form.UpdateCutMarks();
}

void PasteItems(TMainForm& form) {
    CopyPasteBuffer& buffer = form.Buffer();
    if (buffer.Empty())
        return;
    const Folder* target = CurrentFolder(form);
    if (!target)
        return;
    SiteTransactionPtr transaction = form.GetJanitor().BeginTransaction();
    const Site& site = *form.GetJanitor().GetSite();
    // The ids are resolved against the site as it is at paste time.
    const FileObjList files = buffer.GetFiles(site);
    const FolderObjList folders = buffer.GetFolders(site);
    const bool cut = buffer.cut;
    // A cut is pasted once: emptied before the move, so a failed move cannot be pasted twice.
    if (cut) {
        form.Action("EditPasteAction")->setEnabled(false);
        buffer.Clear();
        form.UpdateCutMarks();
    }
    const std::string command = CommandName(form, "EditPasteAction");
    // A copy leaves the buffer intact, so the same items can be pasted again.
    if (cut)
        (void)Call(&form, command, Entries().runMoveItems, transaction.get(), files, folders, target);
    else
        (void)Call(&form, command, Entries().runCopyItems, transaction.get(), files, folders, target);
    CommitAlways(form, *transaction);
}

void DeleteSelectedItems(TMainForm& form) {
    FileObjList files;
    FolderObjList folders;
    if (!form.GetJanitor().IsSiteOpen() || !form.GetSelection(files, folders, form.ActivePane(), true))
        return;
    if (files.empty() && folders.empty())
        return;
#ifdef CORVANE_HAVE_DIALOGS
    // With dialogs, ChooseDeleteQuestion decides whether the whole site is meant and which
    // confirmation to show. Without them, a selected root folder means the site.
    const DeleteQuestion question = ChooseDeleteQuestion(files, folders);
    if (question.wholeSite) {
        DeleteOpenSite(form);
        return;
    }
    if (!Kestrix::MsgBoxConfirm(&form, question.key, question.argument))
        return;
#else
    if (!folders.empty() && folders.front()->IsRoot()) {
        DeleteOpenSite(form);
        return;
    }
    if (!Kestrix::MsgBoxConfirm(&form, "Lang_BoxConfirmMultipleRemoval"))
        return;
#endif
    // A transaction is begun only after confirmation, and it is committed whatever the delete
    // returned.
    SiteTransactionPtr transaction = form.GetJanitor().BeginTransaction();
    (void)Call(&form, CommandName(form, "EditDeleteAction"), Entries().runDeleteItems, transaction.get(), files,
               folders);
    CommitAlways(form, *transaction);
}

void DeleteOpenSite(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    if (!janitor.IsSiteOpen())
        return;
    // The name is copied while the site is still open, because it is needed after the close.
    const std::string name = janitor.GetSite()->GetName();
    // Order matters: the user confirms, the window closes the site (a refusal stops here), and
    // only then is the folder removed.
    if (!Kestrix::MsgBoxConfirm(&form, "Lang_BoxConfirmProjectRemoval", name))
        return;
    if (!form.CloseSite())
        return;
    if (!Call(&form, CommandName(form, "FileDeleteAction"), Entries().runDeleteSite,
              static_cast<const SiteManager&>(janitor.GetManager()), name))
        Kestrix::MsgBoxWarningAlt(&form, "Lang_BoxNotDeletedSite", name);
    // The name leaves the recent list also when the folder could not be removed.
    Preferences prefs = GlobalPreferences().Get();
    prefs.RemoveRecentSite(name);
    GlobalPreferences().Set(prefs);
    form.UpdateRecentMenu();
}

void SaveSiteAs(TMainForm& form) {
    Janitor& janitor = form.GetJanitor();
    if (!janitor.IsSiteOpen())
        return;
#ifdef CORVANE_HAVE_DIALOGS
    // An empty name means the prompt was cancelled.
    const std::string newName = AskNewSiteName(janitor.GetManager());
#else
    const std::string newName = TSaveAsForm::Execute(GetTextAnsi("Lang_SaveSiteAsDescription"));
#endif
    if (newName.empty())
        return;
    const std::string oldName = janitor.GetSite()->GetName();
    {
        // The enclosing braces end this transaction before the copy is opened under its new name.
        // A failed copy returns with nothing committed.
        SiteTransactionPtr transaction = janitor.BeginTransaction();
        if (!Call(&form, CommandName(form, "FileSaveAsAction"), Entries().runSaveSiteAs, transaction.get(), newName))
            return;
        // The copy renamed the open site in memory; a refused close keeps the old site under its old
        // name, so its later changes do not land in the copy.
        if (!janitor.CloseSite()) {
            if (transaction->SetSiteName(oldName) != SiteResult::Ok)
                Kestrix::ErrStream() << "The site could not take back its name " << oldName;
            return;
        }
    }
    if (janitor.SiteOpen(newName).code != Janitor::OpenCode::Opened) {
        // The old site is closed: the window lets go of its tree and opens the copy the usual way,
        // which reports why it cannot.
        (void)form.CloseSite();
        (void)form.OpenSite(newName, true);
        AddRecentFirst(form, newName);
        return;
    }
    // An empty transaction, marked as a site change, is committed so the window applies the
    // reopened copy. The status bar, title and actions are refreshed after it.
    AddRecentFirst(form, newName);
    SiteTransactionPtr republish = janitor.BeginTransaction();
    republish->SetSiteChanged();
    form.CommitAndApply(*republish);
    form.RepaintStatusBar();
    form.UpdateTitle();
    form.EnableSiteActions(true);
    form.UpdateSelectionActions(form.ActivePane());
}

void MoveDraggedItems(TMainForm& form, int targetFolderId, bool copy) {
    FileObjList files;
    FolderObjList folders;
    if (!form.GetJanitor().IsSiteOpen() || !form.GetSelection(files, folders, form.ActivePane(), false))
        return;
    if (files.empty() && folders.empty())
        return;
    // The target is looked up by id; a folder that no longer exists ends the command.
    const Folder* target = form.GetJanitor().GetSite()->FindFolderById(targetFolderId);
    if (!target)
        return;
    SiteTransactionPtr transaction = form.GetJanitor().BeginTransaction();
    // Both drag copy and drag move use the Paste action's caption as the command name.
    const std::string command = CommandName(form, "EditPasteAction");
    if (copy)
        (void)Call(&form, command, Entries().runCopyItems, transaction.get(), files, folders, target);
    else
        (void)Call(&form, command, Entries().runMoveItems, transaction.get(), files, folders, target);
    CommitAlways(form, *transaction);
}

void ImportDroppedFiles(TMainForm& form, const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    if (form.GetJanitor().IsSiteOpen()) {
        ImportIntoCurrentFolder(form, paths);
        return;
    }
    // With no site open, only the first dropped path is offered as a site archive; the others are
    // ignored.
    const ImportedSite site = Call(&form, CommandName(form, "FileImportAction"), Entries().importSiteArchive,
                                   form.GetJanitor().GetManager(), paths.front());
    if (site.imported)
        OpenNamedSite(form, site.name);
}

void InstallMainWindowCommands() {
    Install("FileNewAction", NewSite);
    Install("FileOpenAction", OpenExistingSite);
    Install("FileSaveAsAction", SaveSiteAs);
    Install("FileDeleteAction", DeleteOpenSite);
    Install("FileImportAction", ImportSiteArchive);
    Install("FileSiteSettingsAction", EditSiteSettings);
    // Cut and copy share CopyToBuffer; the flag is true for copy.
    Install("EditCutAction", [](TMainForm& f) { CopyToBuffer(f, false); });
    Install("EditCopyAction", [](TMainForm& f) { CopyToBuffer(f, true); });
    Install("EditPasteAction", PasteItems);
    Install("EditDeleteAction", DeleteSelectedItems);
    Install("ProjectOpenAction", OpenSelected);
    Install("ProjectDiskFileAction", AddDiskFile);
    Install("ProjectTemplateAction", OpenTemplate);
    Install("FileExportAction", ExportOpenSite);
    Install("FileExportDesignAction", ExportOpenDesign);
    Install("ProjectSiteDesignAction", ChangeDesign);
    Install("ProjectDesignSettingsAction", DesignSettings);
    Install("ProjectPublishAction", Publish);
#ifdef CORVANE_HAVE_DIALOGS
    Install("EditPrefsAction", EditPreferences);
    Install("ProjectSettingsAction", SelectedSettings);
    Install("ProjectNewFolderAction", [](TMainForm& f) { NewFolder(f, false); });
    Install("ProjectNewPhotoAction", [](TMainForm& f) { NewFolder(f, true); });
    // The type and subtype numbers pass unchanged to CreateNewFile.
    Install("ProjectNewWordAction", [](TMainForm& f) { NewFile(f, 4, 0); });
    Install("ProjectNewHtmlAction", [](TMainForm& f) { NewFile(f, 5, 0); });
    Install("ProjectNewSitemapAction", [](TMainForm& f) { NewFile(f, 7, 1); });
    Install("ProjectNewIndexAction", [](TMainForm& f) { NewFile(f, 7, 5); });
    Install("ProjectNewStandaloneTemplateAction", [](TMainForm& f) { NewFile(f, 22, 0); });
    Install("ProjectNewLibraryAction", [](TMainForm& f) { NewFile(f, 16, 0); });
    Install("ProjectProfileAction", EditSiteProfile);

    // The rename entries ignore their window argument and forward to the Try functions.
    Entries().tryRenameSite = [](QWidget*, SiteTransaction& transaction, const std::string& name) {
        return TryRenameSite(transaction, name);
    };
    Entries().tryRenameFolder = [](QWidget*, SiteTransaction& transaction, const Folder* folder,
                                   const std::string& name) { return TryRenameFolder(transaction, folder, name); };
    Entries().tryRenameFile = [](QWidget*, SiteTransaction& transaction, const File* file, const std::string& name) {
        return TryRenameFile(transaction, file, name);
    };
#endif
    // Control held at drop time makes the drag a copy; with no query set it is a move.
    Entries().moveDraggedItems = [](QWidget* window, int targetFolderId) {
        if (auto* form = qobject_cast<TMainForm*>(window))
            MoveDraggedItems(*form, targetFolderId, ControlHeldQuery() && ControlHeldQuery()());
    };
}

} // namespace Corvane
