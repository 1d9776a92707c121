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

// A 1 × 1 image at 72 dpi to lay text out on, so a font of N points measures N units of the painter
// whatever device the text is then drawn on. One per thread.
QPaintDevice* pointDevice();

// Blurs the alpha of an ARGB32 image in place (three box passes each way, close to a Gaussian with
// sigma = radius / 2) and makes every pixel black at its blurred alpha; below a radius of 1 the image
// is left alone.
void blurAlpha(QImage& image, double radius);

// A soft shadow without offset: `paint` draws the shapes that cast it (in black, at their own opacity)
// into a transparent layer over `bounds` and a margin, the layer is blurred by `blur` and drawn on
// `painter` at `opacity`. The layer has the painter's device resolution (coarser beyond 16 million
// pixels), so the shadow stays soft at any zoom and in a PDF.
void drawShadow(QPainter& painter, const QRectF& bounds, double blur, double opacity,
                const std::function<void(QPainter&)>& paint);

} // namespace trellmoor::ImageCanvas
