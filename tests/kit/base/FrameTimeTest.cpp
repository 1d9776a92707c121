#include "kit/base/FrameTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trellmoor {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A timecode takes an infinite rate as it comes; the player, which gives every frame a length, does not.
TEST(FrameTime, ARateThatIsNotAboveZeroTakesTheFallback) {
    const struct {
        double rate, fallback, any, finite;
    } cases[] = {{25, 24, 25, 25},  {29.97, 25, 29.97, 29.97}, {0, 24, 24, 24},    {-25, 25, 25, 25},
                 {nan, 25, 25, 25}, {inf, 25, inf, 25},        {-inf, 24, 24, 24}, {0.001, 25, 0.001, 0.001}};
    for (const auto& c : cases) {
        EXPECT_EQ(FrameTime::rateOr(c.rate, c.fallback), c.any) << c.rate;
        EXPECT_EQ(FrameTime::finiteRateOr(c.rate, c.fallback), c.finite) << c.rate;
    }
}

// The three ways from a time to a frame: the nearest frame, the frame of a scrub slider's
// milliseconds, and the frame whose span holds the time.
TEST(FrameTime, FramesOfATime) {
    const struct {
        double seconds, rate;
        std::int64_t nearest, covering;
    } cases[] = {
        {0, 25, 0, 0},
        {0.5, 25, 13, 12},     // 12.5 frames: the nearest rounds half away, the span is frame 12
        {0.039, 25, 1, 0},     // most of a frame in: still frame 0's span
        {0.04, 25, 1, 1},      // exactly a frame's start
        {1.0 / 3, 30, 10, 10}, // a start computed back from its frame, a hair short
        {10.5, 25, 263, 262},  // 262.5 frames
        {1800 / 29.97, 29.97, 1800, 1800},
        {-0.5, 25, -13, 0}, // before the first frame: the span is frame 0
        {-0.01, 25, 0, 0},
        {nan, 25, 0, 0},
        {inf, 25, std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameTime::frameOf(c.seconds, c.rate), c.nearest) << c.seconds << " at " << c.rate;
        EXPECT_EQ(FrameTime::coveringFrame(c.seconds, c.rate), c.covering) << c.seconds << " at " << c.rate;
    }
    const struct {
        std::int64_t milliseconds;
        double rate;
        std::int64_t frame;
    } sliders[] = {{0, 25, 0},       {20, 25, 1},       {19, 25, 0},  {1000, 25, 25},
                   {10500, 25, 263}, {1001, 29.97, 30}, {-20, 25, -1}};
    for (const auto& c : sliders)
        EXPECT_EQ(FrameTime::frameOfMilliseconds(c.milliseconds, c.rate), c.frame) << c.milliseconds;
}

// From a frame to a time: where it starts, and the time its still is asked for, a quarter frame
// before the next frame starts. Each lies in the frame's own span.
// A picture that starts after its sound shows its first frame on the frame nearest its start, a half
// frame rounding up, on the sound's timeline.
TEST(FrameTime, ALatePictureStartsOnTheFrameNearestItsStart) {
    const struct {
        double seconds, rate;
        std::int64_t frame;
    } cases[] = {
        {0.5, 25, 13}, {0.3, 25, 8},  {0.45, 25, 11}, {0.021, 25, 1}, {0.5, 30000.0 / 1001, 15},
        {0, 25, 0},    {-0.5, 25, 0}, {nan, 25, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameTime::leadFrames(c.seconds, c.rate), c.frame) << c.seconds << " at " << c.rate;
}

// Where the file holds the picture shown on a frame: the frame's own start; a moment-late picture's frame
// counted from its first; a picture that starts well after its sound is black before its first frame,
// which stands on the frame nearest its start.
TEST(FrameTime, TheFileHoldsTheFrameOnShowWhereItsPictureStarts) {
    const struct {
        std::int64_t frame;
        double rate;
        FrameTime::PictureStart start;
        std::optional<double> seconds;
    } cases[] = {
        {37, 25, {}, 1.48},         {1, 50, {0.021, false}, 0.041}, {12, 25, {0.5, true}, std::nullopt},
        {13, 25, {0.5, true}, 0.5}, {113, 25, {0.5, true}, 4.5},    {8, 25, {0.3, true}, 0.3},
    };
    for (const auto& c : cases) {
        const auto seconds = FrameTime::fileSeconds(c.frame, c.rate, c.start);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.frame;
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.frame;
        }
    }
}

TEST(FrameTime, TimesOfAFrame) {
    const struct {
        std::int64_t frame;
        double rate, start, still;
    } cases[] = {
        {0, 25, 0, 0.03},
        {1, 25, 0.04, 0.07},
        {75, 25, 3, 75.75 / 25},
        {10, 30, 1.0 / 3, 10.75 / 30},
        {1800, 29.97, 1800 / 29.97, 1800.75 / 29.97},
        {-3, 25, -0.12, 0.03}, // a negative frame's still is frame 0's
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(FrameTime::frameStart(c.frame, c.rate), c.start) << c.frame;
        EXPECT_DOUBLE_EQ(FrameTime::stillTime(c.frame, c.rate), c.still) << c.frame;
        if (c.frame >= 0) {
            EXPECT_EQ(FrameTime::coveringFrame(FrameTime::frameStart(c.frame, c.rate), c.rate), c.frame);
            EXPECT_EQ(FrameTime::coveringFrame(FrameTime::stillTime(c.frame, c.rate), c.rate), c.frame);
        }
    }
}

TEST(FrameTime, MillisecondsOfATime) {
    const struct {
        double seconds;
        std::int64_t milliseconds;
    } cases[] = {{0, 0},           {1.5, 1500}, {0.0004, 0}, {0.0005, 1},
                 {10.2345, 10235}, {-1, 0},     {nan, 0},    {inf, 1000000000000000}};
    for (const auto& c : cases)
        EXPECT_EQ(FrameTime::millisecondsOf(c.seconds), c.milliseconds) << c.seconds;
}

// A clock rounds down, a countdown up, a length to the nearest second.
TEST(FrameTime, MinutesAndSecondsRoundAsAsked) {
    using R = FrameTime::Rounding;
    const struct {
        double seconds;
        const char *down, *up, *nearest;
    } cases[] = {
        {0, "0:00", "0:00", "0:00"},
        {0.4, "0:00", "0:01", "0:00"},
        {0.5, "0:00", "0:01", "0:01"},
        {30.9, "0:30", "0:31", "0:31"},
        {59.999, "0:59", "1:00", "1:00"},
        {61.2, "1:01", "1:02", "1:01"},
        {65, "1:05", "1:05", "1:05"},
        {75.9, "1:15", "1:16", "1:16"},
        {125.4, "2:05", "2:06", "2:05"},
        {3600, "60:00", "60:00", "60:00"},
        {36000.5, "600:00", "600:01", "600:01"},
        {-5, "0:00", "0:00", "0:00"},
        {nan, "0:00", "0:00", "0:00"},
        {inf, "60000000:00", "60000000:00", "60000000:00"}, // held at a million hours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameTime::minutesSeconds(c.seconds, R::down), c.down) << c.seconds;
        EXPECT_EQ(FrameTime::minutesSeconds(c.seconds, R::up), c.up) << c.seconds;
        EXPECT_EQ(FrameTime::minutesSeconds(c.seconds, R::nearest), c.nearest) << c.seconds;
    }
}

} // namespace
} // namespace trellmoor
