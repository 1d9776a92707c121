#pragma once

// Frame and seconds arithmetic shared by every subsystem. A rate that is missing or not a positive
// number stands in with the caller's fallback: the checks count 24 frames a second where a file has no
// picture rate, the player and the marker files 25, so the fallback is always passed in. The other
// rules take a rate that rateOr has already made usable.
//
// A frame n at rate r spans [n / r, (n + 1) / r): it starts at frameStart, a time inside it belongs to
// coveringFrame, and frameOf names the frame whose start is nearest to a time.

#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor::FrameTime {

// `rate` when it is above 0, else `fallback` (a rate that is no number is not above 0). An infinite
// rate passes: a timecode counts every time at it as frame 0.
double rateOr(double rate, double fallback);
// `rate` when it is a positive finite number, else `fallback`: the rate the player steps and seeks by,
// where every frame must have a length.
double finiteRateOr(double rate, double fallback);

// The frame nearest to `seconds` at `rate`, rounded half away from zero (0 for a time that is no number).
std::int64_t frameOf(double seconds, double rate);
// The frame nearest to a time in whole milliseconds (a scrub slider's value).
std::int64_t frameOfMilliseconds(std::int64_t milliseconds, double rate);
// The frame whose span holds `seconds`: a time between two frames belongs to the earlier one, so it is
// never rounded into the next. A time a hair (a millionth of a frame) short of a frame's start counts as
// that frame, which its start computed back from the frame number can be. 0 before the first frame or
// for a time that is no number.
std::int64_t coveringFrame(double seconds, double rate);

// The frame of the sound's timeline on which a picture that starts `seconds` after its sound shows its
// first frame: the frame nearest that start, halves rounding up as the findings round them (0.5 s at
// 25 fps is frame 13), with a millionth of a frame to spare for a start written in decimals. 0 for a
// time that is not above 0.
std::int64_t leadFrames(double seconds, double rate);

// Where a file's picture starts, to find its frames by the file's own times (ffmpeg's -ss).
struct PictureStart {
    // Seconds from the file's start to the picture's first frame.
    double seconds = 0;
    // The picture starts well after its sound and stands on the sound's timeline: its first frame on
    // frame leadFrames(seconds), black before it. Otherwise the frames count from the picture's first.
    bool afterSound = false;

    bool operator==(const PictureStart&) const = default;
};

// Where the file holds the picture shown on `frame`: the start of that picture's frame, for ffmpeg's -ss,
// which takes the first frame from there on. None on the frames before a picture that starts after its
// sound, which show black.
std::optional<double> fileSeconds(std::int64_t frame, double rate, PictureStart start = {});

// Where frame `frame` starts: frame / rate.
double frameStart(std::int64_t frame, double rate);
// The time a still of `frame` is asked for: three quarters into the frame, a quarter frame before the
// next one starts. Time stamps sit at n / rate from the file's start or a little after it (a stream
// remuxed beside its sound may start half a frame late), so that time names frame n either way.
// Negative frames ask for frame 0.
double stillTime(std::int64_t frame, double rate);

// A time as whole milliseconds, rounded half away from zero; 0 for a negative time or no number.
std::int64_t millisecondsOf(double seconds);

enum class Rounding {
    down,    // a clock that shows the seconds gone by
    up,      // a countdown that shows 0:00 only when nothing is left
    nearest, // half away from zero: a length
};
// A time as minutes and seconds, "M:SS": the time rounded to whole seconds as asked, minutes unpadded
// and without an hour field (3600 s read "60:00"), seconds in two digits. A negative time or no number
// reads "0:00"; times beyond a million hours read as a million hours.
std::string minutesSeconds(double seconds, Rounding rounding);

} // namespace trellmoor::FrameTime
