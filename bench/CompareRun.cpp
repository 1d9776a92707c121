// How closely two clips keep pace when the compare screen runs them together through the media framework:
// the frame-identity clip in MP4 and in QuickTime, run at 1x from 1 s. Each run prints how far apart the
// two players first moved (the start skew) and, sampled on every tick of the shared position between
// 2.5 s and 3.5 s, how many frames each clip's picture stands off the frame the shared position asks of
// it (median and worst; negative is late). On a quiet machine the goal is a median within one frame.
//
// Run: bench_CompareRun [runs]   (QT_QPA_PLATFORM=offscreen works)

#include "app/playback/CompareController.h"
#include "app/playback/QtPlaybackBackend.h"
#include "support/FrameIdentity.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace trellmoor;

namespace {

// Frames are timed as their events are handled: the waits look again every millisecond.
constexpr std::chrono::milliseconds poll{1};

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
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

int frameAt(double seconds) {
    return static_cast<int>(std::floor(seconds * 25 + 1e-6));
}

void measureRun(int run) {
    auto services = CompareController::Services::real();
    services.signOff = [](const std::filesystem::path&) { return std::optional<ReviewSignOff>(); };
    CompareController controller({{test::frameIdentityClip(".mp4"), "mp4", identitySummary()},
                                  {test::frameIdentityClip(".mov"), "mov", identitySummary()}},
                                 services);
    if (!test::waitFor([&] { return controller.isPrepared(); }, std::chrono::seconds(30), poll) ||
        !controller.tiles()[0].hasPlayer || !controller.tiles()[1].hasPlayer) {
        std::printf("  run %d: the clips did not prepare for playback\n", run);
        return;
    }
    controller.seek(1);
    test::waitFor(
        [&] {
            return std::all_of(controller.tiles().begin(), controller.tiles().end(), [&](const auto& tile) {
                return test::frameIdentity(controller.player(tile.id)->frameImage()) ==
                       frameAt(controller.time(tile, 1));
            });
        },
        std::chrono::seconds(10), poll);

    QElapsedTimer wall;
    wall.start();
    std::array<std::optional<qint64>, 2> firstMove;
    std::array<std::vector<int>, 2> misses;
    for (std::size_t index = 0; index < 2; ++index) {
        PlaybackBackend* player = controller.player(controller.tiles()[index].id);
        QObject::connect(player, &PlaybackBackend::frameChanged, &controller, [&, index, player] {
            auto start = player->frameStart();
            if (!firstMove[index] && start && *start > 1 + 0.001)
                firstMove[index] = wall.nsecsElapsed();
        });
    }
    QObject::connect(&controller, &CompareController::positionChanged, &controller, [&] {
        double position = controller.position();
        if (position < 2.5 || position > 3.5)
            return;
        for (std::size_t index = 0; index < 2; ++index) {
            const auto& tile = controller.tiles()[index];
            int shown = test::frameIdentity(controller.player(tile.id)->frameImage());
            misses[index].push_back(shown - frameAt(controller.time(tile, position)));
        }
    });
    controller.run(1);
    test::waitFor([&] { return controller.position() > 3.5; }, std::chrono::seconds(30), poll);
    controller.run(0);

    std::printf("  run %d: start skew ", run);
    if (firstMove[0] && firstMove[1])
        std::printf("%6.1f ms", std::abs(static_cast<double>(*firstMove[0] - *firstMove[1])) / 1e6);
    else
        std::printf("   none (a clip never moved)");
    for (std::size_t index = 0; index < 2; ++index) {
        auto sorted = misses[index];
        if (sorted.empty()) {
            std::printf("; %s: no samples", controller.tiles()[index].name.c_str());
            continue;
        }
        std::sort(sorted.begin(), sorted.end());
        int worst = 0;
        for (int miss : sorted)
            worst = std::abs(miss) > std::abs(worst) ? miss : worst;
        std::printf("; %s frames off: median %+d, worst %+d", controller.tiles()[index].name.c_str(),
                    sorted[sorted.size() / 2], worst);
    }
    std::printf("\n");
    controller.tearDown();
}

} // namespace

int main(int argc, char** argv) {
    QtPlaybackBackend::chooseFFmpegBackend();
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("Load average at the start: %.1f on %u cores\n", loadAverage(),
                std::thread::hardware_concurrency());
    std::printf("Two 64x16 frame-identity clips (MP4, QuickTime) run together at 1x from 1 s "
                "(goal: median within one frame):\n");
    for (int run = 1; run <= runs; ++run)
        measureRun(run);
    std::printf("Load average at the end: %.1f\n", loadAverage());
    return 0;
}
