// Two frame-identity clips run together through Qt Multimedia: two seconds in, each shows the frame the
// shared position asks of it, give or take one frame, and stopping places both exactly. The start
// skew between the two players is printed, not asserted.

#include "app/playback/CompareController.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

namespace trellmoor {
namespace {

VideoSummary identitySummary() {
    VideoSummary video;
    video.width = 64;
    video.height = 16;
    video.frameRate = 25;
    video.durationSeconds = 8;
    video.frameCount = test::frameIdentityCount;
    return video;
}

TEST(CompareRunTest, TwoClipsStayWithinOneFrameOfTheSharedPosition) {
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
                if (shown != static_cast<int>(std::floor(controller.time(tile, 1) * 25 + 1e-6)))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10)));

    // When each player first shows a frame past its starting one.
    QElapsedTimer wall;
    wall.start();
    std::array<std::optional<std::int64_t>, 2> firstMove;
    for (std::size_t index = 0; index < 2; ++index) {
        PlaybackBackend* player = controller.player(controller.tiles()[index].id);
        QObject::connect(player, &PlaybackBackend::frameChanged, &controller, [&, index, player] {
            auto start = player->frameStart();
            if (!firstMove[index] && start && *start > 1 + 0.001)
                firstMove[index] = wall.nsecsElapsed();
        });
    }

    // How far each clip's frame on show stands from the one the shared position asks of it, sampled on
    // every tick between 2.5 s and 3.5 s. A single sample may catch a frame still on its way to the main
    // thread, so the median decides.
    std::array<std::vector<int>, 2> misses;
    QObject::connect(&controller, &CompareController::positionChanged, &controller, [&] {
        double position = controller.position();
        if (position < 2.5 || position > 3.5)
            return;
        for (std::size_t index = 0; index < 2; ++index) {
            const auto& tile = controller.tiles()[index];
            int shown = test::frameIdentity(controller.player(tile.id)->frameImage());
            int expected = static_cast<int>(std::floor(controller.time(tile, position) * 25 + 1e-6));
            misses[index].push_back(shown - expected);
        }
    });

    ASSERT_TRUE(controller.run(1));
    ASSERT_TRUE(test::waitFor([&] { return controller.position() > 3.5; }, std::chrono::seconds(10)));
    std::array<int, 2> median{};
    std::array<int, 2> worst{};
    for (std::size_t index = 0; index < 2; ++index) {
        auto sorted = misses[index];
        ASSERT_FALSE(sorted.empty());
        std::sort(sorted.begin(), sorted.end());
        median[index] = sorted[sorted.size() / 2];
        for (int miss : sorted)
            worst[index] = std::max(worst[index], std::abs(miss));
        EXPECT_LE(std::abs(median[index]), 1)
            << "clip " << index << " stands " << median[index] << " frames off";
    }

    ASSERT_TRUE(controller.run(0));
    for (std::size_t index = 0; index < 2; ++index) {
        const auto& tile = controller.tiles()[index];
        // A paused player shows the frame that covers its time.
        int expected = static_cast<int>(std::floor(controller.time(tile, controller.position()) * 25 + 1e-6));
        PlaybackBackend* player = controller.player(tile.id);
        EXPECT_TRUE(test::waitFor([&] { return test::frameIdentity(player->frameImage()) == expected; }))
            << "clip " << index << " stays on " << test::frameIdentity(player->frameImage()) << ", expected "
            << expected;
    }
    if (firstMove[0] && firstMove[1])
        std::cout << "start skew between the two players: "
                  << std::abs(static_cast<double>(*firstMove[0] - *firstMove[1])) / 1e6
                  << " ms; frames off (median, worst): " << median[0] << ", " << worst[0] << " and "
                  << median[1] << ", " << worst[1] << "\n";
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
        EXPECT_TRUE(test::waitFor([&] {
            return test::frameIdentity(players[index]->frameImage()) > caughtUp[index];
        })) << "clip "
            << index << " stays on frame " << caughtUp[index];
    controller.tearDown();
}

} // namespace
} // namespace trellmoor
