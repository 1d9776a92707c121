/*
 * Checks the arithmetic that turns windows of channel levels into what a meter draws, then the
 * wording of its labels and help. Levels are in decibels, with 0 as full scale and the floor at
 * -60. Free functions do the work, so a widget is made for the tool tip alone.
 */
#include "app/widgets/ChannelMeter.h"

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

using Levels = ChannelLevelSeries::Levels;

// Two channels of three windows each; sampleHz counts windows per second, so at 10 a window lasts
// 0.1 s.
ChannelLevelSeries stereo(double sampleHz) {
    ChannelLevelSeries series;
    series.sampleHz = sampleHz;
    series.rms = {{-20, -10, -30}, {-30, -40, -50}};
    series.peak = {{-5, -3, -9}, {-8, -12, -20}};
    return series;
}

TEST(ChannelMeterReadings, BarAtThePlayheadLineAtTheLoudestPeak) {
    struct Case {
        const char* what;
        ChannelLevelSeries series;
        std::optional<double> playhead;
        std::vector<Levels> readings;
    };
    // At 10 windows a second, 0.15 s falls in window 1: the first bar is its rms of -10, while the
    // line is the highest of -5, -3 and -9. Without a playhead the bar takes that peak too.
    const Case cases[] = {
        {"playhead in the second window", stereo(10), 0.15, {{-10, -3}, {-40, -8}}},
        {"playhead past the end holds the last window", stereo(10), 99, {{-30, -3}, {-50, -8}}},
        {"no playhead shows the loudest moment", stereo(10), std::nullopt, {{-3, -3}, {-8, -8}}},
        {"a rate of 0 with a playhead gives no columns", stereo(0), 0.15, {}},
        {"an empty series without a playhead gives no columns", ChannelLevelSeries{}, std::nullopt, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channelReadings(c.series, c.playhead), c.readings) << c.what;
}

// Both limits are inclusive: -0.1 already counts as full scale and -60 already as floor.
TEST(ChannelMeterInk, FullScaleThenFloorThenLevel) {
    const std::pair<float, MeterInk> cases[] = {
        {-0.05f, MeterInk::fullScale}, {-0.1f, MeterInk::fullScale}, {3.0f, MeterInk::fullScale},
        {-0.2f, MeterInk::level},      {-59.9f, MeterInk::level},    {-60.0f, MeterInk::floor},
        {-99.0f, MeterInk::floor},
    };
    for (const auto& [db, ink] : cases)
        EXPECT_EQ(meterInk(db, -60), ink) << db;
}

// The scale is linear in decibels and clamped at both ends: (-30 + 60) / 60 gives 0.5, while -99
// stays at 0 and 6 at 1.
TEST(ChannelMeterFraction, FloorIsEmptyAndFullScaleIsFull) {
    const std::pair<float, double> cases[] = {{-60, 0}, {-99, 0}, {-30, 0.5},
                                              {0, 1},   {6, 1},   {-0.05f, 1 - 0.05 / 60}};
    for (const auto& [db, fraction] : cases)
        EXPECT_NEAR(meterFraction(db, -60), fraction, 1e-6) << db;
}

TEST(ChannelMeterLabels, NamesThenNumbersFromOne) {
    const std::vector<std::string> names = {"L", "R"};
    EXPECT_EQ(channelLabel(names, 0), "L");
    EXPECT_EQ(channelLabel(names, 1), "R");
    EXPECT_EQ(channelLabel(names, 2), "3");
    EXPECT_EQ(channelLabel({}, 0), "1");
}

TEST(ChannelMeterHelp, EndsWithTheChannelTheSpecAsksFor) {
    ChannelMeter meter(34, -60);
    EXPECT_TRUE(
        meter.toolTip().startsWith("Every channel in the file. The bar is the level at the playhead"));
    EXPECT_TRUE(meter.toolTip().endsWith("to check the sound is in the channel the spec asks for."));
}

} // namespace
} // namespace trellmoor
