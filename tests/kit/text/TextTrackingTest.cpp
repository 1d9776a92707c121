#include "kit/text/TextTracking.h"

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

using TextPlacement::fold;
using TextPlacement::makeRegion;
using TextPlacement::mergeLines;
using TextPlacement::track;

TextSample::Box box(double x0, double x1, double y, double height, std::string text) {
    return {{x0, y, x1 - x0, height}, std::move(text)};
}

void expectRect(const NormalizedRect& r, double x0, double x1, double y0, double y1) {
    EXPECT_NEAR(r.x, x0, 1e-9);
    EXPECT_NEAR(r.x + r.width, x1, 1e-9);
    EXPECT_NEAR(r.y, y0, 1e-9);
    EXPECT_NEAR(r.y + r.height, y1, 1e-9);
}

TEST(TextTracking, BoxesOnOneLineJoinLeftToRight) {
    struct Case {
        const char* name;
        std::vector<TextSample::Box> boxes;
        std::vector<std::string> texts;
    } cases[] = {
        {"gap within three heights, given right to left",
         {box(0.34, 0.50, 0.5, 0.04, "world"), box(0.10, 0.30, 0.5, 0.04, "hello")},
         {"hello world"}},
        {"gap too wide",
         {box(0.10, 0.30, 0.5, 0.04, "hello"), box(0.45, 0.60, 0.5, 0.04, "world")},
         {"hello", "world"}},
        {"heights too different",
         {box(0.10, 0.30, 0.5, 0.04, "a"), box(0.31, 0.40, 0.485, 0.07, "b")},
         {"a", "b"}},
        {"different rows", {box(0.10, 0.30, 0.5, 0.04, "a"), box(0.10, 0.30, 0.6, 0.04, "b")}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = mergeLines(c.boxes);
        std::vector<std::string> texts;
        for (const auto& l : lines)
            texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts);
    }
    expectRect(mergeLines({box(0.34, 0.50, 0.5, 0.04, "b"), box(0.10, 0.30, 0.5, 0.04, "a")})[0].rect, 0.10,
               0.50, 0.5, 0.54);
}

// One box per sample at the given times; `at` gives the box of each sample (absent: not seen).
std::vector<TextSample> samples(int count, double step,
                                const std::function<std::optional<TextSample::Box>(int)>& at) {
    std::vector<TextSample> out;
    for (int i = 0; i < count; ++i) {
        TextSample s{i * step, {}};
        if (auto b = at(i))
            s.boxes.push_back(*b);
        out.push_back(s);
    }
    return out;
}

TEST(TextTracking, LinesFollowedLongEnoughBecomeRegions) {
    auto steady = [](int first, int last) {
        return [=](int i) -> std::optional<TextSample::Box> {
            if (i < first || i > last)
                return std::nullopt;
            return box(0.1, 0.5, 0.8, 0.05, "SALE");
        };
    };
    // Three sightings 0.48 s apart last 0.96 s and are dropped; four last 1.44 s.
    EXPECT_TRUE(track(samples(6, 0.48, steady(1, 3))).empty());
    auto four = track(samples(6, 0.48, steady(1, 4)));
    ASSERT_EQ(four.size(), 1u);
    EXPECT_DOUBLE_EQ(four[0].start, 0.48);
    EXPECT_DOUBLE_EQ(four[0].end, 4 * 0.48);
    EXPECT_EQ(four[0].text, "SALE");
    // One second apart, two sightings are enough.
    EXPECT_EQ(track(samples(4, 1.0, steady(1, 2))).size(), 1u);
    // A gap of one sample splits the showing; regions that do not touch in time stay apart.
    auto gap = [](int i) -> std::optional<TextSample::Box> {
        if (i == 4)
            return std::nullopt;
        return box(0.1, 0.5, 0.8, 0.05, "SALE");
    };
    EXPECT_EQ(track(samples(9, 0.48, gap)).size(), 2u);
    // Sliding down 0.02 per sample is never followed.
    EXPECT_TRUE(
        track(samples(8, 0.48, [](int i) { return box(0.1, 0.5, 0.1 + 0.02 * i, 0.05, "X"); })).empty());
    // Typing on to the right stays one track, and so does a line that later reads only its right part.
    auto typing = track(samples(3, 1.0, [](int i) { return box(0.1, 0.2 + 0.15 * i, 0.5, 0.05, "T"); }));
    EXPECT_EQ(typing.size(), 1u);
    auto shrinking =
        track(samples(3, 1.0, [](int i) { return box(i == 0 ? 0.1 : 0.3, 0.5, 0.5, 0.05, "S"); }));
    EXPECT_EQ(shrinking.size(), 1u);
}

TEST(TextTracking, RegionTakesTheTypicalBoxAndTheCommonestReading) {
    const char* readings[] = {"SALE", "SA1E", "SALE", "SA1E", "SALE"};
    auto regions = track(
        samples(5, 0.5, [&](int i) { return box(0.1, 0.40 + 0.01 * (i % 3), 0.8, 0.05, readings[i]); }));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].text, "SALE");

    EXPECT_EQ(TextPlacement::commonest({"AB", "ABC", "AB", "ABC"}), "ABC");
    EXPECT_EQ(TextPlacement::commonest({"AB", "CD"}), "AB");
    EXPECT_EQ(TextPlacement::commonest({}), "");
    expectRect(TextPlacement::typical({{0.1, 0.5, 0.30, 0.1}, {0.1, 0.5, 0.31, 0.1}, {0.1, 0.5, 0.32, 0.1}}),
               0.1, 0.41, 0.5, 0.6);
    expectRect(TextPlacement::typical({{0.1, 0.5, 0.2, 0.1}, {0.2, 0.55, 0.2, 0.1}}), 0.1, 0.4, 0.5, 0.65);
}

TEST(TextTracking, EqualDistancesGoToTheEarlierOpenTrack) {
    // Two lines of the first sample side by side; the next sample's line is equally near both.
    std::vector<TextSample> s{
        {0, {box(0.10, 0.20, 0.5, 0.05, "left"), box(0.70, 0.80, 0.5, 0.05, "right")}},
        {1, {box(0.10, 0.80, 0.5, 0.05, "both")}},
    };
    auto regions = track(s);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].start, 0);
    EXPECT_EQ(regions[0].text, "left"); // continued by "both"; "right" would have won on length
}

TEST(TextTracking, FoldJoinsOverlappingRegionsAndPrefersTheLongerShowing) {
    NormalizedRect a{0.1, 0.5, 0.3, 0.1};
    NormalizedRect b{0.13, 0.5, 0.3, 0.1}; // 90 % of the smaller box in common
    struct Case {
        double bEnd;
        std::string bText;
        std::string text;
    } cases[] = {{10, "B", "B"}, {9, "Bee", "Bee"}, {9, "B", "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bEnd);
        auto folded = fold({makeRegion(2, 6, a, "A"), makeRegion(5, c.bEnd, b, c.bText)});
        ASSERT_EQ(folded.size(), 1u);
        EXPECT_EQ(folded[0].start, 2);
        EXPECT_EQ(folded[0].end, c.bEnd);
        EXPECT_EQ(folded[0].text, c.text);
        expectRect(TextPlacement::rectOf(folded[0]), 0.1, 0.43, 0.5, 0.6);
    }
    // Apart in time: never joined, and the result is sorted by start.
    auto apart = fold({makeRegion(7, 9, a, "later"), makeRegion(2, 6, a, "earlier")});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].text, "earlier");
}

TEST(TextTracking, HalvingFindsTheChangeWithFewTests) {
    std::vector<double> times{1, 2, 3, 4};
    int tests = 0;
    auto from3 = [&](double t) {
        ++tests;
        return t >= 3;
    };
    EXPECT_EQ(TextPlacement::firstPresent(times, from3), 3);
    EXPECT_EQ(tests, 2);
    EXPECT_EQ(TextPlacement::lastPresent(times, [](double t) { return t <= 2; }), 2);
    EXPECT_FALSE(TextPlacement::firstPresent({}, from3));
    EXPECT_FALSE(TextPlacement::lastPresent(times, [](double) { return false; }));

    TextRegion region = makeRegion(2, 5, {0.1, 0.1, 0.2, 0.1}, "T");
    auto shown = [](double t) { return t >= 1.79 && t <= 5.21; };
    auto moved =
        TextPlacement::narrowed(region, {1.52, 1.64, 1.76, 1.80, 1.84, 1.96}, {5.0, 5.2, 5.4}, shown);
    EXPECT_EQ(moved.start, 1.80);
    EXPECT_EQ(moved.end, 5.2);
    // Only ever earlier starts and later ends.
    auto kept = TextPlacement::narrowed(region, {2.5}, {4.5}, [](double) { return true; });
    EXPECT_EQ(kept.start, 2);
    EXPECT_EQ(kept.end, 5);
}

// Recognition can miss the text in one frame of its showing (a letter lost to the picture behind it);
// plain halving then lands inside the showing, while the edge search beside a region still finds the
// edge, or at worst one frame off when the miss is on the edge itself.
TEST(TextTracking, EdgeSearchBesideARegionIsNotMisledByOneMissedFrame) {
    const std::vector<double> head{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; // the region is first seen at 12
    struct Case {
        const char* name;
        double shownFrom;
        double missed; // -1: none
        std::optional<double> first;
    } cases[] = {
        {"no miss", 4, -1, 4},
        {"a miss where plain halving looks first", 4, 6, 4},
        {"a miss next to the edge", 4, 5, 4},
        {"a miss on the edge itself", 4, 4, 5},
        {"shown in every frame", 0, -1, 0},
        {"not shown before the region", 12, -1, std::nullopt},
        {"only a miss before the region", 12, 11, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shows = [&](double t) { return t >= c.shownFrom && t != c.missed; };
        EXPECT_EQ(TextPlacement::firstShowing(head, shows), c.first);
        // The tail mirrored (the region's last sighting comes just before its first frame): shown up to
        // 11 - shownFrom, with the mirrored frame missed.
        auto showsTail = [&](double t) { return t <= 11 - c.shownFrom && t != 11 - c.missed; };
        std::optional<double> last = c.first ? std::optional<double>(11 - *c.first) : std::nullopt;
        EXPECT_EQ(TextPlacement::lastShowing(head, showsTail), last);
    }
    EXPECT_NE(TextPlacement::firstPresent(head, [](double t) { return t >= 4 && t != 6; }), 4);
    EXPECT_FALSE(TextPlacement::firstShowing({}, [](double) { return true; }));
}

} // namespace
} // namespace trellmoor
