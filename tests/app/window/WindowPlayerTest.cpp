// The real window with real players on a generated clip: selecting the finished file shows its picture
// in the report at frame 0, the arrow keys step it, and Ctrl+F opens and Escape closes the full-screen
// picture, after which the window has the keys again.

#include "app/playback/PlayerController.h"
#include "app/player/PictureFullScreen.h"
#include "app/player/PlayerPane.h"
#include "app/playback/PlayerReview.h"
#include "app/review/CommentsPanel.h"
#include "app/window/DesktopApp.h"
#include "app/window/FocusedVideo.h"
#include "app/window/MainWindow.h"
#include "app/report/ReportView.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

// Waits for the first file's analysis to finish (a real one) and selects it; false when it does not.
bool selectWhenAnalysed(AppModel& model) {
    if (!QTest::qWaitFor(
            [&] {
                return !model.analyses().empty() &&
                       model.analyses().front().status.is(FileAnalysis::Status::Case::done);
            },
            180000))
        return false;
    model.setSelectedAnalysisID(model.analyses().front().id);
    return true;
}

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
    ASSERT_TRUE(selectWhenAnalysed(model));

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

TEST(WindowPlayer, NotesThatDoNotReadAndASaveThatFailsAreToldOnThePage) {
    auto clip = test::makeMedia("window-notes.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto named = test::scratchFolder("window-notes") / "Spot.mp4";
    std::filesystem::copy_file(clip, named);
    // A record of this content that no longer reads.
    auto reviews = ReviewStore::directory();
    std::filesystem::create_directories(reviews);
    const std::string print = ReviewStore::fingerprint(named);
    test::writeAll(reviews / (print + ".json"), "{\"comments\": \"three\"}");

    AppServices services;
    services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(1200, 900);
    ASSERT_TRUE(selectWhenAnalysed(model));
    PlayerController* player = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            player = qobject_cast<PlayerController*>(model.player());
            return player && !player->review().isLoading();
        },
        10000));
    auto* page = window.findChild<ReportView*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->notesNotice()->isVisible(); }, 5000));
    const std::string notice = page->notesNotice()->text().toStdString();
    const std::string head =
        "The saved notes for this file could not be read. They were kept as " + print + ".unreadable-";
    EXPECT_EQ(notice.rfind(head, 0), 0u) << notice;
    EXPECT_TRUE(notice.ends_with(".json in " + reviews.string() + ".")) << notice;

    // The folder can no longer take a record: the note stays in the composer and the page says why.
    std::filesystem::rename(reviews, reviews.string() + "-away");
    test::writeAll(reviews, "in the way");
    auto* field = window.findChild<NoteField*>();
    ASSERT_NE(field, nullptr);
    player->review().setComposing(true);
    player->review().setDraftText("Logo comes in late");
    player->review().saveComment();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->playerMessage()->isVisible(); }, 5000));
    EXPECT_EQ(page->playerMessage()->text().toStdString().rfind("Could not save the comment: ", 0), 0u)
        << page->playerMessage()->text().toStdString();
    EXPECT_EQ(field->toPlainText(), "Logo comes in late");
    EXPECT_TRUE(player->review().record()->comments.empty());
    player->review().setSignOff(ReviewSignOff::Decision::approved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->review().isSaving(); }, 5000));
    EXPECT_FALSE(player->review().record()->signOff);
    EXPECT_FALSE(model.analyses().front().signOff);

    std::filesystem::remove(reviews);
    std::filesystem::rename(reviews.string() + "-away", reviews);
}

} // namespace
} // namespace trellmoor
