/*
 * Drives a PlayerController on a fake playback backend that records the seeks and rates it
 * receives, while the tests decide when loading finishes, which frame shows, when the run ends and
 * when it fails. Still pictures come from a recording source that remembers the times asked for.
 * The tests follow the controller from loading to either a working player or a frame stepper built
 * on stills, and on to teardown. Across these states they check the same rules: positions are
 * whole frames clamped to the file, and late results from the player or a still do not replace
 * newer ones.
 */
#include "app/playback/PlayerController.h"

#include "PlayerTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace trellmoor {
namespace {

using test::FakePlaybackBackend;
using test::RecordingStills;
using Call = FakePlaybackBackend::Call;

// Frame size is fixed because the tests vary just rate and duration, from which frame numbers and
// the last frame follow.
VideoSummary summary(double rate, double duration) {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = rate;
    video.durationSeconds = duration;
    return video;
}

// Sets up controllers in the three starting states the tests need: still loading, prepared with a
// player, or fallen back to stills.
class PlayerControllerTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }

    // A controller on the fake framework; `stills` answers its still requests.
    std::unique_ptr<PlayerController> make(VideoSummary video = summary(25, 10),
                                           FrameStepper::Source stills = {}) {
        PlayerController::Services services;
        // The controller owns the backend and the fixture keeps a plain pointer to steer it.
        // Another make() points it at the newest backend, and it dangles once that controller is
        // destroyed.
        services.makeBackend = [this] {
            auto backend = std::make_unique<FakePlaybackBackend>();
            fake = backend.get();
            return backend;
        };
        // An empty source means the recording one, so tests without special stills can still look
        // at what was asked for.
        services.stills = stills ? stills : recording.source();
        return std::make_unique<PlayerController>("/media/spot.mp4", video, std::nullopt, services);
    }
    // Ends with the call list cleared, so a test sees just the calls it caused itself and none
    // from preparation.
    std::unique_ptr<PlayerController> makePrepared() {
        auto controller = make();
        fake->finishLoading(true);
        fake->show(0, false);
        fake->calls.clear();
        return controller;
    }
    // Reports the file as not playable, which makes the controller switch to its frame stepper at
    // once.
    std::unique_ptr<PlayerController> makeStepper(FrameStepper::Source stills = {}) {
        auto controller = make(summary(25, 10), stills);
        fake->finishLoading(false);
        return controller;
    }

    FakePlaybackBackend* fake = nullptr;
    // Shared by the controllers a test makes, so the requests add up over a loop. It outlives
    // them, because a test's locals are destroyed before the fixture.
    RecordingStills recording;
};

TEST_F(PlayerControllerTest, FrameConventions) {
    struct Case {
        double rate, duration;
        std::int64_t last;
    };
    // The last frame is duration times rate, less one: 10 * 25 - 1 = 249, and 6.006 s at
    // 30000/1001 gives 180 - 1 = 179. A rate of 0, NAN or infinity counts as 25, so 2 s ends at
    // 49. No usable duration leaves frame 0, and a huge one is capped at 2^40 so it fits the
    // integer.
    for (const auto& c : std::vector<Case>{{25, 10, 249},
                                           {0, 10, 249},
                                           {25, 0, 0},
                                           {30000.0 / 1001, 6.006, 179},
                                           {25, NAN, 0},
                                           {NAN, 2, 49},
                                           {INFINITY, 2, 49},
                                           {25, 1e300, std::int64_t{1} << 40}}) {
        SCOPED_TRACE(c.rate);
        auto controller = make(summary(c.rate, c.duration));
        EXPECT_EQ(controller->lastFrameIndex(), c.last);
        // The largest possible request must be clamped to the last frame without overflowing.
        controller->seek(std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(controller->currentFrame(), c.last);
    }
    // Frame 29 at 25 fps lies at 1.16 s, and 1.16 s gives back frame 29: the frame rounds.
    auto controller = make();
    // In doubles 1.16 * 25 can land just under 29, where cutting off the fraction would give 28.
    controller->seek(29);
    EXPECT_EQ(controller->currentSeconds(), 1.16);
    EXPECT_EQ(controller->currentFrame(), 29);
}

TEST_F(PlayerControllerTest, SeeksAreClampedToTheFile) {
    auto controller = makePrepared();
    for (auto [asked, frame] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{-5, 0}, {100, 100}, {9999, 249}}) {
        controller->seek(asked);
        EXPECT_EQ(controller->currentFrame(), frame);
        // The player gets the clamped frame in seconds, for example 249 / 25 = 9.96 for 9999. The
        // first case asks for the frame the controller is already on, and the seek still reaches
        // the player.
        EXPECT_EQ(fake->calls.back(), (Call{"seek", frame / 25.0}));
    }
}

TEST_F(PlayerControllerTest, NothingIsPreparedWhenBuilt) {
    auto controller = make();
    EXPECT_TRUE(fake->loaded);
    EXPECT_FALSE(controller->hasPlayer());
    EXPECT_FALSE(controller->usesFrameStepper());
    // Before the file is prepared a seek only moves the position; the player is brought there later.
    controller->seek(40);
    EXPECT_TRUE(fake->calls.empty());
    fake->finishLoading(true);
    EXPECT_TRUE(controller->hasPlayer());
    // The position asked for during loading is sent once, when preparation succeeds: 40 / 25 =
    // 1.6.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"seek", 1.6}}));
}

TEST_F(PlayerControllerTest, PlayFromTheLastFrameStartsAgainAtZero) {
    auto controller = makePrepared();
    controller->seek(249);
    // Drops the seek to 249, so the list below holds what the play command alone sends.
    fake->calls.clear();
    controller->togglePlay();
    // The order matters: the player goes to the start first and runs after that, as there is
    // nothing left to play from the last frame.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"seek", 0}, {"rate", 1}}));
    EXPECT_EQ(controller->currentFrame(), 0);
    EXPECT_EQ(controller->shuttle().state().rate, 1);
}

TEST_F(PlayerControllerTest, PlaybackMovesThePositionAndStopsAtTheEnd) {
    auto controller = makePrepared();
    controller->togglePlay();
    fake->show(2.4, false);
    // 2.4 * 25 = 60. The test waits instead of comparing at once, which allows the position to
    // follow a running player with a delay.
    EXPECT_TRUE(test::waitFor([&] { return controller->currentFrame() == 60; }));
    // The end report carries its own time, and 9.96 * 25 = 249 is taken over at once.
    fake->reachEnd(9.96);
    EXPECT_EQ(controller->currentFrame(), 249);
    EXPECT_TRUE(controller->shuttle().state().isStopped());
    // The stopped player is not paused again: only the shuttle shows the stop.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"rate", 1}}));
}

// On a busy machine the run's last pictures are still being converted when the player reports its
// end: the position follows the frames that show after it, and a paused seek keeps its own frame.
TEST_F(PlayerControllerTest, PicturesThatArriveAfterTheEndMoveThePositionWithThem) {
    auto controller = makePrepared();
    controller->togglePlay();
    // The end is reported at 9.16 * 25 = 229, twenty frames before the last one; the picture that
    // follows carries the position to 249.
    fake->reachEnd(9.16);
    EXPECT_EQ(controller->currentFrame(), 229);
    fake->show(9.96, false);
    EXPECT_EQ(controller->currentFrame(), 249);
    // A seek ends this following: the same late picture at 9.96 s may no longer pull the position
    // away from frame 100.
    controller->seek(100);
    fake->show(9.96, false);
    EXPECT_EQ(controller->currentFrame(), 100);
}

TEST_F(PlayerControllerTest, PausingInMidRunSeeksExactlyToTheFrameOnShow) {
    auto controller = makePrepared();
    controller->togglePlay();
    fake->show(3.0, false);
    fake->calls.clear();
    controller->togglePlay();
    // Stops first, then seeks to the time of the frame on show, so player and position agree.
    // There is no wait after show(3.0): the pause itself has to take up that frame, 3.0 * 25 = 75.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"rate", 0}, {"seek", 3.0}}));
    EXPECT_EQ(controller->currentFrame(), 75);
}

TEST_F(PlayerControllerTest, BackwardRunAtTheFirstFrameIsRefusedAndTheWalkStopsAtOnce) {
    auto controller = makePrepared();
    // The fake accepts any rate, so the walk below is the controller's own choice and not a
    // refusal by the player.
    fake->playable = [](double) { return true; };
    controller->shuttle().press(ShuttleState::Direction::backward, false);
    EXPECT_TRUE(controller->shuttle().isWalking());
    // Two ticks are enough for the walk to find no frame before 0, stop the shuttle and end its
    // timer.
    controller->shuttle().tick();
    controller->shuttle().tick();
    EXPECT_TRUE(controller->shuttle().state().isStopped());
    EXPECT_FALSE(controller->shuttle().isTimerRunning());
    EXPECT_EQ(controller->currentFrame(), 0);
    // A walk that cannot move must not send the player needless seeks to frame 0.
    for (const auto& call : fake->calls)
        EXPECT_NE(call.what, "seek");
}

TEST_F(PlayerControllerTest, RatesThePlayerCannotPlayAreWalkedWithExactSeeks) {
    auto controller = makePrepared();
    controller->seek(100);
    fake->calls.clear();
    controller->shuttle().press(ShuttleState::Direction::backward, false); // reverse never plays
    // The player is halted before the walk starts; otherwise it could move on its own between the
    // seeks.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"rate", 0}}));
    for (int i = 0; i < 6; ++i)
        controller->shuttle().tick();
    // Six ticks make five steps here, from 100 to 95, and the last one seeks to 95 / 25 = 3.8 s.
    EXPECT_EQ(controller->currentFrame(), 95);
    EXPECT_EQ(fake->calls.back(), (Call{"seek", 95 / 25.0}));
    // Before the file is prepared even rate 1 walks.
    auto early = make();
    early->shuttle().press(ShuttleState::Direction::forward, false);
    EXPECT_TRUE(early->shuttle().isWalking());
}

TEST_F(PlayerControllerTest, PausedSeekAndStepShowTheDecodedStillUntilThePlayerShowsTheFrame) {
    auto controller = makePrepared();
    // A jump shows the decoded still until the player shows the frame itself.
    controller->seek(37);
    // The "seconds" text marks a picture from the recording source; the fake player's own pictures
    // have none, so an empty text means the player's frame is on show.
    ASSERT_TRUE(test::waitFor([&] { return !controller->picture().text("seconds").isEmpty(); }));
    // A still is asked for three quarters into its frame, 37.75 / 25 = 1.51 s, well clear of the
    // borders at 1.48 and 1.52 s where rounding could pick a neighbour.
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 37.75 / 25);
    fake->show(37 / 25.0, true);
    EXPECT_TRUE(controller->picture().text("seconds").isEmpty());

    controller->seek(160);
    fake->show(37 / 25.0, true); // the player kept its old frame
    ASSERT_TRUE(test::waitFor([&] { return !controller->picture().text("seconds").isEmpty(); }));
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 160.75 / 25);
    // The player's old frame 37 must not drag the position back: the asked frame stays the truth
    // while a paused seek is open.
    EXPECT_EQ(controller->currentFrame(), 160);
    // The player's frame, come after the seek gave up on it, replaces the still.
    fake->show(160 / 25.0, false);
    EXPECT_TRUE(controller->picture().text("seconds").isEmpty());
    EXPECT_EQ(controller->currentFrame(), 160);

    // A step too: the still stands in while the player decodes its way to the next frame, and the
    // player's own frame replaces it.
    controller->seek(161);
    // Waits for a time beyond the previous still's 6.43 s, which the new one meets with 161.75 /
    // 25 = 6.47 s.
    ASSERT_TRUE(
        test::waitFor([&] { return RecordingStills::secondsOf(controller->picture()) > 160.75 / 25; }));
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 161.75 / 25);
    fake->show(161 / 25.0, true);
    EXPECT_TRUE(controller->picture().text("seconds").isEmpty());
    // One request per seek and in order, with none made again when the player's frame arrives.
    EXPECT_EQ(recording.asked(), (std::vector<double>{37.75 / 25, 160.75 / 25, 161.75 / 25}));
    // Asking for the frame already shown changes nothing.
    controller->seek(161);
    EXPECT_TRUE(controller->picture().text("seconds").isEmpty());
    EXPECT_EQ(recording.asked().size(), 3u);
}

TEST_F(PlayerControllerTest, FileThatCannotPlayShowsStillsOfEachPosition) {
    auto controller = makeStepper();
    EXPECT_TRUE(controller->usesFrameStepper());
    EXPECT_FALSE(controller->hasPlayer());
    ASSERT_TRUE(test::waitFor([&] { return !controller->fallbackImage().isNull(); }));
    EXPECT_EQ(RecordingStills::secondsOf(controller->picture()), 0.75 / 25);
    controller->seek(37);
    // The first still lies at 0.03 s and the new one at 1.51 s, so 1 tells them apart.
    ASSERT_TRUE(test::waitFor([&] { return RecordingStills::secondsOf(controller->picture()) > 1; }));
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 37.75 / 25);
    // The shuttle walks, one still at a time.
    controller->shuttle().press(ShuttleState::Direction::forward, false);
    EXPECT_TRUE(controller->shuttle().isWalking());
    // Here the shuttle's own timer drives the walk, and the position may pass 40 between two
    // looks, hence "at least".
    EXPECT_TRUE(test::waitFor([&] { return controller->currentFrame() >= 40; }));
}

TEST_F(PlayerControllerTest, TwoQuickStepperSeeksShowTheSecondStillEvenWhenTheFirstEndsLater) {
    // The first seek's extraction does not notice that it was stopped and ends only when the test says.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Calls the recording still first and blocks afterwards, so a request shows in the record
    // while its picture is still held back.
    auto stills = [gate, inner = recording.still()](const std::filesystem::path& url, double seconds,
                                                    std::stop_token stop) {
        QImage image = inner(url, seconds, stop);
        // Holds back just the seek to frame 10, at 10.75 / 25 = 0.43 s. Frame 0 at 0.03 s and
        // frame 100 at 4.03 s pass freely.
        if (seconds > 0.1 && seconds < 2)
            gate->wait(false);
        return image;
    };
    auto controller = makeStepper(FrameStepper::eachStill(stills));
    ASSERT_TRUE(test::waitFor([&] { return !controller->fallbackImage().isNull(); }));
    controller->seek(10);
    // The second request must already be running before the next seek, or it might be dropped
    // before it starts and the race would not happen.
    ASSERT_TRUE(test::waitFor([&] { return recording.asked().size() == 2; }));
    controller->seek(100);
    // Walking waits for the newest still: the older one still running does not end the wait.
    controller->shuttle().press(ShuttleState::Direction::forward, false);
    for (int i = 0; i < 4; ++i)
        controller->shuttle().tick();
    // The newest still has not been delivered, so the four ticks take no step.
    EXPECT_EQ(controller->currentFrame(), 100);
    // Stops the walk before the gate opens; otherwise it would step on to frame 101 and ask for
    // another still.
    controller->shuttle().stop();
    gate->store(true);
    gate->notify_all();
    ASSERT_TRUE(test::waitFor([&] { return RecordingStills::secondsOf(controller->picture()) > 2; }));
    // Gives the late result of the first seek its chance to arrive, so the check below shows that
    // it was discarded.
    ASSERT_TRUE(test::runQueued());
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 100.75 / 25);
    EXPECT_EQ(recording.asked(), (std::vector<double>{0.75 / 25, 10.75 / 25, 100.75 / 25}));
}

TEST_F(PlayerControllerTest, ItemFailureSwitchesToStillsAtTheReachedPosition) {
    auto controller = makePrepared();
    controller->togglePlay();
    fake->show(3.0, false);
    ASSERT_TRUE(test::waitFor([&] { return controller->currentFrame() == 75; }));
    fake->fail();
    EXPECT_TRUE(controller->usesFrameStepper());
    EXPECT_FALSE(controller->hasPlayer());
    EXPECT_TRUE(controller->shuttle().state().isStopped());
    EXPECT_TRUE(fake->isShutDown);
    ASSERT_TRUE(test::waitFor([&] { return !controller->fallbackImage().isNull(); }));
    // The stills take over at the position the player had reached: 75.75 / 25 = 3.03 s.
    EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(controller->picture()), 75.75 / 25);
    // A second failure report changes nothing; later presses walk frames.
    fake->fail();
    // The count stays at one, so the repeated failure did not start a second stepper.
    EXPECT_EQ(recording.asked().size(), 1u);
    controller->shuttle().press(ShuttleState::Direction::forward, false);
    EXPECT_TRUE(controller->shuttle().isWalking());
}

TEST_F(PlayerControllerTest, TornDownWhileLoadingNeverMakesAPlayerOrAStill) {
    // Covers both answers loading can give: success must not make a player after teardown, nor
    // failure a stepper.
    for (bool playable : {true, false}) {
        auto controller = make();
        controller->tearDown();
        fake->finishLoading(playable);
        EXPECT_FALSE(controller->hasPlayer());
        EXPECT_FALSE(controller->usesFrameStepper());
        controller->seek(50);
        // Runs what is queued first, so a still request made in error would be in the record by
        // the time it is checked.
        ASSERT_TRUE(test::runQueued());
        EXPECT_TRUE(recording.asked().empty());
        // The fake is read after teardown, so the controller shuts the backend down there but
        // keeps the object until its own destruction.
        EXPECT_TRUE(fake->isShutDown);
    }
}

TEST_F(PlayerControllerTest, TearDownStopsPlaybackAndTheShuttleAndKeepsThePosition) {
    auto controller = makePrepared();
    controller->seek(30);
    controller->togglePlay();
    // Created after the seek and the start, so it counts the single change that teardown makes.
    QSignalSpy changes(controller.get(), &PlayerController::hasPlayerChanged);
    controller->tearDown();
    EXPECT_FALSE(controller->hasPlayer());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(controller->shuttle().state().isStopped());
    EXPECT_TRUE(fake->isShutDown);
    EXPECT_EQ(controller->currentFrame(), 30);
}

TEST_F(PlayerControllerTest, DestroyedWhileAStillIsBeingMadeLeavesNothingRunning) {
    // The flags are shared with the still's closure, so they stay valid for a worker whatever
    // happens to the test's locals.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto stills = [started, ended](const std::filesystem::path&, double, std::stop_token stop) {
        started->store(true);
        // Wakes on the stop alone.
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock held(lock);
        // The predicate is constantly false, so a stop request alone can end this wait. A
        // controller that forgot to ask for the stop would hang here.
        never.wait(held, stop, [] { return false; });
        ended->store(true);
        return QImage();
    };
    auto controller = makeStepper(FrameStepper::eachStill(stills));
    // The still must be running before the controller goes, or its destruction would have nothing
    // to stop.
    ASSERT_TRUE(test::waitFor([&] { return started->load(); }));
    controller.reset();
    // Checked right after the reset without waiting: destruction itself has to stop the worker and
    // wait for it.
    EXPECT_TRUE(ended->load());
    ASSERT_TRUE(test::runQueued()); // a result queued for the gone controller is dropped
}

TEST_F(PlayerControllerTest, PositionChangesAreAnnouncedOnlyWhenTheyChange) {
    auto controller = makePrepared();
    QSignalSpy changes(controller.get(), &PlayerController::currentSecondsChanged);
    controller->seek(10);
    controller->seek(10);
    controller->seek(-3);
    controller->seek(0);
    // Two changes: 0 to 10, then 10 to 0 through the clamped -3. The repeated 10 and the final 0
    // leave the position alone and stay silent.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(PlayerControllerTest, WindowModelMakesThePlayerThroughItsFactoryAndRefreshesTheReport) {
    FileReport report;
    report.fileName = "spot.mp4";
    // Made through the factory and held by its base type. The fixture's make() is not used, so
    // fake stays null in this test.
    std::unique_ptr<PlayerHandle> handle(
        PlayerController::factory()("/media/spot.mp4", summary(25, 10), report));
    auto* controller = qobject_cast<PlayerController*>(handle.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(handle->url(), "/media/spot.mp4");
    EXPECT_EQ(controller->report()->fileName, "spot.mp4");
    QSignalSpy changes(controller, &PlayerController::reportChanged);
    report.fileName = "again.mp4";
    // The new report goes in through the base interface; it must replace the copy the controller
    // hands out and be announced once.
    handle->setReport(report);
    EXPECT_EQ(controller->report()->fileName, "again.mp4");
    EXPECT_EQ(changes.count(), 1);
    handle->tearDown();
    EXPECT_FALSE(controller->hasPlayer());
}

} // namespace
} // namespace trellmoor
