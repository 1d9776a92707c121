#pragma once

// Pictures of what the window says when review notes cannot be kept or read.

#include <QImage>

namespace trellmoor::ReviewShots {

// A finished spot with one saved note whose reviews folder can no longer take a record: a second note,
// drawn on and typed, failed to save; the player's message says why and the note is still in the
// composer.
QImage saveFailed();
// The same, without scrolling: the failure told beside the composer that holds the note, and beside the
// sign-off buttons, which show what is on disk.
QImage saveFailedBeside();
// A spot deleted while listed, chosen again: marked moved or deleted at once, its notes, sign-off and the
// note typed before leaving it beside the message.
QImage deletedWhileListed();
// A finished spot whose stored notes no longer read: its page says they were moved aside and where.
QImage notesUnreadable();

} // namespace trellmoor::ReviewShots
