// How quickly the player answers an arrow key on a 1080p H.264 file with a group of pictures every
// 2 s: from the step to the new frame painted, with the media framework and with ffmpeg stills; how
// many ffmpeg processes 3 s of held stepping keeps alive; and which forward rates the framework keeps
// pace with (the rates above that are walked frame by frame).
//
// Run: bench_PlayerStepping [repetitions]   (QT_QPA_PLATFORM=offscreen works)

#include "app/player/PlayerController.h"
#include "app/player/PlayerPicture.h"
#include "app/player/QtPlaybackBackend.h"
#include "support/Media.h"
#include "support/Processes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

std::filesystem::path clip() {
    return test::makeMedia("bench-1080p-gop2.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v",
                            "libx264", "-g", "50", "-bf", "2", "-b:v", "8M", "-pix_fmt", "yuv420p"});
}

VideoSummary summary() {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = 25;
    video.durationSeconds = 10;
    return video;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// A framework that cannot play anything: every position is an ffmpeg still.
class NotPlayable : public PlaybackBackend {
public:
    void load(const std::filesystem::path&) override {
        QTimer::singleShot(0, this, [this] { emit prepared(false); });
    }
    bool canPlay(double) const override { return false; }
    void setRate(double) override {}
    bool isPlaying() const override { return false; }
    void seek(double) override {}
    double position() const override { return 0; }
    QImage frameImage() const override { return {}; }
    std::optional<double> frameStart() const override { return std::nullopt; }
    void setMuted(bool) override {}
    void shutDown() override {}
};

struct Figures {
    double median = 0, worst = 0;
    int missed = 0;
};

Figures summarize(std::vector<double> times, int missed) {
    Figures f;
    f.missed = missed;
    if (times.empty())
        return f;
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.worst = times.back();
    return f;
}

// Steps 20 frames forward from frame 100 and 20 back, `repetitions` times, timing each step from the
// seek to the first paint after the controller's picture changed.
Figures stepTimes(PlayerController& controller, PlayerPicture& picture, int repetitions) {
    std::vector<double> times;
    int missed = 0;
    bool changed = false, paintedAfterChange = false;
    auto c1 = QObject::connect(&controller, &PlayerController::pictureChanged, [&] { changed = true; });
    auto c2 = QObject::connect(&picture, &PlayerPicture::painted, [&] {
        if (changed)
            paintedAfterChange = true;
    });
    for (int r = 0; r < repetitions; ++r) {
        controller.seek(100);
        waitFor([&] { return false; }, 1500);
        for (int i = 0; i < 40; ++i) {
            changed = paintedAfterChange = false;
            QElapsedTimer clock;
            clock.start();
            controller.shuttle().stop();
            controller.seek(controller.currentFrame() + (i < 20 ? 1 : -1));
            if (waitFor([&] { return paintedAfterChange; }, 10000))
                times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            else
                ++missed;
        }
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return summarize(times, missed);
}

struct Held {
    int peakChildren = 0;
    int stillsShown = 0;
    double releaseToPaint = 0;
};

// An arrow key held for 3 s repeats about every 33 ms; then it is let go.
Held holdArrow(PlayerController& controller, PlayerPicture& picture) {
    Held held;
    std::atomic<bool> done = false;
    std::atomic<int> peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), test::childProcessCount("ffmpeg"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    controller.seek(0);
    waitFor([&] { return false; }, 1500);
    auto shown =
        QObject::connect(&controller, &PlayerController::fallbackImageChanged, [&] { ++held.stillsShown; });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        controller.seek(controller.currentFrame() + 1);
        spin(33);
    }
    QObject::disconnect(shown);
    bool changed = false, painted = false;
    auto c1 = QObject::connect(&controller, &PlayerController::pictureChanged, [&] { changed = true; });
    auto c2 = QObject::connect(&picture, &PlayerPicture::painted, [&] {
        if (changed)
            painted = true;
    });
    QElapsedTimer release;
    release.start();
    waitFor([&] { return painted; }, 10000);
    held.releaseToPaint = static_cast<double>(release.nsecsElapsed()) / 1e6;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    done = true;
    sampler.join();
    held.peakChildren = peak;
    return held;
}

// Plays 2 s at `rate` from frame 0 and compares the media time shown with the time that passed.
void measureRate(const std::filesystem::path& file, double rate) {
    QtPlaybackBackend backend;
    bool ready = false;
    QObject::connect(&backend, &PlaybackBackend::prepared, [&](bool playable) { ready = playable; });
    backend.load(file);
    if (!waitFor([&] { return ready; }, 20000)) {
        std::printf("  rate %5.2f: not prepared\n", rate);
        return;
    }
    int frames = 0;
    QObject::connect(&backend, &PlaybackBackend::frameChanged, [&] { ++frames; });
    backend.setRate(rate);
    // The first half second lets playback settle.
    spin(500);
    double from = backend.position();
    int framesFrom = frames;
    QElapsedTimer clock;
    clock.start();
    spin(rate >= 8 ? 600 : 1500);
    double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    double media = backend.position() - from;
    backend.setRate(0);
    std::printf("  rate %5.2f: media %.2f s in %.2f s of wall time (%.0f%% of the rate), %d frames shown of "
                "%.0f\n",
                rate, media, wall, 100 * media / (rate * wall), frames - framesFrom, rate * wall * 25);
}

} // namespace

int main(int argc, char** argv) {
    QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    auto file = clip();

    std::printf("Arrow-key step to new frame painted, 1080p H.264, 2 s GOP, 20 steps forward and 20 back "
                "from frame 100, %d times:\n",
                repetitions);
    {
        PlayerController controller(file, summary(), std::nullopt);
        PlayerPicture picture(&controller);
        picture.resize(960, 540);
        picture.show();
        if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }, 30000) ||
            !controller.hasPlayer()) {
            std::printf("  player mode: the file did not prepare for playback\n");
        } else {
            auto f = stepTimes(controller, picture, repetitions);
            std::printf("  player mode:  median %7.1f ms, worst %7.1f ms, missed %d\n", f.median, f.worst,
                        f.missed);
        }
        controller.tearDown();
    }
    {
        auto services = PlayerController::Services::real();
        services.makeBackend = [] { return std::make_unique<NotPlayable>(); };
        PlayerController controller(file, summary(), std::nullopt, services);
        PlayerPicture picture(&controller);
        picture.resize(960, 540);
        picture.show();
        waitFor([&] { return !controller.fallbackImage().isNull(); }, 30000);
        auto f = stepTimes(controller, picture, repetitions);
        std::printf("  stepper mode: median %7.1f ms, worst %7.1f ms, missed %d\n", f.median, f.worst,
                    f.missed);

        auto held = holdArrow(controller, picture);
        std::printf(
            "Held right arrow for 3 s in stepper mode: peak %d ffmpeg children, %d stills shown while "
            "held, last still painted %.0f ms after release\n",
            held.peakChildren, held.stillsShown, held.releaseToPaint);
        controller.tearDown();
    }
    std::printf("Forward rates on the media framework (below 100%% it falls behind):\n");
    for (double rate : {0.25, 1.0, 2.0, 4.0, 8.0, 16.0})
        measureRate(file, rate);
    return 0;
}
