/*
 * Supplies the do-nothing defaults of the Janitor listener interface, and DebugListener, which
 * turns each notification into one line on the Kestrix error stream. A null file is logged with id
 * 0 and a null site as "(null)", so the logger accepts every pointer the interface allows.
 */
#include "engine/janitorcallback.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/tree.h"

namespace Corvane {

// Computed once, during static initialization, by Kestrix::IsWindowsVersionOK, and constant
// afterwards.
const bool WindowsXPOrLater = Kestrix::IsWindowsVersionOK();

JanitorCallbackInterface::JanitorCallbackInterface() {
    Kestrix::ErrStream() << "Inside janitor callback constructor";
}

void JanitorCallbackInterface::FileStatusChanged(const File*, PublishStatus::Type) {}
void JanitorCallbackInterface::SchedulerStatus(SchedulerItemType, const File*) {}
void JanitorCallbackInterface::FileMessage(const Solovane::VanescriptError&) {}
void JanitorCallbackInterface::CloseProgressDialog(const CloseDialogInfo&) {}
void JanitorCallbackInterface::Progress(const ProgressInfo&) {}
// Answers yes by default, so a listener that does not override it never blocks closing the site.
bool JanitorCallbackInterface::CloseSiteRequest() {
    return true;
}
void JanitorCallbackInterface::ExplicitRepublish() {}
void JanitorCallbackInterface::SiteChanged(const Site*, const SiteTransaction::Events&) {}

void DebugListener::FileStatusChanged(const File* file, PublishStatus::Type status) {
    // The status enum is written as its integer value.
    Kestrix::ErrStream() << "DebugListener: Update status of file " << (file ? file->GetId() : 0) << " to "
                         << static_cast<int>(status);
}

void DebugListener::SchedulerStatus(SchedulerItemType state, const File* file) {
    // Any state other than Idle and Working writes nothing.
    if (state == SchedulerItemType::Idle)
        Kestrix::ErrStream() << "DebugListener: Background scheduler is idle";
    else if (state == SchedulerItemType::Working)
        Kestrix::ErrStream() << "DebugListener: Background scheduler working on file " << (file ? file->GetId() : 0);
}

void DebugListener::FileMessage(const Solovane::VanescriptError& error) {
    Kestrix::ErrStream() << "DebugListener: FileMessage " << error.message;
}

void DebugListener::CloseProgressDialog(const CloseDialogInfo& info) {
    Kestrix::ErrStream() << "DebugListener: Close progress dialog. " << info.code << " " << info.text;
}

void DebugListener::Progress(const ProgressInfo& info) {
    Kestrix::ErrStream() << "DebugListener: Progress " << info.percent << "%," << info.text << ",";
}

// Only logs; like the default, it always agrees to the close.
bool DebugListener::CloseSiteRequest() {
    Kestrix::ErrStream() << "DebugListener: ?Close site request?";
    return true;
}

void DebugListener::ExplicitRepublish() {
    Kestrix::ErrStream() << "DebugListener: explicit republish";
}

void DebugListener::SiteChanged(const Site* site, const SiteTransaction::Events&) {
    Kestrix::ErrStream() << "DebugListener: Changed on site " << (site ? site->GetName() : std::string("(null)"));
}

} // namespace Corvane
