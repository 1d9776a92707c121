/*
 * Pins down the phase measurement on hand-made correlation series, along with the helpers that
 * find dead channels and label channels. A series goes into measure with its rate, optional
 * audible spans and optional channel levels, and the tests read back thinning, rounding, inverted
 * runs, averages and the dual-mono verdict. Absent audible spans mean everything is audible,
 * whereas an empty list means nothing is. Every accepted series here runs at 10 values per second,
 * so index 20 is 2.0 s and half a second is five values.
 */
#include "kit/signal/PhaseAnalyzer.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

std::vector<float> constant(std::size_t count, float value) {
    return std::vector<float>(count, value);
}

} // namespace

TEST(PhaseAnalyzer, NothingToMeasureWithoutValuesOrRate) {
    EXPECT_FALSE(PhaseAnalyzer::measure({}, 10, std::nullopt, std::nullopt));
    EXPECT_FALSE(PhaseAnalyzer::measure({1, 1}, 0, std::nullopt, std::nullopt));
    EXPECT_FALSE(PhaseAnalyzer::measure({1, 1}, -3, std::nullopt, std::nullopt));
}

// A series longer than 3600 values is halved until it fits, and its rate halves with it: 7300
// becomes 3650 and then 1825, so 10 per second drops to 2.5. Exactly 3600 is left alone, while
// 3601 keeps indexes 0, 2, ... 3600, which makes 1801.
TEST(PhaseAnalyzer, ThinsLongSeriesByHalvesKeepingEvenIndexes) {
    struct Case {
        std::size_t count;
        double rate;
        std::size_t kept;
        double keptRate;
    } cases[] = {{7300, 10, 1825, 2.5}, {3600, 10, 3600, 10}, {3601, 10, 1801, 5}, {72000, 10, 2250, 0.3125}};
    for (const Case& c : cases) {
        std::vector<float> series(c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            series[i] = (i % 4 == 0) ? 0.5f : -0.5f; // index 4k survives every halving
        const auto phase = PhaseAnalyzer::measure(series, c.rate, std::nullopt, std::nullopt);
        ASSERT_TRUE(phase);
        EXPECT_EQ(phase->series.size(), c.kept) << c.count;
        // Exact equality holds because 10 is only ever divided by powers of two: 72000 takes five
        // halvings, and 10 / 32 is exactly 0.3125.
        EXPECT_EQ(phase->sampleHz, c.keptRate) << c.count;
        // Index 0 holds 0.5 and index 1 holds -0.5, so keeping odd indexes or averaging pairs
        // would change the first value.
        EXPECT_EQ(phase->series.front(), 0.5f);
    }
}

TEST(PhaseAnalyzer, RoundsValuesToHundredthsBeforeTestingTheInversionLine) {
    // 0.125 is exact in binary, so its two cases show that ties round away from zero. -0.304 lies
    // below -0.3 but rounds onto the line, and a value on the line is not inverted.
    struct Case {
        float value;
        float stored;
        bool inverted;
    } cases[] = {
        {-0.296f, -0.3f, false}, {-0.306f, -0.31f, true},  {-0.304f, -0.3f, false},
        {0.125f, 0.13f, false},  {-0.125f, -0.13f, false}, {-1.0f, -1.0f, true},
    };
    for (const Case& c : cases) {
        // Ten values last a full second, long enough for a run to be reported, so an empty list
        // depends on the value alone.
        const auto phase = PhaseAnalyzer::measure(constant(10, c.value), 10, std::nullopt, std::nullopt);
        ASSERT_TRUE(phase);
        EXPECT_EQ(phase->series.front(), c.stored) << c.value;
        EXPECT_EQ(phase->outOfPhaseRuns.empty(), !c.inverted) << c.value;
    }
    // This is -0.3f widened to double. A line at the double -0.3 would sit slightly above the
    // stored -0.3f and count such values as inverted.
    EXPECT_EQ(PhaseAnalyzer::inversionLineDouble, -0.30000001192092896);
}

TEST(PhaseAnalyzer, ReportsInvertedPassagesOfAtLeastHalfASecond) {
    // Both ends are inclusive: 20 to 23 gives four values, or 0.4 s.
    const auto withInverted = [](std::size_t from, std::size_t to, std::size_t length) {
        std::vector<float> series(length, 0.8f);
        for (std::size_t i = from; i <= to && i < length; ++i)
            series[i] = -0.9f;
        return series;
    };
    // A run ends one step after its last inverted value, so indexes 20 to 24 span 2.0 to 2.5. Only
    // audible values count: a span ending at 2.4 leaves four of them and no run, and the silence
    // from 1.0 to 2.0 splits indexes 5 to 30 into two runs.
    struct Case {
        const char* what;
        std::vector<float> series;
        std::optional<std::vector<TimeSpan>> audible;
        std::vector<TimeSpan> runs;
    } cases[] = {
        {"0.4 s", withInverted(20, 23, 40), std::nullopt, {}},
        {"0.5 s", withInverted(20, 24, 40), std::nullopt, {{2.0, 2.5}}},
        {"running to the end", withInverted(30, 39, 40), std::nullopt, {{3.0, 4.0}}},
        {"cut short by silence", withInverted(20, 29, 40), std::vector<TimeSpan>{{0, 2.4}}, {}},
        {"ended by silence after 0.6 s",
         withInverted(20, 29, 40),
         std::vector<TimeSpan>{{0, 2.6}},
         {{2.0, 2.6}}},
        {"silent stretch inside",
         withInverted(5, 30, 40),
         std::vector<TimeSpan>{{0, 1}, {2, 4}},
         {{0.5, 1.0}, {2.0, 3.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto phase = PhaseAnalyzer::measure(c.series, 10, c.audible, std::nullopt);
        ASSERT_TRUE(phase);
        // The sizes must agree before the loop indexes the reported runs.
        ASSERT_EQ(phase->outOfPhaseRuns.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_NEAR(phase->outOfPhaseRuns[i].start, c.runs[i].start, 1e-12);
            EXPECT_NEAR(phase->outOfPhaseRuns[i].end, c.runs[i].end, 1e-12);
        }
    }
}

TEST(PhaseAnalyzer, MeanAndWorstHalfSecondCoverOnlyAudibleWindows) {
    // 20 values at 10 per second: 1.0 for the first second, 0.2 for the second.
    std::vector<float> series(20, 1.0f);
    std::fill(series.begin() + 10, series.end(), 0.2f);
    // A window counts when its first value is audible, even if its tail is not. The one from 0.9 s
    // averages (1.0 + 4 * 0.2) / 5 = 0.36. With the span ending at 0.9 the last start is 0.8 s,
    // giving (2 * 1.0 + 3 * 0.2) / 5 = 0.52.
    struct Case {
        const char* what;
        std::optional<std::vector<TimeSpan>> audible;
        double mean, minimum, seconds;
    } cases[] = {
        {"all audible", std::nullopt, 0.6, 0.2, 2.0},
        {"first second", std::vector<TimeSpan>{{0, 1}}, 1.0, 0.36,
         1.0}, // the window at 0.9 s reaches past it
        {"start included, end excluded", std::vector<TimeSpan>{{0.5, 0.9}}, 1.0, 0.52, 0.4},
        {"nothing audible", std::vector<TimeSpan>{}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto phase = PhaseAnalyzer::measure(series, 10, c.audible, std::nullopt);
        ASSERT_TRUE(phase);
        // 0.2f widened to double is off by about 3e-9, so this tolerance rules out a plain average
        // of the floats.
        EXPECT_NEAR(phase->meanCorrelation, c.mean, 1e-12);
        EXPECT_NEAR(phase->minWindowCorrelation, c.minimum, 1e-12);
        EXPECT_NEAR(phase->audibleSeconds, c.seconds, 1e-12);
        // Silent values are left out of the figures but stay in the series.
        EXPECT_EQ(phase->series.size(), 20u);
    }
    // A window of 5 values never fits into 3: the minimum stays 1.
    const auto shortSeries = PhaseAnalyzer::measure({0.1f, 0.1f, 0.1f}, 10, std::nullopt, std::nullopt);
    EXPECT_EQ(shortSeries->minWindowCorrelation, 1.0);
    EXPECT_EQ(shortSeries->meanCorrelation, 0.1);
}

TEST(PhaseAnalyzer, DualMonoNeedsHighCorrelationAndMatchingLevels) {
    const auto level = [](std::optional<double> rms) {
        return ChannelLevel{rms, std::nullopt, std::nullopt};
    };
    std::vector<float> dip(40, 1.0f);
    std::fill(dip.begin() + 10, dip.begin() + 15, 0.85f); // mean 0.98, worst half second 0.85
    // Levels count only when both are known: 0.5 dB apart still passes and 1 dB fails, while a
    // missing level cannot rule out dual mono. The dip has a sufficient mean, (35 * 1.0 + 5 *
    // 0.85) / 40 = 0.98125, and fails on its worst half second alone.
    struct Case {
        const char* what;
        std::vector<float> series;
        std::optional<std::vector<ChannelLevel>> levels;
        bool dualMono;
    } cases[] = {
        {"0.3 dB apart", constant(40, 1), std::vector{level(-20.1), level(-20.4)}, true},
        {"0.5 dB apart", constant(40, 1), std::vector{level(-20.0), level(-20.5)}, true},
        {"1 dB apart", constant(40, 1), std::vector{level(-20.0), level(-21.0)}, false},
        {"one level", constant(40, 1), std::vector{level(-20.0)}, true},
        {"no levels", constant(40, 1), std::nullopt, true},
        {"second level unknown", constant(40, 1), std::vector{level(-20.0), level(std::nullopt)}, true},
        {"mean 0.98", constant(40, 0.98f), std::nullopt, true},
        {"mean 0.97", constant(40, 0.97f), std::nullopt, false},
        {"a dip below 0.9", dip, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto phase = PhaseAnalyzer::measure(c.series, 10, std::nullopt, c.levels);
        ASSERT_TRUE(phase);
        EXPECT_EQ(phase->dualMono, c.dualMono);
    }
}

TEST(ChannelAnalyzer, NamesSilentChannelsOnlyWhileAnotherPlays) {
    const auto levels = [](std::vector<std::optional<double>> rms) {
        std::vector<ChannelLevel> result;
        for (auto r : rms)
            result.push_back({r, std::nullopt, std::nullopt});
        return result;
    };
    // Indexes are zero-based. A channel without a level counts as silent; otherwise silent means
    // strictly below -60, so -60.0 is spared and -60.1 is named. Some channel must be strictly
    // above -40 before any is named, which leaves quiet and wholly silent sets with an empty list.
    struct Case {
        std::vector<std::optional<double>> rms;
        std::vector<int> dead;
    } cases[] = {
        {{-20.0, -70.0, std::nullopt}, {1, 2}},
        {{-45.0, -70.0}, {}},
        {{-40.0, -70.0}, {}},
        {{-39.9, -60.0, -60.1}, {2}},
        {{}, {}},
        {{std::nullopt, std::nullopt}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelAnalyzer::deadChannels(levels(c.rms)), c.dead) << ::testing::PrintToString(c.dead);
}

TEST(ChannelNames, LabelsFollowTheLayoutWhenItFitsTheCount) {
    using Names = std::vector<std::string>;
    // The layout's names are used only when their number equals the count. Otherwise the count
    // decides: 1 gives M, 2 gives L and R, and larger counts are numbered from 1. Zero and
    // negative counts still give one label.
    struct Case {
        std::optional<std::string> layout;
        int count;
        Names names;
    } cases[] = {
        {"5.1", 6, {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {"5.1(side)", 6, {"L", "R", "C", "LFE", "Sl", "Sr"}},
        {"7.1", 8, {"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}},
        {"quad", 4, {"L", "R", "Lb", "Rb"}},
        {"4.0", 4, {"L", "R", "C", "Cb"}},
        {"2.1", 3, {"L", "R", "LFE"}},
        {"5.1", 2, {"L", "R"}},
        {std::nullopt, 4, {"1", "2", "3", "4"}},
        {"hexagonal", 1, {"M"}},
        {"5.1", 5, {"1", "2", "3", "4", "5"}},
        {std::nullopt, 0, {"1"}},
        {std::nullopt, -2, {"1"}},
        {"Stereo", 3, {"1", "2", "3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelNames::names(c.layout, c.count), c.names)
            << c.layout.value_or("(none)") << " " << c.count;
}
