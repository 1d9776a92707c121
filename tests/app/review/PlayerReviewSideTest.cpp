// The player's own review side: the change signals of its review, findings and playhead reach the
// panel, and the panel's calls reach the player's parts.

#include "ViewsFixture.h"

#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/playback/ReviewSide.h"
#include "app/review/CommentsPanel.h"
#include "app/review/ReviewRows.h"
#include "app/widgets/StyledLabel.h"
#include "kit/review/ReviewStore.h"
#include "support/Wait.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

// Drives the comments panel against a real player controller on a generated clip, with the record
// kept in the review store. The stored review is cleared first, then the test waits for the record
// to load before it makes the panel. Changes are made through the player and looked for in the
// panel, then made in the panel and looked for in the player. Loading and saving run off the main
// thread, so a wait comes before the checks that depend on them, and the player is torn down
// before it is destroyed.
TEST(PlayerReviewSide, ThePanelFollowsAndCallsThePlayersParts) {
    // The clip is a copy in the test's own scratch folder, and overwrite_existing lets a repeated
    // run replace the one left there.
    std::filesystem::path clip = scratchFolder("review-side") / "Side Spot.mp4";
    std::filesystem::copy_file(
        makeMedia("review-side.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=50:d=2", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p"}),
        clip, std::filesystem::copy_options::overwrite_existing);
    // Must come before the controller is made, since that loads the record: a note left by an
    // earlier run would break the empty state expected below.
    ReviewStore::remove(ReviewStore::fingerprint(clip));
    // Filled in by hand to agree with the generated clip: 160 by 90, 50 frames a second, 2
    // seconds.
    VideoSummary video;
    video.width = 160;
    video.height = 90;
    video.frameRate = 50;
    video.durationSeconds = 2;
    auto controller = std::make_unique<PlayerController>(clip, video, std::nullopt);
    // The record loads and every change is written off the main thread.
    auto written = [&] {
        // Gives up after 10 seconds and returns false, so a save that never ends fails the
        // assertion around it and doesn't hang the run.
        return waitFor([&] { return !controller->review().isSaving(); }, std::chrono::seconds(10));
    };
    ASSERT_TRUE(waitFor([&] { return !controller->review().isLoading(); }, std::chrono::seconds(10)));
    ReviewSide* side = reviewSideOf(controller.get());
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(reviewSideOf(controller.get()), side); // one per player
    // The review part is itself the side, with no adapter between them. That is why the guard
    // below watches the review object.
    EXPECT_EQ(side, static_cast<ReviewSide*>(&controller->review()));
    QPointer<QObject> guard(&controller->review());

    CommentsPanel panel(
        [&]() -> ReviewSide* { return controller ? reviewSideOf(controller.get()) : nullptr; }, {});
    panel.resize(320, 520);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_TRUE(panel.showsEmptyState());

    // A note saved elsewhere and a finding of a refreshed report show up.
    controller->review().setDraftText("Saved elsewhere");
    controller->review().saveComment();
    ASSERT_TRUE(written());
    SignalEvent event;
    event.id = "blackFrames-10";
    event.frame = 10;
    FileReport report;
    report.events = std::vector<SignalEvent>{event};
    // The event reaches the panel by way of the report; the findings part is not written to
    // directly.
    controller->setReport(report);
    settleEvents();
    ASSERT_EQ(panel.commentRows().size(), 1u);
    ASSERT_EQ(panel.eventRows().size(), 1u);
    EXPECT_EQ(panel.eventRows()[0]->spanLabel()->text(), "00:00:00:10"); // at the video's 50 fps

    // Sets the shuttle running first. A shuttle at rest would pass the isStopped check below even
    // if focusing the field did nothing.
    controller->shuttle().press(ShuttleState::Direction::forward, false);
    panel.noteField()->setFocus(Qt::MouseFocusReason);
    settleEvents();
    EXPECT_TRUE(controller->shuttle().state().isStopped());
    EXPECT_TRUE(controller->review().isComposing());
    QTest::keyClicks(panel.noteField(), "Hi");
    EXPECT_EQ(controller->review().draftText(), "Hi");
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    // Checked without settling events: the click itself carries the cancel through to the review.
    EXPECT_FALSE(controller->review().isComposing());
    EXPECT_EQ(controller->review().draftText(), "");
    QTest::mouseClick(panel.eventRows()[0], Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.eventRows()[0]->isSelected());
    // Looks at the player as well as the row, so a highlight kept by the panel alone would not
    // pass.
    EXPECT_EQ(controller->findings().selectedEventID(), "blackFrames-10");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(panel.commentRows()[0], &enter);
    QTest::mouseClick(panel.commentRows()[0]->trashButton(), Qt::LeftButton);
    // Waits for the removal to be written before the rows and the record are checked.
    ASSERT_TRUE(written());
    settleEvents();
    EXPECT_TRUE(panel.commentRows().empty());
    EXPECT_TRUE(controller->review().record()->comments.empty());

    // The side goes with its player; the panel then shows no record.
    controller->tearDown();
    controller.reset();
    // The guard is null because the review part, and so the side, was destroyed with the
    // controller.
    EXPECT_TRUE(guard.isNull());
    panel.refresh();
    EXPECT_TRUE(panel.commentRows().empty());
}

} // namespace
} // namespace trellmoor::test
