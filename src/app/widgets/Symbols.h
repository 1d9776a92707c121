#pragma once

// The named symbols the window shows ("checkmark.circle.fill", "clock", "xmark", "arrow.down.doc", ...),
// drawn here with QPainter paths on a 24-unit grid, so they scale to any size and take any colour.

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include <string_view>

namespace trellmoor::Symbols {

// Stroke weight of the outlined parts.
enum class Weight { light, regular, semibold };

// Whether a symbol of that name is drawn here; an unknown name draws nothing.
bool known(std::string_view name);

// Draws the symbol into `box` (its larger side is fitted, the symbol centred) in one colour.
void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& colour,
           Weight weight = Weight::regular);

QPixmap pixmap(std::string_view name, int size, const QColor& colour, Weight weight = Weight::regular,
               qreal devicePixelRatio = 1.0);
QIcon icon(std::string_view name, const QColor& colour, Weight weight = Weight::regular);

} // namespace trellmoor::Symbols
