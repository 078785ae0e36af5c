/*
 * Status-bar panel drawn on demand: at each paint it asks the source callback for an icon and a
 * text. It draws the icon 16 px square, centred at the left edge, and the text from x 18. A double
 * click runs the handler and logs its exceptions.
 */
#include "app/statepanel.h"

#include <QIcon>
#include <QPainter>

#include "kestrix/errstream.h"

namespace Corvane {

TStatePanel::TStatePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("StatePanel");
    setMinimumWidth(30);
}

QSize TStatePanel::sizeHint() const {
    // One line of text plus 4 px of margin.
    return QSize(200, fontMetrics().height() + 4);
}

void TStatePanel::paintEvent(QPaintEvent*) {
    QIcon icon;
    QString text;
    // With no source the icon and text stay empty, so only the background is painted.
    if (source_)
        source_(icon, text);
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!icon.isNull())
        icon.paint(&p, QRect(0, (height() - 16) / 2, 16, 16));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(18, 1, width() - 18, height() - 1), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void TStatePanel::mouseDoubleClickEvent(QMouseEvent*) {
    // Exceptions are logged here so they never leave the Qt event handler.
    try {
        if (onDoubleClick_)
            onDoubleClick_();
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Status bar double click failed: " << e.what();
    }
}

} // namespace Corvane
