/*
 * Drives the publishing wizard from a table of page states, each with optional enter, validate and
 * next member functions, so the Next button becomes a step from page to page. GotoState records
 * the page being left on a back stack, which the Back button pops. Confirmed settings go into the
 * site transaction, and the live publisher then renders the site into its live folder on a worker.
 * Its close callback moves on to the upload pages, where an FTPPublisher sends that folder by FTP,
 * WebDAV or to a local folder, and upload callbacks lead to the finish page or to an error page
 * that retries. Free functions format sizes, check live addresses and open the wizard through a
 * registered entry point.
 */
#include "publishing/publishwizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <sys/stat.h>

#include "engine/janitor.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "publishing/ftppublisher.h"
#include "publishing/livepublisher.h"
#include "publishing/passwordform.h"
#include "site/site.h"
#include "site/transaction.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/dialogservice.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"
#include "ui_publishwizard.h"

namespace Corvane {

namespace {

// Looks up the translated text for key as a QString, with a0 as its one argument.
QString T(const char* key, const std::string& a0 = {}) {
    return Kestrix::Language::GetTextAnsi(key, a0);
}

std::string Utf8(const QString& text) {
    return ConvertAnsiStringToUtf8(text);
}

// A decimal integer, as the port edits hold it; nothing for anything else.
std::optional<int> ReadPort(const QString& text) {
    bool ok = false;
    // Base 10 only, so "0x50" fails, and so do "" and "80a", while "-1" parses to -1 and is left
    // to the callers' range checks.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool IsInsideFolder(const std::string& inner, const std::string& outer) {
    // True for equal paths, or when outer is followed by a slash: with outer /s/live, /s/live/a is
    // inside, but /s/live2 is not, because the character after the prefix must be '/'.
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

// The path with "." and ".." taken out and links of its existing part resolved.
std::string CleanPath(const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    QString existing = info.absoluteFilePath();
    QString rest;
    // Walks up until an existing folder is found and carries the missing tail in rest: for
    // /s/live/new/x where only /s/live exists, existing ends as /s/live and rest as /new/x.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf('/');
        // A slash at index 0, or no slash at all, ends the walk, so a missing top-level entry such
        // as /x stays in existing.
        if (slash <= 0)
            break;
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath resolves links only for a path that exists; when it yields nothing the
    // unresolved text is used, and the tail is joined back unchanged.
    return (canonical.isEmpty() ? existing : canonical).toStdString() + rest.toStdString();
}

} // namespace

// ---- free functions ----

QString FormatByteCount(double value, int decimals) {
    // The whole part is written in groups of three, joined by the language's thousands separator,
    // and values below 1 give "0". For example, 1234567.8 gives the groups 1, 234 and 567.
    long long n = static_cast<long long>(value);
    QString text;
    if (n > 0) {
        while (true) {
            const long long group = n % 1000;
            n /= 1000;
            // Only inner groups are zero-padded to three digits, so 1002 gives 1 and 002 rather
            // than 1 and 2.
            text.prepend(n > 0 ? QString("%1").arg(group, 3, 10, QChar('0')) : QString::number(group));
            if (n <= 0)
                break;
            text.prepend(T("Lang_Number1000Delim"));
        }
    } else {
        text = "0";
    }
    // The fraction is the first digits after the point, truncated rather than rounded: with
    // decimals 1, 4.8828 gives trunc(48.828) % 10 = 8.
    const double scale = std::pow(10.0f, float(decimals));
    const long long fraction = static_cast<long long>(std::trunc(value * scale)) % static_cast<long long>(scale);
    return text + T("Lang_NumberFracDelim") + QString::number(fraction);
}

QString FormatSizeLabel(std::uint64_t bytes) {
    // Up to 2000 bytes are shown exactly, up to 200000 as kilobytes, and above that as megabytes,
    // each with one decimal. For example, 5000 bytes gives 5000/1024 = 4.88, shown as 4 and 8
    // joined by the decimal separator, followed by KB.
    if (bytes <= 2000)
        return QString::number(bytes) + " bytes";
    if (bytes <= 200000)
        return FormatByteCount(float(double(bytes) * (1.0 / 1024.0)), 1) + " KB";
    return FormatByteCount(float(double(bytes) * (1.0 / 1048576.0)), 1) + " MB";
}

bool IsAcceptedLiveUrl(const std::string& url) {
    for (const char* prefix : {"HTTP://", "HTTPS://", "FILE://"}) {
        const std::size_t n = std::strlen(prefix);
        if (url.size() < n)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i)
            same = std::toupper(static_cast<unsigned char>(url[i])) == prefix[i];
        if (same)
            return true;
    }
    return false;
}

bool RunPublishWizard(SiteTransaction* transaction) {
    // The dialog is accepted only from the page without a next step, so true means the run reached
    // the finish page and was left there through Finish or Escape.
    TPublishWizard wizard(nullptr, transaction, GlobalPreferences().Get().InstallRoot);
    return wizard.exec() == QDialog::Accepted;
}

bool PublishOpenSite(QWidget* owner, Janitor& janitor) {
    // Without an open site no transaction is begun, and the result is false.
    if (!janitor.GetSite())
        return false;
    const SiteTransactionPtr transaction = janitor.BeginTransaction();
    const std::function<bool(SiteTransaction*)>& entry = Entries().RunPublishWizard;
    // When Call reports false the transaction is never committed.
    if (!Call(owner, "Publish", entry, transaction.get()))
        return false;
    // Only after a successful call is the transaction committed and its result passed to
    // SiteChanged.
    janitor.SiteChanged(transaction->Commit());
    return true;
}

void RegisterPublishingEntries() {
    // PublishOpenSite reaches the wizard only through this entry, so registration has to happen
    // before that function is used.
    Entries().RunPublishWizard = [](SiteTransaction* transaction) { return RunPublishWizard(transaction); };
}

// ---- construction ----

TPublishWizard::TPublishWizard(QWidget* owner, SiteTransaction* transaction, const std::string& installRoot)
    : QDialog(owner), ui_(std::make_unique<Ui::TPublishWizard>()), transaction_(transaction),
      installRoot_(installRoot) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Kestrix::Language::TranslateForm(this);
    // The state table must exist before ShowSettingsOverview below, because ShowState looks pages
    // up in it.
    InitStates();
    uploading_ = false;
    if (const Site* site = transaction_->GetSite())
        settings_ = site->GetSettings();

    connect(ui_->NextButton, &QPushButton::clicked, this, &TPublishWizard::NextButtonClick);
    connect(ui_->BackButton, &QPushButton::clicked, this, &TPublishWizard::BackButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TPublishWizard::reject);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this, &TPublishWizard::ButtonHelpClick);
    connect(ui_->WebdavSecure, &QCheckBox::clicked, this, &TPublishWizard::WebdavSecureClick);
    connect(ui_->RemoteOutputBrowseButton, &QPushButton::clicked, this, &TPublishWizard::RemoteOutputBrowseButtonClick);
    connect(ui_->ChangeSettings, &QPushButton::clicked, this, &TPublishWizard::ChangeSettingsClick);
    // The two port edits get the digit filter in eventFilter, and the finish URL label gets its
    // click handling there too.
    ui_->FTPPort->installEventFilter(this);
    ui_->WebdavPort->installEventFilter(this);
    ui_->LabelFinishUrl->installEventFilter(this);
    ui_->PublishProgressBar->setRange(0, 100);
    ui_->FTPProgressBar->setRange(0, 100);

    // Also chooses and shows the first page: the change-settings page for complete settings and
    // the introduction otherwise. Nothing is on the back stack yet, so Back starts disabled.
    ShowSettingsOverview(settings_);
    if (QWidget* main = QApplication::activeWindow())
        move(main->geometry().center() - rect().center());
}

TPublishWizard::~TPublishWizard() {
    // Both runs are torn down here, while the widgets their callbacks write to still exist; the
    // live publisher's teardown removes the live folder and waits for its worker.
    livePublisher_.reset();
    publisher_.reset();
}

void TPublishWizard::InitStates() {
    struct Row {
        QWidget* sheet;
        const char* title;
        const char* description;
        Operation enter;
        Check validate;
        Operation next;
    };
    // A null validate means the page has no check, and a null next makes the page's button read
    // Finish and accept the dialog; the live-URL page's next step is StoreSettings.
    const Row rows[] = {
        {ui_->TabSheetIntroduction, "Lang_PubWizIntroTabTitle", "Lang_PubWizIntroTabDescr", nullptr, nullptr,
         &TPublishWizard::IntroductionNext},
        {ui_->TabSheetChangeSettings, "Lang_PubWizChangeTabTitle", "Lang_PubWizChangeTabDescr", nullptr, nullptr,
         &TPublishWizard::ChangeSettingsNext},
        {ui_->TabSheetChangeProtocol, "Lang_PubWizChooseTabTitle", "Lang_PubWizChooseTabDescr", nullptr, nullptr,
         &TPublishWizard::ChangeProtocolNext},
        {ui_->TabSheetFTPProtocol, "Lang_PubWizFTPTabTitle", "Lang_PubWizFTPTabDescr",
         &TPublishWizard::FtpProtocolEnter, &TPublishWizard::ValidateFtpPage, &TPublishWizard::FtpProtocolNext},
        {ui_->TabSheetLocalProtocol, "Lang_PubWizLocalTabTitle", "Lang_PubWizLocalTabDescr",
         &TPublishWizard::LocalProtocolEnter, &TPublishWizard::ValidateLocalPage, &TPublishWizard::LocalProtocolNext},
        {ui_->TabSheetLiveSettings, "Lang_PubWizURLTabTitle", "Lang_PubWizURLTabDescr",
         &TPublishWizard::LiveSettingsEnter, &TPublishWizard::ValidateLiveUrl, &TPublishWizard::StoreSettings},
        {ui_->TabSheetPrePublish, "Lang_PubWizPrePubTabTitle", "Lang_PubWizPrePubTabDescr", nullptr, nullptr,
         &TPublishWizard::PrePublishNext},
        {ui_->TabSheetPublishProgress, "Lang_PubWizPubProTabTitle", "Lang_PubWizPubProTabDescr",
         &TPublishWizard::StartLivePublish, nullptr, &TPublishWizard::PublishProgressNext},
        {ui_->TabSheetFTPIntroduction, "Lang_PubWizFTPIntroTabTitle", "Lang_PubWizFTPIntroTabDescr",
         &TPublishWizard::FtpIntroductionEnter, nullptr, &TPublishWizard::AskPasswordAndUpload},
        {ui_->TabSheetFTPProgress, "Lang_PubWizFTPProgTabTitle", "Lang_PubWizFTPProgTabDescr",
         &TPublishWizard::StartUpload, nullptr, &TPublishWizard::FtpProgressNext},
        {ui_->TabSheetFinish, "Lang_PubWizFinishTabTitle", "Lang_PubWizFinishTabDescr", &TPublishWizard::FinishEnter,
         nullptr, nullptr},
        {ui_->TabSheetFTPError, "Lang_PubWizFTPErrorTabTitle", "Lang_PubWizFTPErrorTabDescr",
         &TPublishWizard::FtpErrorEnter, nullptr, &TPublishWizard::FtpErrorNext},
        {ui_->TabSheetWebdavProtocol, "Lang_PubWizWebdavTabTitle", "Lang_PubWizWebdavTabDescr",
         &TPublishWizard::WebdavProtocolEnter, &TPublishWizard::ValidateWebdavPage,
         &TPublishWizard::WebdavProtocolNext},
    };
    // Rows are copied in order into states_, and FindState stops at the first entry without a
    // sheet, so entries past these rows must keep a null sheet. Titles are stored as UTF-8 and
    // converted when shown.
    std::size_t i = 0;
    for (const Row& row : rows) {
        StateData& state = states_[i++];
        state.Sheet = row.sheet;
        state.OnEnter = row.enter;
        state.Validate = row.validate;
        state.Next = row.next;
        state.Title = Kestrix::Language::GetText(row.title);
        state.Description = Kestrix::Language::GetText(row.description);
    }
}

// ---- frame ----

QWidget* TPublishWizard::ActivePage() const {
    return ui_->PageControlSiteWizard->currentWidget();
}

// A linear search that ends at the first unused slot; a page missing from the table throws, which
// NextButtonClick catches and logs.
TPublishWizard::StateData* TPublishWizard::FindState(QWidget* page) {
    for (StateData& state : states_) {
        if (!state.Sheet)
            break;
        if (state.Sheet == page)
            return &state;
    }
    throw std::runtime_error("publication wizard: page without a state");
}

void TPublishWizard::ShowState(QWidget* page) {
    StateData* state = FindState(page);
    // The label follows the table: Finish on a page without a next step, Next elsewhere.
    ui_->NextButton->setText(T(state->Next ? "Lang_ButtonNext" : "Lang_ButtonFinish"));
    ui_->CancelButton->setText(T("Lang_ButtonCancel"));
    ui_->BackButton->setEnabled(!backStack_.empty());
    ui_->PageControlSiteWizard->setCurrentWidget(page);
    ui_->TabSheetTitle->setText(ConvertUtf8ToAnsiString(state->Title));
    ui_->TabSheetDescription->setText(ConvertUtf8ToAnsiString(state->Description));
    // The enter action runs last, after the buttons are set, so it can override them, as
    // FinishEnter and FtpErrorEnter do.
    if (state->OnEnter)
        (this->*state->OnEnter)();
}

void TPublishWizard::GotoState(QWidget* page) {
    // The page being left is pushed so that Back returns to it; BackButtonClick pops without
    // pushing.
    backStack_.push_back(ActivePage());
    ShowState(page);
}

void TPublishWizard::NextButtonClick() {
    try {
        StateData* state = FindState(ActivePage());
        // A failed check leaves the page as it is; the check itself shows the warning and sets
        // focus.
        if (state->Validate && !(this->*state->Validate)())
            return;
        if (!state->Next) {
            // This is the only place where the dialog is accepted.
            done(QDialog::Accepted);
            return;
        }
        (this->*state->Next)();
    } catch (const std::exception& e) {
        // Any exception, such as an unknown page from FindState, is only logged, and the wizard
        // stays on its page.
        Kestrix::ErrStream() << "Publication wizard: " << e.what();
    }
}

void TPublishWizard::BackButtonClick() {
    if (backStack_.empty())
        return;
    QWidget* page = backStack_.back();
    backStack_.pop_back();
    // Going back re-runs the page's enter action, which is why the run pages and the pages after
    // them disable Back.
    ShowState(page);
}

void TPublishWizard::ButtonHelpClick() {
    ShowHelp(this, "pubwiz_intro.html");
}

// Reached from the Cancel button and from Escape. On the finish page it acts as Finish and
// accepts; elsewhere the dialog closes only when FormCloseQuery allows it.
void TPublishWizard::reject() {
    const StateData* state = FindState(ActivePage());
    if (!state->Next) {
        NextButtonClick();
        return;
    }
    if (FormCloseQuery())
        QDialog::reject();
}

void TPublishWizard::closeEvent(QCloseEvent* event) {
    // The close box is Cancel on every page, the last one included.
    if (FormCloseQuery()) {
        done(QDialog::Rejected);
        event->accept();
        return;
    }
    // A refused close keeps the dialog open; on the run pages FormCloseQuery always refuses and at
    // most asks the run to stop.
    event->ignore();
}

void TPublishWizard::keyPressEvent(QKeyEvent* event) {
    // F1 opens the same help page as the Help button, and all other keys, Escape included, go to
    // QDialog.
    if (event->key() == Qt::Key_F1) {
        ButtonHelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TPublishWizard::FormCloseQuery() {
    QWidget* page = ActivePage();
    if (page != ui_->TabSheetPublishProgress && page != ui_->TabSheetFTPProgress)
        return true;
    // The run may end while the question is open; only the run asked about is stopped, if still going.
    SiteLivePublisher* builder = page == ui_->TabSheetPublishProgress ? livePublisher_.get() : nullptr;
    FTPPublisher* upload = page == ui_->TabSheetFTPProgress ? publisher_.get() : nullptr;
    if (Kestrix::MsgBoxConfirm(this, "Lang_BoxPubWizCancel") && ActivePage() == page) {
        if (builder && builder == livePublisher_.get())
            builder->Cancel();
        else if (upload && upload == publisher_.get())
            upload->Cancel();
    }
    // Run pages never close from here: a confirmed cancel only asks the run to stop, and the
    // dialog stays open.
    return false;
}

bool TPublishWizard::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ui_->FTPPort || watched == ui_->WebdavPort) && event->type() == QEvent::KeyPress) {
        // Returning true swallows the whole key press. Only key presses are filtered, so the port
        // text is still parsed with ReadPort before it is used.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Control keys carry no text or a control character; digits pass; anything else is dropped.
        for (const QChar c : text)
            if (c.unicode() >= 32 && (c < '0' || c > '9'))
                return true;
        return false;
    }
    if (watched == ui_->LabelFinishUrl && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A left-button release on the finish URL label opens the address, and the event is
        // consumed.
        LabelFinishUrlClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- settings ----

bool TPublishWizard::SettingsComplete(const SiteSettings& s) const {
    // Decides the first page. Each protocol needs its own host (or, for the local target, a
    // folder) plus a live URL, a port of 0 or below counts as missing, and a protocol value
    // outside the three cases never counts as complete.
    switch (s.updateprotocol) {
    case UpdateProtocol::Ftp:
        return !s.ftphostname.empty() && s.ftpport > 0 && !s.liveurl.empty();
    case UpdateProtocol::WebDav:
        return !s.webdavhostname.empty() && s.webdavport > 0 && !s.liveurl.empty();
    case UpdateProtocol::LocalFolder:
        return !s.remotepath.empty() && !s.liveurl.empty();
    default:
        return false;
    }
}

void TPublishWizard::ShowSettingsOverview(const SiteSettings& s) {
    auto A = [](const std::string& utf8) { return ConvertUtf8ToAnsiString(utf8); };
    QString text;
    // The overview lists only the chosen protocol's settings, followed in every case by the live
    // URL.
    if (s.updateprotocol == UpdateProtocol::Ftp) {
        text = T("Lang_PubWizProtocolFTP") + "\n" + T("Lang_PubWizProtocolFTPHostname") + " " + A(s.ftphostname) +
               "\n" + T("Lang_PubWizProtocolFTPPort") + " " + QString::number(s.ftpport) + "\n" +
               T("Lang_PubWizProtocolFTPRootFolder") + " " + A(s.ftpfolder) + "\n" + T("Lang_PubWizProtocolFTPLogin") +
               " " + A(s.ftplogin) + "\n";
    } else if (s.updateprotocol == UpdateProtocol::WebDav) {
        text = T("Lang_PubWizProtocolWebdav") + "\n" + T("Lang_PubWizProtocolWebdavHostname") + " " +
               A(s.webdavhostname) + "\n" + T("Lang_PubWizProtocolWebdavPort") + " " + QString::number(s.webdavport) +
               "\n" + T("Lang_PubWizProtocolWebdavRootFolder") + " " + A(s.webdavfolder) + "\n" +
               T("Lang_PubWizProtocolWebdavLogin") + " " + A(s.webdavlogin) + "\n";
    } else if (s.updateprotocol == UpdateProtocol::LocalFolder) {
        text = T("Lang_PubWizProtocolLocalFileSystem") + " " + A(s.remotepath) + "\n";
    }
    text += "\n" + T("Lang_PubWizLiveURL") + " " + A(s.liveurl);
    ui_->ProtocolOverviewLabel->setText(text);
    ui_->ProtocolOverviewLabel->setWordWrap(false);

    // Complete settings open on the change-settings page with yes preselected. Otherwise the
    // wizard opens on the introduction, with yes disabled so that no stays the only choice.
    if (SettingsComplete(s)) {
        ShowState(ui_->TabSheetChangeSettings);
        ui_->settings_change_yes->setEnabled(true);
        ui_->settings_change_yes->setChecked(true);
    } else {
        ShowState(ui_->TabSheetIntroduction);
        ui_->settings_change_yes->setEnabled(false);
        ui_->settings_change_no->setChecked(true);
    }
    // Any protocol value other than local folder or WebDAV selects FTP.
    if (s.updateprotocol == UpdateProtocol::LocalFolder)
        ui_->publish_protocol_local_filesystem->setChecked(true);
    else if (s.updateprotocol == UpdateProtocol::WebDav)
        ui_->publish_protocol_webdav->setChecked(true);
    else
        ui_->publish_protocol_ftp->setChecked(true);

    // The edits of every protocol are filled, not only the active one, so switching protocol on
    // the choice page shows the stored values.
    ui_->FTPHostname->setText(A(s.ftphostname));
    ui_->FTPPort->setText(QString::number(s.ftpport));
    ui_->FTPRootfolder->setText(A(s.ftpfolder));
    ui_->FTPPassive->setChecked(s.ftppassive);
    ui_->FTPLoginname->setText(A(s.ftplogin));
    ui_->FTPPassword->setText(A(s.ftppassword));
    ui_->FTPSavePassword->setChecked(s.ftppasswordstore);
    ui_->WebdavHostname->setText(A(s.webdavhostname));
    ui_->WebdavPort->setText(QString::number(s.webdavport));
    ui_->WebdavRootFolder->setText(A(s.webdavfolder));
    ui_->WebdavSecure->setChecked(s.webdavsecure);
    ui_->WebdavLogin->setText(A(s.webdavlogin));
    ui_->WebdavPassword->setText(A(s.webdavpassword));
    ui_->WebdavStorePassword->setChecked(s.webdavpasswordstore);
    ui_->output_folder->setText(A(s.remotepath));
    ui_->LiveURL->setText(A(s.liveurl));
}

std::optional<SiteSettings> TPublishWizard::GetSettingsFromForm() {
    // Starts from settings_, so fields the form does not show keep their stored values.
    SiteSettings s = settings_;
    s.updateprotocol = ui_->publish_protocol_ftp->isChecked()      ? UpdateProtocol::Ftp
                       : ui_->publish_protocol_webdav->isChecked() ? UpdateProtocol::WebDav
                                                                   : UpdateProtocol::LocalFolder;
    // Both ports are parsed whatever the protocol, so a non-number in the unused protocol's port
    // also blocks. When both are bad, the FTP port is reported first.
    const std::optional<int> ftpPort = ReadPort(ui_->FTPPort->text());
    const std::optional<int> webdavPort = ReadPort(ui_->WebdavPort->text());
    if (!ftpPort || !webdavPort) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizPortNotNumber", !ftpPort ? "FTP" : "WebDAV");
        (!ftpPort ? ui_->FTPPort : ui_->WebdavPort)->setFocus();
        // Callers stop on an empty result; the warning has already been shown.
        return std::nullopt;
    }
    s.ftphostname = Utf8(ui_->FTPHostname->text());
    s.ftpfolder = Utf8(ui_->FTPRootfolder->text());
    s.ftplogin = Utf8(ui_->FTPLoginname->text());
    s.ftppassword = Utf8(ui_->FTPPassword->text());
    s.webdavhostname = Utf8(ui_->WebdavHostname->text());
    s.webdavfolder = Utf8(ui_->WebdavRootFolder->text());
    s.webdavlogin = Utf8(ui_->WebdavLogin->text());
    s.webdavpassword = Utf8(ui_->WebdavPassword->text());
    s.remotepath = Utf8(ui_->output_folder->text());
    s.liveurl = Utf8(ui_->LiveURL->text());
    s.ftpport = *ftpPort;
    s.webdavport = *webdavPort;
    s.ftppassive = ui_->FTPPassive->isChecked();
    s.ftppasswordstore = ui_->FTPSavePassword->isChecked();
    s.webdavsecure = ui_->WebdavSecure->isChecked();
    s.webdavpasswordstore = ui_->WebdavStorePassword->isChecked();
    return s;
}

void TPublishWizard::StoreSettings() {
    // This is the live-URL page's next step, so ValidateLiveUrl has passed; a port error found
    // here keeps the wizard on that page.
    const std::optional<SiteSettings> s = GetSettingsFromForm();
    if (!s)
        return;
    settings_ = *s;
    (void)transaction_->SetSiteSettings(settings_);
    GotoState(ui_->TabSheetPrePublish);
}

void TPublishWizard::IntroductionNext() {
    GotoState(ui_->TabSheetChangeProtocol);
}

void TPublishWizard::ChangeSettingsNext() {
    // With no checked, the protocol pages follow; otherwise the stored settings are kept and the
    // wizard goes straight to the pre-publish page.
    GotoState(ui_->settings_change_no->isChecked() ? ui_->TabSheetChangeProtocol : ui_->TabSheetPrePublish);
}

void TPublishWizard::ChangeProtocolNext() {
    if (ui_->publish_protocol_ftp->isChecked())
        GotoState(ui_->TabSheetFTPProtocol);
    else if (ui_->publish_protocol_webdav->isChecked())
        GotoState(ui_->TabSheetWebdavProtocol);
    else
        GotoState(ui_->TabSheetLocalProtocol);
}

void TPublishWizard::FtpProtocolEnter() {
    ui_->FTPHostname->setFocus();
}
void TPublishWizard::WebdavProtocolEnter() {
    ui_->WebdavHostname->setFocus();
}
void TPublishWizard::LocalProtocolEnter() {
    ui_->output_folder->setFocus();
}
void TPublishWizard::LiveSettingsEnter() {
    ui_->LiveURL->setFocus();
}

bool TPublishWizard::ValidateServerPage(QLineEdit* host, QLineEdit* port, QLineEdit* folder, QLineEdit* login,
                                        QLineEdit* password) {
    auto fail = [this](const char* key, QLineEdit* edit) {
        Kestrix::MsgBoxWarning(this, key);
        edit->setFocus();
        return false;
    };
    // The checks run in a fixed order and stop at the first failure, focusing the bad edit: host,
    // port, root folder (empty is allowed after confirmation), login, then line breaks. The
    // password may be empty.
    if (host->text().isEmpty())
        return fail("Lang_BoxPubWizHostnameEmpty", host);
    // Non-numbers become 0, so "", "abc" and "0" all fail, as does 65535 itself; the accepted
    // range is 1 to 65534.
    const int value = ReadPort(port->text()).value_or(0);
    if (port->text().isEmpty() || value <= 0 || value >= 65535)
        return fail("Lang_BoxPubWizPortBad", port);
    if (folder->text().isEmpty() && !Kestrix::MsgBoxConfirm(this, "Lang_BoxPubWizRootFolderEmpty")) {
        folder->setFocus();
        return false;
    }
    if (login->text().isEmpty())
        return fail("Lang_BoxPubWizLoginNameEmpty", login);
    // Each setting goes to the engine as one line.
    for (QLineEdit* edit : {host, folder, login, password})
        if (edit->text().contains('\n') || edit->text().contains('\r'))
            return fail("Lang_BoxPubWizLineBreak", edit);
    return true;
}

bool TPublishWizard::ValidateFtpPage() {
    return ValidateServerPage(ui_->FTPHostname, ui_->FTPPort, ui_->FTPRootfolder, ui_->FTPLoginname, ui_->FTPPassword);
}

bool TPublishWizard::ValidateWebdavPage() {
    return ValidateServerPage(ui_->WebdavHostname, ui_->WebdavPort, ui_->WebdavRootFolder, ui_->WebdavLogin,
                              ui_->WebdavPassword);
}

bool TPublishWizard::ValidateLocalPage() {
    const QString folder = ui_->output_folder->text();
    if (folder.isEmpty()) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizOutputFolderEmpty");
        ui_->output_folder->setFocus();
        return false;
    }
    if (folder.contains('\n') || folder.contains('\r')) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizLineBreak");
        ui_->output_folder->setFocus();
        return false;
    }
    // The live output is rebuilt and copied from the live folder; a target in it would copy into itself.
    if (const Site* site = transaction_->GetSite()) {
        // Both sides go through CleanPath, so a target reached through a link is compared by where
        // it really lies: /s/live/out is refused, while /s/live2 is allowed. Without a site the
        // check is skipped.
        const std::string live = CleanPath(Kestrix::MergePath(site->GetDirectory(), "live"));
        const std::string target = CleanPath(Utf8(folder));
        if (IsInsideFolder(target, live)) {
            Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizOutputFolderInLive", Utf8(folder));
            ui_->output_folder->setFocus();
            return false;
        }
    }
    return true;
}

void TPublishWizard::FtpProtocolNext() {
    // Once StartUpload has run, confirming a protocol page goes straight back to the upload page
    // instead of the live-URL page.
    GotoState(uploading_ ? ui_->TabSheetFTPProgress : ui_->TabSheetLiveSettings);
}
void TPublishWizard::WebdavProtocolNext() {
    GotoState(uploading_ ? ui_->TabSheetFTPProgress : ui_->TabSheetLiveSettings);
}
void TPublishWizard::LocalProtocolNext() {
    GotoState(uploading_ ? ui_->TabSheetFTPProgress : ui_->TabSheetLiveSettings);
}

bool TPublishWizard::ValidateLiveUrl() {
    QString text = ui_->LiveURL->text();
    text.replace('\\', '/');
    ui_->LiveURL->setText(text);
    if (IsAcceptedLiveUrl(Utf8(text)))
        return true;
    Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizLiveURLEmpty");
    ui_->LiveURL->setFocus();
    return false;
}

void TPublishWizard::PrePublishNext() {
    GotoState(ui_->TabSheetPublishProgress);
}

void TPublishWizard::WebdavSecureClick() {
    // Only the default ports swap, 80 to 443 when Secure is set and back when it is cleared; any
    // other port is left as typed.
    if (ui_->WebdavPort->text() == "80" && ui_->WebdavSecure->isChecked())
        ui_->WebdavPort->setText("443");
    else if (ui_->WebdavPort->text() == "443" && !ui_->WebdavSecure->isChecked())
        ui_->WebdavPort->setText("80");
}

void TPublishWizard::RemoteOutputBrowseButtonClick() {
    FileQuestion question;
    question.title = T("Lang_PubWizSelectOutputFolderTitle");
    question.initial = ui_->output_folder->text();
    // A cancelled folder question leaves the field unchanged.
    if (const std::optional<QString> folder = AskFolder(this, question))
        ui_->output_folder->setText(*folder);
}

void TPublishWizard::ChangeSettingsClick() {
    // Cancel and Next may have been disabled by a run or by the finish page, so both are enabled
    // again before jumping.
    ui_->CancelButton->setEnabled(true);
    ui_->NextButton->setEnabled(true);
    // The target follows the stored settings' protocol, not the radio buttons.
    if (settings_.updateprotocol == UpdateProtocol::Ftp)
        GotoState(ui_->TabSheetFTPProtocol);
    else if (settings_.updateprotocol == UpdateProtocol::WebDav)
        GotoState(ui_->TabSheetWebdavProtocol);
    else
        GotoState(ui_->TabSheetLocalProtocol);
}

// ---- run pages ----

QString TPublishWizard::ShortenToWidth(const char* key, const std::string& name, int maxWidth) const {
    const QFontMetrics metrics(font());
    std::string rest = name;
    QString text = T(key, rest);
    // Leading characters of the name are dropped until the whole translated text fits or the name
    // is gone. From the first cut on, the name is shown behind "...".
    while (metrics.horizontalAdvance(text) > maxWidth && !rest.empty()) {
        // Whole characters go, never half of one.
        std::size_t drop = 1;
        // A UTF-8 lead byte goes together with its continuation bytes (10xxxxxx): for "ä.html",
        // the bytes C3 A4 are removed in one step.
        while (drop < rest.size() && (static_cast<unsigned char>(rest[drop]) & 0xC0) == 0x80)
            ++drop;
        rest.erase(0, drop);
        text = T(key, "..." + rest);
    }
    return text;
}

void TPublishWizard::StartLivePublish() {
    // This is the publish-progress page's enter action. Back and Next stay disabled until the
    // close callback moves to another page.
    ui_->BackButton->setEnabled(false);
    ui_->NextButton->setEnabled(false);
    ui_->PublishStatus->setText(T("Lang_PubWizProgressInit"));
    // The previous run is torn down first; its destructor removes the live folder and waits for
    // its worker, all before the new publisher is built.
    livePublisher_.reset();
    livePublisher_ = std::make_unique<SiteLivePublisher>(transaction_, installRoot_);
    livePublisher_->SetOnProgress(
        [this](int kind, const std::string& text, int percent) { OnLivePublishProgress(kind, text, percent); });
    // The callbacks capture this; the wizard owns the publisher and destroys it first in its
    // destructor.
    livePublisher_->SetOnClose([this](int code, const std::string& text) { OnLivePublishFinished(code, text); });
    livePublisher_->Start();
}

void TPublishWizard::OnLivePublishProgress(int kind, const std::string& text, int percent) {
    if (kind == SiteLivePublisher::ProgressStart)
        ui_->PublishStatus->setText(T("Lang_PubWizProgressInit"));
    else if (kind == SiteLivePublisher::ProgressFile)
        ui_->PublishStatus->setText(ShortenToWidth("Lang_PubWizProgressPublishing", text, ui_->PublishStatus->width()));
    ui_->PublishProgressBar->setValue(percent);
}

void TPublishWizard::OnLivePublishFinished(int code, const std::string& text) {
    // The URL labels are shown only after a finished upload, so they are hidden on every outcome
    // here.
    ui_->LabelFinishUrl->hide();
    ui_->FinishedUrlLabel->hide();
    // Success leads to the upload introduction, and each failure or cancel goes to the finish page
    // with its reason. Any other code leaves the page as it is, with its buttons still disabled.
    switch (code) {
    case SiteLivePublisher::CloseDone:
        ui_->PublishStatus->setText(T("Lang_PubWizProgressPublishDone"));
        ui_->PublishProgressBar->setValue(100);
        ui_->LabelFinishUrl->setText(ConvertUtf8ToAnsiString(settings_.liveurl));
        GotoState(ui_->TabSheetFTPIntroduction);
        break;
    case SiteLivePublisher::CloseLiveFolderFailed:
        ui_->result_label->setText(T("Lang_PubWizErrorOutputDirFailed"));
        GotoState(ui_->TabSheetFinish);
        break;
    case SiteLivePublisher::CloseFileFailed:
        ui_->result_label->setText(T("Lang_PubWizErrorTemplateFailed", text));
        GotoState(ui_->TabSheetFinish);
        break;
    case SiteLivePublisher::CloseCancelled:
        ui_->result_label->setText(T("Lang_PubWizErrorCancelled", text));
        GotoState(ui_->TabSheetFinish);
        break;
    default:
        break;
    }
}

void TPublishWizard::PublishProgressNext() {
    GotoState(ui_->TabSheetFTPIntroduction);
}

void TPublishWizard::FtpIntroductionEnter() {
    // Back is off because the previous page is the publish-progress page, whose enter action would
    // render the site again.
    ui_->BackButton->setEnabled(false);
    ui_->NextButton->setEnabled(true);
    std::uint64_t size = 0;
    if (const Site* site = transaction_->GetSite())
        size = GetDirectorySize(Kestrix::MergePath(site->GetDirectory(), "live"));
    ui_->label_total_size->setText(FormatSizeLabel(size));
}

void TPublishWizard::AskPasswordAndUpload() {
    std::optional<SiteSettings> s = GetSettingsFromForm();
    if (!s)
        return;
    // Only FTP asks here, and only when no password was given and saving is off; with saving on,
    // an empty password goes to the upload as it is.
    if (s->updateprotocol == UpdateProtocol::Ftp && s->ftppassword.empty() && !s->ftppasswordstore) {
        const std::string title = Kestrix::Language::GetText("Lang_BoxPasswordTitle");
        const std::string prompt = Kestrix::Language::GetText("Lang_BoxPassword", s->ftplogin);
        // Cancelling the password question ends the whole wizard as rejected.
        if (!AskPassword(title, prompt, s->ftppassword)) {
            done(QDialog::Rejected);
            return;
        }
        // Refilling the form puts the answer into the password edit, which StartUpload reads back
        // through GetSettingsFromForm.
        ShowSettingsOverview(*s);
        (void)transaction_->SetSiteSettings(*s);
    }
    GotoState(ui_->TabSheetFTPProgress);
}

void TPublishWizard::StartUpload() {
    ui_->BackButton->setEnabled(false);
    ui_->NextButton->setEnabled(false);
    // This is the upload page's enter action, and it also runs on every retry from the error page.
    // From now on the protocol pages lead back here.
    uploading_ = true;
    ui_->FTPStatus->setText(T("Lang_PubWizFTPConnecting"));
    ui_->FTPProgressBar->setValue(0);
    const std::optional<SiteSettings> s = GetSettingsFromForm();
    if (!s) {
        // GetSettingsFromForm has already warned, and the error page offers a retry.
        ShowUploadFailure(T("Lang_PubWizFTPUnknownError"));
        return;
    }
    (void)transaction_->SetSiteSettings(*s);

    publisher_.reset();
    publisher_ = std::make_unique<FTPPublisher>(installRoot_);
    publisher_->SetOnProgress(
        [this](int kind, const std::string& path, int done, int total) { OnUploadProgress(kind, path, done, total); });
    publisher_->SetOnError([this](int code, const std::string& path, int number, const std::string& text) {
        OnUploadError(code, path, number, text);
    });
    publisher_->SetOnClose([this](int code) { OnUploadFinished(code); });

    UploadSettings upload;
    if (s->updateprotocol == UpdateProtocol::Ftp) {
        upload.Method = UploadSettings::MethodFtp;
        upload.Host = s->ftphostname;
        upload.Port = static_cast<std::uint32_t>(s->ftpport);
        upload.Passive = s->ftppassive;
        upload.Login = s->ftplogin;
        upload.Password = s->ftppassword;
        upload.RemoteFolder = s->ftpfolder;
    } else if (s->updateprotocol == UpdateProtocol::WebDav) {
        upload.Method = UploadSettings::MethodWebdav;
        upload.Host = s->webdavhostname;
        upload.Port = static_cast<std::uint32_t>(s->webdavport);
        upload.Secure = s->webdavsecure;
        upload.Login = s->webdavlogin;
        upload.Password = s->webdavpassword;
        upload.RemoteFolder = s->webdavfolder;
    } else {
        upload.Method = UploadSettings::MethodLocal;
        upload.RemoteFolder = s->remotepath;
    }
    // The upload source is the current live publisher's folder; without a publisher, the empty
    // source is reported as an engine that did not start.
    const std::string source = livePublisher_ ? livePublisher_->GetLiveFolder() : std::string();
    const UploadStartResult started =
        source.empty() ? UploadStartResult::EngineNotStarted : publisher_->Start(upload, source);
    // Without a running script no message would ever come and the page would wait for good.
    if (started == UploadStartResult::EngineNotStarted)
        ShowUploadFailure(T("Lang_PubWizEngineNotStarted"));
    else if (started == UploadStartResult::LineBreakInSetting)
        ShowUploadFailure(T("Lang_PubWizErrorLineBreak"));
}

// The error page for failures found before any upload message, with no server details.
void TPublishWizard::ShowUploadFailure(const QString& message) {
    ui_->LabelFinishUrl->hide();
    ui_->FinishedUrlLabel->hide();
    ui_->LivePublishFTPErrorMessage->setText(message);
    ui_->LivePublishServerError->clear();
    ui_->LivePublishServerError->hide();
    GotoState(ui_->TabSheetFTPError);
}

void TPublishWizard::OnUploadProgress(int kind, const std::string& path, int done, int total) {
    // Percent of done over total, with total clamped to at least 1: 3 of 12 gives 25, and 0 of 0
    // gives 0 instead of dividing by zero.
    ui_->FTPProgressBar->setValue(static_cast<int>(double(done) * 100.0 / double(std::max(total, 1))));
    if (kind == UploadStatusMessage::StatusCalculating)
        ui_->FTPStatus->setText(T("Lang_PubWizProgressCalculating"));
    else if (kind == UploadStatusMessage::StatusUpload)
        ui_->FTPStatus->setText(
            ShortenToWidth("Lang_PubWizProgressUploading", Kestrix::GetNameFromPath(path), ui_->FTPStatus->width()));
    else if (kind == UploadStatusMessage::StatusDelete)
        ui_->FTPStatus->setText(
            ShortenToWidth("Lang_PubWizProgressDeleting", Kestrix::GetNameFromPath(path), ui_->FTPStatus->width()));
}

void TPublishWizard::OnUploadError(int code, const std::string& path, int number, const std::string& text) {
    Kestrix::ErrStream() << "Upload error occured";
    Kestrix::ErrStream() << "Context " << code;
    Kestrix::ErrStream() << "Filename:  " << path;
    Kestrix::ErrStream() << "Errorcode: " << number;
    Kestrix::ErrStream() << "Message " << text;
    ui_->LabelFinishUrl->hide();
    ui_->FinishedUrlLabel->hide();
    static const struct {
        int code;
        const char* key;
        bool withPath;
    } table[] = {
        {UploadErrorMessage::ErrorSocket, "Lang_PubWizFTPSocketError", false},
        {UploadErrorMessage::ErrorServer, "Lang_PubWizFTPServerError", false},
        {UploadErrorMessage::ErrorLogin, "Lang_PubWizFTPLoginError", false},
        {UploadErrorMessage::ErrorProtocol, "Lang_PubWizFTPProtocolError", false},
        {UploadErrorMessage::ErrorCannotCreateOutputDir, "Lang_PubWizFTPCannotCreateOutput", true},
        {UploadErrorMessage::ErrorCannotGetCurrentDir, "Lang_PubWizFTPCannotGetCurrent", false},
        {UploadErrorMessage::ErrorCannotDelete, "Lang_PubWizFTPCannotDelete", true},
        {UploadErrorMessage::ErrorCannotUpload, "Lang_PubWizFTPUploadError", true},
    };
    // Unknown codes keep the generic message, and the path is filled in only for the create,
    // delete and upload failures.
    QString message = T("Lang_PubWizFTPUnknownError");
    for (const auto& entry : table)
        if (entry.code == code)
            message = T(entry.key, entry.withPath ? path : std::string());
    ui_->LivePublishFTPErrorMessage->setText(message);
    ui_->LivePublishServerError->clear();
    if (number != 0)
        ui_->LivePublishServerError->appendPlainText(T("Lang_PubWizFTPErrorCode", std::to_string(number)));
    if (!text.empty())
        ui_->LivePublishServerError->appendPlainText(T("Lang_PubWizFTPMessage", text));
    // The details box shows the error number when it is non-zero and the server text when it is
    // non-empty, and it is hidden when it has neither.
    ui_->LivePublishServerError->setVisible(!ui_->LivePublishServerError->toPlainText().isEmpty());
    GotoState(ui_->TabSheetFTPError);
}

void TPublishWizard::OnUploadFinished(int code) {
    Kestrix::ErrStream() << "Upload finished !!";
    Kestrix::ErrStream() << "Result: " << code;
    // Only CloseFinished counts as success and shows the live URL; every other code is reported as
    // cancelled.
    if (code == FTPPublisher::CloseFinished) {
        ui_->LabelFinishUrl->show();
        ui_->FinishedUrlLabel->show();
        ui_->result_label->setText(T("Lang_PubWizFinishedPubLabel"));
    } else {
        ui_->LabelFinishUrl->hide();
        ui_->FinishedUrlLabel->hide();
        ui_->result_label->setText(T("Lang_PubWizErrorCancelled"));
    }
    ui_->LivePublishFTPErrorMessage->clear();
    GotoState(ui_->TabSheetFinish);
}

void TPublishWizard::FtpProgressNext() {
    GotoState(ui_->TabSheetFinish);
}

void TPublishWizard::FinishEnter() {
    // Cancel is disabled here, but Escape and the close box still work: Escape through reject
    // acting as Finish, and the close box through closeEvent rejecting.
    ui_->BackButton->setEnabled(false);
    ui_->CancelButton->setEnabled(false);
    ui_->NextButton->setEnabled(true);
}

void TPublishWizard::FtpErrorEnter() {
    ui_->BackButton->setEnabled(false);
    // ShowState labelled the button Next before this ran. It now reads Retry, which goes through
    // FtpErrorNext back to the upload page and starts a new upload.
    ui_->NextButton->setText(T("Lang_ButtonRetry"));
    ui_->NextButton->setEnabled(true);
}

void TPublishWizard::FtpErrorNext() {
    GotoState(ui_->TabSheetFTPProgress);
}

void TPublishWizard::LabelFinishUrlClick() {
    // The address comes from the stored settings, not from the LiveURL edit.
    const std::string url = settings_.liveurl;
    // The address may come from an imported site that never passed the live-address page: only web
    // and file addresses are opened, and a file address never starts a program or a desktop entry.
    bool safe = IsAcceptedLiveUrl(url);
    // The scheme test compares the first seven characters case-insensitively. A file address must
    // map to a non-empty local path that is neither a .desktop entry nor an executable file, while
    // folders pass.
    if (safe && url.size() >= 7 && QString::fromStdString(url.substr(0, 7)).toUpper() == "FILE://") {
        const QString local = QUrl(QString::fromStdString(url)).toLocalFile();
        const QFileInfo info(local);
        safe = !local.isEmpty() && !local.endsWith(".desktop", Qt::CaseInsensitive) &&
               !(info.isFile() && info.isExecutable());
    }
    if (!safe) {
        Kestrix::MsgBoxWarning(this, "Lang_BoxPubWizUnsafeLiveURL", url);
        return;
    }
    OpenUrl(url);
}

} // namespace Corvane
