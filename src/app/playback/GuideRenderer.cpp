/*
 * Paints guide overlays (outlines, lines, a centre cross, shaded zones and their captions) with a
 * QPainter, either over a view or into an image. draw() goes through the guides in list order,
 * collecting line guides into runs that share one shadow and filling zones between them, and adds
 * the captions last so that no line or shade covers text. captionBoxes() decides where captions
 * go, or that they are left out, and drawCaption() paints at those places. Both take glyph
 * outlines and sizes from one process-wide cache behind a mutex, the only state kept between
 * calls.
 */
#include "app/playback/GuideRenderer.h"

#include "kit/base/ImageCanvas.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace trellmoor::GuideRenderer {

namespace {

// The dash, stroke shadow, cross arm and caption inset and minimum values are lengths at scale 1
// and are multiplied by the scale where they are used. The opacities are used as they stand.
constexpr double dashOn = 6;
constexpr double dashOff = 4;
constexpr double strokeShadowBlur = 2;
constexpr double strokeShadowOpacity = 0.7;
constexpr double exclusionOpacity = 0.55;
constexpr double crossArm = 14;
constexpr double captionInset = 4;
constexpr double captionMinWidth = 70;
constexpr double captionMinHeight = 26;
constexpr double captionShadowOpacity = 0.9;
constexpr double captionShadowBlur = 0.3; // of the caption size
constexpr std::size_t captionCacheLimit = 256;

// NaN fails both tests. captionBoxes() relies on this to keep a NaN point size out of the cache
// key, where it would break the map's ordering.
bool usableScale(double scale) {
    return std::isfinite(scale) && scale > 0;
}

struct Caption {
    QPainterPath glyphs; // baseline placed so the caption's top left is at the origin
    QSizeF size;
};

// Turns the text into one path by taking each glyph's outline and moving it to its laid-out
// position. The result holds no colour, so the same outlines serve for the shadow and for the
// fill.
Caption layoutCaption(const std::string& text, double points) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points);
    font.setWeight(QFont::Medium);
    font.setHintingPreference(QFont::PreferNoHinting);

    Caption caption;
    QTextLayout layout(QString::fromStdString(text), font, ImageCanvas::pointDevice());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return caption;
    }
    // Makes line.height() include the font's leading, so the measured caption box does too.
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        auto indexes = run.glyphIndexes();
        auto positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            QPainterPath glyph = raw.pathForGlyph(indexes[i]);
            glyph.translate(positions[i]);
            caption.glyphs.addPath(glyph);
        }
    }
    // Where neighbouring outlines overlap, the default odd-even rule would leave holes.
    caption.glyphs.setFillRule(Qt::WindingFill);
    caption.size = QSizeF(line.naturalTextWidth(), line.height());
    return caption;
}

// Captions keyed by text, size and colour (the colour is part of the key so equal colours share an
// entry). The lock is held for the whole lookup, building a missing caption included.
class CaptionCache {
public:
    static CaptionCache& shared() {
        static CaptionCache cache;
        return cache;
    }

    Caption get(const std::string& text, double points, const QColor& color) {
        Key key{text, points, color.name(QColor::HexArgb).toStdString()};
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end())
            return found->second;
        Caption caption = layoutCaption(text, points);
        // Nothing is ever evicted. Once 256 captions are stored, a new one is still built and
        // returned, but it is laid out again on every call.
        if (entries_.size() < captionCacheLimit)
            entries_.emplace(std::move(key), caption);
        return caption;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Key {
        std::string text;
        double points = 0;
        std::string color;
        bool operator<(const Key& other) const {
            return std::tie(text, points, color) < std::tie(other.text, other.points, other.color);
        }
    };
    std::mutex mutex_;
    std::map<Key, Caption> entries_;
};

// Black at the tint's own alpha, so a translucent guide casts a correspondingly fainter shadow.
QColor shadowColor(const QColor& tint) {
    QColor black(Qt::black);
    black.setAlphaF(tint.alphaF());
    return black;
}

struct Stroke {
    QPainterPath path;
    QPen pen;
};

// The outline of a guide drawn as a line, or nothing for a zone.
std::optional<Stroke> strokeOf(const Guide& guide, const QSizeF& size, double scale, double lw) {
    double w = size.width(), h = size.height();
    QPainterPath path;
    switch (guide.kind) {
    case Guide::Kind::rect:
        path.addRect(snappedRect(guide.rect, size, lw));
        break;
    case Guide::Kind::verticalLine:
        path.moveTo(w * guide.rect.x, 0);
        path.lineTo(w * guide.rect.x, h);
        break;
    case Guide::Kind::horizontalLine:
        path.moveTo(0, h * guide.rect.y);
        path.lineTo(w, h * guide.rect.y);
        break;
    case Guide::Kind::centerCross: {
        double arm = crossArm * scale, cx = w / 2, cy = h / 2;
        path.moveTo(cx - arm, cy);
        path.lineTo(cx + arm, cy);
        path.moveTo(cx, cy - arm);
        path.lineTo(cx, cy + arm);
        break;
    }
    case Guide::Kind::exclusion:
        return std::nullopt;
    }
    // Flat caps and mitred corners keep every dash exactly as long as drawn; the pattern counts in pen
    // widths. A pattern without length (scale 0) is drawn solid.
    QPen pen(color(guide.tint), lw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // The pen multiplies these by its width again. At scale 2 the width is 2 and the pattern 6 on,
    // 4 off, drawn as 12 and 8; at scale 0.5 the width stays 1 and the pattern is 3 and 2.
    double on = dashOn * scale / lw, off = dashOff * scale / lw;
    if (guide.dashed && on > 0 && off > 0 && std::isfinite(on) && std::isfinite(off)) {
        pen.setDashPattern({on, off});
        pen.setDashOffset(0);
    }
    return Stroke{path, pen};
}

// Strokes a run of line guides: one blurred shadow layer of the whole run, then the strokes over it.
void drawStrokes(QPainter& painter, const std::vector<Stroke>& strokes, double scale) {
    if (strokes.empty())
        return;
    QRectF bounds;
    for (const auto& stroke : strokes) {
        // This is the full pen width, twice what a stroke reaches to either side of its path. Some
        // padding is essential, because the bounding rectangle of a straight line has no
        // thickness.
        double half = stroke.pen.widthF();
        bounds = bounds.united(stroke.path.boundingRect().adjusted(-half, -half, half, half));
    }
    ImageCanvas::drawShadow(painter, bounds, strokeShadowBlur * scale, strokeShadowOpacity, [&](QPainter& p) {
        for (const auto& stroke : strokes) {
            // Copying the pen keeps the dash pattern, so the shadow has its gaps where the stroke
            // has them.
            QPen pen = stroke.pen;
            pen.setColor(shadowColor(stroke.pen.color()));
            p.strokePath(stroke.path, pen);
        }
    });
    for (const auto& stroke : strokes)
        painter.strokePath(stroke.path, stroke.pen);
}

// Needs a guide with a label, which draw() ensures by calling it only where captionBoxes() gave a
// box. The point size must come from captionSize() here as it does there, or the text would not
// match its box.
void drawCaption(QPainter& painter, const Guide& guide, const QPointF& origin, double scale) {
    double points = captionSize(scale);
    QColor tint = color(guide.tint);
    Caption caption = CaptionCache::shared().get(*guide.label, points, tint);
    // Text without visible glyphs, such as spaces, has a size but nothing to paint.
    if (caption.glyphs.isEmpty())
        return;
    QPainterPath glyphs = caption.glyphs.translated(origin);
    ImageCanvas::drawShadow(painter, glyphs.boundingRect(), captionShadowBlur * points, captionShadowOpacity,
                            [&](QPainter& p) { p.fillPath(glyphs, shadowColor(tint)); });
    painter.fillPath(glyphs, tint);
}

bool fromTop(Guide::LabelCorner corner) {
    return corner == Guide::LabelCorner::topLeft || corner == Guide::LabelCorner::topRight;
}

} // namespace

QColor color(Guide::Tint tint) {
    switch (tint) {
    case Guide::Tint::safe:
        return QColor::fromRgbF(1, 1, 1);
    case Guide::Tint::social:
        return QColor::fromRgbF(0.988f, 0.827f, 0.302f);
    case Guide::Tint::alert:
        return QColor::fromRgbF(1.0f, 0.35f, 0.35f);
    case Guide::Tint::ok:
        return QColor::fromRgbF(0.35f, 0.85f, 0.45f);
    case Guide::Tint::neutral:
        return QColor::fromRgbF(1, 1, 1, 0.55f);
    }
    return QColor::fromRgbF(1, 1, 1, 0.55f);
}

// Lines never get thinner than 1; a NaN scale also gives 1, since the comparison fails.
double lineWidth(double scale) {
    return scale > 1 ? scale : 1;
}

// Ten points per unit of scale; the limits take hold below scale 0.4 and above scale 40.
double captionSize(double scale) {
    return std::min(std::max(10 * scale, 4.0), 400.0);
}

// One unit of scale per 540 pixels of height: 1080 gives 2, 2160 gives 4, and 540 or less gives 1.
double burnInScale(double pixelHeight) {
    double scale = pixelHeight / 540;
    return scale > 1 ? scale : 1;
}

// Rounds the origin and the size separately, then moves the path inward by half the line width so
// the stroke lies inside the rounded rectangle. On 1920 × 1080 with x 0.05, width 0.9 and lw 2,
// the path starts at 97 and is 1726 wide, so the stroke covers 96 to 1824.
QRectF snappedRect(const NormalizedRect& rect, const QSizeF& size, double lw) {
    double w = size.width(), h = size.height();
    return QRectF(std::round(w * rect.x) + lw / 2, std::round(h * rect.y) + lw / 2,
                  std::round(w * rect.width) - lw, std::round(h * rect.height) - lw);
}

QPointF captionOrigin(Guide::LabelCorner corner, const QRectF& frame, const QSizeF& caption, double inset) {
    switch (corner) {
    case Guide::LabelCorner::topLeft:
        return {frame.left() + inset, frame.top() + inset};
    case Guide::LabelCorner::bottomLeft:
        return {frame.left() + inset, frame.bottom() - caption.height() - inset};
    case Guide::LabelCorner::topRight:
        return {frame.right() - caption.width() - inset, frame.top() + inset};
    case Guide::LabelCorner::bottomRight:
        return {frame.right() - caption.width() - inset, frame.bottom() - caption.height() - inset};
    }
    return frame.topLeft();
}

// The result runs parallel to `guides`, with an empty entry for each guide that gets no caption.
// Earlier guides have precedence: a later caption moves out of their way or is dropped.
std::vector<std::optional<QRectF>> captionBoxes(const std::vector<Guide>& guides, const QSizeF& size,
                                                double scale) {
    std::vector<std::optional<QRectF>> boxes(guides.size());
    if (!usableScale(scale))
        return boxes;
    const double lw = lineWidth(scale);
    const double points = captionSize(scale);
    const double inset = captionInset * scale;
    std::vector<QRectF> placed;
    for (std::size_t i = 0; i < guides.size(); ++i) {
        const Guide& guide = guides[i];
        // Captions of rectangles and zones only, and only in frames large enough to hold them.
        if (!guide.label || (guide.kind != Guide::Kind::rect && guide.kind != Guide::Kind::exclusion))
            continue;
        const QRectF frame = snappedRect(guide.rect, size, lw);
        // Written as negated comparisons so that a NaN size is skipped as well. At scale 2 the
        // frame must be wider than 140 and higher than 52.
        if (!(frame.width() > captionMinWidth * scale) || !(frame.height() > captionMinHeight * scale))
            continue;
        // An infinite width or height passes the test above and is stopped here.
        if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width()) ||
            !std::isfinite(frame.height()))
            continue;
        const QSizeF measured = measureCaption(*guide.label, points);
        QRectF box(captionOrigin(guide.labelCorner, frame, measured, inset), measured);
        // Past every caption it would cover, away from its own corner; each move can meet another.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF& other : placed) {
                if (!box.intersects(other))
                    continue;
                // A caption from a top corner moves down and one from a bottom corner moves up, so
                // it stacks toward the inside of its frame. If a top caption hits one that ends at
                // y 24, its own top becomes 24.
                box.moveTop(fromTop(guide.labelCorner) ? other.bottom() : other.top() - box.height());
                moved = true;
            }
        }
        // A caption pushed out of its frame is dropped before it joins `placed`, so it does not
        // displace later ones. Its guide is still drawn.
        if (box.top() < frame.top() || box.bottom() > frame.bottom())
            continue;
        placed.push_back(box);
        boxes[i] = box;
    }
    return boxes;
}

QSizeF measureCaption(const std::string& text, double points) {
    // White only fills the colour part of the key; the size does not depend on it. A caption later
    // drawn in another tint takes a second cache entry.
    return CaptionCache::shared().get(text, points, Qt::white).size;
}

std::size_t cachedCaptionCount() {
    return CaptionCache::shared().size();
}

void draw(const std::vector<Guide>& guides, QPainter& painter, const QSizeF& size, double scale) {
    if (guides.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    double lw = lineWidth(scale);

    // Shapes in list order. Consecutive line guides share one shadow layer; a zone's shading is drawn
    // where it stands in the list, over the guides before it and under those after it.
    std::vector<Stroke> run;
    for (const auto& guide : guides) {
        if (guide.kind == Guide::Kind::exclusion) {
            // The strokes collected so far must be painted before the zone, or its shade would not
            // cover them. A list of rectangle, zone, line therefore makes two runs, each with its
            // own shadow.
            drawStrokes(painter, run, scale);
            run.clear();
            QColor shade(Qt::black);
            shade.setAlphaF(exclusionOpacity);
            painter.fillRect(QRectF(size.width() * guide.rect.x, size.height() * guide.rect.y,
                                    size.width() * guide.rect.width, size.height() * guide.rect.height),
                             shade);
        } else if (auto stroke = strokeOf(guide, size, scale, lw)) {
            run.push_back(*stroke);
        }
    }
    // Paints the lines after the last zone; when the list ends with a zone the run is empty and
    // nothing happens.
    drawStrokes(painter, run, scale);

    const auto boxes = captionBoxes(guides, size, scale);
    for (std::size_t i = 0; i < guides.size(); ++i)
        if (boxes[i])
            drawCaption(painter, guides[i], boxes[i]->topLeft(), scale);
    painter.restore();
}

std::optional<QImage> burnIn(const std::vector<Guide>& guides, const QImage& image, const QSizeF& pixelSize) {
    return ImageCanvas::burnIn(image, pixelSize, [&](QPainter& painter, const QRectF& whole) {
        // The scale follows the height of the canvas handed in, so above 540 pixels lines and
        // captions keep their proportion to the picture.
        draw(guides, painter, whole.size(), burnInScale(whole.height()));
    });
}

} // namespace trellmoor::GuideRenderer
