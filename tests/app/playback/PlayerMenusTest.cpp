/*
 * Pins down the guide and scope menus as plain data: an options value goes in, a list of checklist
 * items comes out, and no widget is built. A menu choice is modelled by toggled(), which takes
 * options, an item id and the new state and returns new options, while symbol() picks the icon
 * name from the same options. The picture menu joins both lists, and the last test sends scope
 * options through QSettings and back. Options are written as brace lists, so the expectations
 * depend on the order of their fields.
 */
#include "app/playback/GuidesMenu.h"
#include "app/playback/ScopesMenu.h"
#include "support/Media.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace trellmoor {
namespace {

using Kind = ChecklistItem::Kind;

// Dividers become "---" so that one comparison covers both wording and position. Headings come out
// as their bare label, so tests check their kind separately.
std::vector<std::string> labels(const std::vector<ChecklistItem>& items) {
    std::vector<std::string> list;
    for (const auto& item : items)
        list.push_back(item.kind == Kind::divider ? "---" : item.label);
    return list;
}

const ChecklistItem& find(const std::vector<ChecklistItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id == id)
            return item;
    throw std::runtime_error("no item " + id);
}

TEST(GuidesMenu, WideClipOffersOnlyTheThreeFrameSwitches) {
    GuideOptions options{true, false, false, {}, false};
    auto items = GuidesMenu::items(options, classifyAspect(1920, 1080, 0.02), true);
    EXPECT_EQ(labels(items), (std::vector<std::string>{"Safe areas (90% / 93%)", "Thirds and center",
                                                       "Detected picture area"}));
    EXPECT_TRUE(find(items, GuideKeys::safeAreas).checked);
    EXPECT_FALSE(find(items, GuideKeys::thirds).checked);
    for (const auto& item : items)
        EXPECT_TRUE(item.enabled) << item.label;
}

TEST(GuidesMenu, VerticalClipAddsPlatformZonesAndFeedCropLast) {
    auto zones = PlatformZoneCatalog::zones(AspectFamily::vertical9x16);
    // Stops here on an empty catalog, since back() below needs at least one zone.
    ASSERT_FALSE(zones.empty());
    GuideOptions options{false, false, false, {zones.back().id}, true};
    auto items = GuidesMenu::items(options, classifyAspect(1080, 1920, 0.02), true);
    std::vector<std::string> expected{"Safe areas (90% / 93%)", "Thirds and center", "Detected picture area",
                                      "---", "Platform UI"};
    for (const auto& zone : zones)
        expected.push_back(zone.name + " safe zone");
    expected.push_back("4:5 feed crop");
    EXPECT_EQ(labels(items), expected);
    // Three switches fill 0 to 2 and the divider is 3, so the heading is item 4.
    EXPECT_EQ(items[4].kind, Kind::heading);
    for (const auto& zone : zones)
        EXPECT_EQ(find(items, zone.id).checked, zone.id == zones.back().id) << zone.id;
    EXPECT_TRUE(find(items, GuideKeys::feedCrop).checked);
}

TEST(GuidesMenu, DetectedPictureSwitchIsDisabledButKeepsItsValueWithoutAPicture) {
    GuideOptions options{false, false, true, {}, false};
    // Copied, not bound by reference: the list is a temporary that is gone after this statement.
    const ChecklistItem item =
        find(GuidesMenu::items(options, AspectFamily::wide16x9, false), GuideKeys::detectedPicture);
    EXPECT_FALSE(item.enabled);
    EXPECT_TRUE(item.checked);
}

TEST(GuidesMenu, TogglingAZoneOnAndOffLeavesTheOthersAsTheyWere) {
    const auto& tiktok = PlatformZoneCatalog::tiktok().id;
    const auto& meta = PlatformZoneCatalog::metaReelsStories().id;
    GuideOptions before{true, false, false, {meta}, false};
    GuideOptions on = GuidesMenu::toggled(before, tiktok, true);
    EXPECT_EQ(on.platformZoneIDs, (std::set<std::string>{meta, tiktok}));
    EXPECT_EQ(GuidesMenu::toggled(on, tiktok, false), before);
    // Each fixed switch writes its own field only.
    EXPECT_EQ(GuidesMenu::toggled(before, GuideKeys::thirds, true),
              (GuideOptions{true, true, false, {meta}, false}));
    EXPECT_EQ(GuidesMenu::toggled(before, GuideKeys::feedCrop, true),
              (GuideOptions{true, false, false, {meta}, true}));
    // An id that matches no switch gives the options back unchanged.
    EXPECT_EQ(GuidesMenu::toggled(before, "no-such-switch", true), before);
}

TEST(GuidesMenu, SymbolIsFilledWhileAnySwitchIsOnEvenOneWithoutEffect) {
    EXPECT_EQ(GuidesMenu::symbol(GuideOptions{}), "grid.circle");
    // The feed crop and the zones draw nothing on a 16:9 picture, yet count as on.
    EXPECT_EQ(GuidesMenu::symbol(GuideOptions{false, false, false, {}, true}), "grid.circle.fill");
    EXPECT_EQ(GuidesMenu::symbol(GuideOptions{false, false, false, {"tiktok"}, false}), "grid.circle.fill");
}

TEST(ScopesMenu, ListsTheScopesThenTheHighlight) {
    // Field order is waveform, parade, vectorscope, out-of-range, so parade and the highlight are
    // on.
    ScopeOptions options{false, true, false, true};
    auto items = ScopesMenu::items(options);
    EXPECT_EQ(labels(items), (std::vector<std::string>{"Waveform", "RGB parade", "Vectorscope", "---",
                                                       "Highlight out-of-range picture"}));
    EXPECT_FALSE(find(items, ScopeKeys::waveform).checked);
    EXPECT_TRUE(find(items, ScopeKeys::parade).checked);
    EXPECT_TRUE(find(items, ScopeKeys::outOfRange).checked);
    EXPECT_EQ(ScopesMenu::toggled(options, ScopeKeys::vectorscope, true),
              (ScopeOptions{false, true, true, true}));
    EXPECT_EQ(ScopesMenu::toggled(options, ScopeKeys::outOfRange, false),
              (ScopeOptions{false, true, false, false}));
    EXPECT_EQ(ScopesMenu::symbol(ScopeOptions{}), "waveform.circle");
    // The highlight alone, with all three scopes off, is enough to fill the symbol.
    EXPECT_EQ(ScopesMenu::symbol(ScopeOptions{false, false, false, true}), "waveform.circle.fill");
}

TEST(ScopesMenu, PictureMenuEndsWithTheScopesOnlyWhenTheOwnerHasThem) {
    GuideOptions guides;
    ScopeOptions scopes{true, false, false, false};
    auto withScopes = ScopesMenu::pictureMenu(guides, AspectFamily::wide16x9, true, &scopes);
    EXPECT_EQ(labels(withScopes),
              (std::vector<std::string>{"Safe areas (90% / 93%)", "Thirds and center",
                                        "Detected picture area", "---", "Scopes", "Waveform", "RGB parade",
                                        "Vectorscope", "---", "Highlight out-of-range picture"}));
    EXPECT_EQ(withScopes[4].kind, Kind::heading);
    EXPECT_TRUE(find(withScopes, ScopeKeys::waveform).checked);
    // A null pointer means the owner has no scopes: the list must equal the guides' own, with no
    // divider or heading left at its end.
    EXPECT_EQ(ScopesMenu::pictureMenu(guides, AspectFamily::wide16x9, true, nullptr),
              GuidesMenu::items(guides, AspectFamily::wide16x9, true));
}

TEST(ScopeSettings, AbsentKeysAreOffAndEverySwitchIsStored) {
    auto folder = test::scratchFolder("scope-settings");
    QSettings settings(QString::fromStdString((folder / "s.ini").string()), QSettings::IniFormat);
    // Has to run before the first save, which writes the keys expected to be absent here.
    EXPECT_EQ(loadScopeOptions(settings), ScopeOptions{});
    // The two sets are opposites, saved into the same settings. If a save skipped switches that
    // are off, waveform and vectorscope would still read as on in the second round.
    for (const auto& options :
         {ScopeOptions{true, false, true, false}, ScopeOptions{false, true, false, true}}) {
        saveScopeOptions(options, settings);
        EXPECT_EQ(loadScopeOptions(settings), options);
    }
    // Checks the stored key by its literal name, because a rename made in both load and save would
    // still pass the loop. The value is true from the second set.
    EXPECT_EQ(settings.value("scopes.outOfRange").toBool(), true);
}

} // namespace
} // namespace trellmoor
