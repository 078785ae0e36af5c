#pragma once
// The listener interface of the Janitor: every notification has an empty default, so a listener
// overrides only what it needs. All notifications come on the user-interface thread.
#include <cstdint>
#include <string>

#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "site/settings.h"
#include "site/transaction.h"

namespace Corvane {

class File;
class Site;

// True on every system this program runs on; read by the main window for its sort arrows.
extern const bool WindowsXPOrLater;

class JanitorCallbackInterface {
public:
    struct CloseDialogInfo {
        std::int32_t code = 0;
        std::string text;
    };
    struct ProgressInfo {
        std::string text;
        std::int32_t percent = 0;
    };
    JanitorCallbackInterface();
    virtual ~JanitorCallbackInterface() = default;

    virtual void FileStatusChanged(const File* file, PublishStatus::Type status);
    // file is the file being rendered while Working, null when Idle.
    virtual void SchedulerStatus(SchedulerItemType state, const File* file);
    virtual void FileMessage(const Solovane::VanescriptError& error);
    virtual void CloseProgressDialog(const CloseDialogInfo& info);
    virtual void Progress(const ProgressInfo& info);
    // May the open site be closed? The first false refuses.
    virtual bool CloseSiteRequest();
    virtual void ExplicitRepublish();
    // site is the open site or null.
    virtual void SiteChanged(const Site* site, const SiteTransaction::Events& events);
};

// Writes one debug log line for every notification.
class DebugListener : public JanitorCallbackInterface {
public:
    void FileStatusChanged(const File* file, PublishStatus::Type status) override;
    void SchedulerStatus(SchedulerItemType state, const File* file) override;
    void FileMessage(const Solovane::VanescriptError& error) override;
    void CloseProgressDialog(const CloseDialogInfo& info) override;
    void Progress(const ProgressInfo& info) override;
    bool CloseSiteRequest() override;
    void ExplicitRepublish() override;
    void SiteChanged(const Site* site, const SiteTransaction::Events& events) override;
};

} // namespace Corvane
