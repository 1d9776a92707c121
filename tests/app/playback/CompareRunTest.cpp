// Two frame-identity clips run together through Qt Multimedia. What the controller decides is asserted,
// not how fast the machine is: both clips start from the frames the shared position asks of them, move
// only forward, and stopping places both exactly. That no clip runs ahead of the shared clock is asserted
// on scripted players and a hand-moved clock (CompareControllerTest); how closely real clips keep pace,
// and the skew between their starts, are figures of bench_CompareRun.

#include "app/playback/CompareController.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"

#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trellmoor {
namespace {

int frameAt(double seconds) {
    return static_cast<int>(std::floor(seconds * 25 + 1e-6));
}

VideoSummary identitySummary() {
    VideoSummary video;
    video.width = 64;
    video.height = 16;
    video.frameRate = 25;
    video.durationSeconds = 8;
    video.frameCount = test::frameIdentityCount;
    return video;
}

TEST(CompareRunTest, TwoClipsRunOnFromTheirFramesAndStopExactly) {
    test::ensureApplication();
    auto services = CompareController::Services::real();
    services.signOff = [](const std::filesystem::path&) { return std::nullopt; };
    CompareController controller({{test::frameIdentityClip(".mp4"), "mp4", identitySummary()},
                                  {test::frameIdentityClip(".mov"), "mov", identitySummary()}},
                                 services);
    ASSERT_TRUE(test::waitFor([&] { return controller.isPrepared(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(controller.tiles()[0].hasPlayer);
    ASSERT_TRUE(controller.tiles()[1].hasPlayer);
    controller.seek(1);
    // Both players show the frame the shared position asks of them before the run starts.
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const auto& tile : controller.tiles()) {
                int shown = test::frameIdentity(controller.player(tile.id)->frameImage());
                if (shown != frameAt(controller.time(tile, 1)))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10)));

    // Every frame each player shows while the run goes. A loaded machine shows frames late or skips them:
    // a frame behind the clip's start or behind a frame the clip already showed is a fault of the run.
    std::array<std::vector<int>, 2> seen;
    std::array<int, 2> startFrame{};
    for (std::size_t index = 0; index < 2; ++index) {
        startFrame[index] = frameAt(controller.time(controller.tiles()[index], 1));
        PlaybackBackend* player = controller.player(controller.tiles()[index].id);
        QObject::connect(player, &PlaybackBackend::frameChanged, &controller, [&, index, player] {
            if (controller.isRunning())
                seen[index].push_back(test::frameIdentity(player->frameImage()));
        });
    }

    ASSERT_TRUE(controller.run(1));
    // Each clip plays a second on: waited for, with no bound on how fast.
    auto playedOn = [&](std::size_t index) {
        return !seen[index].empty() && seen[index].back() >= startFrame[index] + 25;
    };
    ASSERT_TRUE(test::waitFor([&] { return playedOn(0) && playedOn(1); }, std::chrono::seconds(30)));
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE("clip " + std::to_string(index));
        int last = startFrame[index];
        for (int frame : seen[index]) {
            EXPECT_GE(frame, last) << "went back from frame " << last;
            last = std::max(last, frame);
        }
    }

    ASSERT_TRUE(controller.run(0));
    for (std::size_t index = 0; index < 2; ++index) {
        const auto& tile = controller.tiles()[index];
        // A paused player shows the frame that covers its time.
        int expected = frameAt(controller.time(tile, controller.position()));
        PlaybackBackend* player = controller.player(tile.id);
        EXPECT_TRUE(test::waitFor([&] { return test::frameIdentity(player->frameImage()) == expected; },
                                  std::chrono::seconds(10)))
            << "clip " << index << " stays on " << test::frameIdentity(player->frameImage()) << ", expected "
            << expected;
    }
    controller.tearDown();
}

// Every frame a clip decodes holds its picture until the main thread has taken it, and behind eight
// playing 1080p clips a busy main thread once let them grow past 13 GB. Held up while two playing clips
// decode 24 frames each, however long that takes, it catches up with the newest few of each, and the
// pictures go on from there.
TEST(CompareRunTest, AMainThreadHeldUpCatchesUpWithTheNewestFramesOnly) {
    test::ensureApplication();
    auto services = CompareController::Services::real();
    services.signOff = [](const std::filesystem::path&) { return std::nullopt; };
    CompareController controller({{test::frameIdentityClip(".mp4"), "mp4", identitySummary()},
                                  {test::frameIdentityClip(".mov"), "mov", identitySummary()}},
                                 services);
    ASSERT_TRUE(test::waitFor([&] { return controller.isPrepared(); }, std::chrono::seconds(30)));
    std::array<PlaybackBackend*, 2> players{controller.player(controller.tiles()[0].id),
                                            controller.player(controller.tiles()[1].id)};
    ASSERT_TRUE(players[0] && players[1]);
    ASSERT_TRUE(controller.run(1));
    ASSERT_TRUE(test::waitFor(
        [&] { return players[0]->isPlaying() && players[1]->isPlaying() && controller.position() > 0.2; },
        std::chrono::seconds(10)));

    // The frames each clip's media framework hands over, counted on its render thread as they come.
    auto decoded = std::make_shared<std::array<std::atomic<int>, 2>>();
    std::array<int, 2> shown{};
    for (std::size_t index = 0; index < 2; ++index) {
        auto* sink = players[index]->findChild<QVideoSink*>();
        ASSERT_NE(sink, nullptr);
        QObject::connect(
            sink, &QVideoSink::videoFrameChanged, sink,
            [decoded, index](const QVideoFrame&) { ++(*decoded)[index]; }, Qt::DirectConnection);
        QObject::connect(players[index], &PlaybackBackend::frameChanged, &controller,
                         [&shown, index] { ++shown[index]; });
    }
    EXPECT_TRUE(test::holdUntil([&] { return (*decoded)[0] >= 24 && (*decoded)[1] >= 24; },
                                std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_LE(shown[index], 8) << "clip " << index << " showed " << shown[index] << " of the "
                                   << (*decoded)[index] << " frames it decoded meanwhile";

    std::array<int, 2> caughtUp{test::frameIdentity(players[0]->frameImage()),
                                test::frameIdentity(players[1]->frameImage())};
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_TRUE(
            test::waitFor([&] { return test::frameIdentity(players[index]->frameImage()) > caughtUp[index]; },
                          std::chrono::seconds(10)))
            << "clip " << index << " stays on frame " << caughtUp[index];
    controller.tearDown();
}

} // namespace
} // namespace trellmoor
