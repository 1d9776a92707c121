/*
 * Paints one loudness value as a widget of three stacked rows: a header with the number, a gauge,
 * and a footer with the ends of the scale. setLoudness stores the value and its target and asks
 * for a repaint; paintEvent then works out the rest from those fields, the scale ends given at
 * construction and the current palette, so no geometry or colour is cached. The needle's colour
 * and the gauge's positions come from free functions in MeasurementRules, and this code only turns
 * them into shapes. The row heights are derived from the same fonts and constants in sizeHint,
 * gaugeRect and paintEvent, so these three must change together.
 */
#include "app/report/LoudnessMeter.h"

#include "app/report/MeasurementRules.h"
#include "app/widgets/SectionCaption.h"
#include "app/widgets/Style.h"
#include "kit/base/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

using Style::ColorRole;
using Style::TextStyle;

constexpr double rowSpacing = 3;
constexpr double gaugeHeight = 14;

QFont meterValueFont() {
    return Style::monospaced(TextStyle::title3, QFont::DemiBold);
}

QFont meterUnitFont() {
    return Style::monospaced(TextStyle::caption);
}

QFont scaleFont() {
    return Style::monospaced(TextStyle::caption2);
}

} // namespace

LoudnessMeter::LoudnessMeter(double lo, double hi, QWidget* parent) : QWidget(parent), lo_(lo), hi_(hi) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LoudnessMeter::setLoudness(double lkfs, const LoudnessTarget& target) {
    // A repaint is enough here, without updateGeometry, because sizeHint depends on the fonts and
    // constants and not on the value. A NaN is unequal to itself, so setting NaN twice repaints
    // twice.
    if (lkfs == lkfs_ && target == target_)
        return;
    lkfs_ = lkfs;
    target_ = target;
    update();
}

QColor LoudnessMeter::needleColor() const {
    // The namespace has to be spelled out: inside the class the bare name finds this member, which
    // takes no arguments.
    return trellmoor::needleColor(lkfs_, target_, colorSchemeOf(palette()));
}

double LoudnessMeter::headerHeight() const {
    const QFontMetricsF value(meterValueFont());
    const QFontMetricsF caption(sectionCaptionFont());
    return std::max(value.height(), caption.height());
}

QRectF LoudnessMeter::gaugeRect() const {
    return QRectF(0, headerHeight() + rowSpacing, width(), gaugeHeight);
}

QSize LoudnessMeter::sizeHint() const {
    const double height =
        headerHeight() + rowSpacing + gaugeHeight + rowSpacing + QFontMetricsF(scaleFont()).height();
    // Rounded up, so that a fractional font height does not cut the footer's last pixel row.
    return {240, int(std::ceil(height))};
}

QSize LoudnessMeter::minimumSizeHint() const {
    return {160, sizeHint().height()};
}

void LoudnessMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const QColor needle = needleColor();

    // Header: the caption at the left, the value and its unit at the right, on one baseline.
    const QFontMetricsF value(meterValueFont());
    const QFontMetricsF unit(meterUnitFont());
    const QFontMetricsF caption(sectionCaptionFont());
    const double baseline = std::max(value.ascent(), caption.ascent());
    painter.setFont(sectionCaptionFont());
    painter.setPen(Style::color(ColorRole::secondary));
    painter.drawText(QPointF(0, baseline), QStringLiteral("LOUDNESS"));
    const QString unitText = QStringLiteral("LKFS");
    const QString valueText = QString::fromStdString(Text::format("%.1f", lkfs_));
    // The header's right side is laid out from the right edge leftwards, so the unit stays put and
    // a longer number grows to the left.
    const double unitLeft = W - unit.horizontalAdvance(unitText);
    const double valueLeft = unitLeft - 3 - value.horizontalAdvance(valueText);
    painter.setFont(meterUnitFont());
    painter.drawText(QPointF(unitLeft, baseline), unitText);
    painter.setFont(meterValueFont());
    painter.setPen(needle);
    painter.drawText(QPointF(valueLeft, baseline), valueText);

    // Gauge: track, band, marks, needle.
    const QRectF gauge = gaugeRect();
    const double middle = gauge.center().y();
    // The geometry counts x from 0, which is also gaugeRect's left edge, so its positions are used
    // below without an offset.
    const GaugeGeometry geometry = gaugeGeometry(W, lkfs_, target_, lo_, hi_);
    const ColorScheme scheme = colorSchemeOf(palette());
    auto rounded = [&](const QRectF& box, double radius, const QColor& colour) {
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, colour);
    };
    // The shapes share one middle line and grow in height from track (8) to marks (12) to needle
    // (14, the whole gaugeHeight). Later shapes cover earlier ones, so the needle has to be drawn
    // last.
    rounded(QRectF(0, middle - 4, W, 8), 3, Style::color(ColorRole::quaternary));
    if (geometry.band)
        rounded(QRectF(geometry.band->first, middle - 4, geometry.band->second, 8), 2,
                Style::faded(systemGreen(scheme), 0.35));
    for (double x : geometry.marks)
        painter.fillRect(QRectF(x, middle - 6, 1, 12),
                         Style::faded(systemGreen(scheme), geometry.markOpacity));
    rounded(QRectF(geometry.needleLeft, middle - 7, 3, 14), 1, needle);

    // Footer: the ends of the scale and the target's caption between them.
    const QFontMetricsF scale(scaleFont());
    const double footer = gauge.bottom() + rowSpacing + scale.ascent();
    painter.setFont(scaleFont());
    painter.setPen(Style::color(ColorRole::tertiary));
    const QString loText = QString::fromStdString(Text::format("%.0f", lo_));
    const QString hiText = QString::fromStdString(Text::format("%.0f", hi_));
    painter.drawText(QPointF(0, footer), loText);
    painter.drawText(QPointF(W - scale.horizontalAdvance(hiText), footer), hiText);
    const QString captionText = QString::fromStdString(target_.caption());
    painter.setPen(Style::color(target_.kind == LoudnessTarget::Kind::none ? ColorRole::tertiary
                                                                           : ColorRole::secondary));
    painter.drawText(QPointF((W - scale.horizontalAdvance(captionText)) / 2, footer), captionText);
}

} // namespace trellmoor
