/*
 * Holds the measurement records to fixed expectations without decoding media: inputs are built by
 * hand, so a failure points at the record's own arithmetic or its JSON form. Tables of cases pair
 * an input with its expected answer, and the message after << names the row that failed. Several
 * tests pin what happens at the edges: no data, a rate of zero, runs that end before they start,
 * and values exactly on a limit. The last test writes records to JSON and reads them back, and
 * checks that arrays of unequal shape are refused.
 */
#include "kit/media/SignalMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trellmoor;

TEST(ColorMatrix, ResolvesTagsExactlyAndAssumesFromHeight) {
    struct Case {
        std::optional<std::string> tag;
        std::int64_t height;
        ColorMatrix matrix;
        bool assumed;
    };
    // A tag counts only when it matches exactly; "BT709", "unknown" and an empty tag are treated
    // like a missing one. The height then decides and the result is marked assumed: 719 lines give
    // bt601, 720 give bt709. A known tag wins over the height, so bt709 at 480 lines stays bt709.
    const Case cases[] = {
        {"bt709", 480, ColorMatrix::bt709, false},     {"smpte170m", 1080, ColorMatrix::bt601, false},
        {"bt470bg", 1080, ColorMatrix::bt601, false},  {"smpte240m", 1080, ColorMatrix::bt601, false},
        {"bt2020nc", 720, ColorMatrix::bt2020, false}, {"bt2020c", 480, ColorMatrix::bt2020, false},
        {std::nullopt, 576, ColorMatrix::bt601, true}, {std::nullopt, 719, ColorMatrix::bt601, true},
        {std::nullopt, 720, ColorMatrix::bt709, true}, {"BT709", 1080, ColorMatrix::bt709, true},
        {"unknown", 480, ColorMatrix::bt601, true},    {"", 2160, ColorMatrix::bt709, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveColorMatrix(c.tag, c.height), (ResolvedColorMatrix{c.matrix, c.assumed}))
            << c.tag.value_or("(none)") << " " << c.height;
    }
    EXPECT_EQ(displayName(ColorMatrix::bt709), "Rec.709");
    EXPECT_EQ(displayName(ColorMatrix::bt601), "Rec.601");
    EXPECT_EQ(displayName(ColorMatrix::bt2020), "Rec.2020");
    // Parsing takes the enumerator's own name, not the text shown to people, so "Rec.709" gives
    // nothing.
    EXPECT_EQ(fromString<ColorMatrix>("bt2020"), ColorMatrix::bt2020);
    EXPECT_FALSE(fromString<ColorMatrix>("Rec.709"));
}

TEST(RawFrames, AcceptsOnlyWholeFrames) {
    // One frame is 192 * 108 * 3 = 62,208 bytes, three bytes a pixel, so the 186,624 bytes in the
    // first row are exactly three frames.
    const std::int64_t frame = 192 * 108 * 3;
    struct Case {
        std::int64_t bytes, width, height;
        std::optional<std::int64_t> frames;
    };
    // No bytes at all is a refusal, not a value with zero frames. The last row needs the sides
    // checked one by one: -2 * -2 * 3 is 12, which would pass as one whole frame if only the
    // product were looked at.
    const Case cases[] = {
        {186'624, 192, 108, 3},
        {frame, 192, 108, 1},
        {186'625, 192, 108, std::nullopt},
        {0, 192, 108, std::nullopt},
        {frame - 1, 192, 108, std::nullopt},
        {12, 0, 108, std::nullopt},
        {12, -2, -2, std::nullopt},
    };
    for (const auto& c : cases) {
        auto frames = RawFrames::make(std::vector<std::uint8_t>(c.bytes), c.width, c.height, 5);
        EXPECT_EQ(frames ? std::optional<std::int64_t>(frames->frameCount) : std::nullopt, c.frames)
            << c.bytes;
    }

    // Three frames of 4 by 2 pixels make 72 bytes. Frame 2 starts at 2 * 24 = 48, and its planes
    // follow one another 8 bytes apart, which gives the offsets 48, 56 and 64.
    auto frames = RawFrames::make(std::vector<std::uint8_t>(3 * 4 * 2 * 3, 7), 4, 2, 2.5);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->pixelsPerFrame(), 8u);
    EXPECT_EQ(frames->frameBytes(), 24u);
    auto planes = frames->planes(2);
    EXPECT_EQ(planes.y, 48u);
    EXPECT_EQ(planes.cb, 56u);
    EXPECT_EQ(planes.cr, 64u);
    EXPECT_EQ(frames->sampleRate, 2.5);
}

TEST(PictureLevels, LongestRejectRunPrefersLumaOnTiesAndIgnoresStrictRuns) {
    PictureLevels levels;
    // This strict run is 100 long and would beat all the others if strict runs were counted, so it
    // stays in place for the whole test.
    levels.strictRuns = {{0, 100, 0.5}};
    EXPECT_FALSE(levels.hasRejectRun());
    EXPECT_FALSE(levels.longestRejectRun());

    // The luma run from 5 to 7 and the RGB run from 10 to 12 both last 2. Luma wins the tie,
    // although the RGB run carries the larger third value.
    levels.yRejectRuns = {{1, 2, 0.1}, {5, 7, 0.2}};
    levels.rgbRejectRuns = {{10, 12, 0.9}, {20, 10, 1.0}}; // the second ends before it starts: duration 0
    EXPECT_TRUE(levels.hasRejectRun());
    EXPECT_EQ(levels.longestRejectRun(), (LevelRun{5, 7, 0.2}));

    // A length of 3 beats the tied runs of 2, so RGB wins as soon as it is strictly longer.
    levels.rgbRejectRuns.push_back({30, 33, 0.1});
    EXPECT_EQ(levels.longestRejectRun(), (LevelRun{30, 33, 0.1}));

    levels.yRejectRuns.clear();
    // A lone backward run is still returned, with a duration of 0. Only empty lists give no run,
    // so callers can't take a result as proof of a positive length.
    levels.rgbRejectRuns = {{20, 10, 1.0}};
    EXPECT_TRUE(levels.hasRejectRun());
    EXPECT_EQ(levels.longestRejectRun(), (LevelRun{20, 10, 1.0}));
    EXPECT_EQ(levels.longestRejectRun()->duration(), 0);
}

TEST(FrameCadence, DescribesConversionsAndRetimedShots) {
    struct Case {
        std::optional<std::int64_t> period;
        std::optional<DuplicateCause> cause;
        std::optional<std::string> periodText;
        std::optional<std::string> retimeText;
    };
    const auto conversion = DuplicateCause::conversion;
    const auto retimed = DuplicateCause::retimedShot;
    // The cause picks which text exists: a conversion fills only the period text, a retimed shot
    // only the other, and a scattered or missing cause neither. With every 4th frame a repeat, 3
    // of 4 are new, hence 75%; every 3rd gives 2 of 3, or 67%. In the same way 30 * 5 / 6 is 25
    // fps and 30 * 4 / 5 is 24.
    const Case cases[] = {
        {6, conversion, "every 6th frame: 25 fps content delivered at 30 or 29.97", std::nullopt},
        {5, conversion, "every 5th frame: 24 or 23.976 fps content delivered at 30 or 29.97", std::nullopt},
        {2, conversion, "every 2nd frame: the frame rate was doubled", std::nullopt},
        {3, conversion, "every 3rd frame", std::nullopt},
        {12, conversion, "every 12th frame", std::nullopt},
        {std::nullopt, conversion, std::nullopt, std::nullopt},
        {4, retimed, std::nullopt, "a shot slowed to about 75% by repeating every 4th frame"},
        {3, retimed, std::nullopt, "a shot slowed to about 67% by repeating every 3rd frame"},
        {2, retimed, std::nullopt, "a shot slowed to about 50% by repeating every 2nd frame"},
        {std::nullopt, retimed, std::nullopt, "a shot slowed by repeating frames"},
        {5, DuplicateCause::scattered, std::nullopt, std::nullopt},
        {5, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FrameCadence cadence;
        cadence.duplicatePeriod = c.period;
        cadence.duplicateCause = c.cause;
        EXPECT_EQ(cadence.periodDescription(), c.periodText) << c.period.value_or(-1);
        EXPECT_EQ(cadence.retimeDescription(), c.retimeText) << c.period.value_or(-1);
    }

    // Numbers ending in 11, 12 or 13 take "th" despite their last digit, also past a hundred: 111
    // is "111th", but 101 is "101st".
    const std::pair<std::int64_t, const char*> ordinals[] = {
        {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},   {11, "11th"},
        {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"}, {23, "23rd"},
        {101, "101st"}, {111, "111th"}, {112, "112th"}, {0, "0th"},
    };
    for (const auto& [n, text] : ordinals)
        EXPECT_EQ(FrameCadence::ordinal(n), text);
}

TEST(FrameCadence, RepeatedFieldRatioNeedsAtLeastOneFrame) {
    FrameCadence cadence;
    // With nothing counted the ratio is 0 instead of a division by zero. Below, 1 top and 2 bottom
    // repeats among 1 + 2 + 7 frames give 0.3.
    EXPECT_EQ(cadence.repeatedFieldRatio(), 0);
    cadence.repeatedFieldsTop = 1;
    cadence.repeatedFieldsBottom = 2;
    cadence.repeatedFieldsNeither = 7;
    EXPECT_DOUBLE_EQ(cadence.repeatedFieldRatio(), 0.3);
}

TEST(TimedLookups, HoldToTheFirstAndLastWindow) {
    StereoPhase phase;
    EXPECT_FALSE(phase.correlation(0));
    phase.series = {0.5f, -0.25f, 1.0f};
    EXPECT_FALSE(phase.correlation(0)); // no rate
    phase.sampleHz = 2;

    ChannelLevelSeries series;
    series.sampleHz = 2;
    EXPECT_TRUE(series.levels(0).empty()); // no channels
    series.rms = {{-20, -21, -22}, {-30, -31, -32}};
    series.peak = {{-3, -4, -5}, {-13, -14, -15}};
    using L = ChannelLevelSeries::Levels;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::size_t window;
    };
    // At 2 windows a second, 0.49 s is 0.98 and stays in window 0, while 1.2 s is 2.4 and lands in
    // window 2. Times outside the series hold to the nearest end. Infinities and NaN need care
    // before any cast, since converting them to an integer is undefined in C++; NaN is expected to
    // give window 0.
    const Case cases[] = {{-5, 0},  {0, 0},   {0.49, 0}, {0.5, 1}, {1.2, 2},
                          {100, 2}, {inf, 2}, {-inf, 0}, {nan, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(phase.correlation(c.seconds), phase.series[c.window]) << c.seconds;
        EXPECT_EQ(series.levels(c.seconds),
                  (std::vector<L>{{series.rms[0][c.window], series.peak[0][c.window]},
                                  {series.rms[1][c.window], series.peak[1][c.window]}}))
            << c.seconds;
    }
    EXPECT_EQ(series.channelCount(), 2);
    EXPECT_EQ(series.windowCount(), 3);

    // A series built in code with fewer peak channels than rms channels reads the floor, never past the end.
    series.peak.pop_back();
    EXPECT_EQ(series.levels(0).at(1), (L{-30, -99}));

    // Without a rate no time can be turned into a window, so the answer is empty even though
    // channels are present.
    series.sampleHz = 0;
    EXPECT_TRUE(series.levels(0).empty());
}

TEST(ChannelLevelSeries, PeakPerChannelTakesTheHighestOrTheFloor) {
    ChannelLevelSeries series;
    // An empty channel still gets an entry, the floor of -99, so the positions in the result keep
    // matching the channel numbers.
    series.peak = {{-12, -3.5f, -7}, {}, {-99}};
    EXPECT_EQ(series.peakPerChannel(), (std::vector<float>{-3.5f, -99, -99}));
}

TEST(StereoPhase, NegativeSecondsIgnoresBackwardRuns) {
    StereoPhase phase;
    // The forward runs add 0.5 and 2. Had the run from 4 to 3 counted as -1, the sum would be 1.5.
    phase.outOfPhaseRuns = {{1, 1.5}, {4, 3}, {10, 12}};
    EXPECT_DOUBLE_EQ(phase.negativeSeconds(), 2.5);
}

TEST(DetailEstimate, SoftnessFollowsTheFortySevenDecibelLine) {
    struct Case {
        double half;
        std::optional<double> quarter;
        std::optional<std::int64_t> lines; // for 1080 lines
    };
    // A value of exactly 47 already counts as soft. The half figure is tested first: at 46.9 the
    // segment is not soft, even with 50 for the quarter. When both reach 47 the answer is a
    // quarter of the height, 1080 / 4 = 270; otherwise it is half, 540.
    const Case cases[] = {
        {48.0, 46.9, 540},
        {47.0, 47.0, 270},
        {46.9, 50.0, std::nullopt},
        {47.0, std::nullopt, 540},
        {30.0, std::nullopt, std::nullopt},
    };
    DetailEstimate estimate;
    for (const auto& c : cases) {
        DetailSegment segment{0, 1, c.half, c.quarter};
        EXPECT_EQ(segment.softLines(1080), c.lines) << c.half;
        estimate.segments.push_back(segment);
    }
    // Rows one, two and four of the table are the soft ones.
    EXPECT_EQ(estimate.softSegments(1080).size(), 3u);
    EXPECT_EQ(estimate.softSegments(1080),
              estimate.softSegments(480)); // the height never changes the selection
    EXPECT_FALSE(estimate.wholeFileIsSoft(1080));

    // An estimate without segments is not soft; a bare "all segments are soft" test would say yes
    // for an empty list.
    EXPECT_FALSE(DetailEstimate{}.wholeFileIsSoft(1080));
    estimate.segments = {{0, 5, 47.5, std::nullopt}, {5, 3, 49, 48}};
    EXPECT_TRUE(estimate.wholeFileIsSoft(1080));
    EXPECT_EQ(estimate.segments[1].duration(), 0);
}

TEST(MeasurementJson, RecordsRoundTripAndRejectBrokenShapes) {
    FrameCadence cadence;
    cadence.duplicateFrames = {3, 8};
    cadence.duplicateCount = 2;
    cadence.duplicatePeriod = 5;
    cadence.duplicateCause = DuplicateCause::retimedShot;
    cadence.duplicateSpan = FrameSpan{3, 8};
    cadence.flashFrames = {{12, 4.5}};
    cadence.interiorBlackRuns = {{1, 2}};
    Json written = JsonIO::write(cadence);
    EXPECT_EQ(written["duplicateSpan"], Json::array({3, 8}));
    EXPECT_EQ(written["duplicateCause"], "retimedShot");
    EXPECT_EQ(JsonIO::read<FrameCadence>(written), cadence);

    // Absent keys read back as empty optionals and don't make the record fail.
    written.erase("duplicateSpan");
    written.erase("duplicateCause");
    auto withoutSpan = JsonIO::read<FrameCadence>(written);
    EXPECT_FALSE(withoutSpan.duplicateSpan);
    EXPECT_FALSE(withoutSpan.duplicateCause);

    ChannelLevelSeries series{10, {{-20, -21}}, {{-3, -4}}};
    EXPECT_EQ(JsonIO::read<ChannelLevelSeries>(JsonIO::write(series)), series);
    // Empty optionals are left out of the JSON, while a zero count and an empty list are written.
    DetailEstimate detail{std::nullopt, std::nullopt, 0, std::nullopt, {}};
    Json detailJson = JsonIO::write(detail);
    EXPECT_EQ(detailJson, parseJson(R"({"samplesMeasured":0,"segments":[]})"));
    EXPECT_EQ(JsonIO::read<DetailEstimate>(detailJson), detail);

    // The rows break, in turn: a missing peak channel, windows that differ between channels, too
    // few peak windows, a surplus peak channel, text in place of a number, and no sampleHz.
    // Reading is stricter here than levels(), which fills a missing peak channel with the floor.
    const char* broken[] = {
        R"({"sampleHz":10,"rms":[[-20,-21]],"peak":[]})",
        R"({"sampleHz":10,"rms":[[-20,-21],[-30]],"peak":[[-3,-4],[-5]]})",
        R"({"sampleHz":10,"rms":[[-20,-21]],"peak":[[-3]]})",
        R"({"sampleHz":10,"rms":[[-20,-21]],"peak":[[-3,-4],[-5,-6]]})",
        R"({"sampleHz":10,"rms":[[-20,"x"]],"peak":[[-3,-4]]})",
        R"({"rms":[],"peak":[]})",
    };
    for (const char* text : broken)
        EXPECT_THROW(JsonIO::read<ChannelLevelSeries>(parseJson(text)), JsonError) << text;
    EXPECT_NO_THROW(JsonIO::read<ChannelLevelSeries>(parseJson(R"({"sampleHz":0,"rms":[],"peak":[]})")));
}
