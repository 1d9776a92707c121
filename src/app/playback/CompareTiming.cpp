#include "app/playback/CompareTiming.h"

#include <cmath>

namespace trellmoor {

std::string toString(SyncAlignment alignment) {
    return alignment == SyncAlignment::fromEnd ? "fromEnd" : "fromStart";
}

template <> std::optional<SyncAlignment> fromString<SyncAlignment>(std::string_view text) {
    for (auto alignment : allSyncAlignments)
        if (text == toString(alignment))
            return alignment;
    return std::nullopt;
}

std::string label(SyncAlignment alignment) {
    return alignment == SyncAlignment::fromEnd ? "Align ends" : "Align starts";
}

namespace CompareTiming {

namespace {

// Adding +0 turns −0 into +0 and leaves every other value alone.
double positiveZero(double value) {
    return value + 0.0;
}

// The start of the clip's last frame; 0 when that is negative or not a number.
double lastFrameStart(double duration, double step) {
    double upper = duration - step;
    return upper >= 0 ? upper : 0;
}

} // namespace

double alignedTime(double position, double longest, double duration, SyncAlignment alignment) {
    if (alignment == SyncAlignment::fromStart)
        return positiveZero(position);
    // In this order: the distance to the end first, then the clip's duration less that distance.
    double toEnd = longest - position;
    return positiveZero(duration - toEnd);
}

double time(double position, double longest, double duration, SyncAlignment alignment, double step,
            double offset) {
    double t = alignedTime(position, longest, duration, alignment) + offset;
    double upper = lastFrameStart(duration, step);
    if (!(t >= 0))
        t = 0;
    return positiveZero(upper < t ? upper : t);
}

double offset(double toReach, double position, double longest, double duration, SyncAlignment alignment,
              double /*step*/) {
    return positiveZero(toReach - alignedTime(position, longest, duration, alignment));
}

double timeUntilStart(double position, double longest, double duration, SyncAlignment alignment,
                      double offset) {
    double s = offset + alignedTime(position, longest, duration, alignment);
    return s <= 0 ? positiveZero(-s) : 0;
}

std::optional<Entry> entry(double position, double longest, double duration, SyncAlignment alignment,
                           double step, double offset, double rate) {
    double t = alignedTime(position, longest, duration, alignment) + offset;
    double upper = lastFrameStart(duration, step);
    // A clip time that is not a number cannot be placed.
    if (std::isnan(t))
        return std::nullopt;
    if (rate > 0) {
        if (upper <= t)
            return std::nullopt;
        if (t < 0)
            return Entry{positiveZero(-t), 0};
        return Entry{0, positiveZero(t)};
    }
    if (rate < 0) {
        if (t <= 0)
            return std::nullopt;
        if (t > upper)
            return Entry{positiveZero(t - upper), positiveZero(upper)};
        return Entry{0, positiveZero(t)};
    }
    return std::nullopt;
}

bool runFinished(double position, double rate, double longest) {
    if (rate > 0)
        return longest <= position;
    if (rate < 0)
        return position <= 0;
    return true;
}

} // namespace CompareTiming

} // namespace trellmoor
