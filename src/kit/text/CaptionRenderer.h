#pragma once

// One look for captions wherever they are drawn: over the player's picture, on PDF thumbnails and
// burned into stills. Every size is a share of the picture, so a caption covers the same part of the
// picture at any size. Drawing needs a QGuiApplication (fonts).

#include "kit/text/Captions.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

namespace trellmoor {

namespace CaptionStyle {

inline constexpr double fontFraction = 0.042; // font size, share of the picture height
inline constexpr double lineSpacing = 1.18;   // line height multiple
inline constexpr double edgeMargin = 0.065; // block distance from the top or bottom edge, share of the height
inline constexpr double maxWidthFraction = 0.8; // block width, share of the picture width, centred
inline constexpr double outlinePercent = 9;     // visible dark outline, per cent of the font size
inline constexpr double minimumFontSize = 6;

// max(0.042 × height, 6), in picture units.
double fontSize(double pictureHeight);
// The stroke of the outline layer is centred on the glyph edges and the fill covers its inner half,
// so it is twice the visible outline: 18 % of the font size.
double outlineStrokeWidth(double pictureHeight);
// Blur radius of the outline layer's shadow: max(0.042 × height × 0.15, 1).
double shadowBlur(double pictureHeight);

// DejaVu Sans at fontSize() points (one point is one picture unit), Bold or Book, upright or oblique.
QFont font(double pictureHeight, bool italic, bool bold);

// The runs laid out centred in a block `width` wide: the glyph outlines (underlines included) with
// the origin at the block's top left, and the block height rounded up to a whole unit.
struct Block {
    QPainterPath glyphs;
    double height = 0;
};
Block layout(const std::vector<CaptionCue::Run>& runs, double pictureHeight, double width);

// The box of a cue alone on its side of a picture, origin at the top left, y down.
QRectF blockRect(const CaptionCue& cue, const QSizeF& pictureSize);

} // namespace CaptionStyle

namespace CaptionRenderer {

// Draws the cues over `rect` of the painter (y running down): bottom cues stacked upwards from the
// bottom margin with the first of the list lowest, top cues downwards from the top margin. Each cue is
// a black outline with a soft shadow under white letters. Nothing for no cues or an empty rectangle.
void draw(const std::vector<CaptionCue>& cues, QPainter& painter, const QRectF& rect);

// A new image of `pixelSize` (cut to whole pixels) holding `image` scaled to fill it with the cues
// burned in; nothing when the size is not a usable pixel size.
std::optional<QImage> burnIn(const std::vector<CaptionCue>& cues, const QImage& image,
                             const QSizeF& pixelSize);

} // namespace CaptionRenderer

} // namespace trellmoor
