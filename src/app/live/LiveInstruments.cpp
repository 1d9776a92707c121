/*
 * Turns progress snapshots into the panel's waveform, channel levels and timeline.
 * LiveInstruments::setSnapshot passes a snapshot to all three and hides the waveform box or the
 * meter when there is nothing for it to show. The waveform image is kept between snapshots and
 * rendered again only for a new frame time, while the timeline stores the snapshot and draws it
 * whole at the next paint. The timeline's geometry sits in stateless functions over a
 * TimelineScale, which need a duration above 0. Call reset() between two files, or the old
 * waveform stays until a new one renders.
 */
#include "app/live/LiveInstruments.h"

#include "app/live/AnalyzingView.h"
#include "app/model/Appearance.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/SectionCaption.h"
#include "app/widgets/Style.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/signal/Scopes.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

using Kind = AnalysisProgress::LiveEvent::Kind;

constexpr int scopeWidth = 256;
constexpr int scopeHeight = 128;
constexpr int timelineHeight = 128;

QFont timelineFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Medium);
    return font;
}

// Needs a name for each kind marksFinding accepts; a kind added there alone would get an empty
// label.
const char* findingName(Kind kind) {
    switch (kind) {
    case Kind::blackStart:
        return "black";
    case Kind::silenceStart:
        return "silence";
    case Kind::freezeStart:
        return "freeze";
    default:
        return "";
    }
}

} // namespace

// At a height of 128 the baseline is 112 and the span 104, so 50 % lands on row 60, and 150 % is
// held to row 8.
double TimelineScale::y(double percent) const {
    return baseline() - span() * std::clamp(percent / 100, 0.0, 1.0);
}

// Not held to the canvas: a time past the duration gives an x beyond the width. The duration must
// not be 0, which paintLiveTimeline checks before it builds a scale.
double TimelineScale::x(double seconds) const {
    return width * seconds / duration;
}

double timelineColumnWidth(const SharedList<AnalysisProgress::FrameSample>& frames,
                           const TimelineScale& scale) {
    // The floor of 0.001 s covers two samples with equal or falling times. On a width of 600 for
    // 60 s, samples 0.5 s apart give 600 × 0.5 / 60 − 1 = 4.
    const double spacing = frames.size() < 2 ? 0.25 : std::max(frames[1].time - frames[0].time, 0.001);
    return std::max(scale.width * spacing / scale.duration - 1, 1.0);
}

double envelopeBarWidth(const TimelineScale& scale) {
    return std::max(scale.width * 0.1 / scale.duration - 0.5, 1.0);
}

float envelopePercent(const AnalysisProgress::AudioSample& sample) {
    // Without values, −99 dB falls below the −60 dB floor and is held to 0 %; a level of −15 dB
    // gives 45 / 60, or 75 %.
    const float level = sample.rms.empty() ? -99.0f : sample.rms.front();
    return std::clamp((level + 60.0f) / 60.0f, 0.0f, 1.0f) * 100.0f;
}

bool marksFinding(Kind kind) {
    return kind == Kind::blackStart || kind == Kind::silenceStart || kind == Kind::freezeStart;
}

std::optional<FindingLabel> findingLabel(const SharedList<AnalysisProgress::LiveEvent>& events,
                                         const TimelineScale& scale) {
    // Searches from the end, so the finding added last wins, even if another has a later time. The
    // index is tested before it is lowered, so an empty list ends the loop without wrapping below
    // 0.
    for (std::size_t i = events.size(); i-- > 0;) {
        const auto& event = events[i];
        if (!marksFinding(event.kind))
            continue;
        const double x = scale.x(event.time);
        // On a width of 600, a finding at x 300 gets its label at 304, hanging right; at x 590 the
        // 40 points asked for would pass the edge, so it hangs left from 594.
        return FindingLabel{findingName(event.kind), QPointF(std::min(x + 4, scale.width - 4), 4),
                            x + 40 <= scale.width};
    }
    return std::nullopt;
}

void paintLiveTimeline(QPainter& painter, const QSizeF& size, const AnalysisProgress::Snapshot& snapshot) {
    const double W = size.width();
    const double H = size.height();
    painter.fillRect(QRectF(0, 0, W, H), Theme::ground());
    // Written as a negation so that a not-a-number duration stops here too; the scale divides by
    // it.
    if (!(snapshot.duration > 0))
        return;
    const TimelineScale scale{W, H, snapshot.duration};
    const QColor secondary = Style::color(Style::ColorRole::secondary);

    for (double percent : {0.0, 50.0, 100.0}) {
        const double y = scale.y(percent) + 0.5;
        painter.setPen(QPen(Style::faded(secondary, percent == 50 ? 0.12 : 0.28), 1));
        painter.drawLine(QPointF(0, y), QPointF(W, y));
    }
    painter.setPen(Qt::NoPen);

    // Rectangles of one colour go into one path filled under the winding rule: their union, drawn once.
    auto group = [] {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        return path;
    };

    if (!snapshot.frames.empty()) {
        const double column = timelineColumnWidth(snapshot.frames, scale);
        QPainterPath bands = group();
        QPainterPath means = group();
        for (const auto& sample : snapshot.frames) {
            const double x = scale.x(sample.time);
            // The high level has the smaller y and so is the top edge. A flat picture, with high
            // equal to low, still gets a band 1 high.
            const double top = scale.y(sample.yHighPercent);
            bands.addRect(QRectF(x, top, column, std::max(scale.y(sample.yLowPercent) - top, 1.0)));
            means.addRect(QRectF(x, scale.y(sample.yMeanPercent) - 1, column, 2));
        }
        painter.fillPath(bands, Style::faded(Theme::pass(), 0.22));
        painter.fillPath(means, Theme::pass());
    } else if (!snapshot.audio.empty()) {
        const double bar = envelopeBarWidth(scale);
        QPainterPath envelope = group();
        for (const auto& sample : snapshot.audio) {
            const double top = scale.y(envelopePercent(sample));
            envelope.addRect(QRectF(scale.x(sample.time), top, bar, std::max(scale.baseline() - top, 1.0)));
        }
        painter.fillPath(envelope, Style::faded(Theme::pass(), 0.5));
    }

    if (snapshot.stage == AnalysisProgress::Stage::decoding)
        painter.fillRect(QRectF(scale.x(snapshot.mediaSeconds) - 1, 0, 2, H), Style::accent());

    QPainterPath findings = group();
    for (const auto& event : snapshot.events)
        if (marksFinding(event.kind))
            findings.addRect(QRectF(scale.x(event.time) - 0.75, 0, 1.5, scale.baseline() + 4));
    painter.fillPath(findings, Theme::warn());

    // An oversized box lets the alignment pin the text by one corner without wrapping or cutting
    // it: for a label hanging left, the box ends at the reference point and the text is
    // right-aligned against it.
    constexpr double far = 10000;
    if (auto label = findingLabel(snapshot.events, scale)) {
        painter.setFont(timelineFont(9));
        painter.setPen(Theme::warn());
        const QPointF at = label->reference;
        const QRectF box =
            label->hangsRight ? QRectF(at.x(), at.y(), far, far) : QRectF(at.x() - far, at.y(), far, far);
        painter.drawText(box, (label->hangsRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                         QString::fromStdString(label->text));
    }

    painter.setFont(timelineFont(8));
    painter.setPen(secondary);
    painter.drawText(QRectF(3, H - 2 - far, far, far), Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("0:00"));
    painter.drawText(QRectF(W - 3 - far, H - 2 - far, far, far), Qt::AlignRight | Qt::AlignBottom,
                     QString::fromStdString(clock(snapshot.duration)));
}

// MARK: LiveTimeline

LiveTimeline::LiveTimeline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(timelineHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LiveTimeline::setSnapshot(const AnalysisProgress::Snapshot& snapshot) {
    // A copy is kept because painting happens later, from the event loop; update() only asks for
    // it.
    snapshot_ = snapshot;
    update();
}

void LiveTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    painter.setClipPath(clip);
    paintLiveTimeline(painter, QSizeF(size()), snapshot_);
}

// MARK: LiveInstruments

// The scope's box: the ground colour, and on it the image fitted with its aspect kept, each pixel a
// sharp block.
class ScopeImage : public QWidget {
public:
    explicit ScopeImage(QWidget* parent) : QWidget(parent) { setFixedSize(scopeWidth, scopeHeight); }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 3, 3);
        painter.setClipPath(box);
        painter.fillPath(box, Theme::ground());
        if (image_.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // A 256 × 64 image in the 256 × 128 box keeps its size and is centred 32 down.
        const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
            image_);
    }

private:
    QImage image_;
};

namespace {

// A section caption over its content, 4 apart.
QWidget* titledColumn(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new SectionCaption(title, box));
    column->addWidget(content);
    return box;
}

} // namespace

LiveInstruments::LiveInstruments(QWidget* parent)
    : QWidget(parent), renderWaveform_([](const ScopeFrame& frame, int width, int height) {
          return ScopeRenderer::waveform(frame, width, height);
      }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);

    scopeImage_ = new ScopeImage(this);
    scopeBox_ = titledColumn(QStringLiteral("Waveform"), scopeImage_, this);
    row->addWidget(scopeBox_, 0, Qt::AlignTop);

    meter_ = new ChannelMeter(106, -60, this);
    row->addWidget(meter_, 0, Qt::AlignTop);

    timeline_ = new LiveTimeline(this);
    row->addWidget(titledColumn(QStringLiteral("Timeline"), timeline_, this), 1, Qt::AlignTop);

    // Must stay last: setSnapshot uses the child widgets, whose pointers are unset until the lines
    // above.
    setSnapshot(AnalysisProgress::Snapshot());
}

void LiveInstruments::setSnapshot(const AnalysisProgress::Snapshot& snapshot) {
    scopeBox_->setVisible(snapshot.pictureWidth >= 1);
    refreshWaveform(snapshot);

    if (auto series = snapshot.channelSeries()) {
        const auto names = ChannelNames::names(snapshot.channelLayout, int(series->channelCount()));
        std::optional<double> playhead;
        if (!snapshot.audio.empty())
            playhead = snapshot.audio.back().time;
        meter_->setLevels(*series, names, playhead);
        meter_->setVisible(true);
    } else {
        meter_->setVisible(false);
    }

    timeline_->setSnapshot(snapshot);
}

// Clearing attemptedTime_ lets the next file render even when its first sample has the same time
// as the old file's last one. The meter and the timeline keep their content until the next
// setSnapshot.
void LiveInstruments::reset() {
    attemptedTime_.reset();
    waveformTime_.reset();
    waveformImage_ = QImage();
    scopeImage_->setImage(waveformImage_);
}

// The renderer must be callable, as refreshWaveform calls it without a check. The shown image
// stays until a sample with a new time renders.
void LiveInstruments::setWaveformRenderer(WaveformRenderer renderer) {
    renderWaveform_ = std::move(renderer);
}

void LiveInstruments::refreshWaveform(const AnalysisProgress::Snapshot& snapshot) {
    // Rendered once per new frame sample time; between samples, and when a render fails, the last image
    // stays.
    if (snapshot.frames.empty())
        return;
    const auto& latest = snapshot.frames.back();
    if (attemptedTime_ && *attemptedTime_ == latest.time)
        return;
    // Noted before rendering, so a frame that fails is not tried again with the next snapshot. If
    // the sample at 4.0 s renders and the one at 4.5 s fails, attemptedTime_ is 4.5 while
    // waveformTime_ and the image stay at 4.0.
    attemptedTime_ = latest.time;
    auto image = renderWaveform_(latest.frame, scopeWidth, scopeHeight);
    if (!image)
        return;
    waveformTime_ = latest.time;
    waveformImage_ = std::move(*image);
    scopeImage_->setImage(waveformImage_);
}

void LiveInstruments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(background, Theme::readout());
}

} // namespace trellmoor
