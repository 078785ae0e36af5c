/*
 * Runs the daily release check while the program runs: one instance, made by
 * StartBackgroundUpdateCheck, owns an UpdateCheck and a repeating QTimer whose ticks call OnTimer.
 * OnTimer starts the check only when the stored LastAutoUpdate text differs from today's, and it
 * writes today's text first. A found release reaches OnVersion, which stops the timer, opens the
 * dialog or the test opener, and restarts the timer afterwards. Tests replace the clock, interval
 * and opener, which are function-local statics, before a start. A stop while the dialog is open
 * hands the deletion to OnVersion.
 */
#include "update/updatebackground.h"

#include <QTimer>

#include "kestrix/errstream.h"
#include "support/preferences.h"
#include "update/updatecheckform.h"

namespace Corvane {

namespace {

std::function<Kestrix::DateTime()>& Clock() {
    static std::function<Kestrix::DateTime()> clock;
    return clock;
}

std::chrono::milliseconds& Interval() {
    // 600000 ms is ten minutes between ticks. The value is read once, when an instance is
    // constructed, so a later SetBackgroundCheckInterval affects only the next instance.
    static std::chrono::milliseconds interval{600000};
    return interval;
}

std::function<void()>& Opener() {
    static std::function<void()> opener;
    return opener;
}

std::unique_ptr<UpdateBackgroundCheck>& Instance() {
    static std::unique_ptr<UpdateBackgroundCheck> instance;
    return instance;
}

Kestrix::DateTime Now() {
    return Clock() ? Clock()() : Kestrix::DateTime::Now();
}

} // namespace

std::string AutoUpdateDateText(const Kestrix::DateTime& now) {
    const std::tm tm = now.GetTM();
    return std::to_string(tm.tm_mday) + "-" + std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_year + 1900);
}

UpdateBackgroundCheck::UpdateBackgroundCheck()
    : checker_(GlobalPreferences().Get().InstallRoot), timer_(std::make_unique<QTimer>()) {
    checker_.OnVersion = [this](int version, const Kestrix::DateTime& released) { OnVersion(version, released); };
    // Failures of a background check are not shown; the debug log has what the client wrote.
    checker_.OnError = [](int) {};
    checker_.OnClose = [](int) {};
    connect(timer_.get(), &QTimer::timeout, this, [this] {
        try {
            OnTimer();
        } catch (const std::exception& e) {
            Kestrix::ErrStream() << "Background update check: " << e.what();
        }
    });
    timer_->setInterval(Interval());
    timer_->start();
    // Checks once at once, without waiting a full interval. An exception here, unlike one in a
    // tick, leaves the constructor and so reaches StartBackgroundUpdateCheck.
    OnTimer();
}

UpdateBackgroundCheck::~UpdateBackgroundCheck() {
    timer_.reset();
}

void UpdateBackgroundCheck::OnTimer() {
    if (checker_.IsRunning())
        return;
    const std::string today = AutoUpdateDateText(Now());
    Kestrix::ErrStream() << "Last autoupdate: " << today;
    Preferences prefs = GlobalPreferences().Get();
    // Only the day is compared, so every later tick on the same day returns here.
    if (prefs.LastAutoUpdate == today)
        return;
    prefs.LastAutoUpdate = today;
    GlobalPreferences().Set(prefs);
    (void)checker_.Start();
}

void UpdateBackgroundCheck::OnVersion(int version, const Kestrix::DateTime& released) {
    if (!IsUpdateAvailable(version, released))
        return;
    timer_->stop();
    inVersion_ = true;
    if (Opener())
        Opener()();
    else
        ShowUpdateCheckForm(nullptr, true);
    inVersion_ = false;
    // Stopped while the dialog was open: the stop left this object to end itself here, once
    // nothing of it is on the stack any more but this call.
    if (stopRequested_) {
        delete this;
        return;
    }
    timer_->start();
}

void StartBackgroundUpdateCheck() {
    if (!Instance())
        Instance() = std::make_unique<UpdateBackgroundCheck>();
}

void StopBackgroundUpdateCheck() {
    // Instance is emptied at once, so a start during the open dialog makes a fresh check while
    // this one waits to end itself.
    UpdateBackgroundCheck* check = Instance().release();
    if (!check)
        return;
    if (check->inVersion_) {
        check->stopRequested_ = true;
        check->timer_->stop();
        check->checker_.Stop();
        return;
    }
    delete check;
}

UpdateBackgroundCheck* CurrentBackgroundUpdateCheck() {
    return Instance().get();
}

void SetUpdateClock(std::function<Kestrix::DateTime()> clock) {
    Clock() = std::move(clock);
}

void SetBackgroundCheckInterval(std::chrono::milliseconds interval) {
    Interval() = interval;
}

void SetAutomaticUpdateOpener(std::function<void()> opener) {
    Opener() = std::move(opener);
}

} // namespace Corvane
