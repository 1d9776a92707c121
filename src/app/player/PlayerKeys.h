#pragma once

// The keyboard transport's actions on one player: the fields every screen of the player shares. The
// screen adds its own zoom, Escape and full-screen actions, and leaves out undo and redo where drawings
// are not made.

#include "app/player/TransportKeys.h"

namespace trellmoor {

class PlayerController;

// Every action does nothing (undo and redo decline, the timecode is frame 0 at 25) once the player
// is gone.
TransportActions playerTransportActions(PlayerController& player);

} // namespace trellmoor
