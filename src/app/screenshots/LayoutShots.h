#pragma once

// The window where its layout follows its size and its pages: the report's picture after the picture
// had the window, the compare grid after its tiles grew and came back, and the smallest window with a
// note being written and with the compare screen.

#include <QImage>

namespace trellmoor::LayoutShots {

// A 16:9 spot's report in a 1440 × 900 window after the picture had the window and gave it back: the
// picture fitted into the report's pane, the zoom reading Fit.
QImage reportAfterFocused();
// Two 16:9 spots compared in a 1440 × 900 window after the tile size went to the middle and back to
// the smallest: side by side again, without a scroll bar.
QImage compareSizeBack();
// The same two spots compared in the smallest window, 860 × 540: side by side, fitted.
QImage compareSmallest();
// Nine spots named as delivery masters are, compared in a 1280 × 720 window: each tile's name shortened
// in the middle within its tile.
QImage compareLongNames();
// A delivery master's name shortened in the middle in the file list of a 1280 × 720 window, with the
// whole name in the tooltip over it.
QImage fileListLongName();
// A spot's report in the smallest window while a note is written: the composer whole under the
// comments, which are scrolled to the finding, shown whole.
QImage smallestWriting();

} // namespace trellmoor::LayoutShots
