/*
 * Shows one player's picture alone in a frameless top-level window that the opener creates, owns
 * and lets exist once at a time. The view inside asks the controller for its image and overlays on
 * each paint, and the controller's signals make it repaint. Escape and the full-screen key call a
 * callback that leads back to the opener's close, which first forgets the window and then disposes
 * of it. The controller, the window and the host are held weakly, because they may be destroyed in
 * a different order.
 */
#include "app/player/PictureFullScreen.h"

#include "app/playback/Guides.h"
#include "app/playback/GuidesMenu.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PlayerKeys.h"
#include "app/player/PlayerPicture.h"
#include "app/player/ScopesPanel.h"
#include "kit/profiles/PlatformZones.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace trellmoor {

// Takes the smaller of the two scales so that neither side overflows: a 3840x2160 video in a
// 1920x1200 window gets min(0.5, 0.556) = 0.5 and becomes 1920x1080.
QSizeF fitted(const QSizeF& window, std::int64_t videoWidth, std::int64_t videoHeight) {
    // The negated comparisons also catch NaN, which a plain "<= 0" would let through to the
    // division.
    if (videoWidth < 1 || videoHeight < 1 || !(window.width() > 0) || !(window.height() > 0))
        return window;
    const double w = static_cast<double>(videoWidth);
    const double h = static_cast<double>(videoHeight);
    const double s = std::min(window.width() / w, window.height() / h);
    return {w * s, h * s};
}

FullScreenView::FullScreenView(PlayerController* controller, std::function<void()> onExit, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // The paint fills the whole widget with black first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!controller)
        return;
    outOfRange_ = new OutOfRangeOverlay(controller, this);
    auto follow = [this] {
        if (controller_)
            outOfRange_->setVisible(controller_->scopeOptions().outOfRange);
        update();
    };
    // Run once by hand, so the highlight starts out matching the options instead of waiting for a
    // signal.
    follow();
    connect(controller, &PlayerController::pictureChanged, this, follow);
    connect(controller, &PlayerController::guideOptionsChanged, this, follow);
    connect(controller, &PlayerController::scopeOptionsChanged, this, follow);
    connect(&controller->captions(), &PlayerCaptions::changed, this, follow);

    // The pane's keys, but the picture here is always fitted: no zoom, and no drawing to undo.
    TransportActions actions = playerTransportActions(*controller);
    actions.undo = nullptr;
    actions.redo = nullptr;
    actions.zoom = nullptr;
    actions.escape = onExit;
    actions.fullScreen = onExit;
    keys_ = new TransportKeysRegistration(this, std::move(actions));
}

QRectF FullScreenView::pictureRect() const {
    if (!controller_)
        return QRectF(rect());
    QSizeF picture = fitted(QSizeF(size()), controller_->video().width, controller_->video().height);
    return {(width() - picture.width()) / 2, (height() - picture.height()) / 2, picture.width(),
            picture.height()};
}

void FullScreenView::resizeEvent(QResizeEvent*) {
    // The overlay is null when the view was built without a controller.
    if (outOfRange_)
        outOfRange_->setGeometry(pictureRect().toAlignedRect());
}

void FullScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!controller_)
        return;
    const QRectF box = pictureRect();
    const QImage image = controller_->picture();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull())
        painter.drawImage(box, image);
    // The overlays draw from (0, 0) at the picture's size, so the origin moves to the picture's
    // corner.
    painter.translate(box.topLeft());
    PlayerPicture::drawOverlays(painter, *controller_, box.size());
}

void FullScreenView::contextMenuEvent(QContextMenuEvent* event) {
    // A click on the black bars beside the picture opens no menu.
    if (!controller_ || !pictureRect().contains(event->pos()))
        return;
    execPictureMenu(*controller_, this, event->globalPos());
}

PictureFullScreen::PictureFullScreen(QObject* parent) : QObject(parent) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &PictureFullScreen::followApplicationState);
}

PictureFullScreen::~PictureFullScreen() {
    // The pointer is null when nothing is open, and deleting null does nothing.
    delete window_.data();
}

void PictureFullScreen::open(PlayerHandle& player) {
    // A handle that is not a PlayerController is ignored.
    if (auto* controller = qobject_cast<PlayerController*>(&player))
        open(*controller, QApplication::activeWindow());
}

void PictureFullScreen::open(PlayerController& controller, QWidget* host) {
    if (window_)
        return;
    QScreen* screen = host && host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    host_ = host;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("fullScreenPicture"));
    // Closed by the window system, the window is merely hidden; deletion stays with close() and
    // the destructor.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette black = window->palette();
    black.setColor(QPalette::Window, Qt::black);
    window->setPalette(black);
    window->setAutoFillBackground(true);
    QPointer<PictureFullScreen> self(this);
    QPointer<PlayerController> guard(&controller);
    auto* view = new FullScreenView(
        &controller,
        [self, guard] {
            if (self)
                self->close(guard.data());
        },
        window);
    view->setObjectName(QStringLiteral("fullScreenView"));
    window->setGeometry(screen->geometry());
    view->setGeometry(QRect(QPoint(0, 0), screen->geometry().size()));
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    view->setFocus();
}

void PictureFullScreen::close(PlayerHandle*) {
    if (!window_)
        return;
    QWidget* window = window_;
    // Cleared before hiding, so that a call arriving meanwhile already finds nothing open. The
    // deletion is deferred because close() can be running inside a key action that the window's
    // own view holds.
    window_ = nullptr;
    window->hide();
    // Deleting it takes the picture's key registration away with it.
    window->deleteLater();
    if (host_) {
        host_->raise();
        host_->activateWindow();
    }
    host_ = nullptr;
}

void PictureFullScreen::followApplicationState(Qt::ApplicationState state) {
    if (!window_)
        return;
    // Hidden, not closed, while another application is in front.
    if (state == Qt::ApplicationActive)
        window_->show();
    else if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden)
        window_->hide();
}

} // namespace trellmoor
