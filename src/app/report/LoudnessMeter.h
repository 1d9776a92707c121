#pragma once

// A horizontal gauge of the integrated loudness: the targets of the report's platforms marked on its
// scale (a band for one target with its tolerance) and a needle coloured by how far the file is from
// the nearest target.

#include "kit/profiles/LoudnessTarget.h"

#include <QWidget>

namespace trellmoor {

class LoudnessMeter : public QWidget {
    Q_OBJECT
public:
    LoudnessMeter(double lo, double hi, QWidget* parent = nullptr);

    void setLoudness(double lkfs, const LoudnessTarget& target);
    double lkfs() const { return lkfs_; }
    const LoudnessTarget& target() const { return target_; }
    QColor needleColor() const;
    // The gauge's track, in the widget's coordinates.
    QRectF gaugeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double headerHeight() const;

    double lo_;
    double hi_;
    double lkfs_ = 0;
    LoudnessTarget target_;
};

} // namespace trellmoor
