/*
 * Turns a series of channel levels into a painted row of labelled bars. setLevels takes its
 * readings from channelReadings and one label per reading from channelLabel, so readings_ and
 * labels_ keep the same length, which paintEvent relies on when it indexes both. sizeHint and
 * paintEvent lay out their columns through columnWidth, so the space asked for matches what is
 * drawn. A level gets its height from meterFraction and its ink from meterInk and meterColour, all
 * against the floor given at construction.
 */
#include "app/widgets/ChannelMeter.h"

#include "app/widgets/SectionCaption.h"
#include "app/widgets/Style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

constexpr double barWidth = 11;
constexpr double columnSpacing = 5;
constexpr double rowSpacing = 3;

// Used for measuring as well as painting, so label widths from columnWidth hold for the drawn
// text.
QFont labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(8);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

std::vector<ChannelLevelSeries::Levels> channelReadings(const ChannelLevelSeries& series,
                                                        std::optional<double> playheadSeconds) {
    const std::vector<float> peaks = series.peakPerChannel();
    std::vector<ChannelLevelSeries::Levels> readings;
    if (playheadSeconds && series.windowCount() >= 1) {
        const auto levels = series.levels(*playheadSeconds);
        // The number of readings follows the levels at the playhead. A channel beyond the end of
        // the whole-file peaks keeps the peak that came with its level.
        for (std::size_t i = 0; i < levels.size(); ++i)
            readings.push_back({levels[i].rms, i < peaks.size() ? peaks[i] : levels[i].peak});
        return readings;
    }
    for (float peak : peaks)
        readings.push_back({peak, peak});
    return readings;
}

double meterFraction(float db, float floorDb) {
    // Negated so that a NaN floor lands here along with zero and positive ones: none of them gives
    // a range to divide by below.
    if (!(floorDb < 0))
        return db > floorDb ? 1.0 : 0.0;
    // With a floor of -60, a level of -15 gives 45 / 60 = 0.75; levels above 0 stay at 1.
    return std::clamp((double(db) - floorDb) / -double(floorDb), 0.0, 1.0);
}

// With a floor of -60, -0.05 is fullScale, -20 is level and -60 is floor. Testing full scale first
// keeps a level of 0 fullScale even when the floor is 0.
MeterInk meterInk(float db, float floorDb) {
    if (db >= -0.1f)
        return MeterInk::fullScale;
    if (db <= floorDb)
        return MeterInk::floor;
    return MeterInk::level;
}

QColor meterColour(MeterInk ink) {
    switch (ink) {
    case MeterInk::fullScale:
        return Style::color(Style::ColorRole::fail);
    case MeterInk::floor:
        return Style::faded(Style::color(Style::ColorRole::secondary), 0.35);
    case MeterInk::level:
        break;
    }
    return Style::faded(Style::color(Style::ColorRole::pass), 0.75);
}

std::string channelLabel(const std::vector<std::string>& names, std::size_t index) {
    return index < names.size() ? names[index] : std::to_string(index + 1);
}

ChannelMeter::ChannelMeter(double barHeight, float floorDb, QWidget* parent)
    : QWidget(parent), barHeight_(barHeight), floorDb_(floorDb) {
    setToolTip(QStringLiteral("Every channel in the file. The bar is the level at the playhead, over a tenth "
                              "of a second, and the line is its peak. Stopped, the bars show each channel's "
                              "loudest moment. Red means full scale. Names come from the layout the file "
                              "declares. Watch them against the picture to check the sound is in the channel "
                              "the spec asks for."));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChannelMeter::setLevels(const ChannelLevelSeries& series, const std::vector<std::string>& names,
                             std::optional<double> playheadSeconds) {
    auto readings = channelReadings(series, playheadSeconds);
    std::vector<std::string> labels;
    labels.reserve(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i)
        labels.push_back(channelLabel(names, i));
    // Compared before labels_ is replaced. The size depends on the labels and the fixed bar
    // height, so new levels under the same labels need a repaint but no new layout.
    const bool resized = labels != labels_;
    readings_ = std::move(readings);
    labels_ = std::move(labels);
    if (resized)
        updateGeometry();
    update();
}

// The index must be below labels_.size(). A label 16 wide gives a column of 16, one 8 wide leaves
// it at the bar's 11.
double ChannelMeter::columnWidth(std::size_t index) const {
    const QFontMetricsF metrics(labelFont());
    return std::max(barWidth, metrics.horizontalAdvance(QString::fromStdString(labels_[index])));
}

QSize ChannelMeter::sizeHint() const {
    const QFontMetricsF caption(sectionCaptionFont());
    double columns = 0;
    // Spacing precedes each column but the first: three columns of 11 take 11 + 16 + 16 = 43.
    for (std::size_t i = 0; i < labels_.size(); ++i)
        columns += columnWidth(i) + (i ? columnSpacing : 0);
    const double width = std::max(columns, caption.horizontalAdvance(QStringLiteral("CHANNELS")));
    // The 3 is the gap paintEvent leaves between bar and label; the two must change together.
    const double height = caption.height() + rowSpacing +
                          (labels_.empty() ? 0 : barHeight_ + 3 + QFontMetricsF(labelFont()).height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void ChannelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF caption(sectionCaptionFont());
    painter.setFont(sectionCaptionFont());
    painter.setPen(Style::color(Style::ColorRole::secondary));
    painter.drawText(QPointF(0, caption.ascent()), QStringLiteral("CHANNELS"));

    const double top = caption.height() + rowSpacing;
    const QFontMetricsF labelMetrics(labelFont());
    painter.setFont(labelFont());
    double x = 0;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const double column = columnWidth(i);
        // Centres the bar in its column: under a label 21 wide it starts 5 from the column's left
        // edge.
        const QRectF area(x + (column - barWidth) / 2, top, barWidth, barHeight_);
        const auto& reading = readings_[i];

        QPainterPath track;
        track.addRoundedRect(area, 2, 2);
        painter.fillPath(track, Style::color(Style::ColorRole::quaternary));

        // A NaN level passes through meterFraction's clamp, but std::max with 0.0 as its first
        // argument returns 0.0 for it, so no bar is drawn.
        const double level = std::max(0.0, barHeight_ * meterFraction(reading.rms, floorDb_));
        if (level > 0) {
            QPainterPath bar;
            // The bar grows up from the bottom: at a height of 40, a fraction of 0.75 fills the
            // lowest 30.
            bar.addRoundedRect(QRectF(area.left(), area.bottom() - level, barWidth, level), 2, 2);
            painter.fillPath(bar, meterColour(meterInk(reading.rms, floorDb_)));
        }
        // A peak at or below the floor, or NaN, gets no line. At full scale the line is centred on
        // the track's top edge, so 0.75 of it stands above the track.
        if (reading.peak > floorDb_) {
            const double centre = area.bottom() - barHeight_ * meterFraction(reading.peak, floorDb_);
            painter.fillRect(QRectF(area.left(), centre - 0.75, barWidth, 1.5),
                             meterColour(meterInk(reading.peak, floorDb_)));
        }

        const QString text = QString::fromStdString(labels_[i]);
        painter.setPen(Style::color(Style::ColorRole::secondary));
        const double textWidth = labelMetrics.horizontalAdvance(text);
        // drawText places the baseline, hence the ascent added to the label's top.
        painter.drawText(QPointF(x + (column - textWidth) / 2, area.bottom() + 3 + labelMetrics.ascent()),
                         text);
        x += column + columnSpacing;
    }
}

} // namespace trellmoor
