/*
 * Paints the controller's current image, letterboxed on black, and offers the fitting rule and the
 * overlay drawing as static functions for other painters. The widget's own paint event draws the
 * picture alone, without captions or guides.
 */
#include "app/player/PlayerPicture.h"

#include "app/playback/GuideRenderer.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "kit/text/CaptionRenderer.h"

#include <QPainter>

namespace trellmoor {

PlayerPicture::PlayerPicture(PlayerController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Qt then skips clearing the background, so `paintEvent` must cover every pixel itself; its
    // black fill does that even with no controller or image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (controller)
        connect(controller, &PlayerController::pictureChanged, this, qOverload<>(&QWidget::update));
}

// A 1920 x 1080 picture in an 800 x 600 widget becomes 800 x 450, placed at (0, 75). An empty size
// on either side gives an empty rectangle.
QRectF PlayerPicture::pictureRect(const QSizeF& size, const QSizeF& picture) {
    if (picture.width() <= 0 || picture.height() <= 0 || size.isEmpty())
        return {};
    QSizeF fitted = picture.scaled(size, Qt::KeepAspectRatio);
    return {(size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

void PlayerPicture::drawOverlays(QPainter& painter, const PlayerController& controller, const QSizeF& size) {
    const auto cues = controller.captions().activeCues();
    // Captions are drawn first, so guides lie over them where they cross.
    if (!cues.empty())
        CaptionRenderer::draw(cues, painter, QRectF(QPointF(0, 0), size));
    const auto& video = controller.video();
    GuideRenderer::draw(
        GuideBuilder::guides(controller.guideOptions(), video.width, video.height, video.activePicture),
        painter, size, 1);
}

void PlayerPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (controller_) {
        QImage image = controller_->picture();
        if (!image.isNull()) {
            const auto& video = controller_->video();
            QSizeF shape = video.width > 0 && video.height > 0
                               ? QSizeF(static_cast<double>(video.width), static_cast<double>(video.height))
                               : QSizeF(image.size());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(pictureRect(QSizeF(size()), shape), image);
        }
    }
    // Ended before the signal, so that listeners run with no painter still active on the widget.
    painter.end();
    emit painted();
}

} // namespace trellmoor
