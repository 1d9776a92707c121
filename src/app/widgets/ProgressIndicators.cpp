/*
 * Paints a progress bar and a progress ring, and drives each from a fraction that may be absent.
 * With a fraction, setFraction moves shown_ to it, at once or through a short animation. Without
 * one, a looping animation changes sweep_ or turn_, and runs only while the widget is visible and
 * animations are enabled. The animation handlers store their value and ask for a repaint;
 * paintEvent then passes the stored values to the free paint functions, which hold no state.
 */
#include "app/widgets/ProgressIndicators.h"

#include "app/model/Animations.h"
#include "app/model/Appearance.h"
#include "app/widgets/Style.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

constexpr int fractionMs = 120;
constexpr int sweepMs = 1100;
constexpr int spinMs = 900;

// NaN and both infinities count as 0, since std::clamp alone would let NaN through to the
// geometry; 1.4 becomes 1.
double clamped(double fraction) {
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

// Half the shorter side as radius gives fully round ends. An empty box draws nothing, which is how
// a fraction of 0 leaves only the track.
void capsule(QPainter& painter, const QRectF& box, const QColor& colour) {
    if (box.width() <= 0 || box.height() <= 0)
        return;
    double radius = std::min(box.width(), box.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace

void paintProgressBar(QPainter& painter, const QRectF& box, std::optional<double> fraction, double sweep) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    capsule(painter, box, Theme::raised());
    double width = box.width();
    if (fraction) {
        capsule(painter, QRectF(box.left(), box.top(), width * clamped(*fraction), box.height()),
                Style::accent());
    } else {
        QColor colour = Style::accent();
        colour.setAlphaF(0.6);
        // A segment a quarter of the bar wide travels over the other three quarters, so it never
        // leaves the track: on a bar of 200, a sweep of 0.5 puts it from 75 to 125.
        capsule(painter,
                QRectF(box.left() + width * 0.75 * clamped(sweep), box.top(), width * 0.25, box.height()),
                colour);
    }
    painter.restore();
}

void paintProgressRing(QPainter& painter, const QRectF& box, std::optional<double> fraction,
                       double turnDegrees) {
    const double line = 1.5;
    // The pen straddles the circle, half its width on each side. Taking one line width off keeps
    // the stroke inside: a box of 16 gets a circle of 14.5.
    double side = std::min(box.width(), box.height()) - line;
    if (side <= 0)
        return;
    QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::raised(), line, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);

    // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
    double start = 90.0;
    double span = 0;
    if (fraction) {
        // At least 2 %, an arc of 7.2 degrees, so a ring at 0 still shows a mark.
        span = std::max(clamped(*fraction), 0.02) * 360.0;
    } else {
        // Subtracting turns the arc clockwise, against Qt's direction of counting.
        start -= turnDegrees;
        span = 0.3 * 360.0;
    }
    painter.setPen(QPen(Style::accent(), line, Qt::SolidLine, Qt::RoundCap));
    // The negative span runs clockwise from the top: a fraction of 0.25 gives start 1440 and span
    // -1440, ending at three o'clock.
    painter.drawArc(circle, static_cast<int>(std::lround(start * 16)),
                    -static_cast<int>(std::lround(span * 16)));
    painter.restore();
}

double ringTurnAt(qint64 milliseconds) {
    if (!Animations::enabled())
        return 0;
    // One turn takes 900 ms, as in ProgressRing: 1125 ms leaves 225, a quarter turn, so 90
    // degrees.
    return static_cast<double>(milliseconds % spinMs) / spinMs * 360.0;
}

// ---- ProgressBar

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(3);
    fill_.setDuration(fractionMs);
    fill_.setEasingCurve(QEasingCurve::Linear);
    connect(&fill_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // Out and back again over 2 × 1.1 s, eased at both ends of each leg.
    sweepAnimation_.setStartValue(0.0);
    sweepAnimation_.setEndValue(2.0);
    sweepAnimation_.setDuration(2 * sweepMs);
    sweepAnimation_.setLoopCount(-1);
    connect(&sweepAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        double leg = value.toDouble();
        // Folds 0 to 2 into a way out and a way back: a leg of 1.25 gives phase 0.75. Easing after
        // the fold slows the segment at both ends.
        double phase = leg <= 1 ? leg : 2 - leg;
        sweep_ = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(phase);
        update();
    });
}

void ProgressBar::setFraction(std::optional<double> fraction) {
    bool wasDeterminate = fraction_.has_value();
    fraction_ = fraction;
    if (fraction) {
        double target = clamped(*fraction);
        // Stopped before shown_ is set below, or a running fill would overwrite the new value on
        // its next tick.
        fill_.stop();
        // Glides only from one fraction to another on a visible bar; the first fraction after a
        // sweep appears at once. Starting from shown_, a target that arrives mid-glide continues
        // from the drawn position without a jump.
        if (Animations::enabled() && wasDeterminate && isVisible()) {
            fill_.setStartValue(shown_);
            fill_.setEndValue(target);
            fill_.start();
        } else {
            shown_ = target;
        }
    }
    updateSweep();
    update();
}

// Runs after each change of fraction and each show, so the sweep starts or stops whichever of the
// two changed last.
void ProgressBar::updateSweep() {
    bool run = !fraction_ && isVisible() && Animations::enabled();
    if (run && sweepAnimation_.state() != QAbstractAnimation::Running)
        sweepAnimation_.start();
    else if (!run)
        sweepAnimation_.stop();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Passes shown_ rather than fraction_, so the drawn fill follows the glide; fraction_ only
    // decides between fill and sweep.
    paintProgressBar(painter, QRectF(rect()), fraction_ ? std::optional(shown_) : std::nullopt, sweep_);
}

void ProgressBar::showEvent(QShowEvent*) {
    updateSweep();
}

void ProgressBar::hideEvent(QHideEvent*) {
    // A hidden bar asks for no repaints; showEvent starts the sweep again if there is still no
    // fraction.
    sweepAnimation_.stop();
}

// ---- ProgressRing

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) {
    arc_.setDuration(fractionMs);
    arc_.setEasingCurve(QEasingCurve::Linear);
    connect(&arc_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(spinMs);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        turn_ = value.toDouble();
        update();
    });
}

void ProgressRing::setFraction(std::optional<double> fraction) {
    bool wasDeterminate = fraction_.has_value();
    fraction_ = fraction;
    if (fraction) {
        double target = clamped(*fraction);
        // Same order as in ProgressBar: the running glide ends before shown_ takes a new value.
        arc_.stop();
        if (Animations::enabled() && wasDeterminate && isVisible()) {
            arc_.setStartValue(shown_);
            arc_.setEndValue(target);
            arc_.start();
        } else {
            shown_ = target;
        }
    }
    updateSpin();
    update();
}

void ProgressRing::updateSpin() {
    bool run = !fraction_ && isVisible() && Animations::enabled();
    if (run && spin_.state() != QAbstractAnimation::Running)
        spin_.start();
    else if (!run) {
        spin_.stop();
        // Puts the arc back at the top, where it stands still when there is no fraction and
        // animations are off.
        turn_ = 0;
    }
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintProgressRing(painter, QRectF(rect()), fraction_ ? std::optional(shown_) : std::nullopt, turn_);
}

void ProgressRing::showEvent(QShowEvent*) {
    updateSpin();
}

void ProgressRing::hideEvent(QHideEvent*) {
    spin_.stop();
}

} // namespace trellmoor
