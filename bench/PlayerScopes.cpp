// What the live scopes cost while a file plays. A generated 1080p25 clip plays at normal speed in the
// real player with its picture and scopes strip on screen, once with every scope off and once with all
// four on (waveform, parade, vectorscope, out-of-range highlight). Printed for each run: the frames the
// player showed, the scope renders, the main thread's processor time as a share of the wall time, and
// for the run with scopes the render thread's processor time (share of one core) and per render.
//
//   bench_PlayerScopes [seconds of playback, default 8]

#include "app/playback/PlayerController.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/player/PlayerPicture.h"
#include "app/player/ScopesPanel.h"
#include "support/Media.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace trellmoor;

namespace {

std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct Run {
    int frames = 0;
    int renders = 0;
    double wallSeconds = 0;
    double mainCpuSeconds = 0;
    double renderCpuSeconds = 0;
};

Run play(const std::filesystem::path& clip, const ScopeOptions& scopes, int seconds) {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = 25;
    video.durationSeconds = 30;
    Run run;
    PlayerController controller(clip, video, std::nullopt);
    controller.setScopeOptions(scopes);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picture = new PlayerPicture(&controller);
    picture->setMinimumSize(800, 450);
    layout->addWidget(picture);
    layout->addWidget(new ScopesPanel(&controller));
    window.show();
    if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }, 30000) ||
        !controller.hasPlayer()) {
        std::fprintf(stderr, "the player could not play the clip\n");
        std::exit(1);
    }
    QObject::connect(&controller, &PlayerController::pictureChanged, [&] { ++run.frames; });
    QObject::connect(&controller.scopesFeed(), &ScopesFeed::rendered, [&] { ++run.renders; });
    const std::int64_t renderStart = controller.scopesFeed().renderThreadCpuNanoseconds();
    const std::int64_t cpuStart = threadCpuNanoseconds();
    QElapsedTimer wall;
    wall.start();
    controller.togglePlay();
    // A plain event loop, so that the main thread sleeps whenever it has nothing to do.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    run.wallSeconds = wall.nsecsElapsed() / 1e9;
    run.mainCpuSeconds = (threadCpuNanoseconds() - cpuStart) / 1e9;
    run.renderCpuSeconds = (controller.scopesFeed().renderThreadCpuNanoseconds() - renderStart) / 1e9;
    controller.togglePlay();
    controller.tearDown();
    return run;
}

void print(const char* name, const Run& run) {
    std::printf("%-12s %5d frames (%.1f/s)  %5d scope renders (%.1f/s)  main thread %.1f %% of wall", name,
                run.frames, run.frames / run.wallSeconds, run.renders, run.renders / run.wallSeconds,
                100 * run.mainCpuSeconds / run.wallSeconds);
    if (run.renders > 0)
        std::printf("  render thread %.1f %% of a core, %.2f ms a render",
                    100 * run.renderCpuSeconds / run.wallSeconds, 1000 * run.renderCpuSeconds / run.renders);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    setenv("XDG_CONFIG_HOME", test::scratchFolder("bench-config").c_str(), 1);
    QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    auto clip = test::makeMedia("bench-1080p25.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=30", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", "-b:v", "8M"});
    std::printf("1080p25 H.264, %d s of playback each\n", seconds);
    print("scopes off", play(clip, ScopeOptions{}, seconds));
    print("all scopes", play(clip, ScopeOptions{true, true, true, true}, seconds));
    return 0;
}
