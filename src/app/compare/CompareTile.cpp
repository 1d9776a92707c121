/*
 * Shows one clip of a comparison and turns the pointer's hovering, clicks and drags into calls on
 * the shared controller. The controller's signals lead back into the refresh methods, which look
 * the clip up by its id and push what they find into the widgets. These methods form a chain from
 * wide to narrow, refreshPlayer, refresh, refreshPosition, refreshTimecode, so a wide change also
 * renews the narrower parts. A separate child widget paints the picture and reads the tile's
 * dimming and countdown text as it paints, so whoever changes those must also ask it to repaint.
 */
#include "app/compare/CompareTile.h"

#include "app/model/Animations.h"
#include "app/model/Appearance.h"
#include "app/playback/ClipPlayback.h"
#include "app/playback/GuideRenderer.h"
#include "app/playback/Guides.h"
#include "app/playback/GuidesMenu.h"
#include "app/playback/PlaybackBackend.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PlayerPicture.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TimecodeField.h"
#include "app/widgets/MiddleElidedLabel.h"
#include "app/widgets/Style.h"
#include "app/widgets/Symbols.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Text.h"
#include "kit/base/Timecode.h"
#include "kit/profiles/PlatformZones.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace CompareTileRules {

// Rounding up keeps the text above zero until the wait is over: with 0.2 s left it still reads
// "0:01".
std::string countdown(double seconds) {
    // A wait without end (a clip of unknown length) shows no count rather than an absurd one.
    return FrameTime::minutesSeconds(std::isfinite(seconds) ? seconds : 0, FrameTime::Rounding::up);
}

// The tolerance keeps a clip that is due on the current step from being dimmed for a small
// remainder. With a step of 0.04 s, 0.03 s left is waiting, while exactly 0.02 s is not.
bool isWaiting(double timeUntilStart, double stepInterval) {
    return timeUntilStart > stepInterval / 2;
}

// The sign is dropped, so a clip ahead of the others counts like one behind them: -0.04 is off
// step, a rounding remainder of 0.0003 is not.
bool isOffStep(double offset) {
    return std::abs(offset) > 0.0005;
}

double aspect(const VideoSummary& video) {
    // A height of 0 would divide by zero, and a width of 0 would give an aspect of 0, which leaves
    // placeParts a picture without width.
    if (video.height < 1 || video.width < 1)
        return 16.0 / 9.0;
    return static_cast<double>(video.width) / static_cast<double>(video.height);
}

Timecode shownTimecode(double clipTime, const VideoSummary& video) {
    // The rate the clip's player and stills are placed by.
    const double rate = ClipPlayback::rateOf(video);
    // The rate travels with the frame number, because the seek handler in the constructor gets
    // back to seconds by dividing the two: frame 15 at 25 fps is 0.6 s.
    return Timecode(FrameTime::coveringFrame(clipTime, rate), rate);
}

} // namespace CompareTileRules

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int controlsFadeMs = 120;
constexpr int dimFadeMs = 150;

// Turns an opacity of 0 to 1 into the 0 to 255 that QColor takes. Clamping comes first, so an
// input outside the range cannot leave QColor's; 0.55 gives 140.
int alpha(double opacity) {
    return static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
}

// The strip of per-clip controls: white content on a rounded black ground.
class ControlStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The ground has a fixed opacity. Fading in and out is done by the opacity effect set on the
    // whole widget, so nothing here depends on it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.72 * 255))));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// The sign-off mark: a filled circle in the decision's colour.
class SignOffMark : public QWidget {
public:
    // The fixed square size stops the row's layout from stretching the mark, which would turn the
    // circle into an ellipse.
    explicit SignOffMark(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    // The colour is read while painting, so a change needs the update() to become visible.
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

QToolButton* stripButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoRaise(true);
    // Without a focus policy a click leaves the keyboard focus where it was, so key presses keep
    // going to the same widget.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(18, 18);
    button->setIconSize(QSize(12, 12));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

// The picture area: the clip's frame or still, the guides, the dimming with its countdown while the clip
// waits, and the accent border while it plays alone. The pointer over it shows the tile's controls.
class CompareTilePicture : public QWidget {
public:
    explicit CompareTilePicture(CompareTile* tile) : QWidget(tile), tile_(tile) {
        setObjectName(QStringLiteral("picture"));
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath clip;
        clip.addRoundedRect(area, 3, 3);
        // The clip path is set before anything is drawn, so the ground, the image, the guides and
        // the dimming share the rounded corners.
        painter.setClipPath(clip);
        // The black ground stays visible wherever the image does not reach. It is also the whole
        // picture when the controller or the clip is gone, since painting stops just below.
        painter.fillRect(area, Qt::black);

        CompareController* controller = tile_->controller_;
        auto tile = tile_->tile();
        if (!controller || !tile)
            return;

        const QImage image = controller->picture(tile->id);
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(PlayerPicture::pictureRect(area.size(), QSizeF(image.size())), image);
        } else {
            paintLoading(painter, area);
        }

        const auto& video = tile->video;
        // The guides are drawn over the loading ring as well as over an image. They fill the whole
        // area and not the image's rectangle, which fits because placeParts gives this widget the
        // clip's own shape.
        GuideRenderer::draw(
            GuideBuilder::guides(controller->guideOptions(), video.width, video.height, video.activePicture),
            painter, area.size(), 1);

        // The dimming fades in as the clip starts to wait and out as it starts; on the way out it keeps
        // the last countdown it showed.
        if (const double dimming = tile_->dimming_; dimming > 0) {
            painter.fillRect(area, QColor(0, 0, 0, alpha(0.55 * dimming)));
            painter.setFont(Style::font(Style::TextStyle::caption));
            painter.setPen(QColor(255, 255, 255, alpha(0.85 * dimming)));
            painter.drawText(area, Qt::AlignCenter,
                             QStringLiteral("Starts in ") + qs(tile_->shownCountdown_));
        }

        if (tile_->isSolo()) {
            painter.setClipping(false);
            QPainterPath border;
            // A pen two pixels wide reaches one pixel to either side of its path. The inset of one
            // pixel keeps the outer half inside the widget, where it would otherwise be cut off.
            border.addRoundedRect(area.adjusted(1, 1, -1, -1), 3, 3);
            painter.strokePath(border, QPen(Style::accent(), 2));
        }
    }

    // The control strip is a child of this widget, so moving the pointer from the picture onto a
    // button does not count as leaving, and the strip stays up while it is used.
    void enterEvent(QEnterEvent*) override { tile_->setHovering(true); }
    void leaveEvent(QEvent*) override { tile_->setHovering(false); }

    void contextMenuEvent(QContextMenuEvent* event) override {
        CompareController* controller = tile_->controller_;
        auto tile = tile_->tile();
        if (!controller || !tile)
            return;
        const auto& video = tile->video;
        auto items = ScopesMenu::pictureMenu(controller->guideOptions(),
                                             classifyAspect(video.width, video.height, aspectTolerance),
                                             video.activePicture.has_value(), nullptr);
        QMenu menu(this);
        // The menu runs its own event loop, in which the controller may be deleted. The guarded
        // pointer then turns null and the callback does nothing.
        QPointer<CompareController> guard(controller);
        // A switch flipped on one tile changes the guides of every tile.
        fillChecklistMenu(menu, items, true, [guard](const std::string& id, bool on) {
            // The options are read again at the moment of the flip, so a change made while the
            // menu is open is not overwritten by the state it was opened with.
            if (guard)
                guard->setGuideOptions(GuidesMenu::toggled(guard->guideOptions(), id, on));
        });
        menu.exec(event->globalPos());
    }

private:
    // A small ring while the clip's first picture is on its way.
    void paintLoading(QPainter& painter, const QRectF& area) {
        // The ring shrinks with the tile: an area of 30 by 60 gives a side of 10. Below 4, that is
        // with less than 12 pixels in either direction, none is drawn.
        const double side = std::min({16.0, area.width() / 3, area.height() / 3});
        if (side < 4)
            return;
        QRectF ring(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        QPen pen(Style::faded(Qt::white, 0.25), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        pen.setColor(Style::faded(Qt::white, 0.8));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arc therefore starts at the top and runs 100 degrees clockwise, over the faint full
        // ring.
        painter.drawArc(ring, 90 * 16, -100 * 16);
    }

    CompareTile* tile_;
};

// Builds the parts, then connects them, then fills them once. The fill has to come last, as
// refreshPlayer reaches into the strip, the name row and the timecode.
CompareTile::CompareTile(CompareController* controller, const QUuid& tile, QWidget* parent)
    : QWidget(parent), controller_(controller), id_(tile) {
    picture_ = new CompareTilePicture(this);

    // The strip lies on the picture without a layout around it; placeParts sets its place, in the
    // picture's coordinates.
    controls_ = new ControlStrip(picture_);
    controls_->setObjectName(QStringLiteral("controls"));
    auto* strip = new QHBoxLayout(controls_);
    strip->setContentsMargins(8, 5, 8, 5);
    strip->setSpacing(8);
    solo_ = stripButton(controls_, "solo");
    strip->addWidget(solo_);
    scrubber_ = new QSlider(Qt::Horizontal, controls_);
    scrubber_->setObjectName(QStringLiteral("scrubber"));
    scrubber_->setFocusPolicy(Qt::NoFocus);
    scrubber_->setMinimumWidth(0);
    scrubber_->setFixedHeight(14);
    // A mini slider drawn in white like the rest of the strip.
    scrubber_->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; border-radius: 1px; background: rgba(255, 255, 255, 70); }"
        "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: rgba(255, 255, 255, "
        "200); }"
        "QSlider::handle:horizontal { width: 10px; height: 10px; margin: -4px 0; border-radius: 5px;"
        " background: white; }"));
    strip->addWidget(scrubber_, 1);
    realign_ = stripButton(controls_, "realign");
    realign_->setIcon(Symbols::icon("arrow.uturn.backward", Qt::white));
    realign_->setToolTip(QString::fromUtf8(CompareTileRules::realignHelp));
    strip->addWidget(realign_);
    controlsOpacity_ = new QGraphicsOpacityEffect(controls_);
    // Zero opacity and the hide() below must agree with controlsShown_ starting as false:
    // showControls returns early when the state is unchanged and would not correct a mismatch.
    controlsOpacity_->setOpacity(0);
    controls_->setGraphicsEffect(controlsOpacity_);
    controls_->hide();

    controlsFade_.setDuration(controlsFadeMs);
    controlsFade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&controlsFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { controlsOpacity_->setOpacity(value.toDouble()); });
    // A fade in ends here too, hence the check. Hiding matters after a fade out, because widgets
    // at zero opacity would still take clicks.
    connect(&controlsFade_, &QVariantAnimation::finished, this, [this] {
        if (!controlsShown_)
            controls_->hide();
    });
    dimFade_.setDuration(dimFadeMs);
    dimFade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&dimFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        dimming_ = value.toDouble();
        picture_->update();
    });

    nameRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(nameRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* mark = new SignOffMark(nameRow_);
    // The member has the plain widget type, since the mark's class is local to this source.
    // refreshPlayer casts it back, so mark_ must go on pointing to a SignOffMark.
    mark_ = mark;
    row->addWidget(mark_);
    name_ = new MiddleElidedLabel(QString(), nameRow_);
    name_->setFont(Style::font(Style::TextStyle::caption2));
    // The row's whole height, so a name's underscores and descenders are drawn whole.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    row->addWidget(name_, 1);
    row->addSpacing(4);
    timecode_ = new TimecodeField(nameRow_);
    row->addWidget(timecode_);

    connect(solo_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->toggleSolo(id_);
    });
    connect(realign_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->clearOffset(id_);
    });
    // The slider reports changes made by code as well as by the user. settingScrubber_ is set
    // while refreshPosition moves it, so following the playback does not turn into scrubbing.
    // Values are milliseconds: 1500 scrubs to 1.5 s.
    connect(scrubber_, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (!settingScrubber_ && controller_)
            controller_->scrub(id_, milliseconds / 1000.0);
    });
    timecode_->setOnSeek([this](const Timecode& timecode) {
        if (controller_)
            controller_->scrub(id_, static_cast<double>(timecode.frame()) / timecode.rate());
    });

    if (controller) {
        // Each signal goes to the narrowest refresh that covers it. The position changes often and
        // needs no new icons or layout, an offset or solo change does, and a changed tile list may
        // also bring another player, name or sign-off.
        connect(controller, &CompareController::positionChanged, this, &CompareTile::refreshPosition);
        connect(controller, &CompareController::syncModeChanged, this, &CompareTile::refreshPosition);
        connect(controller, &CompareController::offsetsChanged, this, &CompareTile::refresh);
        connect(controller, &CompareController::soloTileChanged, this, &CompareTile::refresh);
        // The guide options are fetched at paint time, so a repaint is enough.
        connect(controller, &CompareController::guideOptionsChanged, picture_, qOverload<>(&QWidget::update));
        connect(controller, &CompareController::tilesChanged, this, &CompareTile::refreshPlayer);
        for (auto changed : {&CompareController::stillChanged, &CompareController::pictureChanged})
            connect(controller, changed, this, [this](const QUuid& tile) {
                // These signals carry the id of the clip they concern, and a tile hears them for
                // the other clips too.
                if (tile != id_)
                    return;
                picture_->update();
                refreshTimecode();
            });
    }
    refreshPlayer();
    // Set after the first fill, so that animates() is false during it and the initial states are
    // taken without a fade.
    built_ = true;
}

// Searches the controller's list anew on each call and returns a copy, so the result is current
// but does not follow later changes. A result also proves that controller_ is not null, which
// countdown, refreshPosition and refreshTimecode rely on when they use it unchecked.
std::optional<CompareController::Tile> CompareTile::tile() const {
    if (!controller_)
        return std::nullopt;
    for (const auto& tile : controller_->tiles())
        if (tile.id == id_)
            return tile;
    return std::nullopt;
}

bool CompareTile::isSolo() const {
    return controller_ && controller_->soloTileID() == id_;
}

bool CompareTile::isOffStep() const {
    return controller_ && CompareTileRules::isOffStep(controller_->offset(id_));
}

std::optional<std::string> CompareTile::countdown() const {
    auto shown = tile();
    if (!shown)
        return std::nullopt;
    const double waiting = controller_->timeUntilStart(*shown);
    // With a step of 0.04 s, 0.5 s left gives "0:01" and 0.01 s gives nothing.
    if (!CompareTileRules::isWaiting(waiting, controller_->stepInterval()))
        return std::nullopt;
    return CompareTileRules::countdown(waiting);
}

double CompareTile::controlsOpacity() const {
    // isHidden() asks about the strip's own state. isVisible() would also be false whenever the
    // tile itself is off screen, even for a strip that is meant to be shown.
    return controls_->isHidden() ? 0 : controlsOpacity_->opacity();
}

bool CompareTile::isSettled() const {
    return controlsFade_.state() != QAbstractAnimation::Running &&
           dimFade_.state() != QAbstractAnimation::Running;
}

bool CompareTile::animates() const {
    // A tile inside a hidden parent is not visible either, so its states change at once there.
    return built_ && isVisible() && Animations::enabled();
}

void CompareTile::showControls(bool shown) {
    // refresh calls this on many changes. Without the early return each call would restart a fade
    // that is already on its way.
    if (shown == controlsShown_)
        return;
    controlsShown_ = shown;
    // The old fade has to stop first, or its next step would overwrite the opacity set below.
    controlsFade_.stop();
    const double target = shown ? 1 : 0;
    if (!animates()) {
        controlsOpacity_->setOpacity(target);
        controls_->setVisible(shown);
        return;
    }
    // A strip that fades out stays until the fade ends; one that fades back in starts from where it is.
    controls_->show();
    // The duration stays the same whatever the distance: turning back at 0.4 takes the full time
    // to reach 1.
    controlsFade_.setStartValue(controlsOpacity_->opacity());
    controlsFade_.setEndValue(target);
    controlsFade_.start();
}

// waiting_ is the state aimed at, dimming_ the level painted now. They differ while a fade runs,
// and a reversed fade continues from dimming_.
void CompareTile::setWaiting(bool waiting) {
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    dimFade_.stop();
    const double target = waiting ? 1 : 0;
    if (!animates()) {
        dimming_ = target;
        picture_->update();
        return;
    }
    dimFade_.setStartValue(dimming_);
    dimFade_.setEndValue(target);
    dimFade_.start();
}

void CompareTile::setHovering(bool hovering) {
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    // Leaving does not hide the strip directly, because refresh keeps it up while the clip plays
    // alone.
    refresh();
}

void CompareTile::refreshPlayer() {
    PlaybackBackend* player = controller_ ? controller_->player(id_) : nullptr;
    // tilesChanged also arrives when the player is still the same one. Connecting again then would
    // handle its frames twice.
    if (player != player_) {
        if (player_)
            disconnect(player_, nullptr, picture_, nullptr);
        player_ = player;
        if (player) {
            connect(player, &PlaybackBackend::frameChanged, picture_, qOverload<>(&QWidget::update));
            connect(player, &PlaybackBackend::frameChanged, this, &CompareTile::refreshTimecode);
        }
    }
    auto shown = tile();
    if (shown) {
        name_->setText(qs(shown->name));
        mark_->setVisible(shown->signOff.has_value());
        if (shown->signOff) {
            // Any decision other than approved gets the warning colour and the text for revisions.
            const bool approved = shown->signOff->decision == ReviewSignOff::Decision::approved;
            static_cast<SignOffMark*>(mark_)->setColour(approved ? Theme::pass() : Theme::warn());
            mark_->setToolTip(QString::fromUtf8(approved ? CompareTileRules::approvedHelp
                                                         : CompareTileRules::needsRevisionsHelp));
        }
    }
    refresh();
}

void CompareTile::refresh() {
    const bool solo = isSolo();
    const bool offStep = isOffStep();
    showControls(hovering_ || solo);
    solo_->setIcon(Symbols::icon(solo ? "pause.fill" : "play.fill", Qt::white));
    solo_->setToolTip(QString::fromUtf8(solo ? CompareTileRules::stopHelp : CompareTileRules::soloHelp));
    // While the button is hidden, the layout gives its width to the scrubber.
    realign_->setVisible(offStep);
    // The palette is copied and one role replaced, so the field's other colours stay as they are.
    QPalette palette = timecode_->palette();
    palette.setColor(QPalette::WindowText,
                     offStep ? Style::accent() : Style::color(Style::ColorRole::secondary));
    timecode_->setPalette(palette);
    // A changed clip can have another aspect, so the geometry is worked out again even though the
    // tile's size is the same.
    placeParts();
    refreshPosition();
    picture_->update();
}

void CompareTile::refreshPosition() {
    const auto waiting = countdown();
    // The picture changes with the position only while its countdown does; its frames repaint it.
    if (waiting && *waiting != shownCountdown_) {
        shownCountdown_ = *waiting;
        picture_->update();
    }
    setWaiting(waiting.has_value());
    auto shown = tile();
    if (!shown)
        return;
    const double clipTime = controller_->time(*shown, controller_->position());
    settingScrubber_ = true;
    // Changing the range can move the value as well, so it lies under the flag too. The lower
    // bound of 0.001 s keeps a clip of length 0 from giving an empty range.
    scrubber_->setRange(
        0, static_cast<int>(FrameTime::millisecondsOf(std::max(shown->video.durationSeconds, 0.001))));
    // The slider limits the value to its range, so a time before the clip's start rests at the
    // left end.
    scrubber_->setValue(static_cast<int>(FrameTime::millisecondsOf(clipTime)));
    settingScrubber_ = false;
    refreshTimecode();
}

void CompareTile::refreshTimecode() {
    auto shown = tile();
    if (!shown)
        return;
    // The frame on show; before the clip shows any, the one it is sent to.
    const double clipTime =
        controller_->shownTime(id_).value_or(controller_->time(*shown, controller_->position()));
    timecode_->setTimecode(CompareTileRules::shownTimecode(clipTime, shown->video));
}

void CompareTile::resizeEvent(QResizeEvent*) {
    placeParts();
}

// Fits the picture into the space above the name row. With 16:9, a tile of 400 by 205 leaves 400
// by 180, the picture becomes 320 by 180 and starts at x = 40.
void CompareTile::placeParts() {
    auto shown = tile();
    const double aspect = shown ? CompareTileRules::aspect(shown->video) : 16.0 / 9.0;
    const QSize pictureSpace(width(), std::max(height() - labelHeight, 0));
    // The size of aspect by 1 carries just the shape; scaling enlarges it until one side meets the
    // space.
    QSizeF fitted = QSizeF(aspect, 1).scaled(QSizeF(pictureSpace), Qt::KeepAspectRatio);
    // A tile given more width than its picture keeps the picture in the middle.
    const int pictureWidth = static_cast<int>(std::lround(fitted.width()));
    const QRect picture((width() - pictureWidth) / 2, 0, pictureWidth,
                        static_cast<int>(std::lround(fitted.height())));
    picture_->setGeometry(picture);
    // The name row is as wide as the picture it names: a long name is shortened in the middle there.
    nameRow_->setGeometry(picture.left(), picture.bottom() + 1 + rowGap, picture.width(),
                          labelHeight - rowGap);
    const int stripHeight = controls_->sizeHint().height();
    // The strip keeps 8 pixels from the sides and 7 from the bottom of the picture. The width is
    // held at 0 or more for pictures narrower than both margins.
    controls_->setGeometry(8, picture.height() - 7 - stripHeight, std::max(picture.width() - 16, 0),
                           stripHeight);
}

} // namespace trellmoor
