// The picture pane's geometry, its drops and resize edge, the transport bar's More menu and the
// full-screen picture, on the scripted media framework and offscreen.

#include "ReviewSideFixture.h"

#include "app/model/Appearance.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/ScopesMenu.h"
#include "app/playback/ShuttleEngine.h"
#include "app/player/PictureFullScreen.h"
#include "app/player/PlayerKeys.h"
#include "app/player/PlayerPane.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TimecodeField.h"
#include "app/player/TransportBar.h"
#include "app/player/TransportKeys.h"
#include "app/widgets/PaletteAppearance.h"
#include "kit/base/FrameTime.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace trellmoor::test {
namespace {

class PlayerPaneTest : public ReviewSideFixture {};

TEST_F(PlayerPaneTest, ViewportAndPictureFollowTheWidthTheCapAndTheShape) {
    struct Case {
        std::int64_t width, height;
        std::optional<double> cap;
        double viewportHeight, pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {1920, 1080, 460, 450, 800, 450},
        {1920, 1080, 300, 300, 533.333, 300},
        {1080, 1920, std::nullopt, 1422.222, 800, 1422.222},
        {1920, 1080, 0.5, 1, 1.7778, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cap " << c.cap.value_or(-1));
        auto player = make(uniqueMedia(), videoOf(c.width, c.height, 25, 10));
        PlayerPane::Options options;
        options.maxPictureHeight = c.cap;
        PlayerPane pane(player.get(), options);
        pane.resize(836, pane.heightForWidth(836));
        pane.show();
        ZoomState::Size viewport = pane.viewportSize();
        EXPECT_DOUBLE_EQ(viewport.width, 800);
        EXPECT_NEAR(viewport.height, c.viewportHeight, 0.01);
        EXPECT_NEAR(player->zoom().pictureSize.width, c.pictureWidth, 0.01);
        EXPECT_NEAR(player->zoom().pictureSize.height, c.pictureHeight, 0.01);
        // Centred: the picture well shows on both sides of a capped picture.
        QRectF box = pane.viewport()->pictureBox();
        EXPECT_NEAR(box.center().x(), pane.viewport()->width() / 2.0, 0.5);
        EXPECT_EQ(pane.height(), pane.heightForWidth(836));
    }
}

TEST_F(PlayerPaneTest, InALayoutThePaneKeepsTheHeightItsWidthAsksFor) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerPane::Options options;
    options.maxPictureHeight = 460;
    QWidget column;
    auto* rows = new QVBoxLayout(&column);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* pane = new PlayerPane(player.get(), options);
    rows->addWidget(pane);
    rows->addWidget(new QWidget);
    column.resize(836, 1200);
    column.show();
    QApplication::processEvents();
    EXPECT_EQ(pane->width(), 836);
    EXPECT_EQ(pane->height(), pane->heightForWidth(836));
    // The transport bar lies inside the pane, under the picture.
    QRect bar = pane->transportBar()->geometry();
    EXPECT_GE(bar.top(), pane->viewport()->geometry().bottom());
    EXPECT_LE(bar.bottom(), pane->height() - 18);
    // A new cap changes the height at once.
    pane->setMaxPictureHeight(300);
    QApplication::processEvents();
    EXPECT_EQ(pane->height(), pane->heightForWidth(836));
    EXPECT_EQ(pane->viewport()->height(), 300);
}

TEST_F(PlayerPaneTest, ZoomToActualPixelsAndBackTurnsSmoothingOffAndOn) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerPane::Options options;
    options.maxPictureHeight = 460;
    PlayerPane pane(player.get(), options);
    pane.resize(836, pane.heightForWidth(836));
    pane.show();
    EXPECT_FALSE(player->showsActualPixels());
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, QPoint(400, 225));
    EXPECT_NEAR(player->zoom().scale, 2.4, 1e-9);
    EXPECT_TRUE(player->showsActualPixels());
    EXPECT_NEAR(pane.viewport()->pictureBox().width(), 1920, 0.01);
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, QPoint(400, 225));
    EXPECT_DOUBLE_EQ(player->zoom().scale, 1);
    EXPECT_FALSE(player->showsActualPixels());
}

TEST(PaneGeometry, FindingRingPadsTheBoxIntoACapsule) {
    QRectF ring = PaneGeometry::findingRing({0.25, 0.5, 0.1, 0.1}, {800, 450});
    EXPECT_NEAR(ring.x(), 193.6, 1e-9);
    EXPECT_NEAR(ring.y(), 219.6, 1e-9);
    EXPECT_NEAR(ring.width(), 92.8, 1e-9);
    EXPECT_NEAR(ring.height(), 55.8, 1e-9);
    // Small pictures keep the least padding.
    QRectF small = PaneGeometry::findingRing({0, 0, 0.5, 0.5}, {100, 100});
    EXPECT_NEAR(small.x(), -6, 1e-9);
    EXPECT_NEAR(small.y(), -5, 1e-9);
}

TEST(PaneGeometry, ResizeEdgeFollowsTheDragWithinItsBounds) {
    EXPECT_DOUBLE_EQ(PaneGeometry::draggedHeight(460, 300, 400), 560);
    EXPECT_DOUBLE_EQ(PaneGeometry::draggedHeight(460, 300, -2000), 180);
    EXPECT_DOUBLE_EQ(PaneGeometry::draggedHeight(460, 300, 3000), 1000);
}

TEST_F(PlayerPaneTest, DraggingTheResizeEdgeDownWritesTheTallerHeight) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    std::vector<double> written;
    PlayerPane::Options options;
    options.maxPictureHeight = 460;
    options.setPictureHeight = [&](double height) { written.push_back(height); };
    PlayerPane pane(player.get(), options);
    pane.resize(836, pane.heightForWidth(836));
    pane.show();
    ASSERT_TRUE(pane.hasResizeEdge());
    QWidget* edge = pane.resizeEdge();
    EXPECT_EQ(edge->height(), 12);
    EXPECT_EQ(edge->geometry().bottom(), pane.height() - 1);
    QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(10, 6));
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 106), edge->mapToGlobal(QPointF(10, 106)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edge, &move);
    ASSERT_FALSE(written.empty());
    EXPECT_DOUBLE_EQ(written.back(), 560);

    // The focused view has no edge.
    PlayerPane focused(player.get(), PlayerPane::Options{});
    EXPECT_FALSE(focused.hasResizeEdge());
}

TEST_F(PlayerPaneTest, TheFindingRingFadesInWhenItComesIntoViewAndGoesAtOnce) {
    const NormalizedRect first{0.25, 0.2, 0.1, 0.1};
    const NormalizedRect second{0.6, 0.5, 0.2, 0.2};
    FileReport report;
    report.events = {SignalEvent(SignalEvent::Kind::flashFrame, 10, 50, Verdict::warn, "first", first),
                     SignalEvent(SignalEvent::Kind::flashFrame, 20, 60, Verdict::warn, "second", second)};
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), report);
    // No guide line crosses the ring (earlier tests leave switches in the settings).
    player->setGuideOptions({});
    PlayerPane pane(player.get(), PlayerPane::Options{});
    pane.resize(836, pane.heightForWidth(836));
    pane.show();
    PictureViewport* viewport = pane.viewport();
    EXPECT_EQ(viewport->ringOpacity(), 0);
    // The middle of the first ring's top edge on the 800 x 450 picture, inside the stroke.
    auto ringTop = [&] {
        QRectF box = viewport->pictureBox();
        QRectF ring = PaneGeometry::findingRing(first, box.size());
        QPointF at = box.topLeft() + QPointF(ring.center().x(), ring.top());
        return viewport->grab().toImage().pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
    };
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };

    // Chosen: it comes into view transparent, then fades in.
    player->findings().goTo(report.events->at(0));
    EXPECT_EQ(viewport->ringOpacity(), 0);
    EXPECT_TRUE(near(ringTop(), Qt::black));
    ASSERT_TRUE(waitFor([&] { return viewport->ringOpacity() == 1; }));
    EXPECT_TRUE(near(ringTop(), Theme::marking())) << ringTop().name().toStdString();

    // Another box while it stays in view: it moves without a new fade.
    player->seek(30);
    player->findings().goTo(report.events->at(1));
    EXPECT_EQ(player->currentFrame(), 20);
    EXPECT_EQ(viewport->ringOpacity(), 1);

    // Past its last frame (its end is the first frame after it) it is gone at once; stepping back into
    // its frames fades it in again.
    player->seek(60);
    EXPECT_EQ(viewport->ringOpacity(), 0);
    player->seek(59);
    EXPECT_EQ(viewport->ringOpacity(), 0);
    EXPECT_TRUE(waitFor([&] { return viewport->ringOpacity() == 1; }));
    // A note chosen drops the finding: gone at once.
    player->findings().clearSelection();
    EXPECT_EQ(viewport->ringOpacity(), 0);
}

TEST_F(PlayerPaneTest, TheDropAndResizeEdgeOutlinesFadeToTheirOpacityAndBack) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerPane::Options options;
    options.maxPictureHeight = 460;
    options.setPictureHeight = [](double) {};
    PlayerPane pane(player.get(), options);
    pane.resize(836, pane.heightForWidth(836));
    pane.show();
    PictureViewport* viewport = pane.viewport();

    // Plain text is refused and never lights the outline.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(viewport->dropTargeted());
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(viewport->dropOutlineOpacity(), 0);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/spot.mov"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(viewport->dropTargeted());
    EXPECT_TRUE(waitFor([&] { return viewport->dropOutlineOpacity() == 1; }));
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(viewport->dropTargeted());
    EXPECT_TRUE(waitFor([&] { return viewport->dropOutlineOpacity() == 0; }));

    QWidget* edge = pane.resizeEdge();
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(pane.resizeEdgeOutlineOpacity(), 0);
    QEnterEvent over(QPointF(5, 5), edge->mapTo(&pane, QPointF(5, 5)), edge->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(edge, &over);
    EXPECT_TRUE(pane.resizeEdgeHovered());
    EXPECT_TRUE(waitFor([&] { return pane.resizeEdgeOutlineOpacity() == 0.55; }));
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(edge, &away);
    EXPECT_FALSE(pane.resizeEdgeHovered());
    EXPECT_TRUE(waitFor([&] { return pane.resizeEdgeOutlineOpacity() == 0; }));
}

TEST(DroppedFiles, CaptionFilesGoToThePlayerAndTheRestToTheList) {
    using Split = DroppedFiles::Split;
    struct Case {
        std::vector<std::filesystem::path> files;
        Split expected;
    };
    const Case cases[] = {
        {{"/a/spot.mov", "/a/one.srt", "/a/two.vtt"}, {"/a/one.srt", {"/a/spot.mov"}}},
        {{"/a/SHOUT.SRT"}, {"/a/SHOUT.SRT", {}}},
        {{"/a/cut.mp4", "/a/notes.txt"}, {std::nullopt, {"/a/cut.mp4", "/a/notes.txt"}}},
        {{"/a/line21.scc", "/a/v.mxf"}, {"/a/line21.scc", {"/a/v.mxf"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DroppedFiles::split(c.files), c.expected);
}

TEST_F(PlayerPaneTest, ADropGivesTheOtherFilesToTheListOnly) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    std::vector<std::filesystem::path> added;
    PlayerPane::Options options;
    options.onAddFiles = [&](const std::vector<std::filesystem::path>& files) { added = files; };
    PlayerPane pane(player.get(), options);
    pane.viewport()->dropFiles({"/nowhere/spot.mov", "/nowhere/cut.mp4"});
    EXPECT_EQ(added, (std::vector<std::filesystem::path>{"/nowhere/spot.mov", "/nowhere/cut.mp4"}));
}

// ---- The More menu ---------------------------------------------------------------------------------

std::vector<std::string> titles(const std::vector<MoreMenu::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.kind == MoreMenu::Item::Kind::divider ? "--" : item.title);
    return out;
}

TEST(MoreMenu, NoCaptionSourceOffersAddAndTheWindowItems) {
    MoreMenu::State state;
    state.hasToggleFocus = true;
    state.hasFullScreen = true;
    EXPECT_EQ(titles(MoreMenu::items(state)),
              (std::vector<std::string>{"Add Captions", "--", "Give the Picture the Window",
                                        "Full Screen Picture"}));
    EXPECT_EQ(MoreMenu::help(state),
              "Captions, and the picture on its own. Drop an .srt on the picture to add it");
    // Without the owner's actions only the divider stays.
    EXPECT_EQ(titles(MoreMenu::items(MoreMenu::State{})), (std::vector<std::string>{"Add Captions", "--"}));
    state.isFocused = true;
    EXPECT_EQ(titles(MoreMenu::items(state))[2], "Back to the Report");
}

TEST(MoreMenu, ALoadedCaptionFileIsOnWithItsSummary) {
    MoreMenu::State state;
    state.hasAnySource = true;
    state.captionsLoaded = true;
    state.file = "/a/spot.srt";
    state.shownFile = "/a/spot.srt";
    state.shownTitle = "spot.srt";
    state.summary = "42 cues, 00:00:01:05 to 00:00:28:20";
    auto items = MoreMenu::items(state);
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Show Captions", "Replace Captions", "Remove Captions", "--",
                                        "spot.srt", "42 cues, 00:00:01:05 to 00:00:28:20", "--"}));
    EXPECT_TRUE(items[0].enabled);
    EXPECT_TRUE(items[4].checked);
    EXPECT_TRUE(items[4].enabled);
    EXPECT_EQ(items[5].kind, MoreMenu::Item::Kind::status);
    EXPECT_EQ(MoreMenu::help(state), "Captions: spot.srt");
}

TEST(MoreMenu, AMissingCaptionFileSaysSoAndCannotBeShown) {
    MoreMenu::State state;
    state.hasAnySource = true;
    state.file = "/gone/spot.srt";
    state.missing = true;
    auto items = MoreMenu::items(state);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Show Captions", "Replace Captions", "Remove Captions",
                                                       "--", "spot.srt", MoreMenu::missingText, "--"}));
    EXPECT_FALSE(items[0].enabled);
    EXPECT_FALSE(items[4].enabled);
}

TEST(MoreMenu, CaptionsInsideTheFileListOneItemPerSource) {
    MoreMenu::State state;
    state.hasAnySource = true;
    state.embedded = {{"s2", "Subtitle track 1 (eng)"}, {"c608", "CEA-608 captions"}};
    state.shownEmbeddedID = "c608";
    state.shownTitle = "CEA-608 captions";
    state.extracting = true;
    auto items = MoreMenu::items(state);
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Show Captions", "Add Captions", "--", "Subtitle track 1 (eng)",
                                        "CEA-608 captions", MoreMenu::extractingText, "--"}));
    EXPECT_FALSE(items[3].checked);
    EXPECT_TRUE(items[4].checked);
    EXPECT_EQ(items[4].id, "embedded:c608");
}

TEST(MoreMenu, SummaryCountsCuesAndGivesTheirSpan) {
    EXPECT_EQ(MoreMenu::summary({1, std::nullopt, std::nullopt}, 25), "1 cue");
    EXPECT_EQ(MoreMenu::summary({42, 1.2, 28.8}, 25), "42 cues, 00:00:01:05 to 00:00:28:20");
    EXPECT_EQ(MoreMenu::summary({3, 1.0, std::nullopt}, 25), "3 cues");
}

TEST_F(PlayerPaneTest, PlayButtonWaitsForThePlayer) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    TransportBar bar(player.get(), false, nullptr, nullptr);
    EXPECT_FALSE(bar.playButton()->isEnabled());
    EXPECT_EQ(bar.playButton()->toolTip(), TransportBar::unavailableHelp);
    fake->finishLoading(true);
    EXPECT_TRUE(bar.playButton()->isEnabled());
    EXPECT_EQ(bar.playButton()->toolTip(), TransportBar::playHelp);
}

// The frame a picture of the player shows: a decoded still, or the scripted player's own picture.
std::optional<std::int64_t> frameOfPicture(const QImage& picture, double rate) {
    if (!picture.text("seconds").isEmpty())
        return FrameTime::coveringFrame(RecordingStills::secondsOf(picture), rate);
    if (auto start = FakePlaybackBackend::startOf(picture))
        return FrameTime::frameOf(*start, rate);
    return std::nullopt;
}

// A shuttle walk moves the position faster than a paused player brings frames, and those it brings come
// late: every other step the player shows the frame it was sent to two steps before, and each step's
// decoded still comes once asked. Whatever order they come in, the pictures go the walk's way, each one
// past the last, and at every moment the timecode names the picture on screen.
TEST_F(PlayerPaneTest, AShuttleWalkShowsItsFramesInItsOwnOrderUnderTheirTimecodes) {
    struct Case {
        const char* keys;
        ShuttleState::Direction direction;
        int presses;
        bool slow;
    };
    const Case cases[] = {{"J", ShuttleState::Direction::backward, 1, false},
                          {"JJ", ShuttleState::Direction::backward, 2, false},
                          {"K+J", ShuttleState::Direction::backward, 1, true},
                          {"LLLL", ShuttleState::Direction::forward, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 30));
        TransportBar bar(player.get(), false, nullptr, nullptr);
        fake->finishLoading(true);
        fake->show(0, true);
        player->seek(500);
        fake->show(20, true);
        ASSERT_EQ(frameOfPicture(player->picture(), 25), 500);

        const int way = c.direction == ShuttleState::Direction::forward ? 1 : -1;
        std::vector<std::int64_t> shown;
        auto check = [&] {
            auto frame = frameOfPicture(player->picture(), 25);
            ASSERT_TRUE(frame);
            EXPECT_EQ(bar.timecodeField()->timecode().frame(), *frame)
                << "at position " << player->currentFrame();
            if (shown.empty() || shown.back() != *frame)
                shown.push_back(*frame);
        };
        QObject::connect(player.get(), &PlayerController::pictureChanged, &bar, check);
        QObject::connect(player.get(), &PlayerController::currentSecondsChanged, &bar, check);

        for (int press = 0; press < c.presses; ++press)
            player->shuttle().press(c.direction, c.slow);
        ASSERT_TRUE(player->shuttle().isWalking());
        std::vector<double> sentTo;
        for (int step = 0; step < 40; ++step) {
            player->shuttle().tick();
            sentTo.push_back(fake->playhead);
            // A frame the walk asked for two steps ago comes now.
            if (step % 2 == 1 && sentTo.size() > 2)
                fake->show(sentTo[sentTo.size() - 3], true);
            ASSERT_TRUE(test::waitFor(
                [&] { return frameOfPicture(player->picture(), 25) == player->currentFrame(); }));
        }
        player->shuttle().stop();
        ASSERT_GT(shown.size(), 5u);
        for (std::size_t at = 1; at < shown.size(); ++at)
            EXPECT_GT(way * (shown[at] - shown[at - 1]), 0) << shown[at - 1] << " then " << shown[at];
        player->tearDown();
    }
}

// While a frame is on its way the picture and the read-out stay on the frame before it; the timecode
// Ctrl+C copies is the one the read-out shows, before the frame comes and after.
TEST_F(PlayerPaneTest, TheCopiedTimecodeIsTheOneTheReadOutShows) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 30));
    TransportBar bar(player.get(), false, nullptr, nullptr);
    const TransportActions keys = playerTransportActions(*player);
    fake->finishLoading(true);
    fake->show(4, true);
    player->seek(500);
    ASSERT_EQ(player->currentFrame(), 500);
    ASSERT_EQ(player->shownFrame(), 100);
    EXPECT_EQ(bar.timecodeField()->timecode(), Timecode(100, 25));
    EXPECT_EQ(keys.timecode(), Timecode(100, 25));
    fake->show(20, true);
    EXPECT_EQ(bar.timecodeField()->timecode(), Timecode(500, 25));
    EXPECT_EQ(keys.timecode(), Timecode(500, 25));
    player->tearDown();
}

// While the player plays, the timecode changes with the picture, at once: a 29.97 fps frame the
// framework starts in whole microseconds, a hair before its exact start, is named as itself.
TEST_F(PlayerPaneTest, WhilePlayingTheTimecodeNamesThePictureAsItChanges) {
    const double ntsc = 30000.0 / 1001;
    auto player = make(uniqueMedia(), videoOf(1920, 1080, ntsc, 10));
    TransportBar bar(player.get(), false, nullptr, nullptr);
    fake->finishLoading(true);
    fake->show(0, true);
    player->togglePlay();
    ASSERT_TRUE(fake->isPlaying());
    for (std::int64_t frame : {1, 2, 3, 8, 9, 10, 11}) {
        SCOPED_TRACE(frame);
        fake->show(std::llround(frame / ntsc * 1e6) / 1e6, false);
        EXPECT_EQ(frameOfPicture(player->picture(), ntsc), frame);
        EXPECT_EQ(bar.timecodeField()->timecode().frame(), frame);
    }
    player->togglePlay();
}

// With the window's style, a click on the scrubber's track goes to the frame under the pointer, and
// the handle still drags from where it is grabbed.
TEST_F(PlayerPaneTest, AClickOnTheScrubberGoesToTheClickedFrameAndTheHandleStillDrags) {
    PaletteAppearance appearance;
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    QWidget pane;
    pane.resize(900, 60);
    auto& bar = *new TransportBar(player.get(), false, nullptr, nullptr, &pane);
    bar.setGeometry(0, 0, 900, 30);
    pane.show();
    fake->finishLoading(true);
    QApplication::processEvents();
    QSlider* scrubber = bar.scrubber();
    ASSERT_GT(scrubber->width(), 200);

    const QPoint middle(scrubber->width() / 2, scrubber->height() / 2);
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, middle);
    // 250 frames: the middle of the track is frame 125, give or take a pixel's worth.
    EXPECT_NEAR(player->currentFrame(), 125, 1);
    EXPECT_EQ(player->currentFrame(), FrameTime::frameOfMilliseconds(scrubber->value(), 25));

    // Grabbed off its middle, the handle stays where it is until the pointer moves.
    const std::int64_t grabbed = player->currentFrame();
    const QPoint offMiddle = middle + QPoint(3, 0);
    QTest::mousePress(scrubber, Qt::LeftButton, {}, offMiddle);
    EXPECT_EQ(player->currentFrame(), grabbed);
    QMouseEvent move(QEvent::MouseMove, offMiddle + QPoint(80, 0),
                     scrubber->mapToGlobal(offMiddle + QPoint(80, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(scrubber, &move);
    QTest::mouseRelease(scrubber, Qt::LeftButton, {}, offMiddle + QPoint(80, 0));
    const double framesPerPixel = 250.0 / scrubber->width();
    EXPECT_NEAR(player->currentFrame() - grabbed, 80 * framesPerPixel, 3);
}

// The More menu's dots are drawn in the ink of the bar's palette, also after the palette changes.
TEST_F(PlayerPaneTest, TheMoreMenusDotsFollowThePalette) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    QWidget pane;
    auto& bar = *new TransportBar(player.get(), false, nullptr, nullptr, &pane);
    auto dots = [&] {
        // The middle dot's centre, in the icon's own pixels.
        const QImage image = bar.moreButton()->icon().pixmap(QSize(16, 16), 2.0).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2).rgb();
    };
    for (const QColor ink : {QColor(Qt::black), QColor(236, 236, 240), QColor(Qt::red)}) {
        QPalette palette = pane.palette();
        palette.setColor(QPalette::ButtonText, ink);
        pane.setPalette(palette);
        EXPECT_EQ(dots(), ink.rgb()) << ink.name().toStdString();
    }
}

// Turning a scope on from the Scopes checklist puts the scopes above the transport bar, which moves the
// button down: the open checklist moves with it.
TEST_F(PlayerPaneTest, TheScopesChecklistFollowsItsButtonWhenAScopePushesTheBarDown) {
    saveScopeOptions({});
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerPane pane(player.get(), {});
    // Small enough that the checklist hangs below its button on the screen before and after.
    pane.resize(420, 300);
    pane.show();
    fake->finishLoading(true);
    QApplication::processEvents();
    ChecklistButton* scopes = nullptr;
    for (auto* button : pane.transportBar()->findChildren<ChecklistButton*>())
        if (button->text().startsWith(QStringLiteral("Scopes")))
            scopes = button;
    ASSERT_NE(scopes, nullptr);
    QTest::mouseClick(scopes, Qt::LeftButton);
    ChecklistPopup* popup = scopes->popup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
    auto anchor = [&] { return scopes->mapToGlobal(QPoint(0, scopes->height())); };
    const QPoint before = anchor();
    const QPoint hanging = popup->pos() - before;

    for (auto* action : popup->actions())
        if (action->data().toString() == QString(ScopeKeys::waveform))
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
    ASSERT_TRUE(player->scopeOptions().waveform);
    ASSERT_TRUE(waitFor([&] { return anchor() != before; }));
    EXPECT_GT(anchor().y(), before.y());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos() - anchor(), hanging);
    popup->close();
    player->setScopeOptions({});
}

// Until the media framework has a frame to show, a small indicator turns in the middle of the picture.
TEST_F(PlayerPaneTest, AnIndicatorTurnsWhileThePictureIsPrepared) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerPane pane(player.get(), {});
    pane.resize(836, 600);
    pane.show();
    auto* indicator = new QWidget;
    indicator->setFixedSize(18, 18);
    pane.setPreparingIndicator(indicator);
    QApplication::processEvents();
    EXPECT_TRUE(pane.viewport()->showsPreparing());
    EXPECT_LE((indicator->geometry().center() - pane.viewport()->rect().center()).manhattanLength(), 2);
    fake->finishLoading(true);
    EXPECT_TRUE(pane.viewport()->showsPreparing()); // prepared, no frame yet
    fake->show(0, true);
    EXPECT_FALSE(pane.viewport()->showsPreparing());
}

// The guides, scopes, zoom and still menus carry their symbols; a filled one says a switch is on. A
// bar too narrow for the menus' names shows their symbols alone, and the scrubber keeps its room.
TEST_F(PlayerPaneTest, TheBarsMenusShowTheirSymbolsAndGiveUpTheirNamesWhenNarrow) {
    GuideOptions{}.saveToDefaults();
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    QWidget pane; // lays the bar out at the width it has, as the picture pane does
    pane.resize(1400, 60);
    TransportBar& bar = *new TransportBar(player.get(), false, nullptr, nullptr, &pane);
    std::vector<std::string> drawn;
    bar.setIconProvider([&](const std::string& symbol) {
        drawn.push_back(symbol);
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::white);
        return QIcon(pixmap);
    });
    auto has = [&](const std::string& symbol) {
        return std::find(drawn.begin(), drawn.end(), symbol) != drawn.end();
    };
    EXPECT_TRUE(has("grid.circle"));
    EXPECT_TRUE(has("waveform.circle"));
    EXPECT_TRUE(has(TransportBar::stillSymbol));
    EXPECT_TRUE(has("plus.magnifyingglass"));
    EXPECT_FALSE(bar.stillButton()->icon().isNull());
    GuideOptions on;
    on.safeAreas = true;
    player->setGuideOptions(on);
    EXPECT_TRUE(has("grid.circle.fill"));
    GuideOptions{}.saveToDefaults();

    bar.setGeometry(0, 0, 1400, 30);
    pane.show();
    QApplication::processEvents();
    EXPECT_TRUE(bar.labelsShown());
    EXPECT_EQ(bar.stillButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    bar.setGeometry(0, 0, 480, 30);
    QApplication::processEvents();
    EXPECT_FALSE(bar.labelsShown());
    EXPECT_EQ(bar.stillButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_LE(bar.layout()->minimumSize().width(), 480);
    EXPECT_LE(bar.moreButton()->geometry().right(), bar.width() - 1);
    EXPECT_GE(bar.scrubber()->width(), 60);
}

// ---- The full-screen picture -----------------------------------------------------------------------

TEST(FullScreenPicture, FitsThePictureBetweenBlackBars) {
    QSizeF size = fitted({1440, 900}, 1920, 1080);
    EXPECT_DOUBLE_EQ(size.width(), 1440);
    EXPECT_DOUBLE_EQ(size.height(), 810);
    EXPECT_EQ(fitted({1440, 900}, 0, 1080), QSizeF(1440, 900));
}

TEST_F(PlayerPaneTest, FullScreenOpensFramelessOnTheHostsScreenAndEscapeCloses) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    QWidget host;
    host.resize(400, 300);
    host.show();
    PictureFullScreen fullScreen;
    fullScreen.open(*player, &host);
    ASSERT_TRUE(fullScreen.isOpen());
    QWidget* window = fullScreen.window();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->geometry(), host.screen()->geometry());
    EXPECT_EQ(fullScreen.host(), &host);

    // Its own keys: Escape and Ctrl+F close it, the zoom keys pass on.
    ASSERT_TRUE(window->windowHandle());
    const TransportActions* actions = TransportKeys::shared().actionsFor(window->windowHandle());
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->zoom);
    EXPECT_TRUE(actions->fullScreen);
    actions->escape();
    EXPECT_FALSE(fullScreen.isOpen());
    EXPECT_EQ(fullScreen.host(), nullptr);
    // Closing twice does nothing.
    fullScreen.close(player.get());
    EXPECT_FALSE(fullScreen.isOpen());
}

TEST_F(PlayerPaneTest, FullScreenWithoutAHostTakesThePrimaryScreen) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PictureFullScreen fullScreen;
    fullScreen.open(*player, nullptr);
    ASSERT_TRUE(fullScreen.isOpen());
    EXPECT_EQ(fullScreen.window()->geometry(), QGuiApplication::primaryScreen()->geometry());
    fullScreen.close(player.get());
    EXPECT_FALSE(fullScreen.isOpen());
}

} // namespace
} // namespace trellmoor::test
