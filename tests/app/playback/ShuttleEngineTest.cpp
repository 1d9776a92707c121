#include "app/playback/ShuttleEngine.h"

#include "PlayerTestSupport.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace trellmoor {
namespace {

// An owner that takes the rates `accepts` allows and steps while `canStep` allows, recording both.
struct Owner {
    std::vector<double> rates;
    std::vector<std::int64_t> steps;
    std::function<bool(double)> accepts = [](double) { return true; };
    std::function<bool(std::int64_t)> canStep = [](std::int64_t) { return true; };
    double fps = 25;

    void wire(ShuttleEngine& engine) {
        engine.applyRate = [this](double rate) {
            rates.push_back(rate);
            return rate == 0 || accepts(rate);
        };
        engine.stepFrames = [this](std::int64_t frames) {
            steps.push_back(frames);
            return canStep(frames);
        };
        engine.frameRate = [this] { return fps; };
    }
};

class ShuttleEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        owner.wire(engine);
    }
    ShuttleEngine engine;
    Owner owner;
};

TEST_F(ShuttleEngineTest, OwnerThatPlaysTheRateGetsItAndNothingWalks) {
    engine.press(ShuttleState::Direction::forward, false);
    engine.press(ShuttleState::Direction::forward, false);
    EXPECT_EQ(engine.state().rate, 2);
    EXPECT_EQ(owner.rates, (std::vector<double>{1, 2}));
    EXPECT_FALSE(engine.isWalking());
    EXPECT_FALSE(engine.isTimerRunning());
}

TEST_F(ShuttleEngineTest, RefusedRatePausesTheOwnerAndWalks) {
    owner.accepts = [](double rate) { return rate > 0; };
    engine.press(ShuttleState::Direction::backward, false);
    EXPECT_EQ(owner.rates, (std::vector<double>{-1, 0}));
    EXPECT_TRUE(engine.isWalking());
    EXPECT_TRUE(engine.isTimerRunning());
    engine.tick();
    engine.tick();
    EXPECT_EQ(owner.steps, (std::vector<std::int64_t>{-1}));
    // Playing forward again hands the rate back to the owner and ends the walk.
    engine.press(ShuttleState::Direction::forward, false);
    EXPECT_FALSE(engine.isWalking());
    EXPECT_FALSE(engine.isTimerRunning());
}

TEST_F(ShuttleEngineTest, WalkingStepsWholeFramesAndCarriesTheRest) {
    owner.accepts = [](double) { return false; };
    struct Case {
        double fps;
        bool slow;
        int ticks;
        std::vector<std::int64_t> steps;
    };
    const std::vector<Case> cases{
        // 0.8333 of a frame a tick: a step on five ticks out of six.
        {25, false, 6, {1, 1, 1, 1, 1}},
        // Exactly one frame a tick.
        {30, false, 4, {1, 1, 1, 1}},
        // A quarter speed at 24 fps adds 0.2 of a frame a tick: one step on every fifth tick.
        {24, true, 10, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        engine.stop();
        owner.steps.clear();
        owner.fps = c.fps;
        engine.press(ShuttleState::Direction::forward, c.slow);
        for (int i = 0; i < c.ticks; ++i)
            engine.tick();
        EXPECT_EQ(owner.steps, c.steps);
    }
}

TEST_F(ShuttleEngineTest, FirstStepRefusedAtAnEndLeavesTheShuttleStoppedWithoutTimer) {
    owner.accepts = [](double) { return false; };
    owner.canStep = [](std::int64_t) { return false; };
    QSignalSpy changes(&engine, &ShuttleEngine::stateChanged);
    engine.press(ShuttleState::Direction::backward, false);
    engine.tick(); // less than a frame yet
    EXPECT_TRUE(engine.isTimerRunning());
    engine.tick();
    EXPECT_TRUE(engine.state().isStopped());
    EXPECT_FALSE(engine.isTimerRunning());
    EXPECT_EQ(changes.count(), 2); // to -1, then back to 0
    EXPECT_EQ(owner.steps, (std::vector<std::int64_t>{-1}));
}

TEST_F(ShuttleEngineTest, StopWhenStoppedTellsTheOwnerNothing) {
    engine.stop();
    EXPECT_TRUE(owner.rates.empty());
    engine.toggle();
    engine.stop();
    EXPECT_EQ(owner.rates, (std::vector<double>{1, 0}));
}

TEST_F(ShuttleEngineTest, PlaybackEndedStopsAPlayingOwnerButNotAWalk) {
    engine.press(ShuttleState::Direction::forward, false);
    engine.playbackEnded();
    EXPECT_TRUE(engine.state().isStopped());
    EXPECT_EQ(owner.rates, (std::vector<double>{1})); // the player has stopped already

    owner.accepts = [](double) { return false; };
    engine.press(ShuttleState::Direction::forward, false);
    engine.playbackEnded(); // the engine paused the player itself
    EXPECT_EQ(engine.state().rate, 1);
    EXPECT_TRUE(engine.isTimerRunning());
}

TEST_F(ShuttleEngineTest, TearDownStopsWithoutTheOwnerAndAnnouncesIt) {
    owner.accepts = [](double) { return false; };
    engine.press(ShuttleState::Direction::forward, false);
    owner.rates.clear();
    QSignalSpy changes(&engine, &ShuttleEngine::stateChanged);
    engine.tearDown();
    EXPECT_TRUE(engine.state().isStopped());
    EXPECT_FALSE(engine.isWalking());
    EXPECT_FALSE(engine.isTimerRunning());
    EXPECT_TRUE(owner.rates.empty());
    engine.tearDown();
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ShuttleEngineTest, TimerWalksOnItsOwn) {
    owner.accepts = [](double) { return false; };
    owner.fps = 30;
    engine.press(ShuttleState::Direction::forward, false);
    EXPECT_TRUE(test::waitFor([&] { return owner.steps.size() >= 3; }, std::chrono::seconds(2)));
    engine.stop();
    auto steps = owner.steps.size();
    // The walking clock is stopped, and no tick that was due is still on its way.
    auto* clock = engine.findChild<QTimer*>();
    ASSERT_NE(clock, nullptr);
    EXPECT_FALSE(clock->isActive());
    ASSERT_TRUE(test::runQueued());
    EXPECT_EQ(owner.steps.size(), steps);
}

} // namespace
} // namespace trellmoor
