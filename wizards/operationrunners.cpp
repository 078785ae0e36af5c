/*
 * Wraps each long site job in one blocking call. RunOperation wires a site operation's progress,
 * close and overwrite callbacks to a TProgressForm, starts the job through a SiteOperationRunner,
 * and shows the dialog modally until the job's final report sets its result. Each Run* function
 * binds one SiteCommonOperations member to copies of its arguments and picks a dialog title. Jobs
 * that need a manager of their own get a fresh one on the same sites folder. RunAnalyzeSite drives
 * the site analyser the same way, but by hand, and InstallSiteJobEntries publishes all the runners
 * in the entry-point table.
 */
#include "wizards/operationrunners.h"

#include <exception>
#include <memory>

#include "engine/siteanalyzer.h"
#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "operations/sitecommonoperations.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/ui/entrypoints.h"
#include "wizards/progressform.h"

namespace Corvane {

namespace ProgressTitles {
const ProgressFormTitle ImportFiles{"Lang_ProgressImportFilesTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle Copy{"Lang_ProgressCopyTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle Move{"Lang_ProgressMoveTitle", ProgressFormTitle::CopyFiles};
// Delete and DeleteSite show the bin picture; every other title here shows the folder-to-folder
// picture.
const ProgressFormTitle Delete{"Lang_ProgressDeleteTitle", ProgressFormTitle::DeleteFile};
const ProgressFormTitle SaveSiteAs{"Lang_ProgressSaveSiteAsTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle Analyzing{"Lang_ProgressAnalyzingTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle DeleteSite{"Lang_ProgressDeleteSiteTitle", ProgressFormTitle::DeleteFile};
} // namespace ProgressTitles

namespace {

// A second manager on the same sites folder, with a lock of its own, for a job on a worker.
std::unique_ptr<SiteManager> CopyOf(const SiteManager& manager) {
    auto copy = std::make_unique<SiteManager>();
    copy->SetSitesFolder(manager.GetSitesFolder());
    return copy;
}

// Holds the interface thread's readers of the site tree back while a worker reads it.
class JobMark {
public:
    JobMark() { SiteJobGuard::Begin(); }
    ~JobMark() { SiteJobGuard::End(); }
    JobMark(const JobMark&) = delete;
    JobMark& operator=(const JobMark&) = delete;
};

} // namespace

bool RunOperation(TProgressForm& form, SiteOperation& operation, const std::function<void()>& job, bool askOverwrite) {
    // The callbacks keep a plain pointer to form. The caller's reference keeps form alive past the
    // runner's end, and so past the worker's last callback.
    TProgressForm* dialog = &form;
    // The callbacks are set anew on each call, replacing any that an earlier run left on
    // operation.
    operation.SetOnProgressUpdate(
        [dialog](const std::string& text, int percent) { return dialog->OnProgress(text, percent); });
    operation.SetOnClose([dialog](int code, const std::string& text) { dialog->ShowResult(code, text); });
    if (askOverwrite)
        operation.SetOnOverwrite(
            [dialog](const std::string& name, bool several) { return dialog->OnOverwrite(name, several); });
    else
        operation.SetOnOverwrite(nullptr);
    int result = 0;
    {
        // The runner waits for the worker when it goes, before the job's arguments are released.
        SiteOperationRunner runner(operation, job);
        runner.Start();
        // ShowModal returns at once if the final report came before it; otherwise it blocks until
        // that report ends the dialog.
        result = form.ShowModal();
    }
    // Only ModalOk counts as success, and the dialog sets it only for a Finished report; any other
    // report gives false.
    return result == TProgressForm::ModalOk;
}

bool RunOperation(const ProgressFormTitle& title, SiteOperation& operation, const std::function<void()>& job,
                  bool askOverwrite) {
    // A fresh dialog on each call, so a Cancel or "Yes to all" from an earlier job does not carry
    // over.
    TProgressForm form(nullptr, title);
    return RunOperation(form, operation, job, askOverwrite);
}

bool RunDeleteItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders) {
    // operation lives on this stack frame and is captured by reference, which holds because
    // RunOperation returns only after the worker has ended; the item lists are copied into the
    // job.
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::Delete, operation,
        [&operation, transaction, files, folders] { operation.DeleteItems(transaction, files, folders); }, false);
}

bool RunMoveItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                  const Folder* target) {
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::Move, operation,
        [&operation, transaction, files, folders, target] { operation.MoveItems(transaction, files, folders, target); },
        true);
}

bool RunCopyItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                  const Folder* target) {
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::Copy, operation,
        [&operation, transaction, files, folders, target] { operation.CopyItems(transaction, files, folders, target); },
        true);
}

bool RunImportFiles(SiteTransaction* transaction, const std::vector<std::string>& paths, const Folder* target) {
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::ImportFiles, operation,
        [&operation, transaction, paths, target] { operation.ImportFiles(transaction, paths, target); }, true);
}

bool RunSaveSiteAs(SiteTransaction* transaction, const std::string& newName) {
    const Site* site = transaction ? transaction->GetSite() : nullptr;
    // A missing transaction, site or manager is logged and gives false without showing any dialog.
    if (!site || !site->GetManager()) {
        Kestrix::ErrStream() << "BUG: save site as without an open site";
        return false;
    }
    // The unique_ptr becomes a shared_ptr because the job is stored in a std::function, which
    // needs a copyable callable.
    std::shared_ptr<SiteManager> manager = CopyOf(*site->GetManager());
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::SaveSiteAs, operation,
        [&operation, transaction, manager, newName] { operation.SaveSiteAs(transaction, *manager, newName); }, true);
}

bool RunDeleteSite(const SiteManager& manager, const std::string& siteName) {
    std::shared_ptr<SiteManager> copy = CopyOf(manager);
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::DeleteSite, operation, [&operation, copy, siteName] { operation.DeleteSite(siteName, *copy); },
        true);
}

bool RunCopySitesFolder(const std::string& oldRoot, const std::string& newRoot) {
    SiteCommonOperations operation;
    return RunOperation(
        ProgressTitles::Copy, operation,
        [&operation, oldRoot, newRoot] { operation.CopySitesFolder(oldRoot, newRoot); }, true);
}

AnalyzeSiteResult RunAnalyzeSite(const std::string& installRoot, SiteTransaction* transaction, bool rebuildAll) {
    AnalyzeSiteResult outcome;
    TProgressForm form(nullptr, ProgressTitles::Analyzing);
    int result = 0;
    {
        // The analyser reads the tree on its worker; the interface thread's readers wait.
        JobMark mark;
        SiteAnalyzer analyzer(transaction, installRoot, rebuildAll);
        TProgressForm* dialog = &form;
        // The analyser's progress carries a phase, so it goes to OnAnalyzeProgress rather than
        // OnProgress; no overwrite callback is set for it.
        analyzer.SetOnProgressUpdate([dialog](int phase, const std::string& name, int percent) {
            return dialog->OnAnalyzeProgress(phase, name, percent);
        });
        analyzer.SetOnClose([dialog](int code, const std::string& text) { dialog->OnAnalyzeClose(code, text); });
        analyzer.Start();
        result = form.ShowModal();
        // The close is the analyser's last step, so the list is complete now.
        outcome.errors = analyzer.errors;
    }
    // finished is true only when the analyser closed with its Finished code; errors is filled
    // either way.
    outcome.finished = result == TProgressForm::ModalOk;
    return outcome;
}

void InstallSiteJobEntries() {
    // Each slot is overwritten with the runner for its job; entries not named here keep what they
    // held.
    EntryPoints& entries = Entries();
    entries.runDeleteItems = RunDeleteItems;
    entries.runMoveItems = RunMoveItems;
    entries.runCopyItems = RunCopyItems;
    entries.runImportFiles = RunImportFiles;
    entries.runSaveSiteAs = RunSaveSiteAs;
    entries.runDeleteSite = RunDeleteSite;
    entries.runCopySitesFolder = RunCopySitesFolder;
    entries.runAnalyzeSite = RunAnalyzeSite;
}

} // namespace Corvane
