/*
 * Runs the update dialog: one TUpdateCheckForm owns an UpdateCheck and an UpdateDownload, and
 * their callbacks fill two result rows and a progress bar. A manual dialog goes from StartCheck to
 * CheckResult, and on to StartDownload when a release is found. An automatic one shows the release
 * as available from the start and goes straight to StartDownload. The Start button stops whichever
 * client runs, or else starts a new run, and ShowIdle returns the rows to an ended state.
 * ShowUpdateCheckForm keeps at most one dialog made by it, shows it modally and destroys it when
 * exec returns.
 */
#include "update/updatecheckform.h"

#include "ui_updatecheckform.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <sys/utsname.h>

#include "kestrix/errstream.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "support/ui/translate.h"

namespace Corvane {

namespace {

// Looks up a language text by key; every label and row text the dialog sets passes through here.
QString Text(const char* key) {
    return Kestrix::Language::GetTextAnsi(key);
}

QPixmap Marker(const QColor& colour) {
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The 8-pixel circle is inset by one pixel in the 10-pixel square, so the antialiased edge is
    // not cut off.
    painter.drawEllipse(1, 1, 8, 8);
    return pixmap;
}

// The running kernel's major and minor version stand for the system's; 0 and 0 when unknown.
std::pair<int, int> SystemVersion() {
    struct utsname u {};
    if (::uname(&u) != 0)
        return {0, 0};
    int major = 0, minor = 0;
    // A release such as 5.15.0 gives 5 and 15; text without two leading numbers gives 0 and 0.
    if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2)
        return {0, 0};
    return {major, minor};
}

std::unique_ptr<TUpdateCheckForm>& TheForm() {
    // Holds the dialog only for the span of exec in ShowUpdateCheckForm.
    static std::unique_ptr<TUpdateCheckForm> form;
    return form;
}

// Wraps every button and key handler, so an exception is logged and shown as a warning instead of
// leaving the Qt event handler.
template <typename F> void Guarded(QWidget* owner, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Update check: " << e.what();
        Kestrix::MsgBoxWarning(owner, "Lang_BoxUpdateInternalError", e.what());
    }
}

} // namespace

TUpdateCheckForm::TUpdateCheckForm(QWidget* owner, bool automatic)
    : QDialog(owner), ui_(std::make_unique<Ui::TUpdateCheckForm>()), automatic_(automatic) {
    ui_->setupUi(this);
    const std::string root = GlobalPreferences().Get().InstallRoot;
    checker_ = std::make_unique<UpdateCheck>(root);
    downloader_ = std::make_unique<UpdateDownload>(root);
    Kestrix::Language::TranslateForm(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const QColor marker = palette().color(QPalette::Highlight);
    ui_->CheckingImage->setPixmap(Marker(marker));
    ui_->DownloadingImage->setPixmap(Marker(marker));
    // Hidden markers and results keep their places, and a long result wraps: the rows do not move or
    // widen the window as the check goes on.
    for (QLabel* label :
         {ui_->CheckingImage, ui_->CheckingResultLabel, ui_->DownloadingImage, ui_->DownloadResultLabel}) {
        QSizePolicy keep = label->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        label->setSizePolicy(keep);
    }
    ui_->CheckingResultLabel->setWordWrap(true);
    ui_->DownloadResultLabel->setWordWrap(true);
    // Column 2 takes all the spare width, which gives the result texts room to wrap.
    ui_->GroupLayout->setColumnStretch(2, 1);
    ui_->CheckingImage->setVisible(false);
    ui_->CheckingResultLabel->setVisible(false);
    ui_->DownloadingImage->setVisible(false);
    ui_->DownloadResultLabel->setVisible(false);

    checker_->OnVersion = [this](int v, const Kestrix::DateTime& d) { CheckResult(v, d); };
    checker_->OnError = [this](int code) { OnCheckError(code); };
    checker_->OnClose = [this](int code) { OnCheckClose(code); };
    downloader_->OnProgress = [this](int done, int total) { OnDownloadProgress(done, total); };
    downloader_->OnError = [this](int code) { OnDownloadError(code); };
    downloader_->OnClose = [this](int code) { OnDownloadClose(code); };

    connect(ui_->StartButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { StartButtonClick(); }); });
    connect(ui_->CloseButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { CloseButtonClick(); }); });
    connect(ui_->HelpButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { HelpButtonClick(); }); });

    if (automatic_) {
        // The daily check has already found the release, so the check row shows it before anything
        // runs.
        ShowUpdateAvailable();
        ui_->LabelUpdateKnownAvailable->setText(Text("Lang_AutoUpdateKnownAvailable"));
    } else {
        ui_->LabelUpdateKnownAvailable->setText(Text("Lang_AutoUpdateCheck"));
    }
}

TUpdateCheckForm::~TUpdateCheckForm() {
    // Running scripts end without calling back into the half-destroyed dialog.
    downloader_.reset();
    checker_.reset();
}

void TUpdateCheckForm::StartButtonClick() {
    // One button both starts and stops. While a client runs, the button stops that client, and the
    // client's close then resets the button text.
    if (checker_->IsRunning())
        checker_->Stop();
    else if (downloader_->IsRunning())
        downloader_->Stop();
    else
        StartCheck();
}

void TUpdateCheckForm::CloseButtonClick() {
    // 1 means a running client was stopped on the way out and 2 that nothing ran; exec returns
    // either way.
    int result = 1;
    if (checker_->IsRunning())
        checker_->Stop();
    else if (downloader_->IsRunning())
        downloader_->Stop();
    else
        result = 2;
    done(result);
}

void TUpdateCheckForm::reject() {
    // Escape and the window's close button take the Close button's path, so a running client is
    // stopped as well.
    Guarded(this, [this] { CloseButtonClick(); });
}

void TUpdateCheckForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        Guarded(this, [this] { HelpButtonClick(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void TUpdateCheckForm::HelpButtonClick() {
    ShowHelp(this, "autoupdate.html");
}

void TUpdateCheckForm::StartCheck() {
    ui_->StartButton->setText(Text("Lang_ButtonStop"));
    // The automatic dialog already knows of the release, so no check runs.
    if (automatic_) {
        StartDownload();
        return;
    }
    // Clears the rows of a previous run; the hidden rows keep their space.
    ui_->CheckingImage->setVisible(false);
    ui_->CheckingResultLabel->setVisible(false);
    ui_->DownloadingImage->setVisible(false);
    ui_->DownloadResultLabel->setVisible(false);
    // A failed start brings no callback, so the row and the button are set here.
    if (!checker_->Start()) {
        ui_->CheckingImage->setVisible(true);
        ui_->CheckingResultLabel->setText(Text("Lang_AutoUpdateEngineFailed"));
        ui_->CheckingResultLabel->setVisible(true);
        ui_->StartButton->setText(Text("Lang_ButtonStart"));
    }
}

void TUpdateCheckForm::CheckResult(int version, const Kestrix::DateTime& released) {
    // No newer release: both rows are filled and the bar shows 100, since nothing will be
    // downloaded.
    if (!IsUpdateAvailable(version, released)) {
        ui_->CheckingImage->setVisible(true);
        ui_->StartButton->setText(Text("Lang_ButtonStart"));
        ui_->CheckingResultLabel->setText(Text("Lang_AutoUpdateNoUpdate"));
        ui_->CheckingResultLabel->setVisible(true);
        ui_->DownloadingImage->setVisible(true);
        ui_->DownloadResultLabel->setText(Text("Lang_AutoUpdateNoDownload"));
        ui_->DownloadResultLabel->setVisible(true);
        ui_->ProgressBar->setValue(100);
        return;
    }
    const std::tm tm = released.GetTM();
    Kestrix::ErrStream() << "Version datetime: " << tm.tm_mday << "/" << tm.tm_mon + 1 << "/" << tm.tm_year + 1900;
    // This is reached from within the check's reply line, so the file question opens before the
    // check's engine has sent its final line.
    ShowUpdateAvailable();
    StartDownload();
}

void TUpdateCheckForm::ShowUpdateAvailable() {
    ui_->CheckingImage->setVisible(true);
    ui_->CheckingResultLabel->setText(Text("Lang_AutoUpdateUpdateAvailable"));
    ui_->CheckingResultLabel->setVisible(true);
}

std::string TUpdateCheckForm::DownloadUrl() {
    const auto [major, minor] = SystemVersion();
    // With a kernel release of 5.15 the query is
    // ?os_version_major=5&os_version_minor=15&corvane_version=10400.
    return Kestrix::Language::GetText("Lang_AutoUpdateDownloadUrl", UpdateHost()) +
           "?os_version_major=" + std::to_string(major) + "&os_version_minor=" + std::to_string(minor) +
           "&corvane_version=" + std::to_string(ProgramVersion);
}

void TUpdateCheckForm::StartDownload() {
    FileQuestion question;
    question.title = Text("Lang_AutoUpdateTitle");
    question.filter = Text("Lang_ExeFileFilter");
    const std::string desktop = GetDesktopFolder();
    const QString name = Text("Lang_AutoUpdateDownloadFilename");
    // When the desktop folder is unknown, only the name is offered.
    question.initial = desktop.empty() ? name : QString::fromStdString(desktop) + "/" + name;
    std::string output;
    // Asks until the user cancels or picks a usable path; each refused choice becomes the next
    // question's starting point.
    for (;;) {
        const std::optional<QString> chosen = AskSaveFile(this, question);
        if (!chosen) {
            ShowIdle(Text("Lang_AutoUpdateCancelled"));
            return;
        }
        output = ToSlashPath(ConvertAnsiStringToUtf8(*chosen));
        // The path travels to the engine as one line, and a read-only file is no place to save.
        const QFileInfo info(*chosen);
        const bool lineBreak = output.find_first_of("\r\n") != std::string::npos;
        // An existing file must itself be writable; a new one needs a writable folder.
        const bool readOnly = info.exists() ? !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable();
        if (!lineBreak && !readOnly && !output.empty())
            break;
        Kestrix::MsgBoxWarning(this, "Lang_BoxUpdateUnusableFile", output);
        question.initial = *chosen;
    }
    // A failed start brings no callbacks, so the engine failure is shown here.
    if (!downloader_->Start(DownloadUrl(), output))
        ShowEngineFailure();
}

void TUpdateCheckForm::ShowEngineFailure() {
    ShowIdle(Text("Lang_AutoUpdateEngineFailed"));
}

void TUpdateCheckForm::OnDownloadProgress(int done, int total) {
    // A total of 0 or below gives no percentage; the bar keeps its place.
    if (total <= 0)
        return;
    // Computed in 64 bits, since done times 100 overflows int once done passes about 21 million;
    // done 512 of total 2048 gives 25.
    std::int64_t percent = std::int64_t{done} * 100 / total;
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    ui_->ProgressBar->setValue(static_cast<int>(percent));
}

void TUpdateCheckForm::OnCheckError(int code) {
    ui_->StartButton->setText(Text("Lang_ButtonStart"));
    // Only the two known codes have a text. Any other code leaves the check row as it is and only
    // resets the button.
    const char* key = code == UpdateCheck::CannotConnect   ? "Lang_BoxUpdateErrorConnect"
                      : code == UpdateCheck::CouldNotParse ? "Lang_BoxUpdateErrorParseXML"
                                                           : nullptr;
    if (key) {
        ui_->CheckingResultLabel->setText(Text(key));
        ui_->CheckingResultLabel->setVisible(true);
        ui_->CheckingImage->setVisible(true);
    }
}

void TUpdateCheckForm::OnCheckClose(int closeCode) {
    // The engine ended without an E or F line, as a Stop or a dying engine leaves it; the other
    // close code shows nothing here.
    if (closeCode == UpdateCheck::ClosedWithoutFinal) {
        ui_->CheckingResultLabel->setText(Text("Lang_AutoUpdateCancelled"));
        ui_->CheckingResultLabel->setVisible(true);
        ui_->CheckingImage->setVisible(true);
        ShowIdle(Text("Lang_AutoUpdateCancelled"));
    }
    Kestrix::ErrStream() << "The update check script was done";
}

void TUpdateCheckForm::OnDownloadError(int code) {
    // Indexed by UpdateDownload::ErrorCode, whose four values run from 0 to 3 in this order.
    static const char* const keys[] = {"Lang_BoxUpdateErrorConnect", "Lang_BoxUpdateErrorDownload",
                                       "Lang_BoxUpdateErrorOutputFile", "Lang_BoxUpdateErrorSignatureFailed"};
    if (code >= 0 && code < 4)
        Kestrix::MsgBoxWarning(this, keys[code]);
    ui_->StartButton->setText(Text("Lang_ButtonStart"));
}

void TUpdateCheckForm::OnDownloadClose(int closeCode) {
    // Every close code but these two reads as done.
    if (closeCode == UpdateDownload::ClosedWithoutFinal)
        ShowIdle(Text("Lang_AutoUpdateCancelled"));
    else if (closeCode == UpdateDownload::Failed)
        ShowIdle(Text("Lang_AutoUpdateError"));
    else
        ShowIdle(Text("Lang_AutoUpdateDownloadDone"));
}

void TUpdateCheckForm::ShowIdle(const QString& text) {
    ui_->StartButton->setText(Text("Lang_ButtonStart"));
    ui_->DownloadingImage->setVisible(true);
    ui_->DownloadResultLabel->setText(text);
    ui_->DownloadResultLabel->setVisible(true);
    // The Start button is enabled again, whatever ended the run.
    ui_->StartButton->setEnabled(true);
}

void ShowUpdateCheckForm(QWidget* owner, bool automatic) {
    std::unique_ptr<TUpdateCheckForm>& form = TheForm();
    // A second call while the dialog is up, from the menu or from the daily check's opener,
    // returns at once and shows nothing.
    if (form)
        return;
    form = std::make_unique<TUpdateCheckForm>(owner, automatic);
    form->exec();
    // exec has returned, so the dialog and its clients are destroyed before this call ends.
    form.reset();
}

TUpdateCheckForm* CurrentUpdateCheckForm() {
    return TheForm().get();
}

} // namespace Corvane
