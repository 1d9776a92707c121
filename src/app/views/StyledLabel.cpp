/*
 * Derives a label's font and ink from four stored choices: each setter stores its value and runs
 * applyStyle, and changeEvent runs it again when the application's palette or font changes.
 */
#include "app/views/StyledLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace trellmoor {

StyledLabel::StyledLabel(const QString& text, Style::TextStyle style, Style::ColorRole colour,
                         QWidget* parent)
    : QLabel(text, parent), style_(style), colour_(colour) {
    setTextFormat(Qt::PlainText);
    applyStyle();
}

void StyledLabel::setColorRole(Style::ColorRole colour) {
    colour_ = colour;
    applyStyle();
}

void StyledLabel::setMonospaced(bool monospaced) {
    monospaced_ = monospaced;
    applyStyle();
}

void StyledLabel::setWeight(QFont::Weight weight) {
    weight_ = weight;
    applyStyle();
}

// Measures with the font set at the time of the call, so style, weight and text must be final
// before it; the fixed size does not follow later changes.
void StyledLabel::fitText(int maximum) {
    QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    int width = std::max(1, std::min(maximum, widest + 2));
    setFixedWidth(width);
    setFixedHeight(std::max(metrics.height(), heightForWidth(width)));
}

void StyledLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // setFont and setPalette in applyStyle send this label FontChange and PaletteChange; answering
    // those too would re-enter it, so only the application-wide events count.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ApplicationFontChange)
        applyStyle();
}

void StyledLabel::applyStyle() {
    setFont(monospaced_ ? Style::monospaced(style_, weight_) : Style::font(style_, weight_));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Style::color(colour_));
    colours.setColor(QPalette::Text, Style::color(colour_));
    setPalette(colours);
}

} // namespace trellmoor
