#pragma once

// The frame-identity clip: frame N of it shows N as eight vertical bars, bar b (from the left) white
// when bit b of N is set, which survives lossy coding, scaling and seeking. By default 8 s at 25 fps,
// 64x16, H.264 with two B-frames and a group of pictures every 2 s (frames 150 to 199 form the last
// one).

#include <QImage>

#include <filesystem>
#include <string>

namespace trellmoor::test {

constexpr int frameIdentityCount = 200;

// The clip in the container of `extension` (".mp4", ".mov", ".mkv"), its streams starting at
// `startOffsetSeconds` when that is not 0; `durationSeconds` makes it shorter or longer than 8 s, and
// `rateNumerator` / `rateDenominator` frames a second (30000 / 1001 for 29.97 fps) change the rate
// (the same groups of 50 pictures; at most 256 frames can be told apart).
std::filesystem::path frameIdentityClip(const std::string& extension = ".mp4", int startOffsetSeconds = 0,
                                        int durationSeconds = 8, int rateNumerator = 25,
                                        int rateDenominator = 1);

// The clip's 200 frames at `rate` frames a second (25 or 50) with AAC sound, passed through ffmpeg's
// concat demuxer with `-c copy` as parts are joined: the picture comes out 21 ms after its sound (the
// sound's priming).
std::filesystem::path frameIdentityJoined(int rate = 25);

// The clip's 200 frames at 25 fps with AAC sound, the picture starting `seconds` after the sound
// (see pictureDelayed). With `firstNumber` frame N shows N + firstNumber, so that its first frame
// cannot be taken for black.
std::filesystem::path frameIdentityDelayed(double seconds, int firstNumber = 0);

// The number of frames in a clip of `durationSeconds` at that rate: the last one starts before the end.
int frameIdentityFrames(int durationSeconds, int rateNumerator = 25, int rateDenominator = 1);

// The frame number a picture of the clip shows, at any size; -1 for a null image.
int frameIdentity(const QImage& picture);

} // namespace trellmoor::test
