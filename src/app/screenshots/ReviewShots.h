#pragma once

// Pictures of what the window says when review notes cannot be kept or read.

#include <QImage>

namespace trellmoor::ReviewShots {

// A finished spot with one saved note whose reviews folder can no longer take a record: a second note,
// drawn on and typed, failed to save; the player's message says why and the note is still in the
// composer.
QImage saveFailed();
// A finished spot whose stored notes no longer read: its page says they were moved aside and where.
QImage notesUnreadable();

} // namespace trellmoor::ReviewShots
