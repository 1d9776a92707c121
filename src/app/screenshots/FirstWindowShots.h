#pragma once

// The window as an editor first meets it, 1100 × 720 (and the smallest the window allows): the report
// with the player, the live page of a 9:16 spot and its player at the same frame (to be looked at side
// by side: the same colours), the review after Approve, the scopes with all three on, and the compare
// screen.

#include <QImage>

namespace trellmoor::FirstWindowShots {

QImage report();
QImage reportSmallest();
QImage liveVertical();
QImage verticalPlayer();
QImage approved();
QImage scopes();
QImage compare();

} // namespace trellmoor::FirstWindowShots
