#pragma once

// The read-out panel under the live picture: a waveform of the latest measured frame, the channel
// levels of the sound read so far, and a timeline along the whole file on which picture levels (or the
// sound level of a file without picture samples), the black, silence and freeze starts and the
// position reached are drawn as they come in.

#include "kit/signal/AnalysisProgress.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPainter;

namespace trellmoor {

class ChannelMeter;
class LiveTimeline;
class ScopeImage;

// Where the timeline draws on a canvas of `width` × `height` for a file of `duration` seconds: the
// baseline 16 above the bottom (the time labels live below it) and 100 % 8 below the top.
struct TimelineScale {
    double width = 0;
    double height = 0;
    double duration = 0;

    double baseline() const { return height - 16; }
    double span() const { return height - 24; }
    // The row of a percentage, held to 0…100 %.
    double y(double percent) const;
    double x(double seconds) const;
};

// The width of one picture-level column: the spacing of the first two samples (0.25 s for a single
// sample, at least 0.001 s) in points, less 1, at least 1.
double timelineColumnWidth(const SharedList<AnalysisProgress::FrameSample>& frames,
                           const TimelineScale& scale);
// The width of one sound-envelope bar: 0.1 s of the file, less half a point, at least 1.
double envelopeBarWidth(const TimelineScale& scale);
// The envelope height of an audio window in percent: its first channel's RMS on a -60…0 dB scale; a
// window without values sits at the bottom.
float envelopePercent(const AnalysisProgress::AudioSample& sample);

// The findings the timeline marks: the starts of black, silence and freeze.
bool marksFinding(AnalysisProgress::LiveEvent::Kind kind);

// The label of the last marked finding: its text, its reference point, and whether it hangs to the right
// of that point (anchored at its top-left) or, near the right end, to the left (at its top-right).
struct FindingLabel {
    std::string text;
    QPointF reference;
    bool hangsRight = true;

    bool operator==(const FindingLabel&) const = default;
};
std::optional<FindingLabel> findingLabel(const SharedList<AnalysisProgress::LiveEvent>& events,
                                         const TimelineScale& scale);

// Draws the timeline of the snapshot on a canvas of `size` with its origin at the top left. Each colour
// group is filled as one path in one call, so overlapping columns neither leave holes nor darken.
void paintLiveTimeline(QPainter& painter, const QSizeF& size, const AnalysisProgress::Snapshot& snapshot);

class LiveTimeline : public QWidget {
    Q_OBJECT
public:
    explicit LiveTimeline(QWidget* parent = nullptr);
    void setSnapshot(const AnalysisProgress::Snapshot& snapshot);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnalysisProgress::Snapshot snapshot_;
};

class LiveInstruments : public QWidget {
    Q_OBJECT
public:
    // Renders one frame sample's waveform at a size; none when it cannot.
    using WaveformRenderer =
        std::function<std::optional<QImage>(const ScopeFrame& frame, int width, int height)>;

    explicit LiveInstruments(QWidget* parent = nullptr);

    void setSnapshot(const AnalysisProgress::Snapshot& snapshot);
    // Another file starts: the waveform is forgotten.
    void reset();
    // Replaces the waveform renderer (tests count its calls).
    void setWaveformRenderer(WaveformRenderer renderer);

    // The time of the frame sample the shown waveform was rendered from.
    std::optional<double> waveformTime() const { return waveformTime_; }
    const QImage& waveformImage() const { return waveformImage_; }
    QWidget* scopeBox() const { return scopeBox_; }
    ChannelMeter* meter() const { return meter_; }
    LiveTimeline* timeline() const { return timeline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshWaveform(const AnalysisProgress::Snapshot& snapshot);

    WaveformRenderer renderWaveform_;
    std::optional<double>
        attemptedTime_; // the latest frame time last rendered, whether or not it gave an image
    std::optional<double> waveformTime_;
    QImage waveformImage_;
    QWidget* scopeBox_;
    ScopeImage* scopeImage_;
    ChannelMeter* meter_;
    LiveTimeline* timeline_;
};

} // namespace trellmoor
