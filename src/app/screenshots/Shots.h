#pragma once

// What every picture of the screenshot program needs: waiting for the application to get somewhere,
// and the description of a generated clip.

#include "kit/profiles/Report.h"

#include <QTest>

#include <cstdint>
#include <functional>

namespace trellmoor::Shots {

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
}

// A generated clip at 25 frames per second.
inline VideoSummary videoSummary(std::int64_t width, std::int64_t height, double seconds) {
    VideoSummary video;
    video.width = width;
    video.height = height;
    video.frameRate = 25;
    video.durationSeconds = seconds;
    return video;
}

} // namespace trellmoor::Shots
