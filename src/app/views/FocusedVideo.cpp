/*
 * Lays out the page that gives the picture the whole window: a title row above the player's pane,
 * over a background painted to every edge. The title keeps the full name for its tooltip and for
 * accessibility and shortens it anew at each paint, so it follows the width. The pane's callback
 * and the Escape shortcut both end in one method, which only clears the model's focused flag; the
 * page does not close itself.
 */
#include "app/views/FocusedVideo.h"

#include "app/model/Appearance.h"
#include "app/views/PlayerPaneHost.h"
#include "app/views/Style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace trellmoor {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(Style::font(Style::TextStyle::callout, QFont::Medium));
    // The width is ignored by the layout, so a long name is cut to the room there is instead of
    // widening the window.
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
    // The size hint depends on the text, so the layout has to be told as well as the painting.
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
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
    // In a height of 20 with ascent 12 and descent 4, the line of 16 starts at 2 and the baseline
    // is min(14, 15) = 14. In a height of 15 it is min(12, 10) = 10, which cuts at the top and
    // keeps the descenders.
    painter.drawText(QPoint(0, std::min(top + metrics.ascent(), height() - metrics.descent() - 1)),
                     shownText());
}

FocusedVideo::FocusedVideo(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 9, 16, 9);
    PlayerHandle* player = model.player();
    title_ = new MiddleElidedLabel(
        player ? QString::fromStdString(player->url().filename().string()) : QString(), this);
    header->addWidget(title_, 1);
    column->addLayout(header);

    auto* paneRow = new QVBoxLayout;
    paneRow->setContentsMargins(16, 0, 16, 14);
    pane_ = new PlayerPaneHost(
        model, PlayerPaneHost::Mode::focused, [this] { leave(); }, this);
    paneRow->addWidget(pane_, 1);
    column->addLayout(paneRow, 1);

    // Escape leaves the mode wherever the focus is on this page.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The default context is the whole window; this one limits the key to the page and its
    // children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FocusedVideo::leave);
    setFocusPolicy(Qt::StrongFocus);
}

void FocusedVideo::leave() {
    model_.setVideoFocused(false);
}

void FocusedVideo::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::pictureWell());
}

} // namespace trellmoor
