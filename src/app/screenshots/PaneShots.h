#pragma once

// Pictures of the player's pane, its zoom, the full-screen picture and the window with the player.

#include <QImage>

namespace trellmoor::PaneShots {

// The pane with safe areas, thirds, a caption, a finding ring and the transport bar.
QImage playerPane();
// The pane on a picture that starts 0.5 s after its sound, one frame before its black: the picture's own
// frame 99 at 00:00:04:12, under the note that says why it steps.
QImage playerLatePicture();
// The pane zoomed to 200 % of actual pixels: single pixels stay sharp squares.
QImage playerZoom200();
// The full-screen picture of a 1920 × 1080 clip on a 1440 × 900 screen.
QImage fullScreen();
// The whole window: the list, the report page with the player and the comments panel.
QImage windowReportPlayer();

} // namespace trellmoor::PaneShots
