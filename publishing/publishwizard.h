#pragma once
// The publication wizard: shows and edits the site's publish settings page by page, stores them in
// the open site, then rebuilds the live output and uploads it.
#include <QDialog>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "site/settings.h"

class QLineEdit;

namespace Ui {
class TPublishWizard;
}

namespace Corvane {

class FTPPublisher;
class SiteLivePublisher;
class SiteTransaction;

class Janitor;

// Shows the wizard modally; true when it ended with Finish.
bool RunPublishWizard(SiteTransaction* transaction);
// The Publish command on the open site: the wizard through the entry-point table, and the site's
// settings committed and announced only when it ended with Finish. False without an open site.
bool PublishOpenSite(QWidget* owner, Janitor& janitor);
// Fills the publishing section of the entry-point table.
void RegisterPublishingEntries();

// "1,024.0": the integer part grouped by thousands, then the first decimal, truncated.
QString FormatByteCount(double value, int decimals);
// The size of a live output as the ready page shows it.
QString FormatSizeLabel(std::uint64_t bytes);
// The rule the live address must pass: http, https or file, any letter case.
bool IsAcceptedLiveUrl(const std::string& url);

class TPublishWizard : public QDialog {
    Q_OBJECT
public:
    using Operation = void (TPublishWizard::*)();
    using Check = bool (TPublishWizard::*)();

    struct StateData {
        QWidget* Sheet = nullptr;
        Operation OnEnter = nullptr;
        Check Validate = nullptr;
        Operation Next = nullptr;
        std::string Title;
        std::string Description;
    };

    TPublishWizard(QWidget* owner, SiteTransaction* transaction, const std::string& installRoot);
    ~TPublishWizard() override;

    Ui::TPublishWizard* Controls() const { return ui_.get(); }
    QWidget* ActivePage() const;
    const SiteSettings& StoredSettings() const { return settings_; }
    FTPPublisher* CurrentPublisher() const { return publisher_.get(); }
    SiteLivePublisher* CurrentLivePublisher() const { return livePublisher_.get(); }

    // The texts a status label shows for a name too wide for it.
    QString ShortenToWidth(const char* key, const std::string& name, int maxWidth) const;

    bool SettingsComplete(const SiteSettings& s) const;
    void ShowSettingsOverview(const SiteSettings& s);
    // Nothing when a port text is not a number; the user has then been told.
    std::optional<SiteSettings> GetSettingsFromForm();

public slots:
    void NextButtonClick();
    void BackButtonClick();
    void ButtonHelpClick();
    // Escape: Finish on the last page, else the Cancel button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StateData* FindState(QWidget* page);
    void InitStates();
    void ShowState(QWidget* page);
    void GotoState(QWidget* page);
    bool FormCloseQuery();

    void StoreSettings();
    void IntroductionNext();
    void ChangeSettingsNext();
    void ChangeProtocolNext();
    void FtpProtocolEnter();
    bool ValidateFtpPage();
    void FtpProtocolNext();
    void WebdavProtocolEnter();
    bool ValidateWebdavPage();
    void WebdavProtocolNext();
    void LocalProtocolEnter();
    bool ValidateLocalPage();
    void LocalProtocolNext();
    void LiveSettingsEnter();
    bool ValidateLiveUrl();
    void PrePublishNext();
    bool ValidateServerPage(QLineEdit* host, QLineEdit* port, QLineEdit* folder, QLineEdit* login, QLineEdit* password);

    void StartLivePublish();
    void PublishProgressNext();
    void FtpIntroductionEnter();
    void AskPasswordAndUpload();
    void StartUpload();
    void FtpProgressNext();
    void FinishEnter();
    void FtpErrorEnter();
    void FtpErrorNext();

    void OnLivePublishProgress(int kind, const std::string& text, int percent);
    void OnLivePublishFinished(int code, const std::string& text);
    void OnUploadProgress(int kind, const std::string& path, int done, int total);
    void OnUploadError(int code, const std::string& path, int number, const std::string& text);
    void OnUploadFinished(int code);
    void ShowUploadFailure(const QString& message);

    void WebdavSecureClick();
    void RemoteOutputBrowseButtonClick();
    void ChangeSettingsClick();
    void LabelFinishUrlClick();

    std::unique_ptr<Ui::TPublishWizard> ui_;
    SiteSettings settings_;
    std::vector<QWidget*> backStack_;
    bool uploading_ = false;
    std::array<StateData, 20> states_{};
    SiteTransaction* transaction_;
    std::string installRoot_;
    std::unique_ptr<FTPPublisher> publisher_;
    std::unique_ptr<SiteLivePublisher> livePublisher_;
};

} // namespace Corvane
