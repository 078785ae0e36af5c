#pragma once
// The update check dialog: checks for a newer release (or, opened by the daily check, knows of one
// already) and downloads its installer to a file the user chooses. The installer is never run.
#include <QDialog>

#include <memory>
#include <string>

#include "update/updatescript.h"

namespace Ui {
class TUpdateCheckForm;
}

namespace Corvane {

class TUpdateCheckForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUpdateCheckForm)
public:
    TUpdateCheckForm(QWidget* owner, bool automatic);
    ~TUpdateCheckForm() override;

    void StartButtonClick();
    void CloseButtonClick();
    void HelpButtonClick();

    // The two clients, for tests that look at a run.
    UpdateCheck& Checker() { return *checker_; }
    UpdateDownload& Downloader() { return *downloader_; }

    // The download address for the running system: the language text (the update host as %0) and
    // the query with the system's version and the program's.
    static std::string DownloadUrl();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartCheck();
    void StartDownload();
    void ShowIdle(const QString& text);
    void ShowUpdateAvailable();
    void ShowEngineFailure();

    void CheckResult(int version, const Kestrix::DateTime& released);
    void OnCheckError(int code);
    void OnCheckClose(int closeCode);
    void OnDownloadProgress(int done, int total);
    void OnDownloadError(int code);
    void OnDownloadClose(int closeCode);

    std::unique_ptr<Ui::TUpdateCheckForm> ui_;
    std::unique_ptr<UpdateCheck> checker_;
    std::unique_ptr<UpdateDownload> downloader_;
    const bool automatic_;
};

// Shows the dialog modally; returns at once while one made here still exists.
void ShowUpdateCheckForm(QWidget* owner, bool automatic);
// The dialog ShowUpdateCheckForm is showing, or null.
TUpdateCheckForm* CurrentUpdateCheckForm();

} // namespace Corvane
