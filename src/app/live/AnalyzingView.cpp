/*
 * Shows a running analysis: the file's name and summary, its latest picture in a padded well, live
 * instruments and a progress line. Each snapshot enters through AnalyzingView::setSnapshot, which
 * spreads it over the child widgets; a new picture is converted by PictureWell's worker and comes
 * back through deliver to be painted. sizeWell settles the well's height from the picture's shape,
 * the shared video height and what the other rows leave. setFileName resets the well, which parts
 * one file's pictures from the next.
 */
#include "app/live/AnalyzingView.h"

#include "app/live/LiveInstruments.h"
#include "app/model/Appearance.h"
#include "app/widgets/ProgressIndicators.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/VideoHeight.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Text.h"
#include "kit/signal/Scopes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

// The pane's padding on every side, and the well's own padding inside its background.
constexpr double panePadding = 20;
constexpr double wellPadding = 18;

// What a snapshot's picture is converted from: its preview, else its latest frame sample's frame.
const ScopeFrame* pictureSource(const AnalysisProgress::Snapshot& snapshot) {
    // The pointer leads into data the snapshot holds, and the caller does not own it. PictureWell
    // compares it by address to tell whether the frame is new.
    if (snapshot.preview)
        return snapshot.preview.get();
    if (!snapshot.frames.empty())
        return &snapshot.frames.back().frame;
    return nullptr;
}

} // namespace

// The frame takes the full width and the picture is fitted inside it by shape. A 1920 by 1080
// picture with 800 available and a video height of 360 gives an 800 by 360 frame and a 640 by 360
// picture; at a video height of 500 the width limits both to 800 by 450.
WellGeometry wellGeometry(std::int64_t pictureWidth, std::int64_t pictureHeight, double availableWidth,
                          double videoHeight) {
    const double w = pictureWidth > 0 ? double(pictureWidth) : 16.0;
    const double h = pictureHeight > 0 ? double(pictureHeight) : 9.0;
    const double aspect = w / h;
    if (!(availableWidth > 1))
        return {QSizeF(0, 0), QSizeF(0, 0)};
    const double frameWidth = availableWidth;
    // The lower bound of 1 keeps the division below from meeting a zero height.
    const double frameHeight = std::max(std::min(videoHeight, frameWidth / aspect), 1.0);
    WellGeometry geometry;
    geometry.frame = QSizeF(frameWidth, frameHeight);
    if (aspect < frameWidth / frameHeight)
        geometry.picture = QSizeF(aspect * frameHeight, frameHeight);
    else
        geometry.picture = QSizeF(frameWidth, frameWidth / aspect);
    return geometry;
}

std::string clock(double seconds) {
    return FrameTime::minutesSeconds(seconds, FrameTime::Rounding::down);
}

// An unknown duration gives empty text at any stage, so it is tested first. Reading text with no
// frame extracted yet falls through to the plain duration.
std::string timeReadout(const AnalysisProgress::Snapshot& snapshot) {
    using Stage = AnalysisProgress::Stage;
    if (!(snapshot.duration > 0))
        return {};
    if (snapshot.stage == Stage::decoding)
        return clock(snapshot.mediaSeconds) + " of " + clock(snapshot.duration);
    if (snapshot.stage == Stage::readingText && snapshot.textFramesExtracted >= 1)
        return Text::format("%lld of %lld frames", static_cast<long long>(snapshot.textFramesRead),
                            static_cast<long long>(snapshot.textFramesExtracted));
    return clock(snapshot.duration);
}

std::optional<double> barFraction(const AnalysisProgress::Snapshot& snapshot) {
    if (snapshot.duration > 0)
        return snapshot.fraction;
    return std::nullopt;
}

// MARK: PictureWell

PictureWell::PictureWell(QWidget* parent)
    : QWidget(parent), videoHeight_(storedVideoHeight()), worker_(this) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Submitted work uses this widget's members, so the worker is closed before they are destroyed.
PictureWell::~PictureWell() {
    worker_.close();
}

// Starts a conversion only when the frame changes. A resize between frames converts nothing;
// paintEvent scales the picture at hand until the next frame.
void PictureWell::setSource(const AnalysisProgress::Snapshot& snapshot) {
    const ScopeFrame* source = pictureSource(snapshot);
    // The old snapshot still holds the old source, so an equal address is the same frame.
    if (source != source_) {
        source_ = source;
        if (!source) {
            picture_ = QImage();
            update();
        } else {
            const QSizeF size = pictureRect().size() * devicePixelRatioF();
            Job job{snapshot, source, QSize(int(std::lround(size.width())), int(std::lround(size.height()))),
                    devicePixelRatioF(), generation_};
            ++conversions_;
            worker_.submit([this, job = std::move(job)](std::stop_token) -> LatestRequestWorker::Delivery {
                ++begun_;
                // The capture runs convert here, inside the submitted work; the returned closure
                // carries just the finished image and its generation to deliver.
                return [this, generation = job.generation, image = convert(job)]() mutable {
                    deliver(generation, std::move(image));
                };
            });
        }
    }
    // Kept until the next call so that no new frame can be allocated at the old address in between
    // and pass for the old one.
    holder_ = snapshot;
}

// Works from the job alone and reads no member the widget may be changing meanwhile. A frame that
// cannot be converted gives a null image, which paintEvent shows as a dark panel.
QImage PictureWell::convert(const Job& job) {
    QImage image;
    if (auto converted = ScopeRenderer::picture(*job.source)) {
        image = std::move(*converted);
        // An empty size leaves the picture at its own pixels. Otherwise it is stretched without
        // regard to its own shape, because the target already has the shape given to
        // setPictureSize.
        if (!job.size.isEmpty()) {
            if (job.size != image.size())
                image = image.scaled(job.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // With a ratio of 2, 1280 by 720 pixels count as 640 by 360, the measure paintEvent
            // compares with its target.
            image.setDevicePixelRatio(job.pixelRatio);
        }
    }
    return image;
}

// A stale result still counts as returned, but its image is dropped: a conversion submitted at
// generation 3 no longer matches once reset has raised generation_ to 4.
void PictureWell::deliver(std::uint64_t generation, QImage image) {
    ++returned_;
    if (generation != generation_)
        return;
    picture_ = std::move(image);
    update();
}

void PictureWell::setPictureSize(std::int64_t width, std::int64_t height) {
    if (width == pictureWidth_ && height == pictureHeight_)
        return;
    pictureWidth_ = width;
    pictureHeight_ = height;
    update();
}

// Changes the geometry only. The widget's own height follows when AnalyzingView::sizeWell runs, so
// the view's setVideoHeight calls both.
void PictureWell::setVideoHeight(double height) {
    videoHeight_ = height;
    update();
}

// Dropping the pending request covers work not yet begun; the raised generation catches a
// conversion already under way. Clearing source_ makes the next frame count as new.
void PictureWell::reset() {
    ++generation_;
    worker_.dropPending();
    source_ = nullptr;
    picture_ = QImage();
    holder_ = {};
    update();
}

WellGeometry PictureWell::geometryFor(double width) const {
    return wellGeometry(pictureWidth_, pictureHeight_, width - 2 * wellPadding, videoHeight_);
}

// In a well 200 high the room is 164, so a frame height of 360 is worked out again at 164 and a
// 16:9 picture shrinks to about 292 by 164.
QRectF PictureWell::pictureRect() const {
    WellGeometry geometry = geometryFor(width());
    // A pane too short for the whole page squeezes the well: the picture then fits the height it has.
    const double room = height() - 2 * wellPadding;
    if (geometry.frame.height() > room)
        geometry =
            wellGeometry(pictureWidth_, pictureHeight_, width() - 2 * wellPadding, std::max(room, 0.0));
    const QPointF centre(width() / 2.0, wellPadding + geometry.frame.height() / 2);
    return {centre.x() - geometry.picture.width() / 2, centre.y() - geometry.picture.height() / 2,
            geometry.picture.width(), geometry.picture.height()};
}

void PictureWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(background, Theme::pictureWell());

    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    QPainterPath clip;
    clip.addRoundedRect(target, 4, 4);
    if (picture_.isNull()) {
        painter.fillPath(clip, QColor::fromRgbF(0, 0, 0, 0.35f));
        return;
    }
    painter.setClipPath(clip);
    // A picture converted at the size it is drawn at goes on whole pixels, without another scaling.
    if (picture_.deviceIndependentSize().toSize() == target.size().toSize())
        painter.drawImage(QPointF(std::round(target.x()), std::round(target.y())), picture_);
    else
        painter.drawImage(target, picture_);
}

// MARK: AnalyzingView

AnalyzingView::AnalyzingView(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(int(panePadding), int(panePadding), int(panePadding), int(panePadding));
    stack->setSpacing(18);
    // The pane's width only sets the well's; the page never holds the window wider than the pane.
    stack->setSizeConstraint(QLayout::SetNoConstraint);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    name_ = new StyledLabel(QString(), Style::TextStyle::title3, Style::ColorRole::primary, this);
    name_->setWeight(QFont::DemiBold);
    summary_ =
        new StyledLabel(QStringLiteral(" "), Style::TextStyle::caption, Style::ColorRole::secondary, this);
    summary_->setMonospaced(true);
    header->addWidget(name_);
    header->addWidget(summary_);
    stack->addLayout(header);

    well_ = new PictureWell(this);
    stack->addWidget(well_);

    instruments_ = new LiveInstruments(this);
    stack->addWidget(instruments_);

    auto* progress = new QVBoxLayout;
    progress->setSpacing(8);
    bar_ = new ProgressBar(this);
    bar_->setFixedHeight(3);
    bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progress->addWidget(bar_);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    stage_ = new StyledLabel(QString(), Style::TextStyle::callout, Style::ColorRole::secondary, this);
    readout_ = new StyledLabel(QString(), Style::TextStyle::callout, Style::ColorRole::secondary, this);
    readout_->setMonospaced(true);
    line->addWidget(stage_, 0, Qt::AlignBaseline);
    line->addStretch(1);
    line->addWidget(readout_, 0, Qt::AlignBaseline);
    progress->addLayout(line);
    stack->addLayout(progress);
    stack->addStretch(1);

    // Comes last because setSnapshot touches the widgets made above.
    setSnapshot(AnalysisProgress::Snapshot());
}

AnalyzingView::~AnalyzingView() = default;

void AnalyzingView::setFileName(const std::string& fileName) {
    name_->setText(QString::fromStdString(fileName));
    well_->reset();
    instruments_->reset();
    setVideoHeight(storedVideoHeight());
}

void AnalyzingView::setSnapshot(const AnalysisProgress::Snapshot& snapshot) {
    snapshot_ = snapshot;
    const QString summary =
        snapshot.summaryLine.empty() ? QStringLiteral(" ") : QString::fromStdString(snapshot.summaryLine);
    if (summary_->text() != summary)
        summary_->setText(summary);

    // The shape goes in first: setSource sizes the conversion from pictureRect, which depends on
    // it.
    well_->setPictureSize(snapshot.pictureWidth, snapshot.pictureHeight);
    well_->setSource(snapshot);
    sizeWell();
    instruments_->setSnapshot(snapshot);

    bar_->setFraction(barFraction(snapshot));
    const QString stage = QString::fromStdString(label(snapshot.stage));
    if (stage_->text() != stage)
        stage_->setText(stage);
    const QString readout = QString::fromStdString(timeReadout(snapshot));
    if (readout_->text() != readout)
        readout_->setText(readout);
}

void AnalyzingView::setVideoHeight(double height) {
    well_->setVideoHeight(height);
    sizeWell();
}

void AnalyzingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
}

void AnalyzingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sizeWell();
}

void AnalyzingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The report's player may have changed the shared height while this page was hidden.
    setVideoHeight(storedVideoHeight());
}

void AnalyzingView::sizeWell() {
    // The well stretches across the stack; its height follows the pane's width, and a pane too short
    // for the whole page takes what the well needs from the well, whose picture then fits the height
    // it has: the whole frame is always shown, never cropped and never under the instruments.
    const double stackWidth = width() - 2 * panePadding;
    // In a pane 840 wide the stack has 800 and the frame 764. A 16:9 picture at a video height of
    // 360 then wants 360 plus 36 of padding, 396.
    const WellGeometry geometry = well_->geometryFor(stackWidth);
    int height = int(std::ceil(geometry.frame.height() + 2 * wellPadding));
    if (auto* stack = layout()) {
        const QMargins margins = stack->contentsMargins();
        int others = margins.top() + margins.bottom();
        int items = 0;
        for (int i = 0; i < stack->count(); ++i) {
            QLayoutItem* item = stack->itemAt(i);
            // The trailing stretch and hidden rows claim no height and are not counted.
            if (item->spacerItem() || item->isEmpty())
                continue;
            ++items;
            if (item->widget() != well_)
                others += item->sizeHint().height();
        }
        others += std::max(items - 1, 0) * stack->spacing();
        // With 396 wanted, a pane 700 high and 380 taken by the rest, the well gets 320. It does
        // not fall under its own padding of 36.
        height = std::max(std::min(height, this->height() - others), int(2 * wellPadding));
    }
    // A new fixed height sets off another layout, so it is set only on a change; every resize and
    // snapshot comes through here.
    if (well_->minimumHeight() != height || well_->maximumHeight() != height)
        well_->setFixedHeight(height);
}

} // namespace trellmoor
