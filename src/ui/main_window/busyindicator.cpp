/*
 * Draws a turning arc on a pale disc while work is running. setRunning only changes visibility;
 * the show and hide events start and stop the timer, whose ticks advance angle_ and request the
 * repaint that draws it.
 */
#include "main_window/busyindicator.h"

#include <QPainter>
#include <QPen>

#include "main_window/theme.h"

namespace trovix {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(sizeHint());
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 12 degrees every 30 ms is a full turn in 30 ticks, about 0.9 seconds.
        angle_ = (angle_ + 12) % 360;
        update();
    });
    // Hidden explicitly, so that showing the parent does not show it too.
    hide();
}

void BusyIndicator::setRunning(bool running) {
    running_ = running;
    setVisible(running);
    if (running) raise();
}

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }
void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 keeps the outline inside the widget.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(disc);
    const QRectF ring = disc.adjusted(8, 8, -8, -8);
    p.setBrush(Qt::NoBrush);
    QColor track(kHeaderColor);
    track.setAlpha(50);
    p.setPen(QPen(track, 3.5));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor(kHeaderColor), 3.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in 1/16 degree, counter-clockwise: turn the other way.
    p.drawArc(ring, -angle_ * 16, 100 * 16);
}

}  // namespace trovix
