/*
 * Draws one line of upper-case text with a letter-spaced font built afresh for each measurement
 * and each paint, so the size hint and the drawing agree. Nothing of the font is kept between
 * calls.
 */
#include "app/widgets/SectionCaption.h"

#include "app/widgets/Style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace trellmoor {

QFont sectionCaptionFont() {
    QFont font = Style::font(Style::TextStyle::caption2, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

SectionCaption::SectionCaption(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text.toUpper()) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SectionCaption::sizeHint() const {
    const QFontMetricsF metrics(sectionCaptionFont());
    return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
}

void SectionCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(sectionCaptionFont());
    painter.setPen(Style::color(Style::ColorRole::secondary));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop, text_);
}

void SectionCaption::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new application font alters the measured size, and layouts cache size hints, so they have
    // to be told to ask again.
    if (event->type() == QEvent::ApplicationFontChange)
        updateGeometry();
}

} // namespace trellmoor
