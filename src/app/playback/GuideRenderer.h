#pragma once

// The one drawing of picture guides: over the player's picture, the full-screen picture and the compare
// tiles at interface size, and burned into exported stills at the frame's pixel size. Every size that is
// not a fraction of the frame (line width, dashes, shadows, captions) is multiplied by a scale, 1 on
// screen and max(pixel height / 540, 1) in a still, so a still looks like the overlay seen 540 high.
// Drawing captions needs a QGuiApplication (fonts); it is safe from several threads at once.

#include "app/playback/Guides.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace trellmoor::GuideRenderer {

// White for safe areas, the warning yellow for social guides, red for alerts, green for ok, and white
// at 0.55 opacity for neutral lines and zones.
QColor color(Guide::Tint tint);

// max(scale, 1).
double lineWidth(double scale);
// min(max(10 × scale, 4), 400).
double captionSize(double scale);
// The scale of guides burned into a picture `pixelHeight` high: max(height / 540, 1).
double burnInScale(double pixelHeight);

// The whole-pixel rectangle of a guide on a frame of `size`, shrunk by half a line width on every side
// so the stroke lies inside it. Edges are rounded half away from zero.
QRectF snappedRect(const NormalizedRect& rect, const QSizeF& size, double lineWidth);
// The top-left corner of a caption of `captionSize` inside `frame`, `inset` from the chosen corner.
QPointF captionOrigin(Guide::LabelCorner corner, const QRectF& frame, const QSizeF& captionSize,
                      double inset);
// Where each guide's caption goes on a frame of `size`, one entry per guide: none for a guide without a
// caption, a line, the centre cross, or a frame too small to hold one. A caption sits in its chosen
// corner unless an earlier caption already covers that spot; it then moves past that one, down from a
// top corner and up from a bottom corner, and is left out when that would take it out of its frame.
// (Two zone sets on at once caption bands that start almost at the same height.)
std::vector<std::optional<QRectF>> captionBoxes(const std::vector<Guide>& guides, const QSizeF& size,
                                                double scale);
// The measured size of a caption at `points` (one point is one unit of the painter).
QSizeF measureCaption(const std::string& text, double points);
// How many captions the shared cache holds (it keeps at most 256 and never evicts).
std::size_t cachedCaptionCount();

// Draws the guides in list order over a frame of `size` whose top left is the painter's origin (y down):
// first every shape with a soft shadow (zones are shaded without one), then the captions of rectangles
// and zones that are large enough. Leaves the painter's state as it was; an empty list touches nothing.
void draw(const std::vector<Guide>& guides, QPainter& painter, const QSizeF& size, double scale);

// A new image of `pixelSize` (cut to whole pixels) holding `image` scaled to fill it with the guides drawn
// on top at burnInScale(); nothing when the size is not a usable pixel size.
std::optional<QImage> burnIn(const std::vector<Guide>& guides, const QImage& image, const QSizeF& pixelSize);

} // namespace trellmoor::GuideRenderer
