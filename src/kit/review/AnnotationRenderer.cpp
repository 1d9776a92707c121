/*
 * Paints review strokes through a QPainter at any size, and burns them into a copy of an image.
 * Each stroke's points are mapped from picture fractions into the target rectangle and built into
 * a path by tool; a blurred shadow goes down first, then the ink. Positions follow the rectangle
 * while widths, heads and blur follow `scale`, so a caller must choose the two to match. Burning
 * in does this itself, from the height of the canvas.
 */
#include "kit/review/AnnotationRenderer.h"
#include "kit/base/ImageCanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace trellmoor::AnnotationRenderer {

namespace {

constexpr double headAngle = 0.4487989505128276; // π / 7
constexpr double shadowOpacity = 0.55;

// The shadow of a filled shape: the shape, blurred, black at 0.55 opacity, no offset. Rendered at the
// device's resolution so it stays soft in a PDF as on screen.
void drawShadow(QPainter& painter, const QPainterPath& shape, double blur) {
    QRectF bounds = shape.boundingRect();
    // A blur of zero or less means no shadow at all.
    if (bounds.isEmpty() || !(blur > 0))
        return;
    QTransform device = painter.deviceTransform();
    // Lengths of the transformed axes, so rotation does not change the result; the larger one
    // wins. The clamp below bounds the mask's resolution under extreme zoom.
    double scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    scale = std::clamp(scale, 0.05, 8.0);
    // Room for the soft edge: a blur of 3 widens the mask by 6 on each side, otherwise the shadow
    // would end in a hard line.
    double margin = blur * 2;
    QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    double fw = std::ceil(area.width() * scale), fh = std::ceil(area.height() * scale);
    // Checked as doubles, before the casts to int. Above 16,777,216 pixels (64 MiB at four bytes
    // each) the shadow is left out, and the caller still draws the ink.
    if (!(fw >= 1) || !(fh >= 1) || fw * fh > 16.0 * 1024 * 1024)
        return;
    QImage mask(static_cast<int>(fw), static_cast<int>(fh), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        // The inner block ends this painter before the blur changes the image it paints on.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // Qt applies the later call to the points first: they are moved so that `area` starts at
        // 0,0, then scaled to mask pixels.
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // `blur` is in painter units but the mask is in device pixels, hence the factor.
    ImageCanvas::blurAlpha(mask, blur * scale);
    painter.save();
    // Multiplied so that a caller's own opacity still counts: 0.5 becomes 0.275.
    painter.setOpacity(painter.opacity() * shadowOpacity);
    painter.drawImage(area, mask);
    painter.restore();
}

// In a rectangle at (100, 50) sized 200 × 80, the point (0.5, 0.25) lands on (200, 70).
QPointF map(const NormalizedPoint& point, const QRectF& rect) {
    return {rect.left() + point.x * rect.width(), rect.top() + point.y * rect.height()};
}

} // namespace

QColor color(AnnotationStroke::Ink ink) {
    switch (ink) {
    case AnnotationStroke::Ink::red:
        return QColor::fromRgbF(0.94f, 0.16f, 0.16f);
    case AnnotationStroke::Ink::amber:
        return QColor::fromRgbF(0.988f, 0.827f, 0.302f);
    case AnnotationStroke::Ink::white:
        return QColor::fromRgbF(1, 1, 1);
    }
    return QColor::fromRgbF(0.94f, 0.16f, 0.16f);
}

double lineWidth(double scale) {
    return std::max(2.5 * scale, 1.5);
}

// The lower limit is applied last and wins. At scale 1, a shaft of 100 gives 18, one of 50 gives
// 14, and one of 20 gives 9 instead of 5.6.
double arrowHeadLength(double length, double scale) {
    return std::max(std::min(0.28 * length, 18 * scale), 9 * scale);
}

// Steps back from the tip along two turned directions. From (0, 0) to (100, 0) at scale 1 the
// points are about (83.8, 7.8) and (83.8, -7.8). With equal ends the angle is 0, so the head
// points right.
std::pair<QPointF, QPointF> arrowHead(QPointF start, QPointF end, double scale) {
    double dx = end.x() - start.x(), dy = end.y() - start.y();
    double angle = std::atan2(dy, dx);
    double h = arrowHeadLength(std::hypot(dx, dy), scale);
    QPointF first = end - h * QPointF(std::cos(angle - headAngle), std::sin(angle - headAngle));
    QPointF second = end - h * QPointF(std::cos(angle + headAngle), std::sin(angle + headAngle));
    return {first, second};
}

double burnInScale(double pixelHeight) {
    return std::max(pixelHeight / 540, 1.0);
}

void draw(const std::vector<AnnotationStroke>& strokes, QPainter& painter, const QRectF& rect, double scale) {
    if (strokes.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    double blur = 3 * scale;
    for (const auto& stroke : strokes) {
        QColor ink = color(stroke.ink);
        QPen pen(ink, lineWidth(scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const auto& points = stroke.points;
        QPainterPath path;   // stroked with the pen
        QPainterPath filled; // filled in the ink (the dot of a one-point pen stroke)
        switch (stroke.tool) {
        case AnnotationStroke::Tool::pen:
            // One point has no line to stroke, so it becomes a dot 4 × `scale` wide.
            if (points.size() == 1) {
                QPointF c = map(points[0], rect);
                filled.addEllipse(QRectF(c.x() - 2 * scale, c.y() - 2 * scale, 4 * scale, 4 * scale));
            } else if (points.size() >= 2) {
                path.moveTo(map(points[0], rect));
                for (std::size_t i = 1; i < points.size(); ++i)
                    path.lineTo(map(points[i], rect));
            }
            break;
        case AnnotationStroke::Tool::ellipse:
            if (points.size() >= 2) {
                // The two points are opposite corners in either order; min and abs keep the size
                // from going negative.
                QPointF a = map(points[0], rect), b = map(points[1], rect);
                path.addEllipse(QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                                       std::abs(b.y() - a.y())));
            }
            break;
        case AnnotationStroke::Tool::arrow:
            if (points.size() >= 2) {
                QPointF start = map(points[0], rect), end = map(points[1], rect);
                auto [first, second] = arrowHead(start, end, scale);
                path.moveTo(start);
                path.lineTo(end);
                // Each head line is a separate piece starting at the tip.
                path.moveTo(end);
                path.lineTo(first);
                path.moveTo(end);
                path.lineTo(second);
            }
            break;
        }
        // Strokes with too few points for their tool end here with nothing drawn.
        if (path.isEmpty() && filled.isEmpty())
            continue;
        QPainterPath shape = filled;
        if (!path.isEmpty()) {
            // A shadow needs an area, so the pen line is turned into its outline first.
            QPainterPathStroker stroker(pen);
            shape = shape.united(stroker.createStroke(path));
        }
        // Drawn stroke by stroke, so a later stroke's shadow falls on the earlier ones.
        drawShadow(painter, shape, blur);
        if (!filled.isEmpty())
            painter.fillPath(filled, ink);
        if (!path.isEmpty()) {
            painter.setPen(pen);
            // With a brush set, drawPath would fill the inside of an ellipse.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
    painter.restore();
}

std::optional<QImage> burnIn(const std::vector<AnnotationStroke>& strokes, const QImage& image,
                             const QSizeF& pixelSize) {
    return ImageCanvas::burnIn(image, pixelSize, [&](QPainter& painter, const QRectF& whole) {
        draw(strokes, painter, whole, burnInScale(whole.height()));
    });
}

} // namespace trellmoor::AnnotationRenderer
