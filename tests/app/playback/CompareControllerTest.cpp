// The compare model on scripted players and a hand-moved clock: the shared timeline, runs aligned by
// start and by end with their timed starts, play asked for while clips load, clips held in step with the
// clock while they run, solo with its offset, scrubbing and putting clips in step.

#include "app/playback/CompareController.h"

#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace trellmoor {
namespace {

using test::FakePlaybackBackend;

// A scripted player that also says whether it has a sound output, and can play on by itself.
class CompareFake : public FakePlaybackBackend {
public:
    bool audio = false;
    void setAudioAttached(bool attached) override { audio = attached; }

    // While it plays, the clip's own clock runs at the rate asked times `pace` (the pace the machine
    // lets it keep), and it shows the frame that clock stands in; `stalled` holds it where it is.
    // `frozen` holds its decoding alone: its clock runs on, and it shows that clock's frame again once
    // thawed, skipping the frames between, as the media framework does.
    double pace = 1;
    bool stalled = false;
    bool frozen = false;
    double clipClock = 0;
    double rate = 0;
    void setRate(double value) override {
        if (!playing && value != 0)
            clipClock = playhead;
        rate = value;
        FakePlaybackBackend::setRate(value);
    }
    void playOn(double seconds) {
        if (!playing || stalled)
            return;
        clipClock += seconds * rate * pace;
        if (frozen)
            return;
        const double frame = std::floor(clipClock * 25 + 1e-9) / 25;
        if (!shownStart || *shownStart != frame)
            show(frame, false);
    }

    std::vector<double> seeks() const {
        std::vector<double> found;
        for (const auto& call : calls)
            if (call.what == "seek")
                found.push_back(call.value);
        return found;
    }
    std::optional<double> lastRate() const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == "rate")
                return it->value;
        return std::nullopt;
    }
};

CompareController::Source clip(double seconds, double rate = 25, std::int64_t width = 1920,
                               std::int64_t height = 1080) {
    VideoSummary video;
    video.width = width;
    video.height = height;
    video.frameRate = rate;
    video.durationSeconds = seconds;
    return {"/clips/" + std::to_string(seconds) + ".mov", "clip", video};
}

class CompareControllerTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    void TearDown() override {
        if (controller)
            controller->tearDown();
    }

    // Builds the controller and prepares its clips, playable or not, one after the other; the clips from
    // `loaded` on are left loading.
    void make(std::vector<CompareController::Source> sources, std::vector<bool> playable = {},
              std::size_t loaded = SIZE_MAX) {
        CompareController::Services services;
        services.makeBackend = [this] {
            auto backend = std::make_unique<CompareFake>();
            fakes.push_back(backend.get());
            return backend;
        };
        services.stills = stills.source();
        services.makeClock = [this] {
            auto made = std::make_unique<ManualCompareClock>();
            clock = made.get();
            return made;
        };
        services.signOff = [](const std::filesystem::path&) { return std::nullopt; };
        this->playable = playable;
        std::size_t count = std::min(sources.size(), loaded);
        controller = std::make_unique<CompareController>(std::move(sources), services);
        for (std::size_t index = 0; index < count; ++index)
            finishLoading(index);
    }
    void finishLoading(std::size_t index) {
        ASSERT_EQ(fakes.size(), index + 1);
        fakes[index]->finishLoading(index < playable.size() ? playable[index] : true);
    }
    // Every player shows the frame it was last sent to.
    void settle() {
        for (auto* fake : fakes)
            if (!fake->isShutDown)
                fake->show(fake->playhead, true);
    }
    QUuid id(std::size_t index) const { return controller->tiles()[index].id; }

    test::RecordingStills stills;
    std::vector<bool> playable;
    std::vector<CompareFake*> fakes;
    ManualCompareClock* clock = nullptr;
    std::unique_ptr<CompareController> controller;
};

TEST_F(CompareControllerTest, WithoutSourcesNothingRuns) {
    make({});
    EXPECT_TRUE(controller->tiles().empty());
    EXPECT_EQ(controller->longestDuration(), 0);
    EXPECT_EQ(controller->sharedRate(), 25);
    EXPECT_DOUBLE_EQ(controller->stepInterval(), 0.04);
    EXPECT_TRUE(controller->isPrepared());
    EXPECT_EQ(controller->position(), 0);
    EXPECT_FALSE(controller->run(1));
    EXPECT_FALSE(controller->walk(1));
}

TEST_F(CompareControllerTest, TheFastestClipSetsTheStepAndWideTilesComeFirst) {
    make({clip(10, 25, 1080, 1920), clip(10, 29.97, 1920, 1080), clip(10, 50, 1080, 1080)});
    EXPECT_EQ(controller->sharedRate(), 50);
    EXPECT_DOUBLE_EQ(controller->stepInterval(), 0.02);
    EXPECT_EQ(controller->shuttle().frameRate(), 50);
    auto shown = controller->displayTiles();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, id(1));
    EXPECT_EQ(shown[1].id, id(2));
    EXPECT_EQ(shown[2].id, id(0));

    controller->tearDown();
    fakes.clear();
    make({clip(10, 0), clip(10, 24)});
    EXPECT_EQ(controller->sharedRate(), 25);
}

TEST_F(CompareControllerTest, SeeksClampAndWalksStopAtTheEnds) {
    make({clip(30), clip(15)});
    controller->seek(-3);
    EXPECT_EQ(controller->position(), 0);
    controller->seek(40);
    EXPECT_EQ(controller->position(), 30);
    // Each clip stands on its own time: the shorter one on its last frame.
    EXPECT_DOUBLE_EQ(fakes[0]->seeks().back(), 29.96);
    EXPECT_DOUBLE_EQ(fakes[1]->seeks().back(), 14.96);

    EXPECT_FALSE(controller->walk(0));
    EXPECT_FALSE(controller->walk(1));
    EXPECT_TRUE(controller->walk(-1));
    EXPECT_DOUBLE_EQ(controller->position(), 29.96);

    controller->seek(0.01);
    EXPECT_TRUE(controller->walk(-1));
    EXPECT_EQ(controller->position(), 0);
    EXPECT_FALSE(controller->walk(-1));

    for (int i = 0; i < 8; ++i)
        controller->zoom(ZoomCommand::zoomIn);
    EXPECT_EQ(controller->tileSize(), 1);
    controller->zoom(ZoomCommand::actualPixels);
    EXPECT_EQ(controller->tileSize(), 1);
}

TEST_F(CompareControllerTest, StartAlignedClipsStartTogetherAndTheRunEndsAtTheLongest) {
    make({clip(30), clip(15)});
    controller->togglePlay();
    ASSERT_TRUE(controller->isRunning());
    EXPECT_FALSE(controller->shuttle().isWalking());
    // Nothing starts before every clip shows its frame and the lead has passed.
    settle();
    clock->advance(0.19);
    EXPECT_FALSE(fakes[0]->isPlaying());
    EXPECT_FALSE(fakes[1]->isPlaying());
    clock->advance(0.02);
    EXPECT_EQ(fakes[0]->lastRate(), 1);
    EXPECT_EQ(fakes[1]->lastRate(), 1);

    // The position follows the clock, whatever the ticks did.
    clock->advance(9.99);
    EXPECT_NEAR(controller->position(), 10, 1.0 / 30 + 1e-9);
    clock->advance(25);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->position(), 30);
    EXPECT_EQ(controller->shuttle().state().rate, 0);
    EXPECT_EQ(fakes[0]->lastRate(), 0);
    EXPECT_DOUBLE_EQ(fakes[0]->seeks().back(), 29.96);
    EXPECT_DOUBLE_EQ(fakes[1]->seeks().back(), 14.96);
}

TEST_F(CompareControllerTest, ABackwardRunEndsAtTheStart) {
    make({clip(30), clip(15)});
    for (auto* fake : fakes)
        fake->playable = [](double rate) { return rate != 0 && std::abs(rate) <= 4; };
    controller->seek(10);
    ASSERT_TRUE(controller->run(-1));
    settle();
    clock->advance(CompareController::startLead);
    EXPECT_EQ(fakes[0]->lastRate(), -1);
    EXPECT_EQ(fakes[1]->lastRate(), -1);
    clock->advance(11);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->position(), 0);
    EXPECT_EQ(fakes[1]->seeks().back(), 0);

    // Switching the alignment moves to the end, and back to the start.
    controller->setSyncMode(SyncAlignment::fromEnd);
    EXPECT_EQ(controller->position(), 30);
    controller->setSyncMode(SyncAlignment::fromStart);
    EXPECT_EQ(controller->position(), 0);
}

TEST_F(CompareControllerTest, AStartWaitsAtMostTheSettlingPatience) {
    make({clip(30), clip(15)});
    ASSERT_TRUE(controller->run(1));
    fakes[0]->show(0, true); // the other never answers
    clock->advance(CompareController::settlePatience + CompareController::startLead - 0.01);
    EXPECT_FALSE(fakes[0]->isPlaying());
    clock->advance(0.02);
    EXPECT_TRUE(fakes[0]->isPlaying());
    EXPECT_TRUE(fakes[1]->isPlaying());
}

TEST_F(CompareControllerTest, EndAlignedShortClipEntersLater) {
    struct Case {
        double rate;
        double wallDelay;
    };
    for (Case c : {Case{1, 15}, Case{2, 7.5}}) {
        SCOPED_TRACE(c.rate);
        fakes.clear();
        make({clip(30), clip(15)});
        controller->setSyncMode(SyncAlignment::fromEnd);
        EXPECT_EQ(controller->position(), 30);
        controller->seek(0);
        ASSERT_TRUE(controller->run(c.rate));
        settle();
        clock->advance(0.2);
        EXPECT_EQ(fakes[0]->lastRate(), c.rate);
        EXPECT_FALSE(fakes[1]->isPlaying());
        EXPECT_EQ(controller->delayedEntries(), 1);
        clock->advance(c.wallDelay - 0.001);
        EXPECT_FALSE(fakes[1]->isPlaying());
        clock->advance(0.002);
        EXPECT_EQ(fakes[1]->lastRate(), c.rate);
        EXPECT_DOUBLE_EQ(fakes[1]->playhead, 0);
        controller->tearDown();
    }
}

TEST_F(CompareControllerTest, OnlyEntriesBeyondTheLeadSleep) {
    struct Case {
        double shorter;
        int sleeping;
    };
    for (Case c : {Case{9.8, 0}, Case{9.7999, 1}}) {
        SCOPED_TRACE(c.shorter);
        fakes.clear();
        make({clip(10), clip(c.shorter)});
        controller->setSyncMode(SyncAlignment::fromEnd);
        controller->seek(0);
        ASSERT_TRUE(controller->run(1));
        settle();
        EXPECT_EQ(controller->delayedEntries(), c.sleeping);
        double wait = 10 - c.shorter;
        // Either way the clip starts at the run's start plus its delay.
        clock->advance(CompareController::startLead + wait - 0.001);
        EXPECT_FALSE(fakes[1]->isPlaying());
        clock->advance(0.002);
        EXPECT_TRUE(fakes[1]->isPlaying());
        controller->tearDown();
    }
}

TEST_F(CompareControllerTest, RunsThatCannotPlayAreRefusedAndTheShuttleWalks) {
    make({clip(30), clip(15)});
    for (int press = 0; press < 4; ++press)
        controller->shuttle().press(ShuttleState::Direction::forward, false);
    EXPECT_EQ(controller->shuttle().state().rate, 8);
    EXPECT_TRUE(controller->shuttle().isWalking());
    controller->shuttle().stop();
    EXPECT_FALSE(controller->run(8));
    EXPECT_FALSE(controller->run(-1)); // backward from 0
    EXPECT_FALSE(controller->isRunning());
    // A forward run asked for at the very end starts over.
    controller->seek(30 - 0.005);
    ASSERT_TRUE(controller->run(1));
    EXPECT_EQ(controller->position(), 0);
    EXPECT_TRUE(controller->run(0));
    EXPECT_FALSE(controller->isRunning());
}

// Play pressed while clips still load waits for them where the position stands, and runs once the last
// is ready, a clip that turns out to play only as stills among them.
TEST_F(CompareControllerTest, PlayAskedWhileClipsLoadWaitsForThemAndThenRuns) {
    for (bool lastPlays : {true, false}) {
        SCOPED_TRACE(lastPlays);
        fakes.clear();
        make({clip(30), clip(30), clip(30)}, {true, true, lastPlays}, 1);
        controller->seek(2);
        controller->togglePlay();
        EXPECT_FALSE(controller->shuttle().isWalking());
        clock->advance(1);
        EXPECT_EQ(controller->position(), 2);
        EXPECT_FALSE(fakes[0]->isPlaying());

        finishLoading(1);
        finishLoading(2);
        EXPECT_EQ(controller->position(), 2);
        settle();
        ASSERT_TRUE(test::waitFor([&] { return controller->shownTime(id(2)).has_value(); }));
        clock->advance(CompareController::startLead + 1);
        EXPECT_FALSE(controller->shuttle().isWalking());
        for (auto* fake : {fakes[0], fakes[1]})
            EXPECT_TRUE(fake->isPlaying());
        EXPECT_EQ(fakes[2]->isPlaying(), lastPlays);
        EXPECT_NEAR(controller->position(), 3, 1.0 / 30 + 1e-9);
        // The stills clip has come with the clock.
        if (!lastPlays) {
            EXPECT_TRUE(test::waitFor([&] { return controller->shownTime(id(2)) >= 2.96; }));
        }
        controller->tearDown();
    }
}

// Players that fall behind the clock by themselves (as the media framework's do, more on a busy
// machine), one that runs ahead, and one held up for half a second: on every tick of a 25 s run each
// shows a frame within one of the frame the clock asks of it, the one held up once it has had two
// seconds to catch up.
TEST_F(CompareControllerTest, EveryClipIsHeldWithinAFrameOfTheClock) {
    make({clip(30), clip(30), clip(30), clip(30)});
    const double paces[] = {0.978, 0.9, 1.02, 0.978};
    for (std::size_t index = 0; index < fakes.size(); ++index)
        fakes[index]->pace = paces[index];
    ASSERT_TRUE(controller->run(1));
    settle();
    constexpr double stallFrom = 10, stallTo = 10.5, caughtUpBy = 12.5;
    int checked = 0;
    QObject::connect(controller.get(), &CompareController::positionChanged, controller.get(), [&] {
        const double position = controller->position();
        for (std::size_t index = 0; index < fakes.size(); ++index) {
            if (index == 3 && position > stallFrom && position < caughtUpBy)
                continue;
            const auto asked =
                std::llround(std::floor(controller->time(controller->tiles()[index], position) * 25));
            const auto shown = std::llround(*fakes[index]->shownStart * 25);
            EXPECT_LE(std::abs(shown - asked), 1) << "clip " << index << " at " << position;
        }
        ++checked;
    });
    constexpr double step = 1.0 / 300;
    // Bounded by twice the ticks the run takes, so a clock that stops short fails instead of spinning.
    for (int tick = 0; controller->position() < 25 && tick < 2 * 25 * 300; ++tick) {
        fakes[3]->stalled = controller->position() > stallFrom && controller->position() < stallTo;
        for (auto* fake : fakes)
            fake->playOn(step);
        clock->advance(step);
    }
    ASSERT_GE(controller->position(), 25);
    EXPECT_GT(checked, 700);
    // Stopped, every clip pauses.
    controller->run(0);
    for (auto* fake : fakes)
        EXPECT_EQ(fake->lastRate(), 0);
}

// A clip the framework cannot play runs with the players as stills: whenever the clock reaches its next
// frame it asks for that frame's still, once, and shows it; the others play. The shared position of the
// pictures on show follows them.
TEST_F(CompareControllerTest, AStillsClipRunsInStepWithThePlayers) {
    make({clip(30), clip(10)}, {true, false});
    ASSERT_TRUE(controller->run(1));
    settle();
    ASSERT_TRUE(test::waitFor([&] { return controller->shownTime(id(1)) == 0.0; }));
    clock->advance(CompareController::startLead + 0.001);
    EXPECT_TRUE(fakes[0]->isPlaying());
    EXPECT_FALSE(controller->shuttle().isWalking());
    const std::size_t askedBefore = stills.asked().size();
    for (int frame = 1; frame <= 50; ++frame) {
        fakes[0]->playOn(0.04);
        clock->advance(0.04);
        ASSERT_TRUE(test::waitFor([&] { return controller->shownTime(id(1)) == frame / 25.0; }))
            << "frame " << frame << " shows " << controller->shownTime(id(1)).value_or(-1) * 25;
        EXPECT_NEAR(controller->shownPosition(), frame / 25.0, 1e-9);
    }
    const std::vector<double> all = stills.asked();
    const std::vector<double> asked(all.begin() + static_cast<std::ptrdiff_t>(askedBefore), all.end());
    ASSERT_EQ(asked.size(), 50u);
    for (int frame = 1; frame <= 50; ++frame)
        EXPECT_DOUBLE_EQ(asked[static_cast<std::size_t>(frame - 1)], (frame + 0.75) / 25);
    // Stopped, it stands on the still of the frozen position.
    controller->run(0);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(test::waitFor([&] { return controller->shownTime(id(1)) == 50 / 25.0; }));
}

// On a busy machine a player's decoding stops for a moment (0.7 s at the start of a run) while its own
// clock runs on, and then it shows that clock's frame: its pace is left alone meanwhile, so it comes
// back within a frame of the clock and stays there, never running ahead to make up for a freeze its
// clock did not have.
TEST_F(CompareControllerTest, AClipWhoseDecodingFreezesComesBackInStepNotAhead) {
    make({clip(30), clip(30)});
    ASSERT_TRUE(controller->run(1));
    settle();
    struct Freeze {
        double from, to;
    };
    const Freeze freezes[] = {{0.1, 0.8}, {10, 10.5}};
    auto frozenAt = [&](double position) {
        for (const Freeze& freeze : freezes)
            if (position > freeze.from && position < freeze.to)
                return true;
        return false;
    };
    std::vector<std::int64_t> distances;
    QObject::connect(controller.get(), &CompareController::positionChanged, controller.get(), [&] {
        const double position = controller->position();
        if (frozenAt(position) || frozenAt(position - 0.1))
            return;
        const auto asked = std::llround(std::floor(position * 25));
        distances.push_back(std::llround(*fakes[1]->shownStart * 25) - asked);
    });
    constexpr double step = 1.0 / 300;
    // Bounded by twice the ticks the run takes, so a clock that stops short fails instead of spinning.
    for (int tick = 0; controller->position() < 15 && tick < 2 * 15 * 300; ++tick) {
        fakes[1]->frozen = frozenAt(controller->position());
        for (auto* fake : fakes)
            fake->playOn(step);
        clock->advance(step);
    }
    ASSERT_GE(controller->position(), 15);
    ASSERT_GT(distances.size(), 400u);
    for (std::size_t at = 0; at < distances.size(); ++at)
        EXPECT_LE(std::abs(distances[at]), 1) << "tick " << at;
}

// The clips of a run leave their first frames together: one player's frames come at once, another's
// only 0.12 s into the run (its decoding takes up again late), and a clip runs as stills. Every picture
// stays on the start frame until each clip has its next one, and the bar with them; then all move on.
TEST_F(CompareControllerTest, TheClipsOfARunLeaveTheirFirstFramesTogether) {
    make({clip(30), clip(30), clip(30)}, {true, true, false});
    controller->seek(2);
    settle();
    ASSERT_TRUE(test::waitFor([&] { return controller->shownTime(id(2)) == 2.0; }));
    const std::size_t askedBefore = stills.asked().size();
    ASSERT_TRUE(controller->run(1));
    settle();
    ASSERT_TRUE(test::waitFor([&] { return stills.asked().size() > askedBefore; }));
    ASSERT_TRUE(test::runQueued());
    clock->advance(CompareController::startLead);
    ASSERT_TRUE(fakes[0]->isPlaying() && fakes[1]->isPlaying());
    auto pictures = [&] {
        return std::array<double, 3>{
            *FakePlaybackBackend::startOf(controller->picture(id(0))),
            *FakePlaybackBackend::startOf(controller->picture(id(1))),
            std::floor(test::RecordingStills::secondsOf(controller->picture(id(2))) * 25) / 25};
    };
    const std::array<double, 3> start{2, 2, 2};
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        clock->advance(0.04 + 0.001 * (frame == 1));
        fakes[0]->show(2 + frame * 0.04, false);
        ASSERT_TRUE(test::waitFor(
            [&] { return stills.asked().size() > 0 && stills.asked().back() > 2 + frame * 0.04; }));
        ASSERT_TRUE(test::runQueued());
        EXPECT_EQ(pictures(), start);
        EXPECT_EQ(controller->shownPosition(), 2);
    }
    fakes[1]->show(2.04, false);
    ASSERT_TRUE(test::waitFor([&] { return pictures()[0] != 2; }));
    const auto moved = pictures();
    EXPECT_NEAR(moved[0], 2.12, 1e-9);
    EXPECT_NEAR(moved[1], 2.04, 1e-9);
    EXPECT_GT(moved[2], 2);
    EXPECT_GT(controller->shownPosition(), 2);
}

// A walk (J, JJ, or 8x forward, which the clips cannot play) moves the clips together. One player shows
// each frame at once, one only on every third step (a backward step decodes from a key frame), and one
// clip runs as stills: at every moment every picture stands within a frame of the others and of the
// bar, the pictures go the walk's way, skipping what the slow clip had no time for, and the bar moves
// with them. Stopped, every clip comes to the walk's last frame.
TEST_F(CompareControllerTest, AWalkKeepsEveryPictureWithinAFrameOfTheOthersAndOfTheBar) {
    for (std::int64_t steps : {-1, -2, 7}) {
        SCOPED_TRACE(steps);
        fakes.clear();
        make({clip(30), clip(30), clip(30)}, {true, true, false});
        controller->seek(10);
        settle();
        ASSERT_TRUE(test::waitFor([&] { return controller->shownTime(id(2)) == 10.0; }));
        auto frameOf = [](std::optional<double> seconds) {
            return seconds ? std::llround(std::floor(*seconds * 25 + 1e-6)) : std::int64_t{-1};
        };
        std::int64_t barBefore = frameOf(controller->shownPosition());
        auto answer = [&](std::size_t index) {
            if (fakes[index]->shownStart != fakes[index]->playhead)
                fakes[index]->show(fakes[index]->playhead, true);
        };
        // The stills clip shows the still of the frame the clips were sent to last.
        auto stillsAnswered = [&] {
            return frameOf(test::RecordingStills::secondsOf(controller->tiles()[2].fallbackImage)) ==
                   std::llround(fakes[0]->playhead * 25);
        };
        for (int tick = 0; tick < 30; ++tick) {
            SCOPED_TRACE(tick);
            ASSERT_TRUE(controller->walk(steps));
            answer(0);
            if (tick % 3 == 2)
                answer(1);
            ASSERT_TRUE(test::waitFor(stillsAnswered));

            const std::int64_t bar = frameOf(controller->shownPosition());
            const std::int64_t pictures[] = {
                frameOf(FakePlaybackBackend::startOf(controller->picture(id(0)))),
                frameOf(FakePlaybackBackend::startOf(controller->picture(id(1)))),
                frameOf(test::RecordingStills::secondsOf(controller->picture(id(2))))};
            for (std::size_t index = 0; index < 3; ++index) {
                EXPECT_LE(std::abs(pictures[index] - bar), 1)
                    << "clip " << index << " against the bar " << bar;
                EXPECT_EQ(frameOf(controller->shownTime(id(index))), pictures[index]) << "clip " << index;
            }
            EXPECT_GE((bar - barBefore) * steps, 0) << "the bar went against the walk";
            barBefore = bar;
        }
        EXPECT_GE(std::abs(barBefore - 250), 5 * std::abs(steps)) << "the bar hardly moved";

        controller->shuttle().stop();
        ASSERT_TRUE(test::waitFor([&] {
            answer(0);
            answer(1);
            return stillsAnswered() && controller->shownPosition() == controller->position();
        }));
        for (std::size_t index = 0; index < 3; ++index)
            EXPECT_EQ(frameOf(controller->shownTime(id(index))), frameOf(controller->position()));
        controller->tearDown();
    }
}

TEST_F(CompareControllerTest, SoloPlaysOneClipWithSoundAndLeavesItsOffset) {
    make({clip(30), clip(30)});
    controller->seek(2);
    EXPECT_FALSE(fakes[0]->audio);
    controller->toggleSolo(id(0));
    EXPECT_EQ(controller->soloTileID(), id(0));
    EXPECT_EQ(fakes[0]->lastRate(), 1);
    EXPECT_TRUE(fakes[0]->audio);

    // Moving the shared position leaves the solo clip playing where it is.
    std::size_t seeksBefore = fakes[0]->seeks().size();
    controller->seek(4);
    EXPECT_EQ(fakes[0]->seeks().size(), seeksBefore);
    EXPECT_TRUE(fakes[0]->isPlaying());
    controller->seek(2);

    fakes[0]->playhead = 5; // played 3 s from its aligned time
    clock->advance(CompareController::tickSeconds);
    EXPECT_NEAR(controller->offset(id(0)), 3, 1e-9);
    controller->stopSolo();
    EXPECT_FALSE(controller->soloTileID());
    EXPECT_EQ(fakes[0]->lastRate(), 0);
    EXPECT_FALSE(fakes[0]->audio);
    EXPECT_NEAR(controller->offset(id(0)), 3, 1e-9);
    EXPECT_TRUE(controller->hasOffsets());
    // Later observations no longer write the offset.
    fakes[0]->playhead = 9;
    clock->advance(1);
    EXPECT_NEAR(controller->offset(id(0)), 3, 1e-9);
}

TEST_F(CompareControllerTest, ClearingTheSoloClipsOffsetMovesItBackInStep) {
    make({clip(30), clip(30)});
    controller->seek(2);
    controller->toggleSolo(id(0));
    fakes[0]->playhead = 6;
    clock->advance(CompareController::tickSeconds);
    EXPECT_NEAR(controller->offset(id(0)), 4, 1e-9);
    controller->clearOffset(id(0));
    EXPECT_EQ(controller->soloTileID(), id(0));
    EXPECT_DOUBLE_EQ(fakes[0]->seeks().back(), 2);
    // The next observation measures afresh from there.
    clock->advance(CompareController::tickSeconds);
    EXPECT_NEAR(controller->offset(id(0)), 0, 1e-9);
    EXPECT_FALSE(controller->hasOffsets());
}

TEST_F(CompareControllerTest, ScrubMovesOneClipAndSyncAllPutsThemBackInStep) {
    make({clip(30), clip(15)});
    controller->scrub(id(1), 1000);
    EXPECT_DOUBLE_EQ(fakes[1]->seeks().back(), 14.96);

    struct Case {
        double position;
        double to;
        bool counts;
    };
    for (Case c : {Case{0, 0.0004, false}, Case{0, 0.0006, true}, Case{10, 10 - 0.0006, true}}) {
        controller->syncAll();
        controller->seek(c.position);
        controller->scrub(id(1), c.to);
        EXPECT_EQ(controller->hasOffsets(), c.counts) << c.position << " " << c.to;
    }

    // Put back in step during a run: the run ends where it stood and every clip is placed there.
    controller->syncAll();
    controller->seek(0);
    controller->scrub(id(1), 5);
    ASSERT_TRUE(controller->run(1));
    settle();
    clock->advance(0.2 + 2);
    controller->syncAll();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->hasOffsets());
    EXPECT_NEAR(controller->position(), 2, 1.0 / 30 + 1e-9);
    // Sent to the start of the frame it stands in.
    EXPECT_DOUBLE_EQ(fakes[1]->seeks().back(), std::floor(controller->position() * 25 + 1e-6) / 25);
}

TEST_F(CompareControllerTest, StepperTilesShowStillsAndTearDownDropsThem) {
    make({clip(30), clip(15)}, {true, false});
    EXPECT_TRUE(controller->tiles()[1].usesFrameStepper);
    EXPECT_EQ(controller->player(id(1)), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return !controller->tiles()[1].fallbackImage.isNull(); }));
    EXPECT_EQ(test::RecordingStills::secondsOf(controller->tiles()[1].fallbackImage), 0.75 / 25);
    // A time inside a frame asks for that frame, as the player asks for it.
    controller->seek(3.03);
    ASSERT_TRUE(test::waitFor(
        [&] { return test::RecordingStills::secondsOf(controller->tiles()[1].fallbackImage) > 1; }));
    EXPECT_DOUBLE_EQ(test::RecordingStills::secondsOf(controller->tiles()[1].fallbackImage), 75.75 / 25);

    controller->seek(3);
    controller->tearDown();
    EXPECT_TRUE(controller->tiles().empty());
    EXPECT_TRUE(fakes[0]->isShutDown);
    ASSERT_TRUE(test::runQueued());
    EXPECT_TRUE(controller->tiles().empty());
}

} // namespace
} // namespace trellmoor
