#pragma once

// The live analysis page: while a file analyses, its name and probe summary, the latest picture the
// measuring pass has seen, the live instruments and timeline, and a progress bar with the stage and
// the time read so far. Everything is drawn from the latest progress snapshot; the page is created
// once and fed every snapshot as it arrives.

#include "app/model/LatestRequestWorker.h"
#include "kit/signal/AnalysisProgress.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor {

class LiveInstruments;
class ProgressBar;
class StyledLabel;

// The picture well for a width: the frame (A × Hw) the picture is centred in, and the picture's size.
// Both are empty when the width leaves no room; the well's padding of 18 on every side is outside them.
struct WellGeometry {
    QSizeF frame{0, 0};
    QSizeF picture{0, 0};

    bool operator==(const WellGeometry&) const = default;
};

// An unprobed picture (a side of 0 or less) counts as 16:9; the well is never taller than
// `videoHeight`, and an available width of 1 or less gives a well of zero size.
WellGeometry wellGeometry(std::int64_t pictureWidth, std::int64_t pictureHeight, double availableWidth,
                          double videoHeight);

// Whole seconds as "m:ss", minutes unpadded and without an hour field (3600 gives "60:00"); a negative
// or not-a-number value reads as 0.
std::string clock(double seconds);

// The read-out at the right of the stage line: the time decoded of the duration while decoding, the
// text frames read of those extracted while reading text, else the duration; empty while the duration
// is unknown (0 or less, or not a number).
std::string timeReadout(const AnalysisProgress::Snapshot& snapshot);

// The bar's fraction: the snapshot's while its duration is known, else none (the bar sweeps).
std::optional<double> barFraction(const AnalysisProgress::Snapshot& snapshot);

class PictureWell;

class AnalyzingView : public QWidget {
    Q_OBJECT
public:
    explicit AnalyzingView(QWidget* parent = nullptr);
    ~AnalyzingView() override;

    // Another file (or another run) starts: the name changes and the cached pictures are dropped.
    void setFileName(const std::string& fileName);
    void setSnapshot(const AnalysisProgress::Snapshot& snapshot);
    // The largest height of the picture well; read from the stored setting when the page is shown.
    void setVideoHeight(double height);

    const AnalysisProgress::Snapshot& snapshot() const { return snapshot_; }
    LiveInstruments* instruments() const { return instruments_; }
    PictureWell* well() const { return well_; }
    ProgressBar* bar() const { return bar_; }
    StyledLabel* nameLabel() const { return name_; }
    StyledLabel* summaryLabel() const { return summary_; }
    StyledLabel* stageLabel() const { return stage_; }
    StyledLabel* readoutLabel() const { return readout_; }

    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sizeWell();

    AnalysisProgress::Snapshot snapshot_;
    StyledLabel* name_;
    StyledLabel* summary_;
    PictureWell* well_;
    LiveInstruments* instruments_;
    ProgressBar* bar_;
    StyledLabel* stage_;
    StyledLabel* readout_;
};

// The well: the latest picture centred in its frame on the picture-well colour, or a dim placeholder.
// Pictures are converted (and scaled to the size they are drawn at) on the well's worker, so a
// snapshot never holds the main thread for a conversion; a picture that arrives while another is being
// converted replaces the one waiting, so the well always shows the latest the analysis has seen.
class PictureWell : public QWidget {
    Q_OBJECT
public:
    explicit PictureWell(QWidget* parent = nullptr);
    ~PictureWell() override;

    // The picture's source is the snapshot's preview, else its latest frame sample's frame. It is
    // converted only when the source changes, so a snapshot that brings only new numbers costs nothing.
    void setSource(const AnalysisProgress::Snapshot& snapshot);
    void setPictureSize(std::int64_t width, std::int64_t height);
    void setVideoHeight(double height);
    // Forgets the picture; a conversion still running for the old file is dropped.
    void reset();

    WellGeometry geometryFor(double width) const;
    // Where the picture is drawn now: fitted into the well's height when the pane leaves it less than
    // its width asks for.
    QRectF pictureRect() const;
    // The latest converted picture; null when there is none (the placeholder is drawn).
    const QImage& picture() const { return picture_; }
    // How many sources were handed over for converting (tests count them).
    int conversions() const { return conversions_; }
    // Conversions the worker began, and those that came back, shown or dropped: equal when none is
    // under way (tests wait for that).
    int begun() const { return begun_; }
    int returned() const { return returned_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Job {
        AnalysisProgress::Snapshot holder; // keeps the source alive while it converts
        const ScopeFrame* source = nullptr;
        QSize size; // device pixels to scale to; empty keeps the frame's size
        double pixelRatio = 1;
        std::uint64_t generation = 0;
    };
    // Converts on the worker's thread.
    static QImage convert(const Job& job);
    void deliver(std::uint64_t generation, QImage image);

    const ScopeFrame* source_ = nullptr;
    // The snapshot the source came from: it keeps the source alive, so its address stays its identity.
    AnalysisProgress::Snapshot holder_;
    QImage picture_;
    std::int64_t pictureWidth_ = 0;
    std::int64_t pictureHeight_ = 0;
    double videoHeight_;
    int conversions_ = 0;
    int returned_ = 0;
    std::uint64_t generation_ = 0; // main thread only; bumped by reset()

    std::atomic<int> begun_ = 0;
    LatestRequestWorker worker_;
};

} // namespace trellmoor
