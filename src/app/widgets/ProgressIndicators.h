#pragma once

// The window's two small progress indicators. Each shows a fraction when it has one and animates by
// itself when it has none: the bar sweeps a segment from end to end, the ring spins a 30 % arc. The
// drawing is a pair of free functions so that list rows can draw a ring without a widget.

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace trellmoor {

// A track, and on it a capsule filled to `fraction` (clamped to 0…1) or, without a fraction, a quarter
// of the track shifted right by `sweep` (0…1) times three quarters of it.
void paintProgressBar(QPainter& painter, const QRectF& box, std::optional<double> fraction, double sweep);
// A circle track, and on it an arc from the top clockwise to `fraction` (at least a 2 % sliver) or,
// without a fraction, a 30 % arc turned clockwise from the top by `turnDegrees`.
void paintProgressRing(QPainter& painter, const QRectF& box, std::optional<double> fraction,
                       double turnDegrees);

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    QSize sizeHint() const override { return {120, 3}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void updateSweep();

    std::optional<double> fraction_;
    double shown_ = 0; // the drawn fraction, which follows fraction_ over 0.12 s
    double sweep_ = 0;
    QVariantAnimation fill_;
    QVariantAnimation sweepAnimation_;
};

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    QSize sizeHint() const override { return {11, 11}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void updateSpin();

    std::optional<double> fraction_;
    double shown_ = 0;
    double turn_ = 0;
    QVariantAnimation arc_;
    QVariantAnimation spin_;
};

// The spinning ring's turn, in degrees, at a moment of a clock that runs in milliseconds: one turn every
// 0.9 s, or none while animations are off. Rows that draw rings without a widget share it.
double ringTurnAt(qint64 milliseconds);

} // namespace trellmoor
