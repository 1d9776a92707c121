#pragma once

// Pictures of the player's scopes and stills.

#include <QImage>

namespace trellmoor::PlayerShots {

// A colour-bar clip paused in the player with every scope on: the out-of-range highlight over the
// picture and the three scope tiles under it.
QImage scopes();
// A still exported with the guides, a drawing and a caption burned in.
QImage stillComposed();

} // namespace trellmoor::PlayerShots
