/*
 * Builds the set of callbacks through which the keyboard drives one player. Each callback holds
 * the player weakly and looks it up when it is called, so the set may outlive the player. Stepping
 * and jumping stop the shuttle before they seek, so that it does not carry the player on from the
 * new frame.
 */
#include "app/player/PlayerKeys.h"

#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"

#include <QPointer>

#include <algorithm>

namespace trellmoor {

TransportActions playerTransportActions(PlayerController& controller) {
    QPointer<PlayerController> player(&controller);
    TransportActions actions;
    actions.isComposing = [player] { return player && player->review().isComposing(); };
    actions.timecode = [player] { return player ? player->shownTimecode() : Timecode(0, 25); };
    actions.togglePlay = [player] {
        if (player)
            player->togglePlay();
    };
    actions.shuttle = [player](ShuttleState::Direction direction, bool slow) {
        if (player)
            player->shuttle().press(direction, slow);
    };
    actions.shuttleStop = [player] {
        if (player)
            player->shuttle().stop();
    };
    actions.step = [player](std::int64_t frames) {
        if (!player)
            return;
        player->shuttle().stop();
        // Clamped to the player's frames: with a last index of 99, a step of 10 from frame 95
        // lands on 99.
        player->seek(std::clamp<std::int64_t>(player->currentFrame() + frames, 0, player->lastFrameIndex()));
    };
    actions.jump = [player](bool toEnd) {
        if (!player)
            return;
        player->shuttle().stop();
        player->seek(toEnd ? player->lastFrameIndex() : 0);
    };
    actions.seek = [player](const Timecode& timecode) {
        if (player)
            player->seek(timecode.frame());
    };
    actions.undo = [player] { return player && player->review().undoDrawing(); };
    actions.redo = [player] { return player && player->review().redoDrawing(); };
    return actions;
}

} // namespace trellmoor
