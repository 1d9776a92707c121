/*
 * Finds the review side of a player: a handle that implements it is returned itself, a
 * PlayerController goes through ControllerReviewSide, and null or another kind gives null.
 */
#include "app/views/ReviewSide.h"

#include "app/player/PlayerCaptions.h"
#include "app/player/PlayerController.h"
#include "app/player/PlayerFindings.h"
#include "app/player/PlayerReview.h"
#include "app/views/ControllerReviewSide.h"

namespace trellmoor {

ReviewSide* reviewSideOf(PlayerHandle* player) {
    if (auto* side = dynamic_cast<ReviewSide*>(player))
        return side;
    if (auto* controller = dynamic_cast<PlayerController*>(player))
        return ControllerReviewSide<PlayerController>::of(*controller);
    return nullptr;
}

} // namespace trellmoor
