#pragma once

// The file's headline measurements under the verdict: a sound read-out (the loudness gauge, the true
// peak against the report's platforms, the loudness range and the channel meter) and a picture
// read-out (the luma range against EBU R 103 and the code range with its matrix). The platform
// verdicts are in the sections below; the strip judges only by the small rules of its tiles.

#include "app/report/MeasurementRules.h"
#include "kit/media/SignalMeasurements.h"
#include "kit/profiles/LoudnessTarget.h"
#include "kit/profiles/Report.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QBoxLayout;

namespace trellmoor {

class ChannelMeter;
class LoudnessMeter;

// One headline value: the label in capitals, the value with its unit, and the rule under it.
class MeasureTile : public QWidget {
    Q_OBJECT
public:
    explicit MeasureTile(QWidget* parent = nullptr);
    void setTile(const TileContent& tile);
    const TileContent& tile() const { return tile_; }
    QColor valueColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TileContent tile_;
};

// The rounded panel that frames a read-out: its items in a row, aligned at their tops. A panel too
// narrow for the row carries the items on into further rows; the item that stretches (the gauge) takes
// the room its row leaves.
class ReadoutPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int padX = 14, padY = 11, spacing = 24, rowGap = 12;

    explicit ReadoutPanel(QWidget* parent = nullptr);
    void addItem(QWidget* item, bool stretches = false);
    // As wide as it can be, or its natural width.
    void setFill(bool fill);
    bool fills() const { return fill_; }
    // The width that holds every shown item in one row, a stretching item at its least.
    int oneRowWidth() const;
    // The rows of shown items at a width, in order.
    std::vector<std::vector<QWidget*>> rows(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int itemWidth(const QWidget* item) const;
    void place();

    std::vector<QWidget*> items_;
    QWidget* stretching_ = nullptr;
    bool fill_ = false;
};

class MeasurementsStrip : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Measurements measurements;
        LoudnessTarget loudnessTarget;
        std::optional<TruePeakRule> truePeakRule;
        std::optional<ChannelLevelSeries> channelSeries;
        std::optional<std::string> channelLayout;
        std::optional<double> playheadSeconds;
        std::optional<VideoSummary> video;
    };

    explicit MeasurementsStrip(QWidget* parent = nullptr);
    void setInputs(const Inputs& inputs);
    // Only the playhead moved: the channel meter follows it.
    void setPlayheadSeconds(std::optional<double> seconds);

    const StripPlan& plan() const { return plan_; }
    ReadoutPanel* sound() const { return sound_; }
    ReadoutPanel* picture() const { return picture_; }
    LoudnessMeter* loudnessMeter() const { return gauge_; }
    MeasureTile* truePeakTile() const { return truePeak_; }
    MeasureTile* loudnessRangeTile() const { return loudnessRange_; }
    ChannelMeter* channelMeter() const { return channels_; }
    MeasureTile* lumaTile() const { return luma_; }
    MeasureTile* rangeTile() const { return range_; }
    // The picture read-out sits under the sound read-out when the two do not fit side by side in one
    // row each.
    bool isWrapped() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateChannels();
    // Side by side when `width` holds both read-outs, else one above the other.
    void arrange(int width);

    Inputs inputs_;
    StripPlan plan_;
    QBoxLayout* strip_;
    ReadoutPanel* sound_;
    ReadoutPanel* picture_;
    LoudnessMeter* gauge_;
    MeasureTile* truePeak_;
    MeasureTile* loudnessRange_;
    ChannelMeter* channels_;
    MeasureTile* luma_;
    MeasureTile* range_;
};

} // namespace trellmoor
