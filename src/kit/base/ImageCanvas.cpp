/*
 * Draws an image and then the caller's overlay onto a fresh transparent canvas, returning nothing
 * when the canvas cannot be made or painted on.
 */
#include "kit/base/ImageCanvas.h"

#include <cmath>

namespace trellmoor::ImageCanvas {

std::optional<QImage> burnIn(const QImage& image, const QSizeF& pixelSize,
                             const std::function<void(QPainter&, const QRectF&)>& draw) {
    // Fractions are cut off before the checks, so 0.9 becomes 0 and is refused.
    double fw = std::trunc(pixelSize.width()), fh = std::trunc(pixelSize.height());
    // QImage counts pixels in int and refuses more than 2^31 bytes; refuse such sizes before making one.
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw < 1 || fh < 1 || fw > 32767 || fh > 32767 ||
        fw * fh * 4 > 2147483647.0)
        return std::nullopt;
    QImage out(static_cast<int>(fw), static_cast<int>(fh), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    // 72 dots per inch / 0.0254 m is about 2835 per metre.
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    // A new QImage holds uninitialized pixels, which would show through wherever nothing is drawn.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF whole(0, 0, fw, fh);
    if (!image.isNull())
        painter.drawImage(whole, image);
    draw(painter, whole);
    // Painting must be finished before the image is handed out.
    painter.end();
    return out;
}

} // namespace trellmoor::ImageCanvas
