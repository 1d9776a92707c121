/*
 * Gets a player's review side, passing a null player through as null.
 */
#include "app/playback/ReviewSide.h"

namespace trellmoor {

ReviewSide* reviewSideOf(PlayerHandle* player) {
    return player ? player->reviewSide() : nullptr;
}

} // namespace trellmoor
