/*
 * Lays out and paints the player's pane: the picture on top, then the notes, the scopes and the
 * transport bar, with a strip for dragging the height when the host can store it. The pane derives
 * its own height from its width, fixes it, and reports the exact viewport to the controller, whose
 * zoom state then decides where the picture lies. The viewport reads that state back to paint, to
 * place its overlays and to pan. Signals from the controller lead either to a repaint or to
 * follow(), which sets what is visible before it measures again. Small opacity fades animate the
 * outlines and the finding ring.
 */
#include "app/player/PlayerPane.h"

#include "app/model/Animations.h"
#include "app/model/Appearance.h"
#include "app/playback/Guides.h"
#include "app/playback/GuidesMenu.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PlayerPicture.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TransportBar.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/profiles/SignalChecks.h"
#include "kit/text/Captions.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace trellmoor {

namespace fs = std::filesystem;

namespace PaneGeometry {

// Scales the normalized box to the picture and pads it by a share of the size, but at least 6
// across and 5 down, so that a ring on a small picture still clears its subject. At 480x270 a box
// at (0.25, 0.5) sized 0.1x0.2 becomes (114, 130) sized 60x64.
QRectF findingRing(const NormalizedRect& box, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    const double padX = std::max(0.008 * w, 6.0);
    const double padY = std::max(0.012 * h, 5.0);
    return {box.x * w - padX, box.y * h - padY, box.width * w + 2 * padX, box.height * h + 2 * padY};
}

// Works from the start of the drag, not from the last move: starting at 300 and moving from y 500
// to 540 gives 340, if the limits allow it. Past a limit the height stays there until the mouse
// comes back.
double draggedHeight(double startHeight, double startY, double y) {
    double height = startHeight + (y - startY);
    if (height < minPictureHeight)
        height = minPictureHeight;
    if (height > maxPictureHeight)
        height = maxPictureHeight;
    return height;
}

} // namespace PaneGeometry

namespace DroppedFiles {

// Keeps the first caption file, since the player is given one; further caption files go into
// neither part. Everything else keeps its order.
Split split(const std::vector<fs::path>& files) {
    Split out;
    for (const auto& file : files) {
        std::string extension = file.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        // Lower case makes ".SRT" compare as "srt". The lambda takes unsigned char because
        // std::tolower is undefined for negative values, which the bytes of a non-ASCII name can
        // be.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (CaptionTrack::sidecarExtensions().contains(extension)) {
            if (!out.captions)
                out.captions = file;
        } else {
            out.others.push_back(file);
        }
    }
    return out;
}

} // namespace DroppedFiles

namespace {

// The outlines of the picture and of the pane ease in and out this fast; the finding ring a little
// slower, so the eye catches it arriving.
constexpr int outlineFadeMs = 120;
// Used for fading in alone; a ring that goes out of view disappears at once.
constexpr int ringFadeMs = 180;
constexpr double edgeOutlineOpacity = 0.55;

QSizeF toQt(ZoomState::Size size) {
    return {size.width, size.height};
}

// The strip along the edges of `rect` where an outline is drawn: all a fade of it repaints.
QRegion outlineBand(const QRect& rect) {
    // Four pixels deep, which holds the 2-wide drop outline and the 1-wide pane outline along with
    // their smoothing. Widening a pen or its inset means widening this too.
    return QRegion(rect).subtracted(QRegion(rect.adjusted(4, 4, -4, -4)));
}

// Leaves out remote URLs, so a drag that carries nothing else counts as empty and is refused.
std::vector<fs::path> localFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

} // namespace

// ---- Fades -----------------------------------------------------------------------------------------

OpacityFade::OpacityFade(int durationMs, std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Stopping the animation or changing its end points can emit values of its own. They are
        // ignored while fadeTo() or set() is at work, or the opacity would jump.
        if (steering_)
            return;
        value_ = value.toDouble();
        if (changed_)
            changed_();
    });
}

// Starts from the opacity reached so far, so a reversal does not flicker: a fade to 1 turned round
// at 0.4 runs from 0.4 back to 0.
void OpacityFade::fadeTo(double target) {
    const bool running = animation_.state() == QAbstractAnimation::Running;
    // A running fade is judged by where it is heading and a resting one by where it stands.
    // Repeating the same target therefore does not restart the easing.
    if (running ? animation_.endValue().toDouble() == target : value_ == target)
        return;
    if (!Animations::enabled())
        return set(target);
    steering_ = true;
    animation_.stop();
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
    steering_ = false;
}

// Stops any fade first, since its next tick would overwrite the value. The callback runs just when
// the value really changes.
void OpacityFade::set(double value) {
    steering_ = true;
    animation_.stop();
    steering_ = false;
    if (value_ == value)
        return;
    value_ = value;
    if (changed_)
        changed_();
}

// ---- The picture box -------------------------------------------------------------------------------

PictureViewport::PictureViewport(PlayerController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAcceptDrops(true);
    // Without tracking, move events come while a button is held, which is all that panning needs.
    setMouseTracking(false);
    // A fade repaints only what it changes, not the picture under it.
    dropFade_ = new OpacityFade(
        outlineFadeMs, [this] { update(outlineBand(rect())); }, this);
    ringFade_ = new OpacityFade(
        ringFadeMs, [this] { update(ringArea()); }, this);
    // The fades are made before this return because the drop outline works without a player too.
    if (!controller)
        return;
    auto repaint = [this] { update(); };
    connect(controller, &PlayerController::pictureChanged, this, repaint);
    for (auto signal : {&PlayerController::pictureChanged, &PlayerController::hasPlayerChanged,
                        &PlayerController::fallbackImageChanged, &PlayerController::usesFrameStepperChanged})
        connect(controller, signal, this, &PictureViewport::followPreparing);
    connect(controller, &PlayerController::guideOptionsChanged, this, repaint);
    connect(controller, &PlayerController::currentSecondsChanged, this, repaint);
    connect(&controller->captions(), &PlayerCaptions::changed, this, repaint);
    connect(&controller->findings(), &PlayerFindings::selectionChanged, this, repaint);
    connect(controller, &PlayerController::currentSecondsChanged, this, &PictureViewport::followRing);
    connect(&controller->findings(), &PlayerFindings::selectionChanged, this, &PictureViewport::followRing);
    // The overlays are child widgets, so a repaint alone would leave them at the old zoom.
    connect(controller, &PlayerController::zoomChanged, this, [this] {
        placeOverlays();
        update();
    });
    // A finding may already be selected when the viewport is made.
    followRing();
}

// Fades the ring in when it comes into view and hides it without a fade when it leaves. Both the
// time and the selection lead here, so ringInView_ keeps a playing picture from restarting the
// fade on each frame.
void PictureViewport::followRing() {
    const bool inView = controller_ && controller_->findings().ringAt(controller_->currentFrame());
    if (inView && !ringInView_) {
        ringFade_->set(0);
        ringFade_->fadeTo(1);
    } else if (!inView) {
        ringFade_->set(0);
    }
    // While it stays in view a new box only moves it: the opacity carries on.
    ringInView_ = inView;
}

// The part of the widget the ring covers, mapped as the paint maps it: offset by the picture box
// and multiplied by the zoom scale. It must stay in step with paintEvent(), or a fade leaves stale
// pixels behind.
QRect PictureViewport::ringArea() const {
    if (!controller_)
        return {};
    const auto ring = controller_->findings().ringAt(controller_->currentFrame());
    const ZoomState& zoom = controller_->zoom();
    const QSizeF size = toQt(zoom.pictureSize);
    if (!ring || size.isEmpty())
        return {};
    const QRectF local = PaneGeometry::findingRing(*ring, size);
    const QRectF box = pictureBox();
    const QRectF area(box.topLeft() + local.topLeft() * zoom.scale, local.size() * zoom.scale);
    // Half the wider stroke, enlarged with the picture, and a point for the smoothing.
    const double margin = 3 * zoom.scale + 1;
    return area.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

// The scaled picture centred in the widget and then shifted by the pan; it may reach beyond the
// widget. An 800x450 picture at scale 2 in a widget of that size, panned by (100, 0), has its
// centre at (500, 225) and its corner at (-300, -225).
QRectF PictureViewport::pictureBox() const {
    if (!controller_)
        return {};
    const ZoomState& zoom = controller_->zoom();
    QSizeF picture = toQt(zoom.pictureSize) * zoom.scale;
    QPointF centre(width() / 2.0 + zoom.pan.width, height() / 2.0 + zoom.pan.height);
    return {centre.x() - picture.width() / 2, centre.y() - picture.height() / 2, picture.width(),
            picture.height()};
}

void PictureViewport::addOverlay(QWidget* overlay) {
    overlay->setParent(this);
    overlays_.emplace_back(overlay);
    placeOverlays();
    // Needed because setParent() hides a widget, even one that was visible before.
    overlay->show();
}

void PictureViewport::placeOverlays() {
    QRect box = pictureBox().toAlignedRect();
    for (const auto& overlay : overlays_)
        if (overlay)
            overlay->setGeometry(box);
    if (preparing_) {
        const QSize size = preparing_->size();
        // Centred in the viewport rather than on the picture, so zoom and pan do not move it, and
        // raised above overlays that were added later.
        preparing_->setGeometry(QRect(rect().center() - QPoint(size.width() / 2, size.height() / 2), size));
        preparing_->raise();
    }
}

void PictureViewport::setPreparingIndicator(QWidget* indicator) {
    indicator->setParent(this);
    // Lets clicks and drags through to the viewport beneath.
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    preparing_ = indicator;
    placeOverlays();
    followPreparing();
}

// Shown while the controller has no picture to give; without a controller there is nothing to wait
// for.
void PictureViewport::followPreparing() {
    if (preparing_)
        preparing_->setVisible(controller_ && controller_->picture().isNull());
}

void PictureViewport::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

void PictureViewport::paintEvent(QPaintEvent*) {
    if (!controller_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Set before the painter is moved and scaled, so the rounded corners belong to the widget and
    // do not grow with the zoom.
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);

    const ZoomState& zoom = controller_->zoom();
    const QSizeF size = toQt(zoom.pictureSize);
    if (size.isEmpty())
        return;
    const QRectF box = pictureBox();
    // The overlays are drawn at the fitted size and enlarged with the picture, as one layer.
    painter.translate(box.topLeft());
    painter.scale(zoom.scale, zoom.scale);
    const QRectF frame(QPointF(0, 0), size);
    painter.fillRect(frame, Qt::black);

    const QImage image = controller_->picture();
    if (!image.isNull()) {
        // At actual pixels smoothing would blur what the user wants to inspect, so it is off for
        // the image and on again for the overlays.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !controller_->showsActualPixels());
        painter.drawImage(frame, image);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    PlayerPicture::drawOverlays(painter, *controller_, size);

    const double ringOpacity = ringFade_->value();
    const auto ring = controller_->findings().ringAt(controller_->currentFrame());
    if (ring && ringOpacity > 0) {
        painter.setOpacity(ringOpacity);
        QRectF rect = PaneGeometry::findingRing(*ring, size);
        // Half the shorter side rounds the ends fully: a 60x64 ring gets a radius of 30.
        const double radius = std::min(rect.width(), rect.height()) * 0.5;
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        QColor shadow(Qt::black);
        shadow.setAlphaF(0.55);
        // The wide dark stroke goes first, so the coloured one on top stands out against bright
        // pictures as well.
        painter.strokePath(path, QPen(shadow, 6));
        painter.strokePath(path, QPen(Theme::marking(), 2.5));
        painter.setOpacity(1);
    }
    // The drop outline follows the widget's edge, so it is drawn without the zoom and without the
    // clip.
    painter.resetTransform();

    if (const double outline = dropFade_->value(); outline > 0) {
        painter.setClipping(false);
        painter.setOpacity(outline);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

// Panning needs an enlarged picture and the pointer tool; with another tool a drag is left alone.
bool PictureViewport::canPan() const {
    return controller_ && controller_->zoom().isZoomed() &&
           controller_->review().tool() == AnnotationTool::pointer;
}

// The first click of the pair may have begun a drag, which is dropped so that the zoom change is
// not followed by a pan. The zoom is toggled around the point under the mouse.
void PictureViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !controller_)
        return;
    pressed_ = false;
    panning_ = false;
    const ZoomState& zoom = controller_->zoom();
    if (zoom.pictureSize.width > 0)
        controller_->toggleZoom(zoom.normalizedPoint(event->position()));
    panAtDragStart_ = controller_->zoom().pan;
    // The toggle can change whether panning is possible, and no enter event follows to update the
    // cursor.
    setCursor(canPan() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void PictureViewport::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, so it goes on to the parent widget.
    if (event->button() != Qt::LeftButton || !canPan())
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    panning_ = false;
    pressAt_ = event->position();
}

void PictureViewport::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !canPan())
        return;
    QPointF translation = event->position() - pressAt_;
    if (!panning_) {
        // Less than one point of travel still counts as a click. The starting pan is read when the
        // drag really begins.
        if (std::hypot(translation.x(), translation.y()) < 1)
            return;
        panning_ = true;
        panAtDragStart_ = controller_->zoom().pan;
    }
    // Passes the whole distance since the press along with the pan at the start, so the moves
    // between events need not be summed up here.
    controller_->pan({translation.x(), translation.y()}, panAtDragStart_);
}

void PictureViewport::mouseReleaseEvent(QMouseEvent*) {
    if (panning_ && controller_)
        panAtDragStart_ = controller_->zoom().pan;
    pressed_ = false;
    panning_ = false;
}

void PictureViewport::enterEvent(QEnterEvent*) {
    setCursor(canPan() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void PictureViewport::leaveEvent(QEvent*) {
    setCursor(Qt::ArrowCursor);
}

void PictureViewport::contextMenuEvent(QContextMenuEvent* event) {
    if (!controller_)
        return;
    execPictureMenu(*controller_, this, event->globalPos());
}

void PictureViewport::dragEnterEvent(QDragEnterEvent* event) {
    // A drag has to be accepted here for its drop to arrive.
    if (localFiles(event->mimeData()).empty())
        return event->ignore();
    setDropTargeted(true);
    event->acceptProposedAction();
}

void PictureViewport::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTargeted(false);
}

void PictureViewport::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the outline has to be faded out here.
    setDropTargeted(false);
    auto files = localFiles(event->mimeData());
    if (files.empty())
        return event->ignore();
    event->acceptProposedAction();
    dropFiles(files);
}

void PictureViewport::setDropTargeted(bool targeted) {
    if (targeted == dropTargeted_)
        return;
    dropTargeted_ = targeted;
    dropFade_->fadeTo(targeted ? 1 : 0);
}

// Captions go to the player and the rest to the host's callback; a part that has no receiver is
// passed over.
void PictureViewport::dropFiles(const std::vector<fs::path>& files) {
    DroppedFiles::Split split = DroppedFiles::split(files);
    if (split.captions && controller_)
        controller_->loadCaptions(*split.captions);
    if (!split.others.empty() && onAddFiles)
        onAddFiles(split.others);
}

// ---- The resize edge -------------------------------------------------------------------------------

class ResizeEdge : public QWidget {
public:
    explicit ResizeEdge(PlayerPane* pane) : QWidget(pane), pane_(pane) {
        setObjectName(QStringLiteral("resizeEdge"));
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent*) override { hover(true); }
    void leaveEvent(QEvent*) override { hover(false); }
    void mousePressEvent(QMouseEvent* event) override {
        // Starts from the height limit in force, or from the height on screen when none is set.
        startHeight_ = pane_->options_.maxPictureHeight.value_or(pane_->viewport_->height());
        // Measured in the scene, not in the strip: the strip moves down as the pane grows, so its
        // own coordinates would shift during the drag.
        startY_ = event->scenePosition().y();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || !pane_->options_.setPictureHeight)
            return;
        pane_->options_.setPictureHeight(
            PaneGeometry::draggedHeight(startHeight_, startY_, event->scenePosition().y()));
    }

private:
    void hover(bool on) { pane_->setEdgeHovered(on); }
    PlayerPane* pane_;
    double startHeight_ = 0;
    double startY_ = 0;
};

// ---- The pane --------------------------------------------------------------------------------------

PlayerPane::PlayerPane(PlayerController* controller, Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(std::move(options)) {
    // The layout may stretch the width but not the height, which fitHeight() sets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edgeFade_ = new OpacityFade(
        outlineFadeMs, [this] { update(outlineBand(rect())); }, this);

    viewport_ = new PictureViewport(controller, this);
    viewport_->onAddFiles = options_.onAddFiles;
    outOfRange_ = new OutOfRangeOverlay(controller, viewport_);
    viewport_->addOverlay(outOfRange_);

    note_ = new QLabel(QString::fromUtf8(stepperNoteText), this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    QFont small = note_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note_->setFont(small);
    note_->setForegroundRole(QPalette::PlaceholderText);
    captionsFailure_ = new QLabel(this);
    captionsFailure_->setWordWrap(true);
    captionsFailure_->setAlignment(Qt::AlignCenter);
    captionsFailure_->setFont(small);
    QPalette failed = captionsFailure_->palette();
    failed.setColor(QPalette::WindowText, Theme::fail());
    captionsFailure_->setPalette(failed);

    scopes_ = new ScopesPanel(controller, this);
    bar_ =
        new TransportBar(controller, options_.isFocused, options_.onToggleFocus, options_.onFullScreen, this);

    // Without a callback to store the height a drag would have no effect, so there is no strip at
    // all.
    if (options_.setPictureHeight)
        resizeEdge_ = new ResizeEdge(this);

    if (controller) {
        connect(controller, &PlayerController::usesFrameStepperChanged, this, &PlayerPane::follow);
        connect(controller, &PlayerController::soundLeadChanged, this, &PlayerPane::follow);
        connect(controller, &PlayerController::scopeOptionsChanged, this, &PlayerPane::follow);
        connect(&controller->review(), &PlayerReview::saveFailureChanged, this, &PlayerPane::follow);
    }
    // Sets the first visibility and height, which otherwise would wait for a signal.
    follow();
}

PlayerController* PlayerPane::controller() const {
    return controller_;
}

void PlayerPane::setCanvas(QWidget* canvas) {
    viewport_->addOverlay(canvas);
}

void PlayerPane::setMaxPictureHeight(std::optional<double> height) {
    if (options_.maxPictureHeight == height)
        return;
    options_.maxPictureHeight = height;
    // The height comes first, because relayout() places the resize strip by the pane's height.
    fitHeight();
    relayout();
}

ZoomState::Size PlayerPane::viewportFor(double paneWidth) const {
    if (!controller_)
        return {};
    const auto& video = controller_->video();
    return ZoomState::viewport(paneWidth - 2 * PaneGeometry::padding, video.width, video.height,
                               options_.maxPictureHeight);
}

// What the pane needs besides the picture. It rounds the picture up just as heightForWidth() does,
// so the difference comes out exact.
int PlayerPane::chromeHeight(int width) const {
    return heightForWidth(width) - static_cast<int>(std::ceil(viewportFor(width).height));
}

ZoomState::Size PlayerPane::viewportSize() const {
    return viewportFor(width());
}

std::string PlayerPane::stepperNote(double soundLead) {
    // Zero, a negative lead and NaN all get the standard note.
    if (!(soundLead > 0))
        return stepperNoteText;
    // The framework would leave the last frames of such a picture out of reach, so it steps; its
    // timecodes, like its findings, count from the sound's start, not from the picture's first frame.
    return "The picture starts " + SignalChecks::seconds(soundLead) +
           " after the sound. It steps frame by frame instead, without sound, and its timecodes count "
           "from the sound's start. Stills and guides work as usual.";
}

void PlayerPane::follow() {
    const bool stepping = controller_ && controller_->usesFrameStepper();
    const QString note = QString::fromStdString(stepperNote(controller_ ? controller_->soundLead() : 0));
    if (note_->text() != note)
        note_->setText(note);
    note_->setVisible(stepping);
    std::optional<std::string> captionsFailure;
    if (controller_)
        captionsFailure = controller_->review().saveFailure(ReviewSide::Place::captions);
    captionsFailure_->setText(captionsFailure ? QString::fromStdString(*captionsFailure) : QString());
    captionsFailure_->setVisible(captionsFailure.has_value());
    bool scopesShown = false;
    if (controller_) {
        const ScopeOptions& options = controller_->scopeOptions();
        scopesShown = options.waveform || options.parade || options.vectorscope;
    }
    scopes_->setVisible(scopesShown);
    outOfRange_->setVisible(controller_ && controller_->scopeOptions().outOfRange);
    // Comes after the visibility changes above, since the height counts just the rows that are not
    // hidden.
    fitHeight();
    relayout();
}

// The picture's height rounded up, 10 points and its own height for each row not hidden, and the
// padding above and below. Rows of 20 and 40 add 30 and 50. relayout() stacks by the same rule,
// and the two must be changed together.
int PlayerPane::heightForWidth(int width) const {
    const int inner = std::max(width - 2 * static_cast<int>(PaneGeometry::padding), 0);
    int height = static_cast<int>(std::ceil(viewportFor(width).height));
    auto add = [&](QWidget* widget, int h) {
        // Asks isHidden() and not isVisible(), which is false for each child while the pane itself
        // is not on screen yet.
        if (!widget->isHidden())
            height += 10 + h;
    };
    add(note_, note_->heightForWidth(inner));
    add(captionsFailure_, captionsFailure_->heightForWidth(inner));
    add(scopes_, scopes_->sizeHint().height());
    add(bar_, bar_->sizeHint().height());
    return height + 2 * static_cast<int>(PaneGeometry::padding);
}

QSize PlayerPane::sizeHint() const {
    // Once the pane has a height it answers with that one, since the height for a width of 600
    // would be wrong at another width.
    return {600, height() > 0 ? height() : heightForWidth(600)};
}

QSize PlayerPane::minimumSizeHint() const {
    return {200, height() > 0 ? height() : heightForWidth(200)};
}

void PlayerPane::fitHeight() {
    const int wanted = heightForWidth(width());
    // Fixing the height causes a resize event that leads back here; the comparison ends that
    // round.
    if (minimumHeight() != wanted || maximumHeight() != wanted)
        setFixedHeight(wanted);
}

void PlayerPane::resizeEvent(QResizeEvent*) {
    fitHeight();
    relayout();
}

void PlayerPane::relayout() {
    const int pad = static_cast<int>(PaneGeometry::padding);
    const int inner = std::max(width() - 2 * pad, 0);
    ZoomState::Size view = viewportSize();
    // Told before the viewport gets its new geometry, because the viewport's resize places the
    // overlays from the zoom state.
    reportViewport();
    int y = pad;
    // The width is rounded to the nearest point but the height up, as in heightForWidth():
    // 533.3x300.2 becomes 533x301.
    viewport_->setGeometry((width() - static_cast<int>(std::lround(view.width))) / 2, y,
                           static_cast<int>(std::lround(view.width)),
                           static_cast<int>(std::ceil(view.height)));
    y += viewport_->height();
    for (QWidget* widget : {static_cast<QWidget*>(note_), static_cast<QWidget*>(captionsFailure_),
                            static_cast<QWidget*>(scopes_), static_cast<QWidget*>(bar_)}) {
        if (widget->isHidden())
            continue;
        int h = widget == note_ || widget == captionsFailure_ ? widget->heightForWidth(inner)
                                                              : widget->sizeHint().height();
        y += 10;
        widget->setGeometry(pad, y, inner, h);
        y += h;
    }
    if (resizeEdge_) {
        const int edge = static_cast<int>(PaneGeometry::resizeEdgeHeight);
        // Lies over the bottom of the pane and takes no height of its own, so it has to be raised
        // above the other children to get the mouse.
        resizeEdge_->setGeometry(0, height() - edge, width(), edge);
        resizeEdge_->raise();
    }
}

void PlayerPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Another pane of the same player may have had the picture meanwhile (the report's while the
    // focused page showed, or the other way round), leaving the zoom fitted to that pane's size, which
    // a pane shown again at an unchanged size would otherwise never correct.
    reportViewport();
}

void PlayerPane::reportViewport() {
    // A hidden pane's viewport is not where the picture is seen; it must not refit the shown one's.
    if (!controller_ || !isVisible())
        return;
    // The zoom works with the exact viewport; the widget only rounds it to whole points.
    const ZoomState::Size view = viewportSize();
    // An empty viewport, as in a pane narrower than its padding, is not reported, and the zoom
    // keeps its last size.
    if (view.width > 0 && view.height > 0)
        controller_->setContainerSize(view);
}

void PlayerPane::setEdgeHovered(bool hovered) {
    if (hovered == edgeHovered_)
        return;
    edgeHovered_ = hovered;
    // A new hover state during a fade turns it round from the opacity it has reached.
    edgeFade_->fadeTo(hovered ? edgeOutlineOpacity : 0);
}

void PlayerPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::pictureWell());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (const double opacity = edgeFade_->value(); opacity > 0) {
        QColor outline = palette().color(QPalette::PlaceholderText);
        outline.setAlphaF(opacity);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half a point so that the 1-wide line falls on whole pixels and inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

} // namespace trellmoor
