/*
 * Checks the geometry that judges where on-screen text sits, and the reader's scratch folder names
 * and sampling rates. The geometry works on rectangles in fractions of the frame, so no picture is
 * needed.
 */
#include "kit/TextPlacement.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cctype>

using namespace trellmoor;

TEST(TextPlacement, ReachIsTheSmallestCentredAreaHoldingTheBox) {
    struct Case {
        NormalizedRect rect;
        double reach;
    };
    // Reach is twice the largest distance from the centre to an edge of the box. In the second
    // case the left edge at 0.1 and the bottom at 0.9 both lie 0.4 from 0.5, giving 0.8.
    const std::vector<Case> cases = {
        {{0.45, 0.45, 0.1, 0.1}, 0.1},   {{0.1, 0.8, 0.2, 0.1}, 0.8},
        {{0.1, 0.86, 0.2, 0.1}, 0.92},   {{0, 0, 1, 1}, 1},
        {{0.02, 0.4, 0.28, 0.05}, 0.96}, {{0.5, 0.5, 0, 0}, 0},
        {{0.5, 0.5, -0.2, 0.1}, 0.4}, // a flipped box is measured by its real edges
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TextPlacement::reach(c.rect), c.reach, 1e-12)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
}

TEST(TextPlacement, CoverageIsTheHiddenShareCappedAtOne) {
    PlatformZone topHalf;
    topHalf.regions = {PlatformZone::Region(0, 0, 1, 0.5)};
    PlatformZone overlapping; // x 0..0.9 covered, 0.2..0.7 twice
    overlapping.regions = {PlatformZone::Region(0, 0, 0.7, 1), PlatformZone::Region(0.2, 0, 0.7, 1)};
    PlatformZone empty;
    struct Case {
        std::string name;
        NormalizedRect rect;
        const PlatformZone* zone;
        double coverage;
    };
    // The overlaps with each region are added up and divided by the box's area. Two regions of
    // width 0.7 give 1.4, capped at 1; a box without area gives 0.
    const std::vector<Case> cases = {
        {"inside one region", {0.2, 0.1, 0.3, 0.1}, &topHalf, 1},
        {"half inside", {0.2, 0.45, 0.3, 0.1}, &topHalf, 0.5},
        {"touching along an edge", {0.2, 0.5, 0.3, 0.1}, &topHalf, 0},
        {"zero width", {0.2, 0.1, 0, 0.1}, &topHalf, 0},
        {"overlap counted twice, capped", {0, 0, 1, 0.1}, &overlapping, 1},
        {"zone without regions", {0.2, 0.1, 0.3, 0.1}, &empty, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TextPlacement::coverage(c.rect, *c.zone), c.coverage, 1e-12) << c.name;
}

TEST(TextPlacementReader, ScratchFolderAndSamplingRate) {
    auto first = TextPlacementReader::scratchDirectory();
    auto second = TextPlacementReader::scratchDirectory();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), std::filesystem::path(QDir::tempPath().toStdString()));
    std::string name = first.filename().string();
    ASSERT_EQ(name.size(), std::string("textscan-").size() + 36);
    EXPECT_EQ(name.substr(0, 9), "textscan-");
    for (char c : name.substr(9))
        EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) ||
                    std::isupper(static_cast<unsigned char>(c)))
            << name;
    // Only a name is made, so the caller has to create the folder.
    EXPECT_FALSE(std::filesystem::exists(first));

    EXPECT_EQ(TextPlacementReader::sampleRate(30), 2.0);
    // The limit of 120 itself still gets the higher rate.
    EXPECT_EQ(TextPlacementReader::sampleRate(120), 2.0);
    EXPECT_EQ(TextPlacementReader::sampleRate(120.01), 1.0);
}

