/*
 * Checks how CadenceAnalyzer turns one difference value per frame into repeated frames, their
 * period and cause, single-frame flashes and interior black passages. The cases pass hand-made
 * differences to the static measure, in which entry i compares frame i with the one before it.
 * Black and still passages, the duration and the frame count then decide which repeats are
 * reported. detectPeriod and isTelecine are also tested alone, on a plain list of frames and on a
 * FrameCadence filled in by hand.
 */
#include "kit/signal/CadenceAnalyzer.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

// Per-frame differences of `frames` frames, all clearly moving except the listed duplicates.
std::vector<double> differences(std::int64_t frames, const std::vector<std::int64_t>& duplicates) {
    // A difference of 5 lies far above the 0.01 below which a frame counts as repeated, and below
    // the 20 that a flash needs.
    std::vector<double> d(static_cast<std::size_t>(frames), 5.0);
    for (auto i : duplicates)
        d[static_cast<std::size_t>(i)] = 0;
    return d;
}

// Includes the end only when a step lands on it: from 1 by 7, an end of 120 is reached, while an
// end of 119 stops at 113.
std::vector<std::int64_t> everyNth(std::int64_t from, std::int64_t to, std::int64_t step) {
    std::vector<std::int64_t> v;
    for (auto i = from; i <= to; i += step)
        v.push_back(i);
    return v;
}

} // namespace

// A period is accepted when at least 80 % of the gaps are multiples of it and the duplicates fill
// enough of its places. For 3, 4, 10, 50 the gaps are 1, 6 and 40; even 2 divides only two of the
// three, or 67 %. For 0, 12, 24, 36 a period of 6 would have seven places but finds four
// duplicates, while 12 finds all four of its places filled.
TEST(CadenceAnalyzer, PeriodNeedsRegularGapsAndEnoughDuplicates) {
    struct Case {
        std::vector<std::int64_t> duplicates;
        std::optional<std::int64_t> period;
    } cases[] = {
        {{5, 10, 15, 20}, 5}, // 2, 3 and 4 fail the 80 % share of gaps
        {{20, 5, 15, 10}, 5}, // sorted before the gaps are taken
        {{3, 4, 10, 50}, std::nullopt},
        {{5, 10, 15}, std::nullopt}, // three never have a period
        {{7, 7, 7, 7}, std::nullopt},
        {everyNth(6, 120, 6), 6},
        {everyNth(2, 40, 2), 2},
        {{2, 4, 6, 8, 10, 12, 14, 16, 18, 21}, 2}, // 8 of 9 gaps even
        {{0, 12, 24, 36}, 12},                     // 2, 3, 4 and 6 divide every gap but are too sparse
        {{0, 13, 26, 39}, std::nullopt},           // beyond the longest period searched
    };
    for (const auto& c : cases)
        EXPECT_EQ(CadenceAnalyzer::detectPeriod(c.duplicates), c.period)
            << ::testing::PrintToString(c.duplicates);
}

// With a period, the cause depends on how much of the file lies between the first and last
// duplicate, both included. Frames 1 to 120 of 200 are exactly 60 % and count as conversion;
// frames 1 to 113 are 56.5 % and count as a retimed shot. Without a period the duplicates are
// scattered, and without duplicates there is no cause.
TEST(CadenceAnalyzer, NamesTheCauseFromPeriodAndSpan) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> duplicates;
        std::int64_t frames;
        std::optional<std::int64_t> period;
        std::optional<DuplicateCause> cause;
    } cases[] = {
        {"short periodic stretch", {5, 10, 15, 20}, 100, 5, DuplicateCause::retimedShot},
        {"periodic over 91 of 100 frames", everyNth(5, 95, 5), 100, 5, DuplicateCause::conversion},
        {"periodic over exactly 60 %", everyNth(1, 120, 7), 200, 7, DuplicateCause::conversion},
        {"periodic over 56.5 %", everyNth(1, 119, 7), 200, 7, DuplicateCause::retimedShot},
        {"irregular", {3, 4, 10, 50}, 100, std::nullopt, DuplicateCause::scattered},
        {"none", {}, 100, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // After the bit depth come the repeated-field counts for top, bottom and neither, then the
        // black and still passages, the duration and the frame count. The count of 0 here makes
        // frameCountSeen come from the number of differences.
        const auto cadence =
            CadenceAnalyzer::measure(differences(c.frames, c.duplicates), 8, 0, 0, 0, {}, {}, 4, 0);
        EXPECT_EQ(cadence.duplicateFrames, c.duplicates);
        EXPECT_EQ(cadence.duplicatePeriod, c.period);
        EXPECT_EQ(cadence.duplicateCause, c.cause);
        if (c.duplicates.empty())
            EXPECT_FALSE(cadence.duplicateSpan);
        else
            EXPECT_EQ(cadence.duplicateSpan, (FrameSpan{c.duplicates.front(), c.duplicates.back()}));
        EXPECT_EQ(cadence.frameCountSeen, c.frames);
    }
}

// A difference is divided by 2 to the power of (bits - 8) and must then be below 0.01. At 10 bits
// 0.039 becomes 0.00975 and repeats, while 0.041 becomes 0.01025 and does not. At 1 bit the
// division turns into a factor: 0.00007 * 128 is 0.00896, but 0.0001 * 128 is 0.0128.
TEST(CadenceAnalyzer, DifferencesAreNormalisedToEightBitsBeforeTheDuplicateTest) {
    struct Case {
        double value;
        int bits;
        bool duplicate;
    } cases[] = {
        {0.03, 10, true},                                           // 0.0075 on the 8-bit scale
        {0.03, 8, false},   {0.0099, 8, true},  {0.01, 8, false},   // the threshold itself repeats nothing
        {0.039, 10, true},  {0.041, 10, false}, {0.00007, 0, true}, // a depth below 1 is read as 1 bit: x 128
        {0.0001, 0, false}, {0.0001, 16, true},
    };
    for (const Case& c : cases) {
        const auto cadence = CadenceAnalyzer::measure({5, c.value, 5}, c.bits, 0, 0, 0, {}, {}, 0, 0);
        EXPECT_EQ(cadence.duplicateCount, c.duplicate ? 1 : 0) << c.value << " at " << c.bits << " bits";
    }
}

// Black from 0.2 to 0.5 s is widened to 0.15 to 0.55 s and hides frames 2 to 5, at 0.25 to 0.55 s;
// frame 1, on the lower edge, stays listed. Black hides only the frames it covers, whereas a still
// passage also takes in the unbroken run of repeats that leads up to it.
TEST(CadenceAnalyzer, StillAndBlackPassagesHideRepeatedFrames) {
    // 10 frames over 1 s: frame i's time is (i + 0.5) / 10; passages are widened by 0.05 s.
    const std::vector<double> allRepeated = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<TimeSpan> black, still;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"nothing hidden", {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a still over the whole file", {}, {{0, 1}}, {}},
        {"black from 0.2 s to 0.5 s", {{0.2, 0.5}}, {}, {1, 6, 7, 8, 9}},
        // Frames 1 to 9 repeat frame 0 without a break: one held picture, though the still passage is
        // only seen from 0.7 s (passages are found on sampled frames).
        {"still from 0.7 s", {}, {{0.7, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cadence = CadenceAnalyzer::measure(allRepeated, 8, 0, 0, 0, c.black, c.still, 1, 10);
        EXPECT_EQ(cadence.duplicateFrames, c.expected);
    }
}

// The run is followed back from the still and stops at the first frame that moves or is black. In
// the last case the black passage covers only frame 3, at 0.35 s: frames 4 to 9 belong to the
// still, and frames 1 and 2 are cut off from it and stay listed.
TEST(CadenceAnalyzer, ARunOfRepeatsIntoAStillBelongsToItAndALoneRepeatInMotionDoesNot) {
    // 10 frames over 1 s, a still passage from 0.7 s; a difference of 7 is motion.
    struct Case {
        const char* what;
        std::vector<double> d;
        std::vector<TimeSpan> black;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"repeats running into the still", {7, 7, 7, 0, 0, 0, 0, 0, 0, 0}, {}, {}},
        {"motion before the still's first sample", {7, 7, 7, 0, 0, 7, 0, 0, 0, 0}, {}, {3, 4}},
        {"a lone repeat in motion", {7, 7, 0, 7, 7, 7, 7, 0, 0, 0}, {}, {2}},
        {"black breaks the run", {7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0.31, 0.39}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cadence = CadenceAnalyzer::measure(c.d, 8, 0, 0, 0, c.black, {{0.7, 1}}, 1, 10);
        EXPECT_EQ(cadence.duplicateFrames, c.expected);
    }
}

TEST(CadenceAnalyzer, ListsAtMostTwoHundredDuplicatesButCountsAll) {
    // All 251 differences are 0, yet only 250 frames repeat, because frame 0 has no frame before
    // it. The span still reaches the last duplicate, 250, though the list ends at 200.
    const auto cadence = CadenceAnalyzer::measure(std::vector<double>(251, 0), 8, 0, 0, 0, {}, {}, 0, 0);
    EXPECT_EQ(cadence.duplicateCount, 250);
    ASSERT_EQ(cadence.duplicateFrames.size(), 200u);
    EXPECT_EQ(cadence.duplicateFrames.front(), 1);
    EXPECT_EQ(cadence.duplicateFrames.back(), 200);
    EXPECT_EQ(cadence.duplicateSpan, (FrameSpan{1, 250}));
}

// A flash at frame 1 makes both its own difference and the next one large. The ratio divides the
// smaller of these two by the largest of the outer neighbours and 0.5: 25 / 1 is 25, 25 / 0.5 is
// 50 and 25 / 3 is 8.3. It must reach 4, so 30 / 7.5 is listed and 30 / 7.6 is not. The black
// passage ends at 0.05 s, before the frame's time, and hides it only through the widening.
TEST(CadenceAnalyzer, AFlashDiffersStronglyFromBothNeighbours) {
    struct Case {
        const char* what;
        std::vector<double> d;
        std::vector<TimeSpan> black, still;
        std::vector<FlashFrame> expected;
    } cases[] = {
        {"ratio 25", {1, 30, 25, 1}, {}, {}, {{1, 25.0}}},
        {"quiet surroundings use the 0.5 floor", {0.2, 30, 25, 0.2}, {}, {}, {{1, 50.0}}},
        {"ratio rounded to one decimal", {1, 30, 25, 3}, {}, {}, {{1, 8.3}}},
        {"below the 20 floor", {1, 19.9, 25, 1}, {}, {}, {}},
        {"ratio just under 4", {1, 30, 30, 7.6}, {}, {}, {}},
        {"ratio exactly 4", {1, 30, 30, 7.5}, {}, {}, {{1, 4.0}}},
        {"fewer than four differences", {1, 30, 25}, {}, {}, {}},
        {"inside black", {1, 30, 25, 1}, {{0.0, 0.05}}, {}, {}},
        {"inside a still is still listed", {1, 30, 25, 1}, {}, {{0.0, 0.1}}, {{1, 25.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 4 frames over 0.16 s: 25 per second, frame 1 at 0.06 s.
        const auto cadence = CadenceAnalyzer::measure(c.d, 8, 0, 0, 0, c.black, c.still, 0.16, 4);
        EXPECT_EQ(cadence.flashFrames, c.expected);
    }
}

TEST(CadenceAnalyzer, KeepsOnlyInteriorBlackPassagesAndTheFieldCounts) {
    // Of 30 s, a passage starting at 0 or ending at 29.95 touches the edge of the file, while a
    // start at 0.06 or an end at 29.8 is far enough inside. The passages that remain keep their
    // input order and are not sorted by time.
    const std::vector<TimeSpan> black = {{0, 1}, {3, 4}, {28, 29.95}, {0.06, 0.5}, {20, 29.8}};
    const auto cadence = CadenceAnalyzer::measure({}, 8, 4, 5, 6, black, {}, 30, 750);
    EXPECT_EQ(cadence.interiorBlackRuns, (std::vector<TimeSpan>{{3, 4}, {0.06, 0.5}, {20, 29.8}}));
    EXPECT_EQ(cadence.repeatedFieldsTop, 4);
    EXPECT_EQ(cadence.repeatedFieldsBottom, 5);
    EXPECT_EQ(cadence.repeatedFieldsNeither, 6);
    EXPECT_EQ(cadence.frameCountSeen, 750);
    // Without a duration only the start is tested.
    const auto open = CadenceAnalyzer::measure({}, 8, 0, 0, 0, black, {}, 0, 0);
    EXPECT_EQ(open.interiorBlackRuns, (std::vector<TimeSpan>{{3, 4}, {28, 29.95}, {0.06, 0.5}, {20, 29.8}}));
}

// The share is top plus bottom over all three counts, and exactly a fifth is enough: 2 of 10
// passes, 1 of 10 does not. Nine frames are too few even when all fields repeat, and three counts
// of 0 give no telecine.
TEST(CadenceAnalyzer, TelecineNeedsTenFramesAndAFifthOfFieldsRepeated) {
    struct Case {
        std::int64_t seen, top, bottom, neither;
        bool telecine;
    } cases[] = {
        {9, 50, 50, 0, false}, {12, 1, 1, 8, true}, {12, 1, 0, 9, false},
        {12, 0, 0, 0, false},  {10, 0, 3, 0, true},
    };
    for (const Case& c : cases) {
        FrameCadence cadence;
        cadence.frameCountSeen = c.seen;
        cadence.repeatedFieldsTop = c.top;
        cadence.repeatedFieldsBottom = c.bottom;
        cadence.repeatedFieldsNeither = c.neither;
        EXPECT_EQ(CadenceAnalyzer::isTelecine(cadence), c.telecine)
            << c.seen << " " << c.top << "/" << c.neither;
    }
}
