/*
 * Turns named sizes and colour roles into fonts and colours, computed afresh on each call with no
 * state kept here. Role colours start from the text and highlight of surfacePalette(), or come
 * straight from Theme for pass, warn and fail. Since color() and accent() both call
 * surfacePalette(), that function must not call either of them, or the calls would never end.
 */
#include "app/widgets/Style.h"

#include "app/model/Appearance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace trellmoor::Style {

namespace {

int pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::title3:
        return 15;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value outside the enumerators; it then gets the body size.
    return 13;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    // The pixel size replaces the application font's own size, so its family and other traits
    // carry over but its size does not.
    f.setPixelSize(pixelSize(style));
    f.setWeight(weight);
    return f;
}

QFont monospaced(TextStyle style, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize(style));
    f.setWeight(weight);
    return f;
}

QColor accent() {
    return surfacePalette().color(QPalette::Active, QPalette::Highlight);
}

// Each channel moves linearly: red going from 0.2 to 0.6 at t = 0.25 gives 0.2 + 0.4 × 0.25 = 0.3.
// `t` is not clamped, so it has to lie in 0…1 for the result to stay between the two colours.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF())),
                            static_cast<float>(lerp(from.greenF(), to.greenF())),
                            static_cast<float>(lerp(from.blueF(), to.blueF())),
                            static_cast<float>(lerp(from.alphaF(), to.alphaF())));
}

QColor faded(QColor colour, double opacity) {
    // Multiplies where withAlpha() replaces, so a colour that is already translucent stays in
    // proportion: secondary text at 0.55 faded by 0.5 ends at 0.275.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QPalette surfacePalette() {
    QPalette p;
    const QColor text(236, 236, 240);
    const QColor window(36, 38, 44);
    const QColor button(52, 55, 62);
    const QColor accent(10, 132, 255);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Theme::raised());
    p.setColor(QPalette::AlternateBase, Theme::readout());
    p.setColor(QPalette::ToolTipBase, Theme::raised());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(140, 142, 150));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(72, 76, 85));
    p.setColor(QPalette::Midlight, QColor(62, 65, 73));
    p.setColor(QPalette::Mid, QColor(44, 46, 53));
    p.setColor(QPalette::Dark, QColor(20, 21, 25));
    p.setColor(QPalette::Shadow, QColor(8, 8, 10));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(120));
    p.setColor(QPalette::LinkVisited, accent.lighter(110));
    // Setting a role without a group fills the active, inactive and disabled groups alike, so
    // these overrides must come after the general colours or they would be overwritten.
    const QColor disabled(118, 120, 128);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 74, 82));
    return p;
}

QColor color(ColorRole role) {
    QColor text = surfacePalette().color(QPalette::Active, QPalette::WindowText);
    switch (role) {
    case ColorRole::primary:
        return text;
    case ColorRole::secondary:
        return withAlpha(text, 0.55);
    case ColorRole::tertiary:
        return withAlpha(text, 0.3);
    case ColorRole::quaternary:
        return withAlpha(text, 0.12);
    case ColorRole::accent:
        return accent();
    case ColorRole::pass:
        return Theme::pass();
    case ColorRole::warn:
        return Theme::warn();
    case ColorRole::fail:
        return Theme::fail();
    }
    return text;
}

void drawFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent(), 2));
    // The pen straddles the path by one pixel on each side. Moving the path in by one puts the
    // ring's outer edge on `rect` itself, so a widget's bounds do not clip it.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void drawFocusRing(QWidget& widget, double radius) {
    if (!widget.hasFocus())
        return;
    // Opens its own painter, which works only inside the widget's paint event and once any other
    // painter on the widget has ended.
    QPainter painter(&widget);
    drawFocusRing(painter, QRectF(widget.rect()), radius);
}

} // namespace trellmoor::Style
