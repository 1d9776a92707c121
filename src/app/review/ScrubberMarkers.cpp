/*
 * Paints the ticks and finds the one under the mouse, using tickCentre for both so that the
 * clickable area matches the capsule drawn. A press stores a tick's index, and a release runs the
 * action only if it lands on that same index.
 */
#include "app/review/ScrubberMarkers.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace trellmoor {

ScrubberMarkers::ScrubberMarkers(std::vector<ScrubberTick> ticks, double duration, int height,
                                 QWidget* parent)
    : QWidget(parent), ticks_(std::move(ticks)), duration_(duration) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ScrubberMarkers::setTicks(std::vector<ScrubberTick> ticks) {
    ticks_ = std::move(ticks);
    // The stored index belongs to the old list; kept, it could run another tick's action or point
    // past the end.
    pressed_.reset();
    update();
}

void ScrubberMarkers::setDuration(double duration) {
    duration_ = duration;
    update();
}

double ScrubberMarkers::tickCentre(const ScrubberTick& tick, double width) const {
    return width * tickFraction(tick.seconds, duration_);
}

std::optional<std::size_t> ScrubberMarkers::tickAt(double x) const {
    // Runs backwards so the tick painted on top wins; testing before the decrement lets the
    // unsigned index reach 0 and ends at once for an empty list.
    for (std::size_t i = ticks_.size(); i-- > 0;)
        if (std::abs(x - tickCentre(ticks_[i], width())) <= tickWidth / 2)
            return i;
    return std::nullopt;
}

QSize ScrubberMarkers::sizeHint() const {
    return {100, height()};
}

void ScrubberMarkers::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const double h = height();
    for (const ScrubberTick& tick : ticks_) {
        QRectF capsule(tickCentre(tick, width()) - tickWidth / 2, 0, tickWidth, h);
        painter.setBrush(Style::color(tick.tint));
        painter.drawRoundedRect(capsule, tickWidth / 2, tickWidth / 2);
    }
}

void ScrubberMarkers::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? tickAt(event->position().x()) : std::nullopt;
    if (!pressed_)
        event->ignore();
}

void ScrubberMarkers::mouseReleaseEvent(QMouseEvent* event) {
    std::optional<std::size_t> pressed = pressed_;
    pressed_.reset();
    // A click: pressed and released on the same tick.
    if (!pressed || tickAt(event->position().x()) != pressed) {
        event->ignore();
        return;
    }
    // The action is copied before it runs, so it may call setTicks without destroying the function
    // being executed.
    if (auto action = ticks_[*pressed].onSelect)
        action();
}

} // namespace trellmoor
