/*
 * Lays captions out as glyph outlines and paints them as filled paths. CaptionStyle derives the
 * measures from the picture's height and width, and layout() turns a cue's runs into one path with
 * its origin at the block's corner. draw() places the blocks, stacking them separately at the top
 * and the bottom, and paints shadow, outline and letters for each; burnIn() sends the same drawing
 * into an image. Since the layout depends on the size of the target alone, blockRect() can tell a
 * lone cue's box without painting.
 */
#include "kit/text/CaptionRenderer.h"
#include "kit/base/ImageCanvas.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

// The shadow of the outline layer: the stroke, blurred, in black at 0.6 opacity, no offset.
void drawShadow(QPainter& painter, const QPainterPath& stroke, double blur) {
    QRectF bounds = stroke.boundingRect();
    // A cue of blanks has a height but no outlines, so it casts no shadow.
    if (bounds.isEmpty())
        return;
    // The mask is made at the painter's device resolution, taking the larger of the two axis
    // scales, so the shadow stays smooth on an enlarged painter; the clamp bounds the mask's
    // resolution at extreme scales.
    QTransform device = painter.deviceTransform();
    double scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    scale = std::clamp(scale, 0.05, 8.0);
    // Room for the blur to run out. Bounds of 400 by 50 with a blur of 6 grow to 424 by 74, which
    // at scale 2 makes a mask of 848 by 148 pixels blurred by 12.
    double margin = blur * 2;
    QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    int w = static_cast<int>(std::ceil(area.width() * scale)),
        h = static_cast<int>(std::ceil(area.height() * scale));
    // Above 64 Mi pixels, 256 MiB in this format, the shadow is left out and the caption is still
    // drawn. The product is taken as a double because it could overflow an int.
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > 64.0 * 1024 * 1024)
        return;
    QImage mask(w, h, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.fillPath(stroke, Qt::black);
    }
    ImageCanvas::blurAlpha(mask, blur * scale);
    painter.save();
    painter.setOpacity(painter.opacity() * 0.6);
    // Drawing into `area` scales the mask back to painter units.
    painter.drawImage(area, mask);
    painter.restore();
}

} // namespace

namespace CaptionStyle {

// The minimum takes over below a height of about 143; a height of 1080 gives 45.36.
double fontSize(double pictureHeight) {
    return std::max(fontFraction * pictureHeight, minimumFontSize);
}

double outlineStrokeWidth(double pictureHeight) {
    return fontSize(pictureHeight) * outlinePercent * 2 / 100;
}

double shadowBlur(double pictureHeight) {
    // Follows the height and not fontSize(), so the minimum font size does not widen the blur. A
    // height of 1080 gives 6.8.
    return std::max(fontFraction * pictureHeight * 0.15, 1.0);
}

QFont font(double pictureHeight, bool italic, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(fontSize(pictureHeight));
    // DejaVu Sans has Book and Bold faces only, and a semibold request resolves to Bold, which would
    // make bold runs look like the rest; plain runs therefore use Book.
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    // Hinting would fit the glyphs to the pixel grid of one size, and captions would lose their
    // proportions between sizes.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

Block layout(const std::vector<CaptionCue::Run>& runs, double pictureHeight, double width) {
    Block block;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : runs) {
        QString piece = QString::fromStdString(run.text);
        // QTextLayout breaks a line at the line separator, not at a newline. The swap is one for
        // one, so it does not change the length.
        piece.replace(QChar(u'\n'), QChar::LineSeparator);
        if (piece.isEmpty())
            continue;
        QTextLayout::FormatRange range;
        // Must be read before the piece is appended: the range starts where the text so far ends,
        // in UTF-16 units.
        range.start = static_cast<int>(text.size());
        range.length = static_cast<int>(piece.size());
        range.format.setFont(font(pictureHeight, run.italic, run.bold));
        range.format.setFontUnderline(run.underline);
        formats.push_back(range);
        text += piece;
    }
    if (text.isEmpty())
        return block;

    QTextLayout textLayout(text, font(pictureHeight, false, false), ImageCanvas::pointDevice());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    textLayout.setTextOption(option);
    textLayout.setFormats(formats);
    textLayout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = textLayout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        double natural = line.height();
        // The extra height of the line spacing goes above the line's glyphs.
        line.setPosition(QPointF(0, y + natural * (lineSpacing - 1)));
        y += natural * lineSpacing;
    }
    textLayout.endLayout();

    for (const QGlyphRun& run : textLayout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        auto indexes = run.glyphIndexes();
        auto positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            // The outline is relative to the glyph's own origin, so it is moved to its place on
            // the baseline.
            QPainterPath glyph = raw.pathForGlyph(indexes[i]);
            glyph.translate(positions[i]);
            block.glyphs.addPath(glyph);
        }
        // Glyph outlines carry no underline, so it is added as a bar from the first glyph's origin
        // to the end of the last one's advance, at least one unit thick.
        if (run.underline() && !positions.isEmpty()) {
            auto advances = raw.advancesForGlyphIndexes(indexes);
            double left = positions.front().x(), right = positions.back().x() + advances.back().x();
            double baseline = positions.front().y();
            double thickness = std::max(raw.lineThickness(), 1.0);
            block.glyphs.addRect(QRectF(left, baseline + raw.underlinePosition(), right - left, thickness));
        }
    }
    // With the odd-even rule, places where glyphs overlap each other or the underline would become
    // holes.
    block.glyphs.setFillRule(Qt::WindingFill);
    block.height = std::ceil(y);
    return block;
}

QRectF blockRect(const CaptionCue& cue, const QSizeF& pictureSize) {
    double w = pictureSize.width(), h = pictureSize.height();
    double blockWidth = maxWidthFraction * w;
    double height = layout(cue.runs, h, blockWidth).height;
    // On a picture of 1920 by 1080 the block is 1536 wide, starts at 192 and keeps 70.2 from the
    // edge.
    double x = (w - blockWidth) / 2;
    double y = cue.placement == CaptionCue::Placement::top ? edgeMargin * h : h - edgeMargin * h - height;
    return QRectF(x, y, blockWidth, height);
}

} // namespace CaptionStyle

namespace CaptionRenderer {

void draw(const std::vector<CaptionCue>& cues, QPainter& painter, const QRectF& rect) {
    if (cues.empty() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    double w = rect.width(), h = rect.height();
    double blockWidth = CaptionStyle::maxWidthFraction * w;
    double x = (w - blockWidth) / 2;
    double usedTop = 0, usedBottom = 0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(Qt::black, CaptionStyle::outlineStrokeWidth(h), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const auto& cue : cues) {
        auto block = CaptionStyle::layout(cue.runs, h, blockWidth);
        // A cue without text takes no room in the stack.
        if (block.height <= 0)
            continue;
        double y;
        if (cue.placement == CaptionCue::Placement::top) {
            y = CaptionStyle::edgeMargin * h + usedTop;
            usedTop += block.height;
        } else {
            // At a height of 1080, two bottom blocks of 60 land at 949.8 and 889.8.
            y = h - CaptionStyle::edgeMargin * h - block.height - usedBottom;
            usedBottom += block.height;
        }
        // Layout and stacking are reckoned from zero; the rectangle's own offset comes in only
        // here.
        QPainterPath glyphs = block.glyphs.translated(rect.left() + x, rect.top() + y);
        QPainterPathStroker stroker(outline);
        QPainterPath stroke = stroker.createStroke(glyphs);
        // The order matters: the stroke lies over its shadow, and the white letters come last
        // because the stroke also covers their inner edge.
        drawShadow(painter, stroke, CaptionStyle::shadowBlur(h));
        painter.fillPath(stroke, Qt::black);
        painter.fillPath(glyphs, Qt::white);
    }
    painter.restore();
}

std::optional<QImage> burnIn(const std::vector<CaptionCue>& cues, const QImage& image,
                             const QSizeF& pixelSize) {
    return ImageCanvas::burnIn(image, pixelSize,
                               [&](QPainter& painter, const QRectF& whole) { draw(cues, painter, whole); });
}

} // namespace CaptionRenderer

} // namespace trellmoor
