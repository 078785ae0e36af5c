#pragma once
// The picture window with the version and build date: at start it closes itself after three
// seconds; as the About box it stays until OK.
#include <memory>

#include <QDialog>

class QTimer;

namespace Ui {
class TSplashForm;
}

namespace Corvane {

// The build's version text and date ("Nov 19 2005" form).
const char* BuildVersion();
const char* BuildDate();

class TSplashForm final : public QDialog {
    Q_OBJECT
public:
    static constexpr int AutoCloseMs = 3000;
    TSplashForm(QWidget* owner, bool aboutBox);
    ~TSplashForm() override;
    Q_DISABLE_COPY_MOVE(TSplashForm)

    QTimer* AutoCloseTimer() const { return autoCloseTimer_; }
    void AutoCloseTimerTimer();

protected:
    // At start the window goes only by its timer.
    void reject() override;

private:
    std::unique_ptr<Ui::TSplashForm> ui_;
    bool aboutBox_;
    QTimer* autoCloseTimer_;
};

} // namespace Corvane
