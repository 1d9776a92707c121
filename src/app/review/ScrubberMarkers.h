#pragma once

// A strip of ticks along the player's scrubber: where the report's findings or the review's notes lie
// in the file. Each tick is a thin upright capsule; a click on one runs its action, and where ticks
// overlap the one drawn last (later in the list) is hit.

#include "app/review/ReviewRules.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace trellmoor {

class ScrubberMarkers : public QWidget {
    Q_OBJECT
public:
    static constexpr double tickWidth = 2.5;

    ScrubberMarkers(std::vector<ScrubberTick> ticks, double duration, int height, QWidget* parent = nullptr);

    void setTicks(std::vector<ScrubberTick> ticks);
    void setDuration(double duration);
    const std::vector<ScrubberTick>& ticks() const { return ticks_; }

    // The centre of a tick across a strip `width` wide.
    double tickCentre(const ScrubberTick& tick, double width) const;
    // The tick under x, the last drawn first; nothing between ticks.
    std::optional<std::size_t> tickAt(double x) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<ScrubberTick> ticks_;
    double duration_;
    std::optional<std::size_t> pressed_;
};

} // namespace trellmoor
