// What the page reads of the player comes from the player's review side, its message and captions.

#include "app/report/ReportPlayerParts.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "app/playback/ReviewSide.h"

namespace trellmoor {

// Fills in as much as the player offers. Without a review side everything stays absent, and
// without a record so does the sign-off. The const_cast is there because reviewSideOf takes a
// non-const handle.
ReportPlayerFacts reportPlayerFacts(const PlayerHandle* player, bool withCaptionSection) {
    ReportPlayerFacts facts;
    const ReviewSide* side = reviewSideOf(const_cast<PlayerHandle*>(player));
    if (!side)
        return facts;
    facts.currentSeconds = side->currentSeconds();
    if (side->record())
        facts.signOff = side->record()->signOff;
    if (const auto* controller = qobject_cast<const PlayerController*>(player)) {
        facts.message = controller->exportMessage();
        facts.notesNotice = controller->review().notice();
        // When the flag is off the section stays absent even if captions are loaded, so the caller
        // must not take that as having none.
        if (withCaptionSection)
            facts.captionSection = controller->captions().section();
    }
    return facts;
}

// Each call adds new connections, so calling it twice for one controller reports its changes
// twice. `changed` is copied because it serves several sources; `captionsChanged` has one use and
// is moved.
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
