#include "wizards/newsite.h"

#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "operations/siteimporter.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/ui/msgbox.h"
#include "wizards/operationrunners.h"
#include "wizards/progressform.h"

namespace Corvane {

namespace ProgressTitles {
const ProgressFormTitle NewSite{"Lang_ProgressNewSiteTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle ChangeDesign{"Lang_ProgressChangeDesignTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle ImportSite{"Lang_ProgressImportSiteTitle", ProgressFormTitle::CopyFiles};
const ProgressFormTitle ExportSite{"Lang_ProgressExportSiteTitle", ProgressFormTitle::CopyFiles};
} // namespace ProgressTitles

namespace {

// Removes a half-made site; a folder that stays is named to the user.
void RemoveUnfinishedSite(SiteManager& manager, const std::string& siteName) {
    if (manager.DeleteSite(siteName))
        return;
    const std::string folder = manager.GetSitePath(siteName);
    Kestrix::ErrStream() << "The unfinished site folder " << folder << " could not be removed";
    Kestrix::MsgBoxWarning(nullptr, "Lang_BoxSiteFolderNotRemoved", folder);
}

// Holds the interface thread's readers of the open site back while a worker changes or reads it.
class OpenSiteJob {
public:
    OpenSiteJob() { SiteJobGuard::Begin(); }
    ~OpenSiteJob() { SiteJobGuard::End(); }
    OpenSiteJob(const OpenSiteJob&) = delete;
    OpenSiteJob& operator=(const OpenSiteJob&) = delete;
};

} // namespace

bool CreateNewSite(SiteManager& manager, const std::string& siteName, const std::string& templatePath,
                   const std::string& designPath, const std::string& description) {
    // One dialog for both imports: a Cancel during the first also stops the second.
    TProgressForm form(nullptr, ProgressTitles::NewSite);
    {
        SiteImporter importer(siteName, templatePath);
        SiteManager copy;
        copy.SetSitesFolder(manager.GetSitesFolder());
        if (!RunOperation(
                form, importer, [&importer, &copy] { importer.Import(copy); }, false)) {
            // The importer removes what it extracted; a job that ended without doing so (it threw)
            // leaves a folder of a name that was free when the wizard checked it.
            if (manager.SiteExists(siteName))
                RemoveUnfinishedSite(manager, siteName);
            return false;
        }
    }
    bool complete = false;
    {
        SitePtr site(new Site(&manager));
        if (site->Load(siteName) != LoadResult::Ok) {
            Kestrix::ErrStream() << "The new site " << siteName << " cannot be read; it is removed";
        } else {
            SiteTransaction transaction(&manager, site);
            DesignImporter importer(manager, &transaction, designPath);
            if (RunOperation(
                    form, importer, [&importer] { importer.Import(); }, false)) {
                SiteSettings settings = site->GetSettings();
                settings.description = description;
                settings.updateprotocol = UpdateProtocol::None;
                settings.ftppassive = true;
                if (transaction.SetSiteSettings(settings) != SiteResult::Ok) {
                    Kestrix::ErrStream() << "The settings of the new site " << siteName << " cannot be set";
                } else {
                    // No listener hears of the new site: the events are dropped.
                    const SiteTransaction::Events events = transaction.Commit();
                    if (events.saveFailed)
                        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxNewSiteNotSaved", manager.GetSitePath(siteName));
                    else
                        complete = true;
                }
            }
        }
    }
    if (!complete)
        RemoveUnfinishedSite(manager, siteName);
    return complete;
}

bool ChangeSiteDesign(SiteTransaction* transaction, const std::string& designPath) {
    if (!transaction || !transaction->GetSite() || !transaction->GetSite()->GetManager()) {
        Kestrix::ErrStream() << "BUG: a design change without an open site";
        return false;
    }
    TProgressForm form(nullptr, ProgressTitles::ChangeDesign);
    OpenSiteJob mark;
    DesignImporter importer(*transaction->GetSite()->GetManager(), transaction, designPath);
    return RunOperation(
        form, importer, [&importer] { importer.Import(); }, false);
}

} // namespace Corvane
