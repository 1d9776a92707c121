// Two frame-identity clips run together through Qt Multimedia. What the controller decides is asserted,
// not how fast the machine is: both clips start from the frames the shared position asks of them, move
// only forward, never show a frame ahead of the shared clock, and stopping places both exactly. How
// closely they keep pace, and the skew between their starts, are figures of bench_CompareRun.

#include "app/playback/CompareClock.h"
#include "app/playback/CompareController.h"

#include "ObservedClock.h"
#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trellmoor {
namespace {

using test::ObservedClock;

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

TEST(CompareRunTest, TwoClipsRunFromTheirFramesNeverAheadOfTheSharedClockAndStopExactly) {
    test::ensureApplication();
    auto services = CompareController::Services::real();
    ObservedClock* clock = nullptr;
    services.makeClock = [&clock] {
        auto made = std::make_unique<ObservedClock>();
        clock = made.get();
        return made;
    };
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

    // Every frame each player shows while the run goes, against the latest shared position and the
    // moment it was computed for: at 1x the shared position a moment later is at most that much further
    // on. A loaded machine shows frames late, never early: a frame ahead of the shared clock, behind the
    // clip's start or behind a frame the clip already showed is a fault of the run, not of the machine.
    struct Seen {
        int frame;
        int latest; // the last frame the shared clock can have reached
    };
    std::array<std::vector<Seen>, 2> seen;
    std::array<int, 2> startFrame{};
    double tickMoment = clock->read();
    double tickPosition = controller.position();
    QObject::connect(&controller, &CompareController::positionChanged, &controller, [&] {
        tickMoment = clock->lastRead();
        tickPosition = controller.position();
    });
    for (std::size_t index = 0; index < 2; ++index) {
        startFrame[index] = frameAt(controller.time(controller.tiles()[index], 1));
        PlaybackBackend* player = controller.player(controller.tiles()[index].id);
        QObject::connect(player, &PlaybackBackend::frameChanged, &controller, [&, index, player] {
            if (!controller.isRunning())
                return;
            double latest = tickPosition + (clock->read() - tickMoment);
            seen[index].push_back({test::frameIdentity(player->frameImage()),
                                   frameAt(controller.time(controller.tiles()[index], latest))});
        });
    }

    ASSERT_TRUE(controller.run(1));
    // Each clip plays a second on: waited for, with no bound on how fast.
    auto playedOn = [&](std::size_t index) {
        return !seen[index].empty() && seen[index].back().frame >= startFrame[index] + 25;
    };
    ASSERT_TRUE(test::waitFor([&] { return playedOn(0) && playedOn(1); }, std::chrono::seconds(30)));
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE("clip " + std::to_string(index));
        int last = startFrame[index];
        for (const Seen& s : seen[index]) {
            EXPECT_GE(s.frame, last) << "went back from frame " << last;
            // A frame may be presented up to one frame early against a clock read on another thread.
            EXPECT_LE(s.frame, s.latest + 1)
                << "shown while the shared clock stood at most at frame " << s.latest;
            last = std::max(last, s.frame);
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
// playing 1080p clips a busy main thread once let them grow past 13 GB. Held up for a second and a half
// while two clips play (about 37 frames each), it catches up with the newest few of each, and the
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

    std::array<int, 2> shown{};
    for (std::size_t index = 0; index < 2; ++index)
        QObject::connect(players[index], &PlaybackBackend::frameChanged, &controller,
                         [&shown, index] { ++shown[index]; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QCoreApplication::processEvents();
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_LE(shown[index], 8) << "clip " << index << " showed every frame it decoded meanwhile";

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
