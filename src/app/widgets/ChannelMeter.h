#pragma once

// A row of vertical level bars, one per audio channel, named by the channel layout: the bar is the
// level at the playhead and the line the channel's loudest peak; without a playhead both show the
// channel's loudest moment.

#include "kit/media/SignalMeasurements.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// One reading per channel: the RMS at the playhead with the channel's whole-file peak when there is a
// playhead and a window, else the channel's highest peak as both.
std::vector<ChannelLevelSeries::Levels> channelReadings(const ChannelLevelSeries& series,
                                                        std::optional<double> playheadSeconds);

// How much of a bar a level fills: the floor is empty, 0 dBFS full.
double meterFraction(float db, float floorDb);

// Which ink a level is drawn in, tested in this order: full scale (at or above -0.1 dBFS), at or
// below the floor, or an ordinary level.
enum class MeterInk { fullScale, floor, level };
MeterInk meterInk(float db, float floorDb);
QColor meterColour(MeterInk ink);

// The i-th name, or the channel's number counted from 1 where the names run out.
std::string channelLabel(const std::vector<std::string>& names, std::size_t index);

class ChannelMeter : public QWidget {
    Q_OBJECT
public:
    ChannelMeter(double barHeight, float floorDb, QWidget* parent = nullptr);

    void setLevels(const ChannelLevelSeries& series, const std::vector<std::string>& names,
                   std::optional<double> playheadSeconds);
    const std::vector<ChannelLevelSeries::Levels>& readings() const { return readings_; }
    const std::vector<std::string>& labels() const { return labels_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double columnWidth(std::size_t index) const;

    double barHeight_;
    float floorDb_;
    std::vector<ChannelLevelSeries::Levels> readings_;
    std::vector<std::string> labels_;
};

} // namespace trellmoor
