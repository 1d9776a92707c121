// The real window with real players on a generated clip: selecting the finished file shows its picture
// in the report at frame 0, the arrow keys step it, and Ctrl+F opens and Escape closes the full-screen
// picture, after which the window has the keys again.

#include "app/player/PictureFullScreen.h"
#include "app/player/PlayerController.h"
#include "app/player/PlayerPane.h"
#include "app/views/DesktopApp.h"
#include "app/views/FocusedVideo.h"
#include "app/views/MainWindow.h"
#include "support/Media.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

TEST(WindowPlayer, ReportShowsFrameZeroArrowsStepAndFullScreenOpensAndCloses) {
    auto clip = test::makeMedia("window-player.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto named = test::scratchFolder("window-player") / "Teaser.mp4";
    std::filesystem::remove(named);
    std::filesystem::copy_file(clip, named);

    AppServices services;
    services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    auto* fullScreen = new PictureFullScreen;
    services.fullScreen.reset(fullScreen);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(1200, 900);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !model.analyses().empty() &&
                   model.analyses().front().status.is(FileAnalysis::Status::Case::done);
        },
        180000));
    model.setSelectedAnalysisID(model.analyses().front().id);

    PlayerController* player = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (player = qobject_cast<PlayerController*>(model.player())) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->picture().isNull(); }, 30000));
    EXPECT_EQ(player->currentFrame(), 0);
    auto panes = window.findChildren<PlayerPane*>();
    ASSERT_EQ(panes.size(), 1);
    EXPECT_EQ(panes.front()->controller(), player);
    EXPECT_TRUE(panes.front()->isVisible());
    EXPECT_GT(panes.front()->viewport()->pictureBox().width(), 0);

    window.activateWindow();
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() == 1; }, 10000));
    QTest::keyClick(window.windowHandle(), Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() == 0; }, 10000));

    QTest::keyClick(window.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(fullScreen->isOpen());
    QApplication::processEvents();
    QTest::keyClick(fullScreen->window()->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(fullScreen->isOpen());

    // Back in the window, the keys step the same player.
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() == 1; }, 10000));
    EXPECT_EQ(model.player(), player);

    // The focused mode shows the same player in its own pane, and Escape brings the report back.
    model.setVideoFocused(true);
    QApplication::processEvents();
    auto* focused = qobject_cast<FocusedVideo*>(window.currentPage());
    ASSERT_NE(focused, nullptr);
    auto focusedPanes = focused->findChildren<PlayerPane*>();
    ASSERT_EQ(focusedPanes.size(), 1);
    EXPECT_EQ(focusedPanes.front()->controller(), player);
    EXPECT_FALSE(focusedPanes.front()->hasResizeEdge());
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() == 2; }, 10000));
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model.videoFocused());
    EXPECT_EQ(model.player(), player);
    EXPECT_EQ(player->currentFrame(), 2);
}

} // namespace
} // namespace trellmoor
