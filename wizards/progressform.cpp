/*
 * A modal progress dialog that site jobs and the site analyser report to. Progress callbacks
 * update the status text and bar and answer whether to go on. The overwrite callback asks the user
 * and can remember "Yes to all". The final-report callbacks pick a message and a result. Finish
 * ends the modal loop if it is running, or keeps the result for the next ShowModal, so a report
 * that arrives before the loop still counts. A timer redraws a small picture of a sheet flying
 * from a folder to a folder or a bin.
 */
#include "wizards/progressform.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "engine/siteanalyzer.h"
#include "engine/siteoperation.h"
#include "operations/sitecommonoperations.h"
#include "support/language.h"
#include "support/ui/msgbox.h"
#include "support/ui/translate.h"
#include "ui_progressform.h"

namespace Corvane {

namespace {

constexpr int AnimationFrames = 24;
constexpr int AnimationInterval = 60; // ms

void DrawFolder(QPainter& painter, int x, int y) {
    painter.setBrush(QColor(0xE8, 0xC0, 0x50));
    painter.setPen(QColor(0x90, 0x70, 0x20));
    painter.drawRect(x, y + 6, 40, 28);
    painter.drawRect(x, y + 2, 16, 4);
}

void DrawBin(QPainter& painter, int x, int y) {
    painter.setBrush(QColor(0xC8, 0xC8, 0xC8));
    painter.setPen(QColor(0x60, 0x60, 0x60));
    painter.drawRect(x, y + 6, 30, 30);
    painter.drawRect(x - 3, y + 2, 36, 4);
}

void DrawSheet(QPainter& painter, int x, int y) {
    painter.setBrush(Qt::white);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(x, y, 14, 18);
    painter.drawLine(x + 3, y + 5, x + 11, y + 5);
    painter.drawLine(x + 3, y + 9, x + 11, y + 9);
}

} // namespace

TProgressForm::TProgressForm(QWidget* owner, const ProgressFormTitle& title)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(std::make_unique<Ui::TProgressForm>()), animationTimer_(new QTimer(this)), animation_(title.animation) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateForm(this);
    // A null captionKey is passed on as an empty key rather than as a null pointer.
    setWindowTitle(Kestrix::Language::GetTextAnsi(title.captionKey ? title.captionKey : ""));
    ui_->Status->setText(QString());
    ui_->ProgressBar->setValue(0);
    connect(ui_->Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    connect(animationTimer_, &QTimer::timeout, this, [this] { DrawAnimation(); });
    // One frame is drawn at once, so the picture is there before the first timer tick 60 ms later.
    DrawAnimation();
    animationTimer_->start(AnimationInterval);
}

TProgressForm::~TProgressForm() = default;

int TProgressForm::ShowModal() {
    // A report that Finish stored before the loop is returned without entering exec, and cleared
    // so the next call starts without one.
    if (pendingResult_ != 0) {
        const int result = pendingResult_;
        pendingResult_ = 0;
        return result;
    }
    // inModal_ tells Finish whether done() can end a running loop or must store the result.
    inModal_ = true;
    const int result = exec();
    inModal_ = false;
    return result;
}

bool TProgressForm::OnProgress(const std::string& text, int percent) {
    ui_->Status->setText(QString::fromStdString(text));
    ui_->ProgressBar->setValue(percent);
    // After Cancel, each later progress call answers false; the job decides when to stop, and the
    // dialog stays open until its final report.
    return !cancelRequested_;
}

SiteOperation::OverwriteAnswer TProgressForm::OnOverwrite(const std::string& name, bool /*several*/) {
    // overwriteAll_ is only ever set, never reset, so a "Yes to all" also covers later jobs shown
    // under this same form; several is not used.
    if (overwriteAll_)
        return SiteOperation::OverwriteAnswer::Replace;
    switch (Kestrix::MsgBoxAskYesAllNoCancel(this, "Lang_BoxProgressOverwrite", name)) {
    case Kestrix::MsgBoxYes:
        return SiteOperation::OverwriteAnswer::Replace;
    case Kestrix::MsgBoxYesToAll:
        overwriteAll_ = true;
        return SiteOperation::OverwriteAnswer::Replace;
    case Kestrix::MsgBoxNo:
        return SiteOperation::OverwriteAnswer::Skip;
    default:
        // Cancel, and any answer not matched above, stops the job.
        return SiteOperation::OverwriteAnswer::Stop;
    }
}

void TProgressForm::ShowResult(int code, const std::string& text) {
    // Every code but Finished ends the dialog with ModalCancel; codes not listed end it without a
    // message.
    int result = ModalCancel;
    // The boxes are shown with the path as the job gave it: "/" is the separator here.
    switch (code) {
    case static_cast<int>(OperationReport::CorruptArchive):
        Kestrix::MsgBoxWarning(this, "Lang_BoxImportCorruptFile");
        break;
    case static_cast<int>(OperationReport::IOError):
    case static_cast<int>(OperationReport::InvalidName):
    case 3:
    case 7:
    case 8:
    case 9:
    case SiteOperationRunner::JobFailed: // the job ended by an error of its own
        Kestrix::MsgBoxWarning(this, "Lang_BoxOperationResultIOError", text);
        break;
    case static_cast<int>(OperationReport::AlbumPageDelete):
    case static_cast<int>(OperationReport::AlbumPageMoveCopy):
        Kestrix::MsgBoxWarning(this, "Lang_BoxOperationResultPhotoAlbumExportError", text);
        break;
    case static_cast<int>(OperationReport::AlbumMerge):
        Kestrix::MsgBoxWarning(this, "Lang_BoxOperationResultPhotoAlbumOverwriteError", text);
        break;
    case static_cast<int>(OperationReport::IllegalLocation):
        Kestrix::MsgBoxWarning(this, "Lang_BoxOperationResultIllegalLocation");
        break;
    case static_cast<int>(OperationReport::Finished):
        result = ModalOk;
        break;
    default:
        break;
    }
    Finish(result);
}

bool TProgressForm::OnAnalyzeProgress(int phase, const std::string& name, int percent) {
    // Any phase other than Analysing shows the publishing text with the item's name.
    if (phase == SiteAnalyzer::Analysing)
        ui_->Status->setText(Kestrix::Language::GetTextAnsi("Lang_BoxProgressAnalyzing"));
    else
        ui_->Status->setText(Kestrix::Language::GetTextAnsi("Lang_BoxProgressPublishing", name));
    ui_->ProgressBar->setValue(percent);
    return !cancelRequested_;
}

void TProgressForm::OnAnalyzeClose(int code, const std::string& /*text*/) {
    // Only the analyser's Finished code gives ModalOk.
    Finish(code == SiteAnalyzer::Finished ? ModalOk : ModalCancel);
}

void TProgressForm::CancelClick() {
    // The button is disabled so the request is made only once; nothing here closes the dialog.
    ui_->Cancel->setEnabled(false);
    cancelRequested_ = true;
}

// With reject empty, done() from Finish is the only way the modal loop ends.
void TProgressForm::reject() {}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // Closing while the job runs would leave it without anyone to answer it.
    if (result() == 0)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TProgressForm::Finish(int result) {
    // Called from a final report: inside the loop it ends exec with result; otherwise it stores
    // result for ShowModal.
    if (inModal_)
        done(result);
    else
        pendingResult_ = result;
}

void TProgressForm::DrawAnimation() {
    QPixmap picture(ui_->Ani->minimumSize());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = picture.width();
    // step runs from 0 to 23 and then starts again, one frame per timer tick.
    const int step = frame_ % AnimationFrames;
    DrawFolder(painter, 8, 8);
    if (animation_ == ProgressFormTitle::DeleteFile)
        DrawBin(painter, w - 45, 6);
    else
        DrawFolder(painter, w - 50, 8);
    const int startX = 40;
    const int endX = w - 50;
    // x moves linearly from 40 to w - 50; with w = 200, step 11 gives 40 + 110 * 11 / 23 = 92.
    const int x = startX + (endX - startX) * step / (AnimationFrames - 1);
    // An arc from one end to the other.
    const int lift = (step * (AnimationFrames - 1 - step) * 4 * 14) / ((AnimationFrames - 1) * (AnimationFrames - 1));
    DrawSheet(painter, x, 16 - lift);
    painter.end();
    ui_->Ani->setPixmap(picture);
    ++frame_;
}

} // namespace Corvane
