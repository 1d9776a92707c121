// The report page shows the player's pane; the comments panel and what the page reads of the player
// come from the player's review side.

#include "app/model/Appearance.h"
#include "app/player/PlayerCaptions.h"
#include "app/player/PlayerController.h"
#include "app/player/PlayerReview.h"
#include "app/views/CommentsPanel.h"
#include "app/views/PlayerPaneHost.h"
#include "app/views/ReportPlayerParts.h"
#include "app/views/ReviewSide.h"
#include "app/views/Style.h"
#include "app/views/StyledLabel.h"

#include <QPointer>
#include <QVBoxLayout>

namespace trellmoor {

// Report mode passes no callback for leaving, whereas the focused page hands its own to the same
// host.
QWidget* makeReportPlayerPane(AppModel& model, QWidget* parent) {
    return new PlayerPaneHost(model, PlayerPaneHost::Mode::report, nullptr, parent);
}

QWidget* makeReportCommentsPanel(AppModel& model, std::function<void()> onSignOff, QWidget* parent) {
    return CommentsPanel::forModel(model, std::move(onSignOff), parent);
}

ReportPlayerFacts reportPlayerFacts(const PlayerHandle* player, bool withCaptionSection) {
    ReportPlayerFacts facts;
    // The lookup takes a mutable pointer, but this function only reads through the result. A null
    // player gives a null side, and so facts that are all absent.
    const ReviewSide* side = reviewSideOf(const_cast<PlayerHandle*>(player));
    if (!side)
        return facts;
    facts.currentSeconds = side->currentSeconds();
    if (side->review())
        facts.signOff = side->review()->signOff;
    // A player that offers the review side without being a PlayerController fills in only the time
    // and the sign-off; the messages and the caption section stay absent.
    if (const auto* controller = qobject_cast<const PlayerController*>(player)) {
        facts.message = controller->exportMessage();
        facts.notesNotice = controller->review().notice();
        if (withCaptionSection)
            facts.captionSection = controller->captions().section();
    }
    return facts;
}

// The first callback is copied, because both the review side and the export message signal use it;
// the caption callback has one user and is moved. Naming the context as receiver makes Qt drop
// these connections when it is destroyed, so the callbacks may capture it.
void watchReportPlayer(PlayerHandle* player, QObject* context, std::function<void()> changed,
                       std::function<void()> captionsChanged) {
    if (ReviewSide* side = reviewSideOf(player))
        side->observe(context, changed);
    if (auto* controller = qobject_cast<PlayerController*>(player)) {
        QObject::connect(controller, &PlayerController::exportMessageChanged, context, changed);
        QObject::connect(&controller->captions(), &PlayerCaptions::changed, context,
                         std::move(captionsChanged));
    }
}

} // namespace trellmoor
