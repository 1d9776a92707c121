// The report page shows the player's pane; the comments panel and what the page reads of the player
// come from the player's review side.

#include "app/model/Appearance.h"
#include "app/views/CommentsPanel.h"
#include "app/views/PlayerPaneHost.h"
#include "app/views/ReportPlayerParts.h"
#include "app/views/ReviewSide.h"
#include "app/views/Style.h"
#include "app/views/StyledLabel.h"

#include <QPointer>
#include <QVBoxLayout>

namespace trellmoor {

namespace {

QWidget* filledWidget(const QColor& colour, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
    return widget;
}

} // namespace

QWidget* makeReportPlayerPane(AppModel& model, QWidget* parent) {
    return new PlayerPaneHost(model, PlayerPaneHost::Mode::report, nullptr, parent);
}

QWidget* makeReportCommentsPanel(AppModel& model, std::function<void()> onSignOff, QWidget* parent) {
    return CommentsPanel::forModel(model, std::move(onSignOff), parent);
}

ReportPlayerFacts reportPlayerFacts(const PlayerHandle* player) {
    ReportPlayerFacts facts;
    const ReviewSide* side = reviewSideOf(const_cast<PlayerHandle*>(player));
    if (!side)
        return facts;
    facts.currentSeconds = side->currentSeconds();
    if (side->review())
        facts.signOff = side->review()->signOff;
    return facts;
}

void watchReportPlayer(PlayerHandle* player, QObject* context, std::function<void()> changed) {
    if (ReviewSide* side = reviewSideOf(player))
        side->observe(context, std::move(changed));
}

} // namespace trellmoor
