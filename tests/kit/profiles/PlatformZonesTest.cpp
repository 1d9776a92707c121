/*
 * Checks how frame sizes are sorted into aspect families and which platform control zones belong
 * to a family. The family is the link between the two: a vertical frame yields the TikTok and
 * Reels / Stories zones, and the other families yield none. Zone rectangles are stored as
 * fractions and checked here against pixel positions.
 */
#include "kit/profiles/PlatformZones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trellmoor;

TEST(AspectFamily, ClassifiesWithinTwoPercentOfEachReference) {
    struct Case {
        std::int64_t width, height;
        AspectFamily family;
    };
    // 1280x728 is a ratio of 1.758, about 1.1% below 16:9, and still counts as wide; 1280x738 is
    // about 2.4% below and does not. Two negative sides would divide to a valid 16:9 ratio, so the
    // sign has to be checked before the ratio.
    for (auto c : {Case{1920, 1080, AspectFamily::wide16x9}, Case{3840, 2160, AspectFamily::wide16x9},
                   Case{1280, 728, AspectFamily::wide16x9}, Case{1280, 738, AspectFamily::other},
                   Case{1080, 1920, AspectFamily::vertical9x16}, Case{1080, 1080, AspectFamily::square1x1},
                   Case{1080, 1350, AspectFamily::tall4x5}, Case{1440, 1080, AspectFamily::other},
                   Case{2048, 858, AspectFamily::other}, Case{0, 1080, AspectFamily::other},
                   Case{1920, 0, AspectFamily::other}, Case{-1920, -1080, AspectFamily::other}})
        EXPECT_EQ(classifyAspect(c.width, c.height, aspectTolerance), c.family) << c.width << "x" << c.height;
}

TEST(AspectFamily, RawValuesRoundTripAndAreCaseSensitive) {
    // Indexed in step with allAspectFamilies, so a new family needs its text here at the same
    // position.
    const char* raw[] = {"wide16x9", "vertical9x16", "square1x1", "tall4x5", "other"};
    for (std::size_t i = 0; i < allAspectFamilies.size(); ++i) {
        EXPECT_EQ(toString(allAspectFamilies[i]), raw[i]);
        EXPECT_EQ(fromString<AspectFamily>(raw[i]), allAspectFamilies[i]);
    }
    EXPECT_FALSE(fromString<AspectFamily>("Vertical9x16"));
}

TEST(PlatformZoneCatalog, VerticalFramesGetBothZoneSetsTikTokFirst) {
    auto vertical = PlatformZoneCatalog::zones(AspectFamily::vertical9x16);
    // Stops the test before the indexing below if a zone set is missing.
    ASSERT_EQ(vertical.size(), 2u);
    EXPECT_EQ(vertical[0].id, "tiktok");
    EXPECT_EQ(vertical[1].id, "meta-reels-stories");
    for (auto family :
         {AspectFamily::wide16x9, AspectFamily::square1x1, AspectFamily::tall4x5, AspectFamily::other})
        EXPECT_TRUE(PlatformZoneCatalog::zones(family).empty());
    EXPECT_EQ(PlatformZoneCatalog::zone("meta-reels-stories")->name, "Reels / Stories");
    // Lookup goes by id and is case-sensitive; the display name does not match.
    EXPECT_FALSE(PlatformZoneCatalog::zone("TikTok"));
    for (const auto& zone : PlatformZoneCatalog::all()) {
        // Any id other than "tiktok" is expected to have the second ending, so a further zone set
        // needs its own branch.
        EXPECT_TRUE(Text::endsWith(zone.sourceURL, zone.id == "tiktok"
                                                       ? "/help/article/video-ads-specifications"
                                                       : "/business/ads-guide/update/image/instagram-reels"));
        EXPECT_TRUE(Text::startsWith(zone.sourceURL, "https://"));
        EXPECT_EQ(zone.verifiedDate, "2026-09-01");
    }
}

TEST(PlatformZoneCatalog, TikTokRegionsLandOnWholePixelsOfA1080By1920Frame) {
    // (left, top, right, bottom) in pixels.
    const double expected[][4] = {{0, 0, 1080, 240},
                                  {0, 1260, 1080, 1920},
                                  {0, 240, 120, 1260},
                                  {960, 240, 1080, 840},
                                  {780, 840, 1080, 1260}};
    const auto& regions = PlatformZoneCatalog::tiktok().regions;
    ASSERT_EQ(regions.size(), 5u);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const NormalizedRect& r = regions[i].rect;
        // Scaling fractions such as 1/9 back to pixels can leave rounding errors, hence the tiny
        // tolerance.
        EXPECT_NEAR(r.x * 1080, expected[i][0], 1e-9) << i;
        EXPECT_NEAR(r.y * 1920, expected[i][1], 1e-9) << i;
        EXPECT_NEAR((r.x + r.width) * 1080, expected[i][2], 1e-9) << i;
        EXPECT_NEAR((r.y + r.height) * 1920, expected[i][3], 1e-9) << i;
    }
    EXPECT_EQ(regions[2].rect.width, 1.0 / 9.0); // an exact ratio, not a rounded decimal
    // 1350 lines at a width of 1080 is the 4:5 crop.
    EXPECT_EQ(PlatformZoneCatalog::feedCropHeightFraction * 1920, 1350.0);
    const auto& meta = PlatformZoneCatalog::metaReelsStories();
    ASSERT_EQ(meta.regions.size(), 4u);
    // A strip along the right edge, from 0.94 to 1 across and 0.14 to 0.65 down.
    EXPECT_EQ(meta.regions[3].rect, (NormalizedRect{0.94, 0.14, 0.06, 0.51}));
}
