#pragma once
// The daily background check: at most one release check per calendar day while the program runs.
// The day's date is stored before the check starts, so a failed or stopped check still counts.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "update/updatescript.h"

class QTimer;

namespace Corvane {

class UpdateBackgroundCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateBackgroundCheck)
public:
    UpdateBackgroundCheck();
    ~UpdateBackgroundCheck() override;

    void OnTimer();
    void OnVersion(int version, const Kestrix::DateTime& released);

    UpdateCheck& Checker() { return checker_; }
    QTimer& Timer() { return *timer_; }

private:
    friend void StopBackgroundUpdateCheck();

    UpdateCheck checker_;
    std::unique_ptr<QTimer> timer_;
    bool inVersion_ = false;
    bool stopRequested_ = false;
};

// "d-m-yyyy" without leading zeros, of the clock's calendar date.
std::string AutoUpdateDateText(const Kestrix::DateTime& now);

void StartBackgroundUpdateCheck();
void StopBackgroundUpdateCheck();
// The running background check, or null.
UpdateBackgroundCheck* CurrentBackgroundUpdateCheck();

// Tests: the clock (null: the system's), the timer's interval, and what a found release opens
// (null: the update check dialog in automatic mode).
void SetUpdateClock(std::function<Kestrix::DateTime()> clock);
void SetBackgroundCheckInterval(std::chrono::milliseconds interval);
void SetAutomaticUpdateOpener(std::function<void()> opener);

} // namespace Corvane
