// The real window with real players on a generated clip: selecting the finished file shows its picture
// in the report at frame 0, the arrow keys step it, and Ctrl+F opens and Escape closes the full-screen
// picture, after which the window has the keys again.

#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/player/PictureFullScreen.h"
#include "app/player/PlayerPane.h"
#include "app/player/TransportBar.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/review/ScrubberMarkers.h"
#include "app/review/SignOffBlock.h"
#include "app/widgets/StyledLabel.h"
#include "app/window/DesktopApp.h"
#include "app/window/FocusedVideo.h"
#include "app/window/MainWindow.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"
#include "support/Processes.h"
#include "support/Wait.h"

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

// The real window with real players over `files`; the full-screen picture is the given one when there is.
struct RealWindow {
    explicit RealWindow(const std::vector<std::filesystem::path>& files,
                        PictureFullScreen* fullScreen = nullptr)
        : app(services(fullScreen)) {
        app.launch({"trellmoor"});
        app.model().add(files);
        window().resize(1200, 900);
    }
    static AppServices services(PictureFullScreen* fullScreen) {
        AppServices made;
        made.records = std::make_shared<ReviewRecords>();
        made.players = PlayerController::factory(made.records);
        if (fullScreen)
            made.fullScreen.reset(fullScreen);
        return made;
    }
    AppModel& model() { return app.model(); }
    MainWindow& window() { return *app.windows().front(); }

    DesktopApp app;
};

// The model's player once it has one; null when none comes.
PlayerController* playerOf(AppModel& model) {
    PlayerController* player = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (player = qobject_cast<PlayerController*>(model.player())) != nullptr; }, 10000))
        return nullptr;
    return player;
}

TEST(WindowPlayer, ReportShowsFrameZeroArrowsStepAndFullScreenOpensAndCloses) {
    auto clip = test::makeMedia("window-player.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto named = test::scratchFolder("window-player") / "Teaser.mp4";
    std::filesystem::remove(named);
    std::filesystem::copy_file(clip, named);

    auto* fullScreen = new PictureFullScreen;
    RealWindow shown({named}, fullScreen);
    AppModel& model = shown.model();
    MainWindow& window = shown.window();
    ASSERT_TRUE(selectWhenAnalysed(model));

    PlayerController* player = playerOf(model);
    ASSERT_NE(player, nullptr);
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

    RealWindow shown({named});
    AppModel& model = shown.model();
    MainWindow& window = shown.window();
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
    // ...and beside the composer, where the note was written.
    auto* panel = window.findChild<CommentsPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->noteFailureLabel()->isVisible(); }, 5000));
    EXPECT_EQ(panel->noteFailureLabel()->text().toStdString().rfind("Could not save the comment: ", 0), 0u)
        << panel->noteFailureLabel()->text().toStdString();
    // A decision that cannot be saved is told under the sign-off buttons, which show what is on disk.
    QTest::mouseClick(panel->signOffBlock()->approveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->signOffBlock()->failureLabel()->isVisible(); }, 5000));
    EXPECT_EQ(
        panel->signOffBlock()->failureLabel()->text().toStdString().rfind("Could not save the sign-off: ", 0),
        0u);
    EXPECT_FALSE(player->review().record()->signOff);
    EXPECT_FALSE(panel->signOffBlock()->approveButton()->isCurrent());
    EXPECT_FALSE(model.analyses().front().signOff);
    // A caption file chosen for the spot that cannot be stored is told under the picture.
    auto captions = test::scratchFolder("window-notes") / "Spot.srt";
    test::writeAll(captions, "1\n00:00:00,200 --> 00:00:01,000\nHello there\n");
    player->loadCaptions(captions);
    auto* pane = window.findChild<PlayerPane*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->captionsFailure()->isVisible(); }, 10000));
    EXPECT_EQ(pane->captionsFailure()->text().toStdString().rfind("Could not save the caption choice: ", 0),
              0u);
    // The line at the end of the report column stays.
    EXPECT_TRUE(page->playerMessage()->isVisible());

    // Once the folder takes it again, the note goes in and the failure beside the composer goes.
    std::filesystem::remove(reviews);
    std::filesystem::rename(reviews.string() + "-away", reviews);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->commentRows().size() == 1; }, 5000));
    EXPECT_FALSE(panel->noteFailureLabel()->isVisible());
}

// The findings row of the scrubber follows the captions: the spelling and doubled-word findings of a
// caption file that comes back with the record get their ticks as soon as the file is read.
TEST(WindowPlayer, CaptionFindingsOfARestoredCaptionFileGetTheirTicks) {
    auto clip = test::makeMedia("window-ticks.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=3", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto folder = test::scratchFolder("window-ticks");
    auto named = folder / "Ticks.mp4";
    std::filesystem::copy_file(clip, named);
    auto captions = folder / "Ticks.srt";
    test::writeAll(captions, "1\n00:00:00,400 --> 00:00:01,200\nThe the harbour\n\n"
                             "2\n00:00:01,600 --> 00:00:02,400\nlights are on\n");
    FileReview record = ReviewStore::loadOrCreate(named);
    record.captionsPath = captions.string();
    ReviewStore::save(record);

    RealWindow shown({named});
    AppModel& model = shown.model();
    ASSERT_TRUE(selectWhenAnalysed(model));
    PlayerController* player = playerOf(model);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->findings().captionEvents().empty(); }, 30000));
    auto* pane = shown.window().findChild<PlayerPane*>();
    ASSERT_NE(pane, nullptr);
    ScrubberMarkers* findings = nullptr;
    for (auto* row : pane->transportBar()->findChildren<ScrubberMarkers*>())
        if (row->height() == 6)
            findings = row;
    ASSERT_NE(findings, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(findings->ticks().size(), player->findings().detectedEvents().size());
    EXPECT_GE(findings->ticks().size(), player->findings().captionEvents().size());
}

// A still being written when another file is chosen is written all the same, and its result reaches the
// status line; quitting stops one (its ffmpeg ends) and leaves no file.
TEST(WindowPlayer, AStillGoesOnWhenAnotherFileIsChosenButNotPastTheWindow) {
    auto clip = test::makeMedia("window-still-1080.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=2", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto folder = test::scratchFolder("window-still");
    auto first = folder / "First.mp4";
    auto second = folder / "Second.mp4";
    std::filesystem::copy_file(clip, first);
    std::filesystem::copy_file(clip, second);
    auto still = folder / "stills" / "First_frame.png";
    std::filesystem::create_directories(still.parent_path());
    {
        RealWindow shown({first, second});
        AppModel& model = shown.model();
        MainWindow& window = shown.window();
        ASSERT_TRUE(selectWhenAnalysed(model));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model.analyses().size() == 2 &&
                       model.analyses()[1].status.is(FileAnalysis::Status::Case::done);
            },
            180000));
        PlayerController* player = playerOf(model);
        ASSERT_NE(player, nullptr);
        player->exportStill(false, still);
        model.setSelectedAnalysisID(model.analyses()[1].id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.player() != player; }, 10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.exportStatus()->text() == "Saved First_frame.png"; }, 60000));
        EXPECT_TRUE(window.exportStatus()->isVisible());
        EXPECT_EQ(QImage(QString::fromStdString(still.string())).size(), QSize(1920, 1080));

        // Quitting while a still is written stops it.
        std::filesystem::remove(still);
        PlayerController* next = playerOf(model);
        ASSERT_NE(next, nullptr);
        const auto tools = test::scratchFolder("window-still-slow-tools");
        test::writeAll(tools / "ffmpeg", "#!/bin/sh\nsleep 30\n");
        std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
        test::ScopedEnv slow("TRELLMOOR_FFMPEG_DIR", tools.c_str());
        next->exportStill(false, still);
        ASSERT_TRUE(
            test::waitFor([] { return test::childProcessCount("ffmpeg") == 1; }, std::chrono::seconds(30)));
    }
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(still.parent_path()));
}

} // namespace
} // namespace trellmoor
