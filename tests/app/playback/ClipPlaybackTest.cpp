// One clip through a scripted media framework: the player when it plays, stills when it cannot or gives
// up while playing, stills asked for at the time that names their frame, and no preparing after
// tear-down.

#include "app/playback/ClipPlayback.h"

#include "PlayerTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

namespace trellmoor {
namespace {

using Call = test::FakePlaybackBackend::Call;
using test::RecordingStills;

class ClipPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    std::unique_ptr<ClipPlayback> make(double rate = 25) {
        auto backend = std::make_unique<test::FakePlaybackBackend>();
        // Taken before the move, since the playback owns the backend from then on. The pointer is
        // borrowed: it refers to the backend made last and is good only while that playback lives.
        fake = backend.get();
        auto playback = std::make_unique<ClipPlayback>("/media/spot.mp4", rate, std::move(backend),
                                                       recording.source());
        // Loading stays open until the test calls finishLoading, which leaves time to attach
        // signal spies after make returns.
        playback->load();
        return playback;
    }

    test::FakePlaybackBackend* fake = nullptr;
    // A member of the fixture, so it outlives the playbacks, which are locals of the tests and
    // were given a source made from it.
    RecordingStills recording;
};

TEST_F(ClipPlaybackTest, APlayerThatGivesUpTurnsToStillsOnce) {
    auto playback = make();
    QSignalSpy prepared(playback.get(), &ClipPlayback::prepared);
    EXPECT_TRUE(fake->loaded);
    EXPECT_FALSE(playback->hasPlayer());
    fake->finishLoading(true);
    ASSERT_EQ(prepared.count(), 1);
    EXPECT_TRUE(prepared.front().front().toBool());
    EXPECT_TRUE(playback->hasPlayer());
    EXPECT_FALSE(playback->usesStills());

    fake->setRate(1);
    fake->playhead = 3;
    // Drops the calls made so far, so the list compared below holds only what the failure itself
    // causes.
    fake->calls.clear();
    // The owner hears of the failure while the player still says where it got to.
    std::optional<double> reached;
    QObject::connect(playback.get(), &ClipPlayback::playerFailed, [&] {
        EXPECT_TRUE(playback->hasPlayer());
        reached = playback->backend().position();
    });
    fake->fail();
    EXPECT_EQ(reached, 3.0);
    EXPECT_FALSE(playback->hasPlayer());
    EXPECT_TRUE(playback->usesStills());
    // The player is paused before it is shut down. The fake is still read here and told to fail
    // again below, so the playback must keep the backend object after shutting it down.
    EXPECT_EQ(fake->calls, (std::vector<Call>{{"rate", 0}, {"shutDown", 0}}));
    reached.reset();
    // A second failure report changes nothing: playerFailed is not emitted again, so reached stays
    // empty, and prepared keeps its single emission.
    fake->fail();
    EXPECT_FALSE(reached);
    EXPECT_EQ(prepared.count(), 1);
}

TEST_F(ClipPlaybackTest, AClipTheFrameworkCannotPlayIsShownAsStillsOfItsFrames) {
    // A rate without a frame length steps as 25 frames a second.
    const double rates[] = {25, 0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (double rate : rates) {
        auto playback = make(rate);
        QSignalSpy prepared(playback.get(), &ClipPlayback::prepared);
        QSignalSpy stills(playback.get(), &ClipPlayback::stillFinished);
        fake->finishLoading(false);
        ASSERT_EQ(prepared.count(), 1) << rate;
        EXPECT_FALSE(prepared.front().front().toBool());
        EXPECT_TRUE(playback->usesStills());
        EXPECT_FALSE(playback->hasPlayer());
        EXPECT_TRUE(fake->isShutDown);
        EXPECT_EQ(playback->rate(), 25);
        // Going to a frame's start and back must not lose a frame to rounding: frame 40 starts at
        // 40 / 25 = 1.6 s and has to map to 40, not 39.
        EXPECT_EQ(playback->coveringFrame(playback->frameStart(40)), 40);

        // The still arrives later through stillFinished, and the returned id is what ties that
        // answer to this request.
        std::uint64_t id = playback->requestStill(10);
        ASSERT_TRUE(test::waitFor([&] { return stills.count() == 1; })) << rate;
        EXPECT_EQ(stills.front().at(0).value<std::uint64_t>(), id);
        // Frame 10 spans 0.40 to 0.44 s, and the still is asked for at 10.75 / 25 = 0.43 s, three
        // quarters in, so a small rounding error cannot land on a neighbouring frame.
        EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(stills.front().at(1).value<QImage>()), 10.75 / 25);
        // Negative frames ask for the first.
        playback->requestStill(-3);
        ASSERT_TRUE(test::waitFor([&] { return stills.count() == 2; })) << rate;
        // Frame -3 is clamped to 0, which gives 0.75 / 25 = 0.03 s.
        EXPECT_DOUBLE_EQ(RecordingStills::secondsOf(stills.back().at(1).value<QImage>()), 0.75 / 25);
    }
}

TEST_F(ClipPlaybackTest, TornDownWhilePreparingItNeverPlaysNorTurnsToStills) {
    for (bool playable : {true, false}) {
        auto playback = make();
        QSignalSpy prepared(playback.get(), &ClipPlayback::prepared);
        playback->tearDown();
        EXPECT_TRUE(fake->isShutDown);
        // The answer comes after tear-down. Whether it says playable or not, it must neither emit
        // prepared nor bring up a player or stills.
        fake->finishLoading(playable);
        EXPECT_EQ(prepared.count(), 0);
        EXPECT_FALSE(playback->hasPlayer());
        EXPECT_FALSE(playback->usesStills());
    }
}

} // namespace
} // namespace trellmoor
