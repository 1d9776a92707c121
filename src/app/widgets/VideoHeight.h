#pragma once

// The height of the player's picture in the report and the largest of the live picture well, shared by
// every file and kept across launches under "videoHeight" (460 when nothing is stored).

namespace trellmoor {

double storedVideoHeight();
void storeVideoHeight(double height);

} // namespace trellmoor
