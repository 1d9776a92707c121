#pragma once

// The named text styles and label colours of the window, mapped to fonts and palette colours. Sizes are
// in device-independent pixels, the unit every layout of the window uses.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace trellmoor::Style {

enum class TextStyle { title3, body, callout, caption, caption2 };

// The application font at the style's size; `weight` as QFont gives it.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The fixed-pitch system font at the style's size: digits of equal width for numbers that change.
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal);

// Colours by their role, so pure presentation rules can name a colour without a palette.
enum class ColorRole { primary, secondary, tertiary, quaternary, accent, pass, warn, fail };

// The palette of the window's own surfaces: its toolbar, pages and panes lie on the fixed dark ground in
// every appearance, so their text, symbols, controls and accent keep the dark palette whenever they
// were built; the appearance changes the menu bar, the menus, pop-overs, dialogs and tool tips.
QPalette surfacePalette();

// The role's colour on the window's surfaces; none changes with the appearance.
QColor color(ColorRole role);
// The accent colour on the window's surfaces: the surface palette's highlight.
QColor accent();
// The colour `t` of the way from `from` to `to` (0 gives `from`), alpha included.
QColor mix(const QColor& from, const QColor& to, double t);
// The colour with its alpha multiplied by `opacity`.
QColor faded(QColor colour, double opacity);

// The ring that shows which control has the keyboard focus: the accent colour, two pixels wide, just
// inside `rect`, its corners `radius` round.
void drawFocusRing(QPainter& painter, const QRectF& rect, double radius);
// Draws the ring round the whole widget while it has the focus; for a widget's own paint event, last.
void drawFocusRing(QWidget& widget, double radius);

} // namespace trellmoor::Style
