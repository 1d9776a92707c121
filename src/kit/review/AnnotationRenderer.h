#pragma once

// One drawing routine for review drawings wherever they appear: over the player's picture, over the
// thumbnails of the PDF review report and burned into exported stills, so a stroke looks the same in
// all three. Points are fractions of the picture with the origin at the top left.

#include "kit/review/ReviewComment.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace trellmoor::AnnotationRenderer {

// The opaque colour of an ink; the red ink is also the interface's marking colour.
QColor color(AnnotationStroke::Ink ink);

// max(2.5 × scale, 1.5): never thinner than 1.5.
double lineWidth(double scale);
// Length of each arrow head line for a shaft of `length`: 0.28 × length, at most 18 × scale, at least
// 9 × scale.
double arrowHeadLength(double length, double scale);
// The two head points of an arrow from `start` to `end`, ± π/7 from the shaft.
std::pair<QPointF, QPointF> arrowHead(QPointF start, QPointF end, double scale);
// The scale of strokes burned into a picture `pixelHeight` high: max(height / 540, 1).
double burnInScale(double pixelHeight);

// Draws the strokes in list order over `rect` of the painter, whose y axis must run downwards. Round
// caps and joins, a soft black shadow under every stroke. Leaves the painter's state as it was; an
// empty list touches nothing.
void draw(const std::vector<AnnotationStroke>& strokes, QPainter& painter, const QRectF& rect, double scale);

// A new image of `pixelSize` (cut to whole pixels) holding `image` scaled to fill it with the strokes
// drawn on top at burnInScale(); nothing when the size is not a usable pixel size.
std::optional<QImage> burnIn(const std::vector<AnnotationStroke>& strokes, const QImage& image,
                             const QSizeF& pixelSize);

} // namespace trellmoor::AnnotationRenderer
