/*
 * Checks the arithmetic that maps a shared position P on a timeline of length L to a time in a
 * clip of duration D. alignedTime places the clip by its start or its end, time adds the offset O
 * and clamps the sum to 0 and the last frame at D − S, and offset goes back from a clip time to O.
 * timeUntilStart and entry tell how long a clip waits before it plays and from where, and
 * runFinished tells when the shared position has nowhere left to go. The expected values are
 * worked by hand, mostly for L = 30, D = 15 and S = 0.04, so the last frame stands at 14.96.
 */
#include "app/playback/CompareTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace trellmoor;
using CompareTiming::Entry;

namespace {

constexpr auto start = SyncAlignment::fromStart;
constexpr auto end = SyncAlignment::fromEnd;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Presence is compared first, so both entries can be dereferenced after the early return. A failed
// ASSERT leaves only this helper and the calling test goes on, which is why each message carries
// the case's name.
void expectEntry(const std::optional<Entry>& actual, const std::optional<Entry>& expected, const char* name) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << name;
    if (!expected)
        return;
    EXPECT_NEAR(actual->delay, expected->delay, 1e-9) << name;
    EXPECT_NEAR(actual->clipTime, expected->clipTime, 1e-9) << name;
}

TEST(CompareTiming, WorkedExample) {
    // L = 30, D = 15, S = 0.04, O = 0.
    EXPECT_EQ(CompareTiming::alignedTime(20, 30, 15, start), 20);
    EXPECT_NEAR(CompareTiming::time(20, 30, 15, start, 0.04, 0), 14.96, 1e-12);
    // At 20 the clip is already past its last frame, so going forward it has nothing to play.
    // Going backward it waits until the position comes down to 14.96, which takes 20 − 14.96 =
    // 5.04.
    expectEntry(CompareTiming::entry(20, 30, 15, start, 0.04, 0, 1), std::nullopt, "start, 20, forward");
    expectEntry(CompareTiming::entry(20, 30, 15, start, 0.04, 0, -1), Entry{5.04, 14.96},
                "start, 20, backward");

    // Aligned by its end, the clip begins at 30 − 15 = 15 on the timeline, so at position 10 it is
    // 5 short of its start.
    EXPECT_EQ(CompareTiming::alignedTime(10, 30, 15, end), -5);
    EXPECT_EQ(CompareTiming::time(10, 30, 15, end, 0.04, 0), 0);
    EXPECT_EQ(CompareTiming::timeUntilStart(10, 30, 15, end, 0), 5);
    expectEntry(CompareTiming::entry(10, 30, 15, end, 0.04, 0, 1), Entry{5, 0}, "end, 10, forward");
    expectEntry(CompareTiming::entry(10, 30, 15, end, 0.04, 0, -1), std::nullopt, "end, 10, backward");

    EXPECT_EQ(CompareTiming::time(20, 30, 15, end, 0.04, 0), 5);
    expectEntry(CompareTiming::entry(20, 30, 15, end, 0.04, 0, 1), Entry{0, 5}, "end, 20, forward");
    expectEntry(CompareTiming::entry(20, 30, 15, end, 0.04, 0, -2), Entry{0, 5}, "end, 20, backward");
}

TEST(CompareTiming, TheLongestClipStandsAtThePositionEitherWay) {
    // From the end the distance to the end is taken first, so the result can differ from P in the last bit.
    for (double p : {0.0, 0.1, 7.3, 29.99, 30.0})
        for (auto alignment : allSyncAlignments)
            EXPECT_NEAR(CompareTiming::alignedTime(p, 30, 30, alignment), p, 1e-12) << p;
    // Compared exactly, not within a tolerance, so this pins the order of the subtractions: D − (L
    // − P), not P + (D − L).
    EXPECT_EQ(CompareTiming::alignedTime(0.1, 30, 30, end), 30 - (30 - 0.1));
}

TEST(CompareTiming, TimeStaysWithinTheClip) {
    struct Case {
        const char* name;
        double position, duration, step, offset;
        SyncAlignment alignment;
        double expected;
    };
    // The last frame stands at max(0, D − S): a clip of 0.02 with a step of 0.04 would otherwise
    // get −0.02. In the offset cases 12 + 5 = 17 comes down to 14.96 and 2 − 5 = −3 comes up to 0.
    const Case cases[] = {
        {"a clip shorter than a step stands at 0", 10, 0.02, 0.04, 0, start, 0},
        {"a clip shorter than a step, end-aligned", 30, 0.02, 0.04, 0, end, 0},
        {"a positive offset reaches the last frame early", 12, 15, 0.04, 5, start, 14.96},
        {"before the start", 2, 15, 0.04, -5, start, 0},
        {"inside", 2, 15, 0.04, 3, start, 5},
        {"a position that is not a number stands at 0", nan, 15, 0.04, 0, start, 0},
        {"a duration that is not a number stands at 0", 5, nan, 0.04, 0, start, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CompareTiming::time(c.position, 30, c.duration, c.alignment, c.step, c.offset),
                    c.expected, 1e-12)
            << c.name;

    // Offsets of ±40 push the clip time past both ends from every position in the sweep. Only the
    // upper bound needs a tolerance, as 15 − 0.04 is rounded while 0 is exact.
    for (double p = 0; p <= 30; p += 0.37)
        for (double o : {-40.0, -3.0, 0.0, 2.5, 40.0})
            for (auto alignment : allSyncAlignments) {
                double t = CompareTiming::time(p, 30, 15, alignment, 0.04, o);
                ASSERT_GE(t, 0);
                ASSERT_LE(t, 14.96 + 1e-12);
            }
}

TEST(CompareTiming, OffsetToReachUndoesTimeUntilItClamps) {
    for (auto alignment : allSyncAlignments) {
        double t = CompareTiming::time(20, 30, 15, alignment, 0.04, 1.5);
        double o = CompareTiming::offset(t, 20, 30, 15, alignment, 0.04);
        // From the start, 20 + 1.5 is clamped to 14.96 and the way back gives 14.96 − 20 = −5.04,
        // so the offset is lost. From the end, 5 + 1.5 = 6.5 lies inside the clip and 1.5 comes
        // back.
        if (alignment == start)
            EXPECT_NE(o, 1.5) << "time clamped at the last frame";
        else
            EXPECT_DOUBLE_EQ(o, 1.5);
    }
    EXPECT_EQ(CompareTiming::offset(3, 20, 30, 15, end, 99), -2) << "the step takes no part";
}

TEST(CompareTiming, TimeUntilStart) {
    struct Case {
        double position, duration, offset;
        SyncAlignment alignment;
        double expected;
    };
    // The wait is what the clip time lacks to reach 0, and 0 once it is there. In the last case
    // the aligned time is 10 − 15 = −5, and the offset of 3 leaves a wait of 2.
    const Case cases[] = {
        {0, 15, 0, start, 0}, {0, 15, 2, start, 0}, {0, 15, -2, start, 2}, {0, 15, 0, end, 15},
        {14, 15, 0, end, 1},  {15, 15, 0, end, 0},  {20, 15, 0, end, 0},   {10, 15, 3, end, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareTiming::timeUntilStart(c.position, 30, c.duration, c.alignment, c.offset),
                  c.expected)
            << c.position << " " << c.offset;
}

TEST(CompareTiming, EntryAtTheClipsEnds) {
    struct Case {
        const char* name;
        double offset; // with P = 0, fromStart, so t = offset
        double rate;
        std::optional<Entry> expected;
    };
    // The two directions mirror each other: the end a clip plays towards gives no entry, while the
    // end it plays away from starts at once. Beyond that far end there is still nothing to play,
    // and before the near one the entry carries the wait.
    const Case cases[] = {
        {"forward from exactly 0 starts at once", 0, 1, Entry{0, 0}},
        {"backward from exactly 0 has nothing to play", 0, -1, std::nullopt},
        {"forward from the last frame has nothing to play", 14.96, 1, std::nullopt},
        {"backward from the last frame starts at once", 14.96, -1, Entry{0, 14.96}},
        {"forward before the start waits", -2, 1, Entry{2, 0}},
        {"backward past the end waits", 20, -1, Entry{20 - 14.96, 14.96}},
        {"rate 0 never starts", 5, 0, std::nullopt},
        {"a rate that is not a number never starts", 5, nan, std::nullopt},
        {"a clip time that is not a number never starts", nan, 1, std::nullopt},
    };
    for (const auto& c : cases)
        expectEntry(CompareTiming::entry(0, 30, 15, start, 0.04, c.offset, c.rate), c.expected, c.name);
}

TEST(CompareTiming, RunFinished) {
    struct Case {
        double position, rate;
        bool finished;
    };
    // Forward ends at the length or past it, backward at 0. A rate of 0 or one that is not a
    // number counts as finished, since such a run would never reach an end.
    const Case cases[] = {{30, 1, true},    {29.9, 1, false}, {31, 2, true},  {0, -1, true},
                          {0.1, -1, false}, {12, 0, true},    {12, nan, true}};
    for (const auto& c : cases)
        EXPECT_EQ(CompareTiming::runFinished(c.position, c.rate, 30), c.finished)
            << c.position << " " << c.rate;
}

TEST(CompareTiming, NoResultIsNegativeZero) {
    // −0.0 == 0.0 holds, so an EXPECT_EQ against 0 would let a negative zero through; only the
    // sign bit tells them apart. Plain arithmetic can yield one, as in −0.0 + −0.0 or when a zero
    // is negated.
    const double negativeZero = -0.0;
    EXPECT_FALSE(std::signbit(CompareTiming::alignedTime(negativeZero, 30, 30, start)));
    EXPECT_FALSE(std::signbit(CompareTiming::alignedTime(30, 30, negativeZero, end)));
    EXPECT_FALSE(std::signbit(CompareTiming::time(negativeZero, 30, 15, start, 0.04, negativeZero)));
    EXPECT_FALSE(std::signbit(CompareTiming::timeUntilStart(0, 30, 15, start, 0)));
    EXPECT_FALSE(std::signbit(CompareTiming::timeUntilStart(15, 30, 15, end, 0)));
    EXPECT_FALSE(std::signbit(CompareTiming::offset(0, 0, 30, 15, start, 0.04)));
    auto entry = CompareTiming::entry(negativeZero, 30, 15, start, 0.04, negativeZero, 1);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(std::signbit(entry->delay));
    EXPECT_FALSE(std::signbit(entry->clipTime));
}

TEST(SyncAlignment, RawValuesAndLabels) {
    EXPECT_EQ(toString(start), "fromStart");
    EXPECT_EQ(toString(end), "fromEnd");
    EXPECT_EQ(fromString<SyncAlignment>("fromEnd"), end);
    EXPECT_EQ(fromString<SyncAlignment>("fromStart"), start);
    // Names match exactly, including case and trailing spaces; anything else gives no value, while
    // the JSON reader throws for an unknown name.
    for (const char* other : {"", "FromStart", "start", "fromEnd "})
        EXPECT_EQ(fromString<SyncAlignment>(other), std::nullopt) << other;
    EXPECT_EQ(label(start), "Align starts");
    EXPECT_EQ(label(end), "Align ends");
    EXPECT_EQ(JsonIO::write(end), Json("fromEnd"));
    EXPECT_EQ(JsonIO::read<SyncAlignment>(Json("fromStart")), start);
    EXPECT_THROW(JsonIO::read<SyncAlignment>(Json("fromMiddle")), JsonError);
}

} // namespace
