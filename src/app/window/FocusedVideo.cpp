/*
 * Stacks a header row over the player pane, with the pane taking all the height the header leaves.
 * The pane's callback and the Escape shortcut both end in leave(), which only clears a flag on the
 * model: the page never closes itself.
 */
#include "app/window/FocusedVideo.h"

#include "app/model/Appearance.h"
#include "app/player/PlayerPaneHost.h"
#include "app/widgets/Style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace trellmoor {

FocusedVideo::FocusedVideo(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 9, 16, 9);
    // Without a player the title is simply empty.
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
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FocusedVideo::leave);
    // Lets the page itself take the focus, since the shortcut works only while the page or a child
    // of it has it.
    setFocusPolicy(Qt::StrongFocus);
}

void FocusedVideo::leave() {
    model_.setVideoFocused(false);
}

void FocusedVideo::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::pictureWell());
}

} // namespace trellmoor
