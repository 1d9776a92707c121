/*
 * Checks the scopes strip, the out-of-range overlay and the checklist menus that switch them. The
 * strip's layout is tested first as plain data, through the static tile list, then as pixels:
 * options and images go in, the widget is grabbed, and single points are compared with solid fill
 * colours. The menu tests follow a switch the other way, from an action carrying an id to a
 * callback or to the controller's options. Tests that build widgets call ensureApplication first,
 * because Qt needs an application object before a widget exists.
 */
#include "app/player/ScopesPanel.h"

#include "PlayerTestSupport.h"
#include "app/model/Appearance.h"
#include "app/playback/ScopesMenu.h"
#include "support/Media.h"

#include <QMenu>
#include <QSettings>
#include <QWheelEvent>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

// Flattens each tile to its title and width, such as "Waveform 256", so one vector comparison
// checks order, presence and width together.
std::vector<std::string> titles(const std::vector<ScopesPanel::Tile>& tiles) {
    std::vector<std::string> list;
    for (const auto& tile : tiles)
        list.push_back(tile.title + " " + std::to_string(tile.width));
    return list;
}

// The four switches are waveform, parade, vectorscope and out-of-range, in that order. The last
// one adds no tile, so turning it on alone still gives an empty list. The images are empty
// throughout, which shows that the switches alone decide which tiles appear.
TEST(ScopesPanel, TilesFollowTheSwitchesInTheirFixedOrder) {
    ScopeImages none;
    EXPECT_TRUE(ScopesPanel::tiles(none, {}).empty());
    EXPECT_TRUE(ScopesPanel::tiles(none, {false, false, false, true}).empty());
    EXPECT_EQ(titles(ScopesPanel::tiles(none, {true, false, true, false})),
              (std::vector<std::string>{"Waveform 256", "Vectorscope 128"}));
    EXPECT_EQ(titles(ScopesPanel::tiles(none, {true, true, true, true})),
              (std::vector<std::string>{"Waveform 256", "RGB parade 384", "Vectorscope 128"}));
}

TEST(ScopesPanel, ASwitchOnBeforeItsFirstPictureShowsAnEmptyBoxThenThePicture) {
    test::ensureApplication();
    ScopesPanel panel;
    panel.setOptions({true, false, false, false});
    panel.resize(panel.sizeHint());
    EXPECT_EQ(panel.sizeHint().width(), 14 + 256 + 14);
    QImage empty = panel.grab().toImage();
    // The middle of the waveform tile: 14 of side margin plus half of 256 across, and 10 of bottom
    // margin plus half of 128 up from the lower edge. Counting from the bottom keeps the point
    // independent of the height above the picture.
    const QPoint inside(14 + 128, panel.height() - 10 - 64);
    EXPECT_EQ(empty.pixelColor(inside), Theme::ground());

    QImage picture(256, 128, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ScopeImages images;
    images.waveform = picture;
    panel.setImages(images);
    EXPECT_EQ(panel.grab().toImage().pixelColor(inside), QColor(Qt::green));
}

// A strip narrower than its tiles scrolls them sideways with the wheel, up to the last tile's edge.
TEST(ScopesPanel, ANarrowStripScrollsToItsLastTile) {
    test::ensureApplication();
    ScopesPanel panel;
    panel.setOptions({true, true, true, false});
    ScopeImages images;
    // Pairs the address of each optional image with its fill, so the loop below can set the three
    // members by index. A different solid colour per scope lets one pixel tell which tile is drawn
    // there.
    const std::pair<std::optional<QImage>*, QColor> fills[] = {
        {&images.waveform, Qt::red}, {&images.parade, Qt::green}, {&images.vectorscope, Qt::blue}};
    const QSize sizes[] = {{256, 128}, {384, 128}, {128, 128}};
    for (int i = 0; i < 3; ++i) {
        QImage picture(sizes[i], QImage::Format_RGB32);
        picture.fill(fills[i].second);
        *fills[i].first = picture;
    }
    panel.setImages(images);
    panel.resize(400, panel.sizeHint().height());
    panel.show();
    EXPECT_LE(panel.minimumSizeHint().width(), 400);
    const int content = 256 + 14 + 384 + 14 + 128;
    // The tiles and their two gaps come to 796 pixels, and 400 less the two 14-pixel margins
    // leaves 372 visible, so the furthest offset is 424.
    EXPECT_EQ(panel.maxScrollOffset(), content - (400 - 28));
    const int y = panel.height() - 10 - 64;
    EXPECT_EQ(panel.grab().toImage().pixelColor(14 + 10, y), QColor(Qt::red));

    QWheelEvent down(QPointF(200, y), panel.mapToGlobal(QPointF(200, y)), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel, &down);
    // One wheel notch down is an angle delta of -120, which moves the strip 60 pixels to the
    // right.
    EXPECT_EQ(panel.scrollOffset(), 60);
    // Far beyond the 424 limit, so the setter has to clamp.
    panel.setScrollOffset(10000);
    EXPECT_EQ(panel.scrollOffset(), panel.maxScrollOffset());
    QImage end = panel.grab().toImage();
    // At the far end the vectorscope covers x 258 to 385, so 376 falls inside it. The 14-pixel gap
    // lies to its left, and the parade's last pixels end just before 244, which puts the next
    // probe, at 234, on green.
    EXPECT_EQ(end.pixelColor(400 - 14 - 10, y), QColor(Qt::blue));             // the vectorscope, whole
    EXPECT_EQ(end.pixelColor(400 - 14 - 128 - 14 - 10, y), QColor(Qt::green)); // the parade's right end

    // Wider again: nothing left to scroll.
    panel.resize(panel.sizeHint().width(), panel.height());
    // No scroll call is made here: the resize itself has to pull the old offset back to the new
    // limit.
    EXPECT_EQ(panel.scrollOffset(), 0);
}

TEST(ScopesPanel, OverlayStretchesTheHighlightOverItsWholeArea) {
    test::ensureApplication();
    OutOfRangeOverlay overlay;
    // The shapes differ on purpose. Fitted with its proportions kept, a 320 by 180 image would be
    // about 178 wide in a height of 100 and could not reach both opposite corners.
    overlay.resize(640, 100);
    QImage zebra(320, 180, QImage::Format_RGBA8888);
    zebra.fill(Qt::red);
    overlay.setImage(zebra);
    QImage shot = overlay.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(639, 99), QColor(Qt::red));
}

TEST(ChecklistMenu, ShowsTheItemsAndFlipsThroughTheCallback) {
    test::ensureApplication();
    std::vector<std::pair<std::string, bool>> flips;
    // Records the flip without changing the scopes or the items, so the second pass starts from
    // the same unchecked waveform and reports true again.
    auto toggle = [&](const std::string& id, bool on) { flips.emplace_back(id, on); };
    ScopeOptions scopes{false, true, false, false};
    auto items = ScopesMenu::pictureMenu(GuideOptions{false, false, true, {}, false},
                                         AspectFamily::vertical9x16, false, &scopes);
    // The same items are built in both forms, as a context menu and as a pop-over. They differ in
    // how a heading is made.
    for (bool inMenu : {true, false}) {
        QMenu menu;
        fillChecklistMenu(menu, items, inMenu, toggle);
        auto actions = menu.actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
        // One action per item in the same order is what allows matching by index, so the size is
        // asserted before the loop.
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const auto& item = items[static_cast<std::size_t>(i)];
            SCOPED_TRACE(item.label);
            switch (item.kind) {
            case ChecklistItem::Kind::toggle:
                EXPECT_EQ(actions[i]->text().toStdString(), item.label);
                EXPECT_EQ(actions[i]->isChecked(), item.checked);
                EXPECT_EQ(actions[i]->isEnabled(), item.enabled);
                break;
            case ChecklistItem::Kind::divider:
                EXPECT_TRUE(actions[i]->isSeparator());
                break;
            case ChecklistItem::Kind::heading:
                // A section title in a context menu, a line of text in a pop-over.
                EXPECT_EQ(actions[i]->isSeparator(), inMenu);
                EXPECT_EQ(qobject_cast<QWidgetAction*>(actions[i]) != nullptr, !inMenu);
                break;
            }
        }
        // The action is found by the id in its data, not by its label, so rewording a label does
        // not affect this step.
        for (auto* action : actions)
            if (action->data().toString() == QString(ScopeKeys::waveform))
                action->trigger();
    }
    EXPECT_EQ(flips, (std::vector<std::pair<std::string, bool>>{{ScopeKeys::waveform, true},
                                                                {ScopeKeys::waveform, true}}));
}

} // namespace
} // namespace trellmoor

namespace trellmoor {
namespace {

TEST(ChecklistButton, StaysOpenWhileSwitchesAreFlippedAndWritesThePlayersOptions) {
    test::ensureApplication();
    auto folder = test::scratchFolder("checklist-settings");
    // Redirects user settings to a scratch folder, so the options changed below stay out of the
    // real ones. It comes before the controller because setPath does not affect QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
    PlayerController::Services services;
    services.makeBackend = [] { return std::make_unique<test::FakePlaybackBackend>(); };
    VideoSummary video;
    video.width = 1080;
    video.height = 1920;
    // 1080 by 1920 is exactly 9:16, which the feed crop at the end depends on. The controller is
    // declared before the buttons that point to it, so it is destroyed after them.
    PlayerController controller("/media/spot.mp4", video, std::nullopt, services);

    std::unique_ptr<ChecklistButton> scopes(scopesButton(&controller));
    EXPECT_EQ(scopes->symbol(), "waveform.circle");
    scopes->show();
    QTest::mouseClick(scopes.get(), Qt::LeftButton);
    ChecklistPopup* popup = scopes->popup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(test::waitFor([&] { return popup->isVisible(); }));
    // Captures the popup pointer by reference, so the same helper works on the guides once the
    // pointer is reassigned. An id that is not in the popup clicks nothing, and the expectations
    // after it then fail.
    auto click = [&](const char* id) {
        for (auto* action : popup->actions())
            if (action->data().toString() == QString(id))
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
    };
    click(ScopeKeys::waveform);
    click(ScopeKeys::outOfRange);
    EXPECT_TRUE(popup->isVisible());
    // Both clicks landed in one opening of the popup, and the two scopes not clicked stayed off.
    // The symbol turns to its filled form once a scope is on.
    EXPECT_EQ(controller.scopeOptions(), (ScopeOptions{true, false, false, true}));
    EXPECT_EQ(scopes->symbol(), "waveform.circle.fill");
    popup->close();

    std::unique_ptr<ChecklistButton> guides(guidesButton(&controller));
    EXPECT_EQ(guides->symbol(), "grid.circle");
    guides->show();
    QTest::mouseClick(guides.get(), Qt::LeftButton);
    ASSERT_TRUE(guides->popup());
    popup = guides->popup();
    // A 9:16 picture offers the feed crop.
    click(GuideKeys::feedCrop);
    EXPECT_TRUE(controller.guideOptions().feedCrop);
    EXPECT_EQ(guides->symbol(), "grid.circle.fill");
    controller.setScopeOptions({});
    controller.tearDown();
}

} // namespace
} // namespace trellmoor
