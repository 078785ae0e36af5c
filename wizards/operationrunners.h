#pragma once
// One call per long site job: the job runs on a worker while the progress dialog is shown modally,
// and the call returns when the job's worker has ended. Runners that take a transaction neither
// begin nor commit it: the caller does both.
#include <functional>
#include <string>
#include <vector>

#include "site/tree.h"
#include "support/ui/entrypoints.h"

class QWidget;

namespace Corvane {

class SiteManager;
class SiteOperation;
class SiteTransaction;
class TProgressForm;
struct ProgressFormTitle;

// The titles of the runners' dialogs.
namespace ProgressTitles {
extern const ProgressFormTitle ImportFiles;
extern const ProgressFormTitle Copy;
extern const ProgressFormTitle Move;
extern const ProgressFormTitle Delete;
extern const ProgressFormTitle SaveSiteAs;
extern const ProgressFormTitle Analyzing;
extern const ProgressFormTitle DeleteSite;
} // namespace ProgressTitles

// Runs job (a member of operation, bound to its arguments) under form, which answers the operation's
// callbacks; the overwrite question only when askOverwrite. True when the job finished. The form may
// be shown again for a further job: its Cancel and "Yes to all" carry over.
bool RunOperation(TProgressForm& form, SiteOperation& operation, const std::function<void()>& job, bool askOverwrite);
// The same under a dialog of its own with that title.
bool RunOperation(const ProgressFormTitle& title, SiteOperation& operation, const std::function<void()>& job,
                  bool askOverwrite);

bool RunDeleteItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders);
bool RunMoveItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                  const Folder* target);
bool RunCopyItems(SiteTransaction* transaction, const FileObjList& files, const FolderObjList& folders,
                  const Folder* target);
bool RunImportFiles(SiteTransaction* transaction, const std::vector<std::string>& paths, const Folder* target);
// The new folder goes into the sites folder of the transaction's site. On success the open site
// bears the new name in memory; should the caller then not be able to close it, it gives the site
// its old name back with SetSiteName on the same, uncommitted transaction.
bool RunSaveSiteAs(SiteTransaction* transaction, const std::string& newName);
// The site must be closed. manager names the sites folder; the job works on a copy of it.
bool RunDeleteSite(const SiteManager& manager, const std::string& siteName);
bool RunCopySitesFolder(const std::string& oldRoot, const std::string& newRoot);
AnalyzeSiteResult RunAnalyzeSite(const std::string& installRoot, SiteTransaction* transaction, bool rebuildAll);

// Fills the site-job section of the program's entry-point table with the runners above.
void InstallSiteJobEntries();

} // namespace Corvane
