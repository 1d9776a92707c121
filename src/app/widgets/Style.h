#pragma once

// The named text styles and label colours of the window, mapped to fonts and palette colours. Sizes are
// in device-independent pixels, the unit every layout of the window uses.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace trellmoor::Style {

enum class TextStyle { title3, body, callout, caption, caption2 };

// The application font at the style's size; `weight` as QFont gives it.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The fixed-pitch system font at the style's size: digits of equal width for numbers that change.
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal);

// Colours by their role, so pure presentation rules can name a colour without a palette.
enum class ColorRole { primary, secondary, tertiary, quaternary, accent, pass, warn, fail };

// The palette of the window's own surfaces: its toolbar and panes lie on the fixed dark ground in every
// appearance, so their text and controls keep the dark palette; the appearance changes the menus,
// dialogs and pop-ups.
QPalette surfacePalette();

// The role's colour on the window's surfaces (the Theme colours never change; the accent follows the
// appearance).
QColor color(ColorRole role);
// The accent colour: the palette's highlight.
QColor accent();
// The colour `t` of the way from `from` to `to` (0 gives `from`), alpha included.
QColor mix(const QColor& from, const QColor& to, double t);
// The colour with its alpha multiplied by `opacity`.
QColor faded(QColor colour, double opacity);

} // namespace trellmoor::Style
