/*
 * Builds the start-up picture window and the About box from the same dialog. The picture is drawn
 * in code, and the labels show the version and the build date. In start-up mode the OK button is
 * hidden and a single-shot timer accepts after AutoCloseMs, while reject is swallowed so nothing
 * else ends it. In About mode OK is the default button and Escape closes as usual.
 */
#include "app/splash.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "support/language.h"
#include "support/ui/translate.h"
#include "ui_splash.h"

#ifndef CORVANE_BUILD_DATE
// Builds that do not define the date fall back to the compiler's date text.
#define CORVANE_BUILD_DATE __DATE__
#endif

namespace Corvane {

using Kestrix::Language::GetText;
using Kestrix::Language::GetTextAnsi;

const char* BuildVersion() {
    return "v1.04";
}

const char* BuildDate() {
    // __DATE__ pads a one-digit day with a blank ("Nov  9 2005"); the date text has one.
    static const std::string date = [] {
        std::string d = CORVANE_BUILD_DATE;
        // Index 4 is the first character of the day field, after the three-letter month and its
        // blank. A padded one-digit day puts a blank there, and that blank is dropped.
        if (d.size() > 4 && d[4] == ' ')
            d.erase(4, 1);
        return d;
    }();
    return date.c_str();
}

namespace {

QPixmap SplashPicture() {
    // The same size as the fixed window size set in the constructor, so the picture fills the
    // dialog.
    QPixmap pixmap(448, 302);
    QPainter p(&pixmap);
    QLinearGradient sky(0, 0, 0, 302);
    sky.setColorAt(0, QColor(0x1c, 0x4e, 0x8a));
    sky.setColorAt(1, QColor(0xe8, 0xf0, 0xf8));
    p.fillRect(pixmap.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The white has alpha 200 of 255, so the sky gradient shows faintly through the shapes.
    p.setBrush(QColor(255, 255, 255, 200));
    // A weather vane.
    p.drawRect(QRectF(60, 60, 6, 150));
    p.drawPolygon(QPolygonF(
        {QPointF(20, 80), QPointF(130, 80), QPointF(150, 70), QPointF(150, 90), QPointF(130, 84), QPointF(20, 84)}));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 34, QFont::Bold);
    p.setFont(title);
    // The text box spans x 170 to 430, so the right-aligned title ends 18 px from the right edge.
    p.drawText(QRect(170, 20, 260, 60), Qt::AlignRight | Qt::AlignVCenter, "Corvane");
    p.end();
    return pixmap;
}

} // namespace

TSplashForm::TSplashForm(QWidget* owner, bool aboutBox)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), ui_(std::make_unique<Ui::TSplashForm>()),
      aboutBox_(aboutBox) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateDialog(this);
    setFixedSize(448, 302);
    ui_->Image1->setPixmap(SplashPicture());
    QFont big = ui_->VersionLabel->font();
    big.setPixelSize(24);
    big.setBold(true);
    big.setItalic(true);
    ui_->VersionLabel->setFont(big);
    ui_->VersionLabel->setStyleSheet("color: white;");
    QFont small = ui_->BuildDateLabel->font();
    small.setPixelSize(11);
    for (QLabel* label : {ui_->BuildDateLabel, ui_->BuildVersionLabel}) {
        label->setFont(small);
        label->setStyleSheet("color: #606060;");
    }
    // The translated build-date text is given the date as its argument.
    ui_->BuildDateLabel->setText(GetTextAnsi("Lang_SplashBuildDate", BuildDate()));
    ui_->BuildVersionLabel->setText(BuildVersion());
    autoCloseTimer_ = new QTimer(this);
    autoCloseTimer_->setSingleShot(true);
    autoCloseTimer_->setInterval(AutoCloseMs);
    connect(autoCloseTimer_, &QTimer::timeout, this, &TSplashForm::AutoCloseTimerTimer);
    connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    if (aboutBox) {
        ui_->OkButton->setDefault(true);
        ui_->OkButton->setAutoDefault(true);
    } else {
        ui_->OkButton->hide();
        // The timer starts here, so the three seconds count from construction rather than from the
        // first showing.
        autoCloseTimer_->start();
    }
}

TSplashForm::~TSplashForm() = default;

// In start-up mode Escape, which QDialog routes to reject, does nothing, so the timer's accept is
// the only way out.
void TSplashForm::reject() {
    if (aboutBox_)
        QDialog::reject();
}

void TSplashForm::AutoCloseTimerTimer() {
    accept();
}

} // namespace Corvane
