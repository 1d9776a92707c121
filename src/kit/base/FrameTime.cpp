/*
 * Converts between seconds, frame numbers and clock text. Callers first make the rate usable with
 * rateOr or finiteRateOr, since the divisions here do not check for zero. Times that are no number
 * end up as 0 in the conversions to whole numbers.
 */
#include "kit/base/FrameTime.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor::FrameTime {

double rateOr(double rate, double fallback) {
    return rate > 0 ? rate : fallback;
}

double finiteRateOr(double rate, double fallback) {
    return rate > 0 && std::isfinite(rate) ? rate : fallback;
}

std::int64_t frameOf(double seconds, double rate) {
    return Text::toInt64Or(Text::roundHalfAway(seconds * rate), 0);
}

std::int64_t frameOfMilliseconds(std::int64_t milliseconds, double rate) {
    return frameOf(static_cast<double>(milliseconds) / 1000.0, rate);
}

std::int64_t coveringFrame(double seconds, double rate) {
    // The small addition absorbs rounding error: a product of 2.9999999 counts as frame 3, while
    // 2.99 stays in frame 2.
    const double frame = std::floor(seconds * rate + 1e-6);
    // NaN fails the first comparison and infinity the second; the cap keeps the cast inside the
    // integer's range.
    return frame > 0 && std::isfinite(frame) ? static_cast<std::int64_t>(std::min(frame, 1e15)) : 0;
}

std::int64_t leadFrames(double seconds, double rate) {
    const double frames = std::floor(seconds * rate + 0.5 + 1e-6);
    return seconds > 0 && frames > 0 && std::isfinite(frames)
               ? static_cast<std::int64_t>(std::min(frames, 1e15))
               : 0;
}

std::optional<double> fileSeconds(std::int64_t frame, double rate, PictureStart start) {
    // With a start of 0.5 s at 25 fps the lead is 13 frames, so frame 15 shows picture frame 2, at
    // 0.5 + 0.08 = 0.58 s, and frame 12 has none.
    const std::int64_t shown = start.afterSound ? frame - leadFrames(start.seconds, rate) : frame;
    if (start.afterSound && shown < 0)
        return std::nullopt;
    return start.seconds + frameStart(shown, rate);
}

double frameStart(std::int64_t frame, double rate) {
    return static_cast<double>(frame) / rate;
}

double stillTime(std::int64_t frame, double rate) {
    // Frame 10 at 25 fps gives 10.75 / 25 = 0.43 s, before frame 11 starts at 0.44 s.
    return (static_cast<double>(std::max<std::int64_t>(frame, 0)) + 0.75) / rate;
}

std::int64_t millisecondsOf(double seconds) {
    // Far beyond any clip, and far from the integer limits.
    return seconds > 0 ? Text::toInt64Or(Text::roundHalfAway(std::min(seconds, 1e12) * 1000), 0) : 0;
}

std::string minutesSeconds(double seconds, Rounding rounding) {
    std::int64_t whole = 0;
    // Rounding happens before the split into minutes, so 59.5 rounded up reads 1:00, never 0:60.
    if (seconds > 0) {
        const double clamped = std::min(seconds, 3.6e9);
        const double rounded = rounding == Rounding::down ? std::floor(clamped)
                               : rounding == Rounding::up ? std::ceil(clamped)
                                                          : Text::roundHalfAway(clamped);
        whole = Text::toInt64Or(rounded, 0);
    }
    return Text::format("%lld:%02lld", static_cast<long long>(whole / 60),
                        static_cast<long long>(whole % 60));
}

} // namespace trellmoor::FrameTime
