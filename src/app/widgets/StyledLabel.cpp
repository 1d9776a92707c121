/*
 * Keeps labels in a named style and cuts long text to a limited number of lines. Each style setter
 * stores its value and runs applyStyle(), which rebuilds font and palette from the stored fields.
 * ClampedLabel keeps the full text apart from the QLabel text: clamp() breaks the full text at the
 * present width and font and hands the joined lines to QLabel, again after each resize or font
 * change.
 */
#include "app/widgets/StyledLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

namespace trellmoor {

StyledLabel::StyledLabel(const QString& text, Style::TextStyle style, Style::ColorRole colour,
                         QWidget* parent)
    : QLabel(text, parent), style_(style), colour_(colour) {
    // Markup in the text is shown as it is typed, not interpreted.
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

void StyledLabel::fitText(int maximum) {
    QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The two spare pixels keep rounding from wrapping the longest line: 80 wide with a maximum of
    // 200 gives 82, while 300 gives 200 and wraps.
    int width = std::max(1, std::min(maximum, widest + 2));
    setFixedWidth(width);
    setFixedHeight(std::max(metrics.height(), heightForWidth(width)));
}

void StyledLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Only the application-wide events count. applyStyle() itself causes FontChange and
    // PaletteChange on this widget, so answering those here would call it again from within.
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

QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty())
        return lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        // With maxLines 2, the second line sees one line stored; if text remains after it,
        // everything from its start is folded to single spaces and elided. A maxLines of 0 would
        // never match and so would not limit anything, which is why ClampedLabel raises its limit
        // to at least 1.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            // The last line allowed takes the rest of the text, cut to fit.
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

ClampedLabel::ClampedLabel(Style::TextStyle style, Style::ColorRole colour, int maxLines, QWidget* parent)
    : StyledLabel(QString(), style, colour, parent), maxLines_(std::max(maxLines, 1)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The line breaks are already in the text that clamp() sets, so the label must not wrap it a
    // second time.
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setFullText(const QString& text) {
    if (text == fullText_)
        return;
    fullText_ = text;
    setToolTip(text);
    clamp();
    updateGeometry();
}

int ClampedLabel::heightForWidth(int width) const {
    // An empty text yields no lines, yet the label still keeps the height of one.
    const qsizetype lines = std::max<qsizetype>(clampedLines(fullText_, font(), width, maxLines_).size(), 1);
    return int(lines) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
    const int width = QFontMetrics(font()).horizontalAdvance(fullText_) + 1;
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    StyledLabel::resizeEvent(event);
    clamp();
}

void ClampedLabel::changeEvent(QEvent* event) {
    StyledLabel::changeEvent(event);
    // Setting another font in applyStyle() arrives here as FontChange, and the old breaks no
    // longer fit the new glyph widths.
    if (event->type() == QEvent::FontChange)
        clamp();
}

void ClampedLabel::clamp() {
    const QString shown = shownLines().join(QLatin1Char('\n'));
    // Setting a text can ask for a new layout, so an unchanged one is skipped to let a resize
    // settle.
    if (shown != text())
        setText(shown);
}

} // namespace trellmoor
