/*
 * Draws one line of text, shortened for the present width at each paint, so a resize leaves no
 * stale result behind. The accessible name and the tooltip are kept equal to the whole text, which
 * the drawn line may not show.
 */
#include "app/widgets/MiddleElidedLabel.h"

#include "app/widgets/Style.h"

#include <QPainter>

#include <algorithm>

namespace trellmoor {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(Style::font(Style::TextStyle::callout, QFont::Medium));
    // Ignored lets a layout make the label narrower than its text; shownText absorbs the shortage.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
    setToolTip(text);
}

void MiddleElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    setToolTip(text);
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const {
    return shortened(text_, fontMetrics(), width());
}

QString MiddleElidedLabel::shortened(const QString& text, const QFontMetrics& metrics, int width) {
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QSize MiddleElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Style::color(Style::ColorRole::primary));
    // On a baseline that leaves the line's whole descent inside the label, centred when there is room.
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.ascent() + metrics.descent();
    const int top = std::max((height() - line) / 2, 0);
    // With ascent 12 and descent 3, a height of 21 gives top 3 and baseline 15. A height of 15
    // gives min(12, 11) = 11, one pixel up, to keep the descent inside.
    painter.drawText(QPoint(0, std::min(top + metrics.ascent(), height() - metrics.descent() - 1)),
                     shownText());
}

} // namespace trellmoor
