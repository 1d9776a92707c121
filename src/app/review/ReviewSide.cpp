/*
 * Finds the review side of a player: the player itself if it implements ReviewSide, else the one
 * belonging to a PlayerController, else null, also for a null player.
 */
#include "app/review/ReviewSide.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/review/ControllerReviewSide.h"

namespace trellmoor {

ReviewSide* reviewSideOf(PlayerHandle* player) {
    if (auto* side = dynamic_cast<ReviewSide*>(player))
        return side;
    if (auto* controller = dynamic_cast<PlayerController*>(player))
        return ControllerReviewSide<PlayerController>::of(*controller);
    return nullptr;
}

} // namespace trellmoor
