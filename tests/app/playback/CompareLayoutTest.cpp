/*
 * Checks how tiles of given shapes are set in centred rows and how high they can be for an area.
 * place takes the items, tile height, area width, gap and the height kept below each row, and
 * gives x, y, width and height per tile plus a total height. fitHeight takes the width before the
 * available height, the other way round from place, and the last test feeds its answer back to
 * place.
 */
#include "app/playback/CompareLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace trellmoor;
using CompareLayout::Item;
using CompareLayout::Placement;

namespace {

const double wide = 16.0 / 9.0;

TEST(CompareLayout, FamiliesInDisplayOrder) {
    EXPECT_EQ(CompareLayout::rank(AspectFamily::wide16x9), 0);
    EXPECT_EQ(CompareLayout::rank(AspectFamily::square1x1), 1);
    EXPECT_EQ(CompareLayout::rank(AspectFamily::tall4x5), 2);
    EXPECT_EQ(CompareLayout::rank(AspectFamily::vertical9x16), 3);
    EXPECT_EQ(CompareLayout::rank(AspectFamily::other), 4);
    // The result holds input indexes, not families: 1 (wide), 3 (square), then the two vertical
    // ones, 0 and 2, in input order.
    EXPECT_EQ(CompareLayout::order({AspectFamily::vertical9x16, AspectFamily::wide16x9,
                                    AspectFamily::vertical9x16, AspectFamily::square1x1}),
              (std::vector<int>{1, 3, 0, 2}));
    EXPECT_TRUE(CompareLayout::order({}).empty());
}

TEST(CompareLayout, ThreeWideTilesWrapIntoTwoCentredRows) {
    // Three tiles need 3 × 160 + 2 × 12 = 504, so only two share the first row, from (500 − 332) /
    // 2 = 84. The next row starts at 90 + 25 + 12 = 127.
    auto layout = CompareLayout::place({{0, wide}, {0, wide}, {0, wide}}, 90, 500, 12, 25);
    ASSERT_EQ(layout.placements.size(), 3u);
    EXPECT_EQ(layout.placements[0], (Placement{84, 0, 160, 90}));
    EXPECT_EQ(layout.placements[1], (Placement{256, 0, 160, 90}));
    EXPECT_EQ(layout.placements[2], (Placement{170, 127, 160, 90}));
    EXPECT_EQ(layout.height, 242);
}

TEST(CompareLayout, ARowMayOverrunByHalfAPoint) {
    // Two squares 100 wide with a gap of 10 need 210.
    struct Case {
        double width;
        std::size_t rows;
    };
    // 209.5 plus the half point just reaches 210; 209.4 falls short.
    for (auto c : {Case{209.5, 1}, Case{209.4, 2}, Case{210, 1}}) {
        auto layout = CompareLayout::place({{0, 1}, {0, 1}}, 100, c.width, 10, 0);
        bool sameRow = layout.placements[0].y == layout.placements[1].y;
        EXPECT_EQ(sameRow ? 1u : 2u, c.rows) << c.width;
    }
}

TEST(CompareLayout, GroupsNeverShareARow) {
    // All three would fit in 2000, so only the change of group from 0 to 3 breaks the row, at 100
    // + 20 + 10 = 130.
    auto layout = CompareLayout::place({{0, wide}, {3, 9.0 / 16.0}, {3, 9.0 / 16.0}}, 100, 2000, 10, 20);
    ASSERT_EQ(layout.placements.size(), 3u);
    EXPECT_EQ(layout.placements[0].y, 0);
    EXPECT_EQ(layout.placements[1].y, 130);
    EXPECT_EQ(layout.placements[2].y, 130);
    EXPECT_EQ(layout.height, 100 + 20 + 10 + 100 + 20);
}

TEST(CompareLayout, ATileLimitedByTheWidthStandsAlone) {
    // At height 100 the 4:1 tile would be 400 wide, so it shrinks to 200 × 50, and the row after
    // it starts at 115 + 50 + 5 + 10 = 180.
    auto layout = CompareLayout::place({{0, 1}, {0, 4}, {0, 1}}, 100, 200, 10, 5);
    ASSERT_EQ(layout.placements.size(), 3u);
    EXPECT_EQ(layout.placements[0], (Placement{50, 0, 100, 100}));
    EXPECT_EQ(layout.placements[1], (Placement{0, 115, 200, 50})) << "as wide as the area and lower";
    EXPECT_EQ(layout.placements[2], (Placement{50, 180, 100, 100}));
    EXPECT_EQ(layout.height, 285);
}

TEST(CompareLayout, UnusableInputs) {
    EXPECT_TRUE(CompareLayout::place({}, 90, 500, 12, 25).placements.empty());
    EXPECT_EQ(CompareLayout::place({}, 90, 500, 12, 25).height, 0);
    auto noWidth = CompareLayout::place({{0, wide}}, 90, 0, 12, 25);
    EXPECT_TRUE(noWidth.placements.empty());
    EXPECT_EQ(noWidth.height, 0);

    // A flat, negative or missing shape is laid out as 1:100.
    for (double aspect : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto layout = CompareLayout::place({{0, aspect}}, 90, 500, 12, 25);
        ASSERT_EQ(layout.placements.size(), 1u);
        EXPECT_EQ(layout.placements[0].height, 90) << aspect;
        EXPECT_DOUBLE_EQ(layout.placements[0].width, 0.9) << aspect;
    }
    auto thin = CompareLayout::place({{0, 0}}, 90, 0.5, 12, 25);
    EXPECT_DOUBLE_EQ(thin.placements[0].height, 50) << "min(H, 100 × W)";
}

TEST(CompareLayout, MaxHeight) {
    // 100 − 25 = 75 is raised to the floor of 90, which is also the answer when the height is not
    // a number.
    EXPECT_EQ(CompareLayout::maxHeight(100, 25), 90);
    EXPECT_EQ(CompareLayout::maxHeight(300, 25), 275);
    EXPECT_EQ(CompareLayout::maxHeight(std::numeric_limits<double>::quiet_NaN(), 25), 90);
}

TEST(CompareLayout, FitHeight) {
    EXPECT_DOUBLE_EQ(CompareLayout::fitHeight({}, 800, 300.7, 12, 25), 275.7)
        << "no items: maxHeight, unrounded";
    std::vector<Item> many(40, Item{0, wide});
    EXPECT_EQ(CompareLayout::fitHeight(many, 500, 300, 12, 25), 90) << "does not fit even at 90";
    EXPECT_DOUBLE_EQ(CompareLayout::fitHeight({{0, wide}}, 2000, 300.7, 12, 25), 275.7)
        << "fits whole, unrounded";

    // Four wide tiles in 800 × 400: the largest whole height that fits, found by bisection.
    std::vector<Item> four(4, Item{0, wide});
    // Two rows take 2 × (h + 25) + 12, which is 400 at h = 169 and 402 at 170, so 169 is the
    // answer.
    double h = CompareLayout::fitHeight(four, 800, 400, 12, 25);
    EXPECT_EQ(h, std::floor(h));
    EXPECT_GT(h, 90);
    EXPECT_LE(CompareLayout::place(four, h, 800, 12, 25).height, 400.5);
    EXPECT_GT(CompareLayout::place(four, h + 1, 800, 12, 25).height, 400.5);
}

} // namespace
