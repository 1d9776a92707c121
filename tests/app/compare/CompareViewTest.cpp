// The compare screen offscreen, on scripted players and a hand-moved clock: the flow of tiles, the tile
// height and its enlarge flag, leaving with Escape, the tiles' controls, countdown and timecode, and the
// transport bar's states.

#include "PlayerTestSupport.h"

#include "app/compare/CompareTile.h"
#include "app/compare/CompareTransport.h"
#include "app/compare/CompareView.h"
#include "app/model/Animations.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TimecodeField.h"
#include "app/widgets/MiddleElidedLabel.h"
#include "app/widgets/Style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>

namespace trellmoor::test {
namespace {

AppModel::CompareSource clip(const std::string& name, double seconds, std::int64_t width = 1920,
                             std::int64_t height = 1080, double rate = 25) {
    VideoSummary video;
    video.width = width;
    video.height = height;
    video.frameRate = rate;
    video.durationSeconds = seconds;
    return {"/clips/" + name, name, video};
}

// The three cuts of one spot: the master, the square and the vertical cut-down.
std::vector<AppModel::CompareSource> family() {
    return {clip("vertical.mp4", 10, 1080, 1920), clip("master.mp4", 10), clip("square.mp4", 5, 1080, 1080)};
}

// A scripted player that counts the players still running and those not let go of yet.
class CountedBackend : public FakePlaybackBackend {
public:
    CountedBackend(std::shared_ptr<int> running, std::shared_ptr<int> alive)
        : running_(std::move(running)), alive_(std::move(alive)) {
        ++*running_;
        ++*alive_;
    }
    ~CountedBackend() override { --*alive_; }
    void shutDown() override {
        if (!isShutDown)
            --*running_;
        FakePlaybackBackend::shutDown();
    }

private:
    std::shared_ptr<int> running_;
    std::shared_ptr<int> alive_;
};

class CompareScreen : public ::testing::Test {
protected:
    void TearDown() override { delete view; }

    // The screen in a window of its own, with every clip playable unless told otherwise.
    void make(std::vector<AppModel::CompareSource> sources, std::vector<bool> playable = {},
              std::optional<ReviewSignOff> signOff = std::nullopt) {
        delete view;
        const std::size_t count = sources.size();
        view = new CompareView(
            sources, [this] { ++exits; }, services(signOff));
        view->resize(1000, 640);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        for (std::size_t index = 0; index < count; ++index) {
            ASSERT_EQ(fakes.size(), index + 1);
            fakes[index]->finishLoading(index < playable.size() ? playable[index] : true);
        }
        QApplication::processEvents();
    }
    // Scripted players, stills and clock; forgets the players of an earlier screen.
    CompareController::Services services(std::optional<ReviewSignOff> signOff = std::nullopt) {
        fakes.clear();
        CompareController::Services made;
        made.makeBackend = [this] {
            auto backend = std::make_unique<CountedBackend>(running, alive);
            fakes.push_back(backend.get());
            return backend;
        };
        made.stills = stills.source();
        made.makeClock = [this] {
            auto ticking = std::make_unique<ManualCompareClock>();
            clock = ticking.get();
            return ticking;
        };
        made.signOff = [signOff](const std::filesystem::path&) { return signOff; };
        return made;
    }
    CompareController& controller() { return *view->controller(); }
    CompareTile* tile(const std::string& name) {
        for (CompareTile* tile : view->grid()->tiles())
            if (tile->tile() && tile->tile()->name == name)
                return tile;
        return nullptr;
    }
    static void hover(QWidget* widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }

    CompareView* view = nullptr;
    RecordingStills stills;
    std::vector<FakePlaybackBackend*> fakes;
    // Players made and not yet shut down, and not yet destroyed.
    std::shared_ptr<int> running = std::make_shared<int>(0);
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    ManualCompareClock* clock = nullptr;
    int exits = 0;
};

// ---- Layout ---------------------------------------------------------------------------------------

TEST(CompareFlowLayout, ThreeWideClipsMakeTwoCentredRowsAndAnotherFamilyItsOwnRow) {
    const CompareLayout::Item wide{0, 16.0 / 9.0};
    const CompareLayout::Item tall{3, 9.0 / 16.0};
    struct Case {
        std::vector<CompareLayout::Item> items;
        std::vector<QRect> frames;
        int height;
    };
    const Case cases[] = {
        {{wide, wide, wide}, {{84, 0, 160, 115}, {256, 0, 160, 115}, {170, 127, 160, 115}}, 242},
        // A 16:9 and a 9:16 clip would fit side by side but never share a row.
        {{wide, tall}, {{170, 0, 160, 115}, {225, 127, 51, 115}}, 242},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto* flow = new CompareFlow(&host);
        flow->setContentsMargins(0, 0, 0, 0);
        std::vector<QWidget*> children;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            children.push_back(new QWidget(&host));
            flow->addWidget(children.back());
        }
        flow->setItems(c.items, 90);
        EXPECT_EQ(flow->heightForWidth(500), c.height);
        flow->setGeometry(QRect(0, 0, 500, c.height));
        for (std::size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->geometry(), c.frames[i]) << i;
        EXPECT_EQ(flow->sizeHint().width(), CompareFlow::defaultWidth);
    }
}

TEST(CompareGridSizing, TilesCanGrowOnlyWhenTheLargestHeightIsMoreThanAPointAboveTheFit) {
    const CompareLayout::Item wide{0, 16.0 / 9.0};
    // Two 16:9 clips side by side in a grid 676 wide fit at 180 (the width limits them); the largest
    // height is the grid's height less the margins and one label band.
    // The grid scrolls only where the tiles at that size are taller than it.
    struct Case {
        std::vector<CompareLayout::Item> items;
        double height;
        double fit;
        bool canEnlarge;
        bool fitScrolls;
        bool largestScrolls;
    };
    const Case cases[] = {
        {{wide, wide}, 230, 180, false, false, true},  // largest 181: one point above, a row each
        {{wide, wide}, 230.5, 180, true, false, true}, // largest 181.5: a row each
        {{wide, wide}, 400, 180, true, false, true},   // largest 351
        {{wide}, 400, 351, false, false, false},       // one clip fills the grid
        {{wide, wide}, 100, 90, false, true, true},    // too short: both heights are 90
    };
    for (const auto& c : cases) {
        auto zero = CompareGrid::sizing(c.items, 676, c.height, 12, 25, 0);
        EXPECT_DOUBLE_EQ(zero.tileHeight, c.fit) << c.height;
        EXPECT_EQ(zero.canEnlarge, c.canEnlarge) << c.height;
        EXPECT_EQ(zero.scrolls, c.fitScrolls) << c.height;
        auto full = CompareGrid::sizing(c.items, 676, c.height, 12, 25, 1);
        EXPECT_DOUBLE_EQ(full.tileHeight, std::max(c.height - 24 - 25, 90.0)) << c.height;
        EXPECT_EQ(full.scrolls, c.largestScrolls) << c.height;
    }
    // A clip without a height is laid out as 16:9.
    VideoSummary flat;
    flat.width = 1920;
    EXPECT_DOUBLE_EQ(CompareGrid::item(flat).aspect, 16.0 / 9.0);
}

TEST_F(CompareScreen, TheGridShowsTheFamiliesInOrderAndTellsTheModelWhetherTilesCanGrow) {
    make(family());
    auto tiles = view->grid()->tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]->tile()->name, "master.mp4");
    EXPECT_EQ(tiles[1]->tile()->name, "square.mp4");
    EXPECT_EQ(tiles[2]->tile()->name, "vertical.mp4");
    // Each family has a row of its own.
    EXPECT_LT(tiles[0]->geometry().bottom(), tiles[1]->geometry().top());
    EXPECT_LT(tiles[1]->geometry().bottom(), tiles[2]->geometry().top());
    EXPECT_EQ(tiles[0]->geometry().height(),
              static_cast<int>(view->grid()->flow()->tileHeight()) + CompareView::labelHeight);

    // Two clips side by side, limited by the width: one point of room to grow is not enough.
    make({clip("a.mp4", 10), clip("b.mp4", 10)});
    view->grid()->resize(676, 230);
    EXPECT_FALSE(controller().canEnlargeTiles());
    EXPECT_FALSE(view->transport()->tileSizeControl()->isEnabled());
    view->grid()->resize(676, 231);
    EXPECT_TRUE(controller().canEnlargeTiles());
    EXPECT_TRUE(view->transport()->tileSizeControl()->isEnabled());
    // The tile-size slider and the keyboard's zoom move the same size.
    view->transport()->tileSizeSlider()->setValue(1000);
    EXPECT_EQ(controller().tileSize(), 1);
    EXPECT_DOUBLE_EQ(view->grid()->flow()->tileHeight(), 231 - 24 - 25);
    controller().zoom(ZoomCommand::fit);
    EXPECT_EQ(view->transport()->tileSizeSlider()->value(), 0);
}

// Two 16:9 clips in a wide grid stand side by side at the smallest tile size; a larger size gives each
// a row and the grid scrolls; back at the smallest size they stand side by side again, without a scroll
// bar: the rows follow the tile size, not the way the slider came to it.
TEST_F(CompareScreen, TheRowsFollowTheTileSizeNotItsHistory) {
    make({clip("a.mp4", 10), clip("b.mp4", 10)});
    view->resize(1440, 820);
    QApplication::processEvents();
    const auto tiles = view->grid()->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    auto sideBySide = [&] { return tiles[0]->geometry().top() == tiles[1]->geometry().top(); };
    QScrollBar* scrollBar = view->grid()->verticalScrollBar();
    ASSERT_TRUE(sideBySide());
    EXPECT_FALSE(scrollBar->isVisible());
    const double fitted = view->grid()->flow()->tileHeight();

    QSlider* slider = view->transport()->tileSizeSlider();
    slider->setValue(500);
    QApplication::processEvents();
    EXPECT_FALSE(sideBySide());
    EXPECT_TRUE(scrollBar->isVisible());

    for (int value : {300, 100, 0}) {
        slider->setValue(value);
        QApplication::processEvents();
    }
    EXPECT_DOUBLE_EQ(view->grid()->flow()->tileHeight(), fitted);
    EXPECT_TRUE(sideBySide());
    EXPECT_FALSE(scrollBar->isVisible());
}

// The window builds the screen into its page stack while the window is on show: the tiles are laid
// out for the width the grid is shown at, not for the width it had while its scroll bar came and went.
TEST_F(CompareScreen, BuiltIntoAShownWindowTheTilesFitTheWidthShown) {
    QStackedWidget window;
    window.addWidget(new QWidget);
    window.resize(860, 477);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view = new CompareView({clip("a.mp4", 10), clip("b.mp4", 10)}, {}, services(), &window);
    // The fixture deletes the screen: the window lets go of it first, on every way out.
    const auto release = qScopeGuard([&] {
        window.removeWidget(view);
        view->setParent(nullptr);
    });
    window.addWidget(view);
    window.setCurrentWidget(view);
    QApplication::processEvents();
    QApplication::processEvents();
    const auto tiles = view->grid()->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0]->geometry().top(), tiles[1]->geometry().top());
    EXPECT_FALSE(view->grid()->verticalScrollBar()->isVisible());
}

// ---- The screen ---------------------------------------------------------------------------------

TEST_F(CompareScreen, EscapeLeavesTheScreen) {
    make(family());
    QApplication::setActiveWindow(view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    view->setFocus();
    QTest::keyClick(view->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
}

TEST_F(CompareScreen, TheSameFilesKeepTheModelAndLeavingStopsAndLetsGoOfEveryPlayer) {
    make({clip("a.mp4", 10), clip("b.mp4", 10)}, {true, false});
    CompareController* first = view->controller();
    auto renamed = std::vector{clip("a.mp4", 12), clip("b.mp4", 12)};
    renamed[0].name = "other name";
    view->setSources(renamed);
    EXPECT_EQ(view->controller(), first);

    // Another order is another comparison: the old players stop and go, a new model prepares its clips.
    view->setSources({clip("b.mp4", 10), clip("a.mp4", 10)});
    EXPECT_NE(view->controller(), nullptr);
    EXPECT_EQ(*running, 1);
    EXPECT_EQ(*alive, 1);
    EXPECT_EQ(view->grid()->tiles().size(), 2u);

    // Leaving keeps no player, not even one stopped: each holds its decoders and pictures.
    delete view;
    view = nullptr;
    EXPECT_EQ(*running, 0);
    EXPECT_EQ(*alive, 0);
}

TEST_F(CompareScreen, TheKeysStepByTheFastestClipsFrame) {
    make({clip("a.mp4", 10, 1920, 1080, 25), clip("b.mp4", 10, 1920, 1080, 50)});
    TransportActions keys = view->actions();
    keys.step(10);
    EXPECT_DOUBLE_EQ(controller().position(), 0.2);
    for (auto* fake : fakes)
        fake->show(0.2, true);
    EXPECT_EQ(keys.timecode().frame(), 10);
    EXPECT_EQ(keys.timecode().rate(), 50);
    keys.jump(true);
    EXPECT_EQ(controller().position(), 10);
    keys.zoom(ZoomCommand::zoomIn);
    EXPECT_EQ(controller().tileSize(), 0.125);
    EXPECT_FALSE(keys.fullScreen);
    EXPECT_FALSE(keys.undo);
}

// ---- The tiles -------------------------------------------------------------------------------------

TEST(CompareTileRulesTest, CountdownRoundsUpToWholeSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0.4, "0:01"}, {5, "0:05"}, {61.2, "1:02"}, {65, "1:05"}, {0, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(CompareTileRules::countdown(seconds), text) << seconds;
    EXPECT_TRUE(CompareTileRules::isWaiting(0.011, 0.02));
    EXPECT_FALSE(CompareTileRules::isWaiting(0.01, 0.02));
    EXPECT_FALSE(CompareTileRules::isOffStep(0.0004));
    EXPECT_TRUE(CompareTileRules::isOffStep(0.0006));
    EXPECT_TRUE(CompareTileRules::isOffStep(-0.0006));
}

TEST_F(CompareScreen, ControlsShowOnHoverOrSoloAndSoloDrawsTheAccentBorder) {
    make(family());
    CompareTile* master = tile("master.mp4");
    ASSERT_NE(master, nullptr);
    EXPECT_FALSE(master->controls()->isVisible());
    hover(master->picture(), true);
    EXPECT_TRUE(master->controls()->isVisible());
    EXPECT_EQ(master->soloButton()->toolTip(), "Play this clip alone, with sound");
    hover(master->picture(), false);
    EXPECT_FALSE(master->controls()->isVisible());

    master->soloButton()->click();
    EXPECT_TRUE(master->isSolo());
    EXPECT_TRUE(master->controls()->isVisible());
    EXPECT_EQ(master->soloButton()->toolTip(), "Stop");
    const QImage shot = master->picture()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 1).rgb(), Style::accent().rgb());
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 4).rgb(), QColor(Qt::black).rgb());
    master->soloButton()->click();
    EXPECT_FALSE(master->isSolo());
    EXPECT_FALSE(master->controls()->isVisible());
}

TEST_F(CompareScreen, AnOffStepClipOffersToRealignAndShowsItsTimecodeInTheAccent) {
    make(family());
    CompareTile* master = tile("master.mp4");
    hover(master->picture(), true);
    EXPECT_FALSE(master->realignButton()->isVisible());
    const QColor quiet = master->timecodeField()->palette().color(QPalette::WindowText);
    EXPECT_EQ(quiet, Style::color(Style::ColorRole::secondary));

    master->scrubber()->setValue(2000);
    EXPECT_NEAR(controller().offset(master->tileID()), 2, 1e-9);
    EXPECT_TRUE(master->realignButton()->isVisible());
    EXPECT_EQ(master->realignButton()->toolTip(), "Bring this clip back in step with the others");
    EXPECT_EQ(master->timecodeField()->palette().color(QPalette::WindowText), Style::accent());
    EXPECT_EQ(master->timecodeField()->timecode().frame(), 50);

    master->realignButton()->click();
    EXPECT_FALSE(controller().hasOffsets());
    EXPECT_FALSE(master->realignButton()->isVisible());
    EXPECT_EQ(master->timecodeField()->palette().color(QPalette::WindowText), quiet);
}

// With clips at 25 and 29.97 fps side by side, each label names the frame its clip is placed on, the one
// the shared time falls in, never the nearer next one.
TEST_F(CompareScreen, EachTimecodeNamesTheFrameItsPictureShows) {
    const double ntsc = 30000.0 / 1001;
    make({clip("pal.mp4", 10, 1920, 1080, 25), clip("ntsc.mp4", 10, 1920, 1080, ntsc)});
    struct Case {
        double position;
        std::int64_t pal, ntsc;
    };
    const Case cases[] = {{0.63, 15, 18}, {1.0, 25, 29}, {0.5, 12, 14}, {4.3, 107, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        controller().seek(c.position);
        const std::pair<const char*, std::int64_t> expected[] = {{"pal.mp4", c.pal}, {"ntsc.mp4", c.ntsc}};
        for (const auto& [name, frame] : expected) {
            const CompareController::Tile shown = *tile(name)->tile();
            const double rate = shown.video.frameRate;
            EXPECT_EQ(tile(name)->timecodeField()->timecode().frame(), frame) << name;
            EXPECT_EQ(tile(name)->timecodeField()->timecode().rate(), rate) << name;
            // The clip's player stands at the start of that same frame.
            const auto* player = fakes[shown.name == "pal.mp4" ? 0 : 1];
            EXPECT_EQ(std::llround(player->playhead * rate), frame) << name;
        }
    }
}

// The tiles' timecodes and the bar's name the frames on show, not where the clock has gone: after a move
// each label changes when its own picture does, and the bar once every picture has; the bar names the
// frame the position falls in, as the tiles do. In a run the labels follow the frames the players show,
// and the bar the frame the pictures stand at against the clock.
TEST_F(CompareScreen, TheTimecodesNameTheFramesOnShow) {
    make({clip("a.mp4", 10), clip("b.mp4", 10)});
    for (auto* fake : fakes)
        fake->show(0, true);
    auto frames = [&] {
        return std::array<std::int64_t, 3>{tile("a.mp4")->timecodeField()->timecode().frame(),
                                           tile("b.mp4")->timecodeField()->timecode().frame(),
                                           view->transport()->timecodeField()->timecode().frame()};
    };
    using Frames = std::array<std::int64_t, 3>;
    controller().seek(2.67);
    EXPECT_EQ(frames(), (Frames{0, 0, 0}));
    fakes[0]->show(2.64, true);
    EXPECT_EQ(frames(), (Frames{66, 0, 0}));
    fakes[1]->show(2.64, true);
    EXPECT_EQ(frames(), (Frames{66, 66, 66}));

    controller().seek(1);
    ASSERT_TRUE(controller().run(1));
    for (auto* fake : fakes)
        fake->show(1, true);
    clock->advance(CompareController::startLead);
    fakes[0]->show(1.6, false);
    fakes[1]->show(1.72, false);
    clock->advance(0.8);
    EXPECT_EQ(frames(), (Frames{40, 43, 43}));
}

// Ctrl+C copies the timecode the bar shows: after a move (a seek, a step of a walk) the frame the
// pictures still show until every clip has its new one, and then the frame the position falls in.
TEST_F(CompareScreen, CtrlCCopiesTheTimecodeTheBarShows) {
    make({clip("a.mp4", 10), clip("b.mp4", 10)});
    for (auto* fake : fakes)
        fake->show(0, true);
    QApplication::setActiveWindow(view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    view->setFocus();
    auto copied = [&] {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view->windowHandle(), Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text().toStdString();
    };
    auto bar = [&] { return view->transport()->timecodeField()->timecode().text(); };
    controller().seek(2.67);
    EXPECT_EQ(bar(), "00:00:00:00");
    EXPECT_EQ(copied(), bar());
    for (auto* fake : fakes)
        fake->show(2.64, true);
    EXPECT_EQ(bar(), "00:00:02:16");
    EXPECT_EQ(copied(), bar());
}

// In a run the labels and the bar change as soon as the pictures do, between the clock's ticks too; a
// 29.97 fps frame that the framework starts in whole microseconds, a hair before its exact start, is
// named as itself.
TEST_F(CompareScreen, InARunTheTimecodesChangeWithThePictures) {
    const double ntsc = 30000.0 / 1001;
    make({clip("a.mp4", 10, 1920, 1080, ntsc), clip("b.mp4", 10, 1920, 1080, ntsc)});
    ASSERT_TRUE(controller().run(1));
    for (auto* fake : fakes)
        fake->show(0, true);
    clock->advance(CompareController::startLead + 0.001);
    ASSERT_TRUE(fakes[0]->isPlaying());
    for (std::int64_t frame : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(frame);
        for (auto* fake : fakes)
            fake->show(std::llround(frame / ntsc * 1e6) / 1e6, false);
        EXPECT_EQ(tile("a.mp4")->timecodeField()->timecode().frame(), frame);
        EXPECT_EQ(tile("b.mp4")->timecodeField()->timecode().frame(), frame);
        EXPECT_EQ(view->transport()->timecodeField()->timecode().frame(), frame);
    }
}

// A clip shown as stills names the still on show, and the bar waits for it as for the players' frames.
TEST_F(CompareScreen, AStillsClipsTimecodeNamesItsStillOnShow) {
    make({clip("plays.mp4", 10), clip("stills.mp4", 10)}, {true, false});
    fakes[0]->show(0, true);
    ASSERT_TRUE(test::waitFor([&] { return !controller().tiles()[1].fallbackImage.isNull(); }));
    controller().seek(2.67);
    fakes[0]->show(2.64, true);
    EXPECT_EQ(tile("stills.mp4")->timecodeField()->timecode().frame(), 0);
    EXPECT_EQ(view->transport()->timecodeField()->timecode().frame(), 0);
    EXPECT_TRUE(test::waitFor([&] { return tile("stills.mp4")->timecodeField()->timecode().frame() == 66; }));
    EXPECT_EQ(view->transport()->timecodeField()->timecode().frame(), 66);
}

// A left click on a slider's track puts the handle under the pointer, and the model follows; Fusion
// alone would move it one page.
TEST_F(CompareScreen, EverySliderJumpsToAClickOnItsTrack) {
    make({clip("a.mp4", 10), clip("b.mp4", 10)});
    view->grid()->resize(676, 400);
    CompareTile* first = tile("a.mp4");
    hover(first->picture(), true);
    QApplication::processEvents();
    CompareTransport* bar = view->transport();
    struct Case {
        const char* name;
        QSlider* slider;
        std::function<double()> model; // the model's value, in the slider's units
    };
    const Case cases[] = {
        {"position", bar->positionSlider(), [this] { return controller().position() * 1000; }},
        {"tile size", bar->tileSizeSlider(), [this] { return controller().tileSize() * 1000; }},
        {"tile scrub", first->scrubber(),
         [this, first] { return controller().time(*first->tile(), controller().position()) * 1000; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.slider->isVisible() && c.slider->isEnabled());
        for (double fraction : {0.7, 0.3}) {
            QTest::mouseClick(c.slider, Qt::LeftButton, {},
                              QPoint(static_cast<int>(c.slider->width() * fraction), c.slider->height() / 2));
            const double range = c.slider->maximum() - c.slider->minimum();
            EXPECT_NEAR((c.slider->value() - c.slider->minimum()) / range, fraction, 0.05) << fraction;
            EXPECT_NEAR(c.model(), c.slider->value(), 1) << fraction;
        }
    }
}

TEST_F(CompareScreen, AClipThatStartsLaterIsDimmedWithItsCountdown) {
    make(family());
    controller().setSyncMode(SyncAlignment::fromEnd);
    controller().seek(0);
    CompareTile* square = tile("square.mp4");
    EXPECT_EQ(square->countdown(), "0:05");
    EXPECT_EQ(tile("master.mp4")->countdown(), std::nullopt);
    controller().seek(4.6);
    EXPECT_EQ(square->countdown(), "0:01");
    controller().seek(4.99); // less than half a step left
    EXPECT_EQ(square->countdown(), std::nullopt);
}

// The window's tests run with animations off; this one turns them on to watch the fades.
class AnimationsOn {
public:
    AnimationsOn() { Animations::setEnabled(true); }
    ~AnimationsOn() { Animations::setEnabled(false); }
    AnimationsOn(const AnimationsOn&) = delete;
    AnimationsOn& operator=(const AnimationsOn&) = delete;
};

TEST_F(CompareScreen, TheStripAndTheDimmingFadeRatherThanSwitchAtOnce) {
    AnimationsOn animations;
    make(family());
    CompareTile* master = tile("master.mp4");
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->isSettled());
    hover(master->picture(), true);
    EXPECT_TRUE(master->controls()->isVisible());
    EXPECT_DOUBLE_EQ(master->controlsOpacity(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return master->controlsOpacity() == 1; }, 5000));
    hover(master->picture(), false);
    // Leaving starts the fade out: the strip stays until it has faded.
    EXPECT_TRUE(master->controls()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !master->controls()->isVisible(); }, 5000));
    EXPECT_DOUBLE_EQ(master->controlsOpacity(), 0);
    EXPECT_TRUE(master->isSettled());

    CompareTile* square = tile("square.mp4");
    controller().setSyncMode(SyncAlignment::fromEnd);
    controller().seek(0);
    ASSERT_EQ(square->countdown(), "0:05");
    EXPECT_LT(square->dimming(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return square->dimming() == 1; }, 5000));
    EXPECT_DOUBLE_EQ(master->dimming(), 0);
    controller().seek(4.99);
    EXPECT_EQ(square->countdown(), std::nullopt);
    EXPECT_GT(square->dimming(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return square->dimming() == 0; }, 5000));
}

TEST_F(CompareScreen, TheNameRowShowsTheSignOffMark) {
    ReviewSignOff approved;
    approved.decision = ReviewSignOff::Decision::approved;
    make({clip("a.mp4", 10), clip("b.mp4", 10)}, {}, approved);
    CompareTile* a = tile("a.mp4");
    EXPECT_TRUE(a->signOffMark()->isVisible());
    EXPECT_EQ(a->signOffMark()->toolTip(), "Approved");
    EXPECT_EQ(a->nameLabel()->text(), "a.mp4");

    make({clip("c.mp4", 10), clip("d.mp4", 10)});
    CompareTile* c = tile("c.mp4");
    EXPECT_FALSE(c->signOffMark()->isVisible());
    EXPECT_EQ(c->nameLabel()->x(), 0);
}

// A name's underscores and descenders are drawn inside its row, a name that fits is drawn whole, and a
// narrow picture keeps its shape in the middle of its tile.
TEST_F(CompareScreen, NamesAreDrawnWithTheirDescendersAndANarrowPictureKeepsItsShape) {
    make({clip("spot30_v1.mp4", 10), clip("s_9x16_v1.mp4", 10, 1080, 1920)});
    QApplication::processEvents();
    CompareTile* wide = tile("spot30_v1.mp4");
    CompareTile* tall = tile("s_9x16_v1.mp4");
    EXPECT_EQ(wide->nameLabel()->shownText(), wide->nameLabel()->text());
    for (CompareTile* t : {wide, tall}) {
        MiddleElidedLabel* name = t->nameLabel();
        EXPECT_GE(name->height(), name->fontMetrics().ascent() + name->fontMetrics().descent());
    }
    const QRect picture = tall->picture()->geometry();
    EXPECT_LE(std::abs(picture.center().x() - tall->rect().center().x()), 1);
    EXPECT_NEAR(double(picture.width()) / picture.height(), 9.0 / 16.0, 0.02);
    // The clip's controls stay over its own picture.
    EXPECT_TRUE(tall->picture()->rect().contains(tall->controls()->geometry()));

    // The underscore's ink lies inside the label.
    MiddleElidedLabel label("__");
    label.setFont(wide->nameLabel()->font());
    label.resize(label.sizeHint());
    const QImage drawn = label.grab().toImage();
    bool inked = false;
    for (int y = label.fontMetrics().ascent(); y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            inked = inked || drawn.pixelColor(x, y) != drawn.pixelColor(0, 0);
    EXPECT_TRUE(inked);
}

// A name longer than its tile is shortened in the middle within the tile's picture, whatever room its
// row has beside it (a clip alone in its row, a narrow vertical clip), with the whole name in its tooltip.
TEST_F(CompareScreen, ALongNameIsShortenedInTheMiddleWithinItsTile) {
    const std::string master = "Client_Brand_Summer_Campaign_2026_TVC_30s_Final_Final_v12_MASTER_1080p25.mp4";
    const std::string vertical = "Client_Brand_Summer_Campaign_2026_Reels_9x16_20s_MASTER_v3_1080x1920.mp4";
    make({clip(master, 10), clip(vertical, 10, 1080, 1920)});
    QApplication::processEvents();
    for (const std::string& name : {master, vertical}) {
        SCOPED_TRACE(name);
        CompareTile* shown = tile(name);
        ASSERT_NE(shown, nullptr);
        MiddleElidedLabel* label = shown->nameLabel();
        const QRect picture(shown->picture()->mapTo(view, QPoint(0, 0)), shown->picture()->size());
        const QRect row(label->mapTo(view, QPoint(0, 0)), label->size());
        EXPECT_GE(row.left(), picture.left());
        EXPECT_LE(row.right(), picture.right());
        // The name's beginning and end around an ellipsis, within the row.
        const QString whole = QString::fromStdString(name);
        const QString shownName = label->shownText();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shownName), label->width());
        const qsizetype cut = shownName.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << shownName.toStdString();
        EXPECT_TRUE(whole.startsWith(shownName.left(cut))) << shownName.toStdString();
        EXPECT_TRUE(whole.endsWith(shownName.mid(cut + 1))) << shownName.toStdString();
        EXPECT_GT(shownName.size() - cut - 1, 0) << shownName.toStdString();
        EXPECT_EQ(label->toolTip().toStdString(), name);
    }
}

// ---- The transport bar -------------------------------------------------------------------------------

TEST(CompareTransportRulesTest, OneVerticalClipMakesTheGuidesOfferVerticalZones) {
    auto tiles = [](std::vector<std::pair<int, int>> sizes) {
        std::vector<CompareController::Tile> out;
        for (auto [w, h] : sizes) {
            CompareController::Tile tile;
            tile.video.width = w;
            tile.video.height = h;
            out.push_back(tile);
        }
        return out;
    };
    using CompareTransportRules::dominantAspect;
    EXPECT_EQ(dominantAspect({}), AspectFamily::wide16x9);
    EXPECT_EQ(dominantAspect(tiles({{1920, 1080}, {1080, 1920}})), AspectFamily::vertical9x16);
    EXPECT_EQ(dominantAspect(tiles({{1080, 1080}, {1920, 1080}})), AspectFamily::square1x1);
}

TEST_F(CompareScreen, TheBarFollowsTheModel) {
    make({clip("a.mp4", 30), clip("b.mp4", 15)});
    CompareTransport* bar = view->transport();
    EXPECT_EQ(bar->playButton()->toolTip(), "Play all, or stop  (space).  J K L shuttles");
    EXPECT_EQ(bar->tileSizeControl()->toolTip(), "Tile size  (Ctrl-plus, Ctrl-minus, Ctrl-0 to fit)");
    EXPECT_EQ(bar->timecodeField()->readoutButton()->text(), "00:00:00:00 / 0:30:00");

    // The shuttle read-out only away from stop and normal speed.
    const std::pair<std::vector<ShuttleState::Direction>, bool> presses[] = {
        {{}, false},
        {{ShuttleState::Direction::forward}, false},
        {{ShuttleState::Direction::forward, ShuttleState::Direction::forward}, true},
        {{ShuttleState::Direction::backward}, false},
    };
    for (const auto& [keys, shown] : presses) {
        controller().shuttle().stop();
        for (auto direction : keys)
            controller().shuttle().press(direction, false);
        EXPECT_EQ(bar->shuttleLabel()->isVisibleTo(bar), shown) << keys.size();
    }
    controller().shuttle().stop();

    // Clearing offsets is there only while a clip is off step.
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    controller().scrub(controller().tiles()[1].id, 3);
    EXPECT_TRUE(bar->clearButton()->isEnabled());
    bar->clearButton()->click();
    EXPECT_FALSE(controller().hasOffsets());
    EXPECT_FALSE(bar->clearButton()->isEnabled());

    // The alignment's help describes the mode in force.
    EXPECT_EQ(bar->alignmentPicker()->toolTip(), "Every clip sits at the same timecode");
    bar->alignmentButton(SyncAlignment::fromEnd)->click();
    EXPECT_EQ(controller().syncMode(), SyncAlignment::fromEnd);
    EXPECT_EQ(controller().position(), 30);
    EXPECT_EQ(bar->alignmentPicker()->toolTip(), "Every clip sits the same distance from its last frame");

    bar->positionSlider()->setValue(12000);
    EXPECT_EQ(controller().position(), 12);
    bar->jumpButton()->click();
    EXPECT_EQ(controller().position(), 30);
}

} // namespace
} // namespace trellmoor::test
