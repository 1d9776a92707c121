/*
 * Checks how GuideBuilder turns a set of options, a frame size and an optional detected picture
 * into an ordered list of guides, and how GuideOptions travels through QSettings. The builder
 * tests pass everything in as arguments, so they share no state, and they compare ids in order
 * because the order of the list is part of the contract. The settings tests save options, read
 * them back through a second QSettings object and also look at the raw stored text. Changing an
 * id, a caption, a tolerance or the stored form of the zone list breaks them.
 */
#include "app/playback/Guides.h"

#include "kit/profiles/PlatformZones.h"
#include "support/Environment.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <string>
#include <vector>

using namespace trellmoor;
using Kind = Guide::Kind;
using Tint = Guide::Tint;
using Corner = Guide::LabelCorner;

namespace {

// The initialiser is positional: three switches, the zone ids, then one more switch. Reordering
// the fields of GuideOptions would silently change which switches the tests turn on.
GuideOptions allOn() {
    return {true,
            true,
            true,
            {PlatformZoneCatalog::tiktok().id, PlatformZoneCatalog::metaReelsStories().id},
            true};
}

// Keeps the builder's order, so one comparison of the result checks both which guides exist and
// where they stand.
std::vector<std::string> ids(const std::vector<Guide>& guides) {
    std::vector<std::string> out;
    for (const auto& guide : guides)
        out.push_back(guide.id);
    return out;
}

TEST(GuideBuilder, NothingWithoutAFrameOrASwitch) {
    const CropRect picture{1920, 800, 0, 140};
    // A zero or negative side gives no guides even with each switch on, so nothing is divided by a
    // missing dimension.
    EXPECT_TRUE(GuideBuilder::guides(allOn(), 0, 1080, picture).empty());
    EXPECT_TRUE(GuideBuilder::guides(allOn(), 1080, 0, picture).empty());
    EXPECT_TRUE(GuideBuilder::guides(allOn(), -5, 1920, picture).empty());
    EXPECT_TRUE(GuideBuilder::guides(GuideOptions{}, 1920, 1080, picture).empty());
    // The detected picture has a switch and a value, and both are needed: with the switch on and
    // no crop there is nothing to draw.
    GuideOptions detectedOnly;
    detectedOnly.detectedPicture = true;
    EXPECT_TRUE(GuideBuilder::guides(detectedOnly, 1920, 1080, std::nullopt).empty());
}

TEST(GuideBuilder, SafeAreasAndThirdsInOrder) {
    GuideOptions options;
    options.safeAreas = true;
    options.thirds = true;
    auto guides = GuideBuilder::guides(options, 1920, 1080, std::nullopt);
    // Compared before the count, so a failure prints the ids that differ; the ASSERT below then
    // guards the indexing.
    EXPECT_EQ(ids(guides), (std::vector<std::string>{"safe-93", "safe-90", "third-v1", "third-v2", "third-h1",
                                                     "third-h2", "center"}));
    ASSERT_EQ(guides.size(), 7u);
    // The inset centres the box: 0.93 leaves 0.07, so 0.035 on either side, and 0.9 leaves 0.05 on
    // either side.
    const double inset93 = (1 - 0.93) / 2, inset90 = (1 - 0.9) / 2;
    EXPECT_EQ(guides[0], (Guide{"safe-93",
                                Kind::rect,
                                {inset93, inset93, 0.93, 0.93},
                                Tint::safe,
                                "93% content safe",
                                Corner::topLeft,
                                false}));
    EXPECT_EQ(guides[1], (Guide{"safe-90",
                                Kind::rect,
                                {inset90, inset90, 0.9, 0.9},
                                Tint::safe,
                                "90% title safe",
                                Corner::bottomLeft,
                                false}));
    EXPECT_EQ(guides[2].kind, Kind::verticalLine);
    // An exact comparison of doubles, so the builder has to arrive at the very value of 1.0 / 3.0.
    EXPECT_EQ(guides[2].rect.x, 1.0 / 3.0);
    EXPECT_EQ(guides[5].kind, Kind::horizontalLine);
    EXPECT_EQ(guides[5].rect.y, 2.0 / 3.0);
    EXPECT_EQ(guides[6].kind, Kind::centerCross);
    // Index 2 onwards holds the four third lines and the centre cross, which are plain: neutral,
    // solid and without a caption.
    for (std::size_t i = 2; i < guides.size(); ++i) {
        EXPECT_EQ(guides[i].tint, Tint::neutral);
        EXPECT_FALSE(guides[i].label);
        EXPECT_FALSE(guides[i].dashed);
    }
}

// Zones depend on the shape of the frame, with a small tolerance: 1088x1920 is 0.5667 against
// 0.5625 for 9:16, about 0.7 % off, and still gets them.
TEST(GuideBuilder, ZonesOnlyOnTheirOwnShapeCaptionedOnTheLargestRegion) {
    GuideOptions options;
    // The ids are given out of catalogue order and with one unknown id; neither may affect the
    // result, since the catalogue sets the order and the unknown id adds nothing.
    options.platformZoneIDs = {"meta-reels-stories", "tiktok", "no-such-platform"};
    EXPECT_TRUE(GuideBuilder::guides(options, 1920, 1080, std::nullopt).empty());
    EXPECT_TRUE(GuideBuilder::guides(options, 1080, 1080, std::nullopt).empty());

    auto guides = GuideBuilder::guides(options, 1080, 1920, std::nullopt);
    // Catalogue order, then region order.
    std::vector<std::string> expectedIDs;
    std::vector<Guide> expected;
    for (const auto& zone : PlatformZoneCatalog::zones(AspectFamily::vertical9x16))
        for (std::size_t i = 0; i < zone.regions.size(); ++i)
            expectedIDs.push_back("zone-" + zone.id + "-" + std::to_string(i));
    EXPECT_EQ(ids(guides), expectedIDs);
    // Pins the number of regions in the two built-in sets together, which the indices below rely
    // on.
    ASSERT_EQ(guides.size(), 9u);
    std::vector<std::string> captions;
    for (const auto& guide : guides) {
        EXPECT_EQ(guide.kind, Kind::exclusion);
        EXPECT_EQ(guide.tint, Tint::neutral);
        EXPECT_EQ(guide.labelCorner, Corner::topLeft);
        EXPECT_FALSE(guide.dashed);
        // A set carries its caption on one region; the others have no label, so just two captions
        // are collected.
        if (guide.label)
            captions.push_back(guide.id + ": " + *guide.label);
    }
    // The built-in sets' largest region is their bottom band.
    EXPECT_EQ(captions, (std::vector<std::string>{"zone-tiktok-1: TikTok UI",
                                                  "zone-meta-reels-stories-1: Reels / Stories UI"}));
    // The first set fills indices 0 to 4, which makes index 6 region 1 of the second set. Its
    // rectangle is passed on unchanged.
    EXPECT_EQ(guides[6].rect, PlatformZoneCatalog::metaReelsStories().regions[1].rect);

    // Within the 2 % tolerance of 9:16.
    EXPECT_EQ(GuideBuilder::guides(options, 1088, 1920, std::nullopt).size(), 9u);
}

TEST(GuideBuilder, FeedCropOnlyOnVerticalFrames) {
    GuideOptions options;
    options.feedCrop = true;
    EXPECT_TRUE(GuideBuilder::guides(options, 1920, 1080, std::nullopt).empty());
    // 1080x1350 is itself 4:5 and gets no feed crop either.
    EXPECT_TRUE(GuideBuilder::guides(options, 1080, 1350, std::nullopt).empty());
    auto guides = GuideBuilder::guides(options, 1080, 1920, std::nullopt);
    ASSERT_EQ(guides.size(), 1u);
    // A 4:5 crop of full width is 1080 * 5 / 4 = 1350 high, and 1350 / 1920 = 0.703125. The
    // remaining 0.296875 is split evenly, which puts the top at 0.1484375.
    EXPECT_EQ(guides[0], (Guide{"feed-crop",
                                Kind::rect,
                                {0, 0.1484375, 1, 0.703125},
                                Tint::social,
                                "4:5 feed crop",
                                Corner::topLeft,
                                true}));
}

TEST(GuideBuilder, DetectedPicture) {
    struct Case {
        CropRect picture;
        Tint tint;
        const char* caption;
    };
    // CropRect is width, height, x, y. On this frame 8 missing pixels per axis still count as
    // filled, while 9 on one axis alone raise the alert: 1920 - 1911 = 9 and 1080 - 1071 = 9.
    const Case cases[] = {
        {{1912, 1072, 4, 4}, Tint::ok, "picture fills the frame"},
        {{1920, 1080, 0, 0}, Tint::ok, "picture fills the frame"},
        {{1911, 1080, 9, 0}, Tint::alert, "detected picture 1911x1080"},
        {{1920, 1071, 0, 9}, Tint::alert, "detected picture 1920x1071"},
        {{1920, 800, 0, 140}, Tint::alert, "detected picture 1920x800"},
    };
    GuideOptions options;
    options.detectedPicture = true;
    for (const auto& c : cases) {
        auto guides = GuideBuilder::guides(options, 1920, 1080, c.picture);
        ASSERT_EQ(guides.size(), 1u);
        EXPECT_EQ(guides[0].id, "active-picture");
        EXPECT_EQ(guides[0].kind, Kind::rect);
        EXPECT_EQ(guides[0].tint, c.tint) << c.caption;
        EXPECT_EQ(guides[0].label, c.caption);
        EXPECT_EQ(guides[0].labelCorner, Corner::topRight);
        EXPECT_TRUE(guides[0].dashed);
    }
    auto letterbox = GuideBuilder::guides(options, 1920, 1080, CropRect{1920, 800, 0, 140});
    // Pixels become fractions of the frame: 140 / 1080 is about 0.13 from the top and 800 / 1080
    // about 0.74 high, at full width.
    EXPECT_EQ(letterbox[0].rect, (NormalizedRect{0, 140.0 / 1080, 1, 800.0 / 1080}));
}

TEST(GuideBuilder, EverythingOnAVerticalFrameInOrder) {
    auto guides = GuideBuilder::guides(allOn(), 1080, 1920, CropRect{1080, 1920, 0, 0});
    // The groups in order: safe areas at 0 and 1, thirds and centre at 2 to 6, zones at 7 to 15,
    // feed crop at 16, detected picture at 17. The ids below check the edges of these groups.
    ASSERT_EQ(guides.size(), 2u + 5u + 9u + 1u + 1u);
    EXPECT_EQ(guides[0].id, "safe-93");
    EXPECT_EQ(guides[6].id, "center");
    EXPECT_EQ(guides[7].id, "zone-tiktok-0");
    EXPECT_EQ(guides[16].id, "feed-crop");
    EXPECT_EQ(guides[17].id, "active-picture");
}

TEST(GuideTint, RawValues) {
    for (auto tint : {Tint::safe, Tint::social, Tint::alert, Tint::ok, Tint::neutral})
        EXPECT_EQ(fromString<Tint>(toString(tint)), tint);
    EXPECT_EQ(toString(Tint::social), "social");
    // Reading is case-sensitive, and a text that names no tint gives nullopt instead of a default.
    EXPECT_EQ(fromString<Tint>("Safe"), std::nullopt);
    EXPECT_EQ(fromString<Tint>(""), std::nullopt);
}

class GuideSettings : public testing::Test {
protected:
    // Must stay declared before settings, whose initialiser reads it; members are initialised in
    // declaration order.
    std::filesystem::path file = test::scratchFolder("guide-settings") / "settings.ini";
    QSettings settings{QString::fromStdString(file.string()), QSettings::IniFormat};
};

// Relies on a settings file without guide keys: missing values must read as the defaults.
TEST_F(GuideSettings, EverythingIsOffOnAFirstStart) {
    GuideOptions options = GuideOptions::loadFromDefaults(settings);
    EXPECT_EQ(options, GuideOptions{});
    EXPECT_FALSE(options.anyOn());
}

TEST_F(GuideSettings, ZoneIDsAreStoredSortedAsJSONText) {
    // The ids are written here in reverse order; they live in a sorted set, so the stored text
    // does not depend on the order of choosing.
    GuideOptions options{true, false, true, {"tiktok", "meta-reels-stories"}, false};
    EXPECT_TRUE(options.anyOn());
    options.saveToDefaults(settings);
    EXPECT_EQ(settings.value(GuideKeys::platformZones).toString().toStdString(),
              R"(["meta-reels-stories","tiktok"])");
    EXPECT_EQ(settings.value(GuideKeys::safeAreas).toBool(), true);
    EXPECT_EQ(settings.value(GuideKeys::thirds).toBool(), false);
    settings.sync();

    // A new process reads back what was written, an empty set included.
    QSettings reread(QString::fromStdString(file.string()), QSettings::IniFormat);
    EXPECT_EQ(GuideOptions::loadFromDefaults(reread), options);
    GuideOptions none;
    none.feedCrop = true;
    // Saving an empty set has to overwrite the list stored before, or the two old ids would come
    // back on the next load.
    none.saveToDefaults(settings);
    settings.sync();
    QSettings again(QString::fromStdString(file.string()), QSettings::IniFormat);
    EXPECT_EQ(GuideOptions::loadFromDefaults(again), none);
    EXPECT_EQ(again.value(GuideKeys::platformZones).toString().toStdString(), "[]");
}

TEST_F(GuideSettings, AZoneListThatIsNotTextsIsEmpty) {
    struct Case {
        const char* stored;
        std::set<std::string> ids;
    };
    // Duplicates collapse, but a single item that is not text empties the whole list; an object, a
    // bare string and broken JSON count as empty too.
    const Case cases[] = {
        {R"(["b","a","b"])", {"a", "b"}},
        {R"([])", {}},
        {R"(["a",1])", {}},
        {R"({"a":true})", {}},
        {R"("tiktok")", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) {
        // Writes the raw text straight to the key, to reach forms that saveToDefaults does not
        // produce.
        settings.setValue(GuideKeys::platformZones, c.stored);
        EXPECT_EQ(GuideOptions::loadFromDefaults(settings).platformZoneIDs, c.ids) << c.stored;
    }
}

TEST(GuideDefaults, StoredInTheApplicationSettings) {
    auto folder = test::scratchFolder("guide-defaults");
    // Has to run before the default QSettings objects are created, since Qt applies the path to
    // later objects. It holds for the whole process and keeps the test away from the user's own
    // settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
    GuideOptions options{false, true, false, {"tiktok"}, true};
    options.saveToDefaults();
    EXPECT_EQ(GuideOptions::loadFromDefaults(), options);
    // Opens the expected file by its path, which proves where the default store lies and not just
    // that saving and loading agree.
    QSettings stored(QString::fromStdString((folder / "Trellmoor" / "Trellmoor.conf").string()),
                     QSettings::NativeFormat);
    EXPECT_EQ(stored.value(GuideKeys::platformZones).toString().toStdString(), R"(["tiktok"])");
}

} // namespace
