#pragma once
// The keeper of the open site: opens and locks it, hands out the transactions through which it is
// changed, turns committed changes into preview work for the scheduler, passes the scheduler's
// reports on to the listeners and answers path questions about the preview output. Everything runs
// on the user-interface thread, except OnAccessFile, which runs on whichever thread uses a
// transaction.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "engine/janitorcallback.h"
#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "site/site.h"
#include "site/transaction.h"

namespace Corvane {

class SiteManager;

class Janitor {
public:
    // Codes of SiteOpen.
    enum class OpenCode : int { Opened = 0, Unreadable = 4, NoProjectFile = 5, LockedElsewhere = 6, InvalidName = 9 };

    struct OpenResult {
        OpenCode code = OpenCode::Opened;
        // The stored base path was wrong and has been corrected (Opened only): the preview must be
        // rebuilt as a whole.
        bool basePathCorrected = false;
        // The corrected settings could not be written; the next successful commit writes them.
        bool saveFailed = false;
    };

    Janitor(const std::string& installRoot, SiteManager& manager);
    ~Janitor();
    Janitor(const Janitor&) = delete;
    Janitor& operator=(const Janitor&) = delete;

    // Listeners are notified in registration order; add and remove them only outside notifications.
    void AddListener(JanitorCallbackInterface* listener);
    void RemoveListener(JanitorCallbackInterface* listener);

    // Throws std::runtime_error while a site is held. After LockedElsewhere and Unreadable from the
    // lock the site stays held, unlocked, until CloseSite.
    [[nodiscard]] OpenResult SiteOpen(const std::string& name);
    bool CanCloseSite();
    // Closes when every listener agrees; reports the scheduler still had for the old site are
    // dropped, also those already on their way.
    bool CloseSite();

    SiteTransactionPtr BeginTransaction();
    // With the events a commit returned; needs an open site.
    void SiteChanged(const SiteTransaction::Events& events);
    void RepublishFile(const File* file, int priority);
    void RepublishFiles(const FileObjList& files, int priority);

    // The open site; empty while none is held.
    const SitePtr& GetSite() const { return site_; }
    bool IsSiteOpen() const { return site_.get() != nullptr; }
    const std::string& GetInstallRoot() const { return installRoot_; }
    SiteManager& GetManager() const { return manager_; }
    Scheduler& GetScheduler() { return *scheduler_; }

    // Paths of the open site; each needs one.
    std::string GetSiteFolder() const;
    std::string GetPreviewFolder() const;
    std::string GetTemplatePath() const;
    std::string GetProfilePath() const;
    // Where the file's output is on disk; empty when there is none.
    std::string GetPreviewPath(const File* file) const;
    // The address of the file's output for a browser; nothing is checked on disk.
    QString GetPreviewUrl(const File* file) const;
    // path: behind the preview folder, starting with one separator, "/" between names.
    const File* FindFileByPreviewPath(const std::string& path) const;

    // Given to every transaction: the scheduler lets go of the file before it changes.
    void OnAccessFile(const File* file);
    // Given to the scheduler. While a site job runs on a worker (SiteJobGuard) they are held back
    // and replayed in order when it has ended.
    void OnFileStatus(long fileId, PublishStatus::Type status);
    void OnSchedulerStatus(SchedulerItemType type, long fileId);
    void OnFileError(const Solovane::VanescriptError& error);
    // Reports posted before the CloseSite that sent this serial have all come through.
    void OnCloseMarker(int serial);

    // The render work for a committed change set.
    static void ScheduleRepublish(Scheduler& scheduler, Site& site, const SiteTransaction::Events& events);

    void NotifyFileStatusChanged(const File* file, PublishStatus::Type status);
    void NotifySchedulerStatus(SchedulerItemType state, const File* file);
    void NotifyFileMessage(const Solovane::VanescriptError& error);
    void NotifyExplicitRepublish();

private:
    // A scheduler report kept while a site job runs.
    struct HeldReport {
        enum Kind { Status, Working, Error } kind;
        long fileId = 0;
        PublishStatus::Type status = PublishStatus::Queued;
        SchedulerItemType state = SchedulerItemType::Idle;
        Solovane::VanescriptError error;
    };

    const Site& OpenSite() const;
    // Log the scheduler's reports that find no open site or no such file.
    bool SiteStillOpen() const;
    const File* FindReportedFile(long fileId, bool replayed) const;
    void ApplyFileStatus(long fileId, PublishStatus::Type status, bool replayed);
    void ApplySchedulerStatus(SchedulerItemType type, long fileId, bool replayed);
    void ReplayHeldReports();
    bool HoldBack() const;

    SiteManager& manager_;
    std::string installRoot_;
    SitePtr site_;
    std::vector<JanitorCallbackInterface*> listeners_;
    DebugListener debugListener_;
    std::unique_ptr<Solovane> engine_;
    std::unique_ptr<Scheduler> scheduler_;

    std::deque<HeldReport> heldReports_;
    int jobEndedToken_ = 0;
    // Reports posted before the last CloseSite are dropped until its marker comes through.
    bool dropStaleReports_ = false;
    int closeSerial_ = 0;
};

} // namespace Corvane
