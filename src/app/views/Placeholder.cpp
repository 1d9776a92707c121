/*
 * Shows one line of text in the middle of a plain page.
 */
#include "app/views/Placeholder.h"

#include "app/model/Appearance.h"
#include "app/views/Style.h"

namespace trellmoor {

PlaceholderContent::PlaceholderContent(QWidget* parent) : QWidget(parent) {
    // Automatic filling paints the palette's Window colour, so it needs the colour set below to
    // have its effect.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::ground());
    setPalette(colours);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(12);
    column_->addStretch(1);
    label_ = new QLabel(this);
    label_->setFont(Style::font(Style::TextStyle::title3, QFont::DemiBold));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // Plain text keeps a name that contains markup characters from being read as rich text.
    label_->setTextFormat(Qt::PlainText);
    column_->addWidget(label_);
    // The two stretches centre the label; widgets a caller appends to the column land below the
    // second one.
    column_->addStretch(1);
}

void PlaceholderContent::setText(const std::string& text) {
    label_->setText(QString::fromStdString(text));
}

} // namespace trellmoor
