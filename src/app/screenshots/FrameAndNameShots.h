#pragma once

// A file named in Japanese, listed and playing in the media framework; the compare screen with a 25 and a
// 29.97 fps clip that print their frame numbers, under labels that name the same frames; and the Scopes
// checklist after it switched the waveform on and the bar moved down.

#include <QImage>

namespace trellmoor::FrameAndNameShots {

QImage japaneseNamePlaying();
QImage compareFrameLabels();
QImage scopesMenuFollows();

} // namespace trellmoor::FrameAndNameShots
