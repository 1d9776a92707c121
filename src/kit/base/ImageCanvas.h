#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace trellmoor::ImageCanvas {

// A transparent 72-dpi image of the given pixel size with `image` scaled over it, then `draw` on top,
// for burning drawings and captions into stills. Sizes that QImage cannot hold (not finite, under one
// pixel, over 32767 a side or 2^31 bytes) give no image.
std::optional<QImage> burnIn(const QImage& image, const QSizeF& pixelSize,
                             const std::function<void(QPainter&, const QRectF&)>& draw);

} // namespace trellmoor::ImageCanvas
