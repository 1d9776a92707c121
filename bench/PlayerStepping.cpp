// How quickly the player answers the editor's hand on a 1080p H.264 file with a group of pictures every
// 2 s: from an arrow key (a step), End, Home or a typed timecode to the frame asked for painted, with the
// media framework and with stills of frame-stepper mode; how often stills keep coming while an arrow is
// held and how soon after its release the last one is painted; how many ffmpeg processes that keeps
// alive; how quickly compare tiles shown as stills follow a step; what the two ways of keeping stills
// coming cost from a new position (one ffmpeg run per window of frames, or the decoder kept open in this
// process); and which forward rates the framework keeps pace with (the rates above that are walked frame
// by frame).
//
// Every figure counts only the frame asked for: the clip carries its frame number as a band of bars
// across its middle, read back from the picture that was painted.
//
// Run: bench_PlayerStepping [repetitions]   (QT_QPA_PLATFORM=offscreen works)

#include "app/playback/CompareController.h"
#include "app/playback/PlayerController.h"
#include "app/player/PlayerPicture.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/playback/StillDecoder.h"
#include "kit/media/FFTool.h"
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

constexpr double rate = 25;
constexpr int frames = 250;

// testsrc2 at 1080p, its frame number drawn as eight bars 120 lines high across the middle: bar b
// white when bit b is set.
std::filesystem::path clip() {
    return test::makeMedia(
        "bench-1080p-gop2-ids.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10", "-f", "lavfi", "-i",
         "color=black:s=64x16:r=25:d=10", "-filter_complex",
         "[1]format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)',scale=1920:120:flags=neighbor,"
         "format=yuv420p[ids];[0][ids]overlay=0:480",
         "-c:v", "libx264", "-g", "50", "-bf", "2", "-b:v", "8M", "-pix_fmt", "yuv420p"});
}

// The frame number a picture of the clip shows; -1 for none. Reads eight pixels, cheap enough to run
// at every paint.
int shownFrame(const QImage& picture) {
    if (picture.isNull())
        return -1;
    int y = picture.height() / 2;
    int n = 0;
    for (int bar = 0; bar < 8; ++bar)
        if (qGray(picture.pixel((bar * 8 + 4) * picture.width() / 64, y)) > 128)
            n |= 1 << bar;
    return n;
}

VideoSummary summary() {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = rate;
    video.frameCount = frames;
    video.durationSeconds = frames / rate;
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

double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// A framework that cannot play anything: every position is a still.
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

// Watches the paints of the picture: `shown` is the frame of the newest paint.
class PaintWatch {
public:
    PaintWatch(PlayerController& controller, PlayerPicture& picture) {
        connection_ = QObject::connect(&picture, &PlayerPicture::painted,
                                       [this, &controller] { shown = shownFrame(controller.picture()); });
    }
    ~PaintWatch() { QObject::disconnect(connection_); }
    int shown = -1;

private:
    QMetaObject::Connection connection_;
};

// Goes to `frame` as the transport does (stop the shuttle, seek) and times it up to the paint of that
// frame; false when it never came.
bool timeSeek(PlayerController& controller, PlayerPicture& picture, int frame, std::vector<double>& times) {
    PaintWatch watch(controller, picture);
    QElapsedTimer clock;
    clock.start();
    controller.shuttle().stop();
    controller.seek(frame);
    if (!waitFor([&] { return watch.shown == frame; }, 5000))
        return false;
    times.push_back(msSince(clock));
    return true;
}

// Settles on `frame` before a measurement starts.
void settleOn(PlayerController& controller, PlayerPicture& picture, int frame) {
    PaintWatch watch(controller, picture);
    controller.shuttle().stop();
    controller.seek(frame);
    waitFor([&] { return watch.shown == frame || shownFrame(controller.picture()) == frame; }, 10000);
    spin(300);
}

// Steps 20 frames forward from frame 100 and 20 back, `repetitions` times, as the arrow keys do (stop
// the shuttle, seek by one frame), timing each step up to the paint of its frame.
Figures stepTimes(PlayerController& controller, PlayerPicture& picture, int repetitions) {
    std::vector<double> times;
    int missed = 0;
    for (int r = 0; r < repetitions; ++r) {
        settleOn(controller, picture, 100);
        for (int i = 0; i < 40; ++i) {
            int target = static_cast<int>(controller.currentFrame()) + (i < 20 ? 1 : -1);
            if (!timeSeek(controller, picture, target, times))
                ++missed;
        }
    }
    return summarize(times, missed);
}

struct Jumps {
    Figures end, home, typed;
};

// From frame 100: End (the last frame), Home (frame 0) and a typed timecode (00:00:05:12, frame 137),
// each timed up to the paint of its frame.
Jumps jumpTimes(PlayerController& controller, PlayerPicture& picture, int repetitions) {
    std::vector<double> end, home, typed;
    int endMissed = 0, homeMissed = 0, typedMissed = 0;
    auto jump = [&](int frame, std::vector<double>& times, int& missed) {
        settleOn(controller, picture, 100);
        if (!timeSeek(controller, picture, frame, times))
            ++missed;
    };
    for (int r = 0; r < std::max(repetitions, 3); ++r) {
        jump(static_cast<int>(controller.lastFrameIndex()), end, endMissed);
        jump(0, home, homeMissed);
        jump(5 * 25 + 12, typed, typedMissed);
    }
    return {summarize(end, endMissed), summarize(home, homeMissed), summarize(typed, typedMissed)};
}

struct Held {
    int peakChildren = 0;
    int stillsShown = 0;
    double longestGap = 0;
    double releaseToPaint = 0;
    bool lastShown = false;
};

// An arrow key held for 3 s repeats about every 33 ms; then it is let go.
Held holdArrow(PlayerController& controller, PlayerPicture& picture) {
    Held held;
    settleOn(controller, picture, 0);
    test::ChildSampler children;
    QElapsedTimer sinceStill;
    auto shown = QObject::connect(&controller, &PlayerController::fallbackImageChanged, [&] {
        ++held.stillsShown;
        held.longestGap = std::max(held.longestGap, msSince(sinceStill));
        sinceStill.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceStill.start();
    while (clock.elapsed() < 3000) {
        controller.shuttle().stop();
        controller.seek(controller.currentFrame() + 1);
        spin(33);
    }
    // A still that has not come by the release counts as a gap up to it.
    held.longestGap = std::max(held.longestGap, msSince(sinceStill));
    QObject::disconnect(shown);
    int last = static_cast<int>(controller.currentFrame());
    PaintWatch watch(controller, picture);
    QElapsedTimer release;
    release.start();
    held.lastShown = waitFor([&] { return watch.shown == last || shownFrame(controller.picture()) == last; },
                             10000);
    held.releaseToPaint = msSince(release);
    held.peakChildren = children.finish();
    return held;
}

void printFigures(const char* what, const Figures& f, const char* goal) {
    std::printf("  %-28s median %7.1f ms, worst %7.1f ms, missed %d   (goal: %s)\n", what, f.median, f.worst,
                f.missed, goal);
}

// Two compare tiles shown as stills: steps of one frame forward and back, each timed until both tiles
// show the new frame.
void compareTiles(const std::filesystem::path& file, int repetitions) {
    CompareController::Services services = CompareController::Services::real();
    services.makeBackend = [] { return std::make_unique<NotPlayable>(); };
    services.signOff = [](const std::filesystem::path&) { return std::optional<ReviewSignOff>(); };
    std::vector<CompareController::Source> sources{{file, "A", summary()}, {file, "B", summary()}};
    CompareController controller(std::move(sources), services);
    auto bothShow = [&](int frame) {
        return std::all_of(controller.tiles().begin(), controller.tiles().end(),
                           [&](const auto& tile) { return shownFrame(tile.fallbackImage) == frame; });
    };
    waitFor([&] { return controller.isPrepared() && bothShow(0); }, 30000);
    std::vector<double> times;
    int missed = 0;
    test::ChildSampler children;
    for (int r = 0; r < repetitions; ++r) {
        controller.seek(100 / rate);
        waitFor([&] { return bothShow(100); }, 10000);
        spin(300);
        for (int i = 0; i < 40; ++i) {
            int target = static_cast<int>(std::lround(controller.position() * rate)) + (i < 20 ? 1 : -1);
            QElapsedTimer clock;
            clock.start();
            controller.shuttle().stop();
            controller.walk(i < 20 ? 1 : -1);
            if (waitFor([&] { return bothShow(target); }, 10000))
                times.push_back(msSince(clock));
            else
                ++missed;
        }
    }
    int peak = children.finish();
    controller.tearDown();
    auto f = summarize(times, missed);
    std::printf("  %-28s median %7.1f ms, worst %7.1f ms, missed %d; peak %d ffmpeg children\n",
                "two stepper tiles, step:", f.median, f.worst, f.missed, peak);
}

// The two ways to keep stills coming, from a position in mid-GOP (frame 112): one ffmpeg run that
// decodes a window of 50 frames 960 wide into a pipe, against the decoder kept open in this process.
void remedies(const std::filesystem::path& file) {
    const double at = 112.75 / rate;
    const std::size_t frameBytes = 960 * 540 * 4;
    for (int run = 0; run < 3; ++run) {
        double first = -1;
        std::size_t received = 0;
        QElapsedTimer clock;
        clock.start();
        FFTool::Observer observer;
        observer.stdoutChunk = [&](std::string_view chunk) {
            received += chunk.size();
            if (first < 0 && received >= frameBytes)
                first = msSince(clock);
        };
        auto ffmpeg = FFTool::ffmpegURL();
        if (!ffmpeg)
            return;
        FFTool::run(*ffmpeg,
                    {"-hide_banner", "-loglevel", "error", "-ss", std::to_string(at), "-i", file.string(),
                     "-frames:v", "50", "-vf", "scale=960:-2:flags=bilinear", "-f", "rawvideo", "-pix_fmt",
                     "bgra", "-"},
                    false, 600, observer);
        double window = msSince(clock);

        clock.restart();
        StillDecoder decoder(file, {});
        double opened = msSince(clock);
        decoder.still(at, 1, {});
        double still = msSince(clock);
        while (decoder.cachedFrames() < 50 && decoder.readAhead(at, 1, {})) {
        }
        double ahead = msSince(clock);
        std::printf("  one ffmpeg run per window: first frame %6.1f ms, 50 frames %6.1f ms | in-process: "
                    "open %5.1f ms, first still %6.1f ms, %zu stills %6.1f ms\n",
                    first, window, opened, still, decoder.cachedFrames(), ahead);
    }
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

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char** argv) {
    QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    // Each line as it is done, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    auto file = clip();
    std::printf("Load average at the start: %.1f on %u cores\n", loadAverage(),
                std::thread::hardware_concurrency());

    std::printf("1080p H.264, 2 s GOP; steps are 20 frames forward and 20 back from frame 100, %d times; "
                "jumps go from frame 100:\n",
                repetitions);
    {
        PlayerController controller(file, summary(), std::nullopt);
        PlayerPicture picture(&controller);
        picture.resize(960, 540);
        picture.show();
        if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }, 30000) ||
            !controller.hasPlayer()) {
            std::printf("  media framework: the file did not prepare for playback\n");
        } else {
            std::printf(" media-framework mode:\n");
            printFigures("arrow step:", stepTimes(controller, picture, repetitions), "median <= 40 ms");
            auto jumps = jumpTimes(controller, picture, repetitions);
            printFigures("End (last frame):", jumps.end, "worst <= 300 ms");
            printFigures("Home (frame 0):", jumps.home, "worst <= 300 ms");
            printFigures("typed 00:00:05:12:", jumps.typed, "worst <= 300 ms");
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
        std::printf(" frame-stepper mode:\n");
        printFigures("arrow step:", stepTimes(controller, picture, repetitions),
                     "median < 150 ms, worst < 300 ms");
        auto jumps = jumpTimes(controller, picture, repetitions);
        printFigures("End (last frame):", jumps.end, "none");
        printFigures("Home (frame 0):", jumps.home, "none");
        printFigures("typed 00:00:05:12:", jumps.typed, "none");

        auto held = holdArrow(controller, picture);
        std::printf("  right arrow held 3 s: %d stills shown, longest wait for a still %.0f ms (goal <= 200), "
                    "last still painted %.0f ms after release%s (goal <= 200); peak %d ffmpeg children "
                    "(at most 2)\n",
                    held.stillsShown, held.longestGap, held.releaseToPaint,
                    held.lastShown ? "" : " (never: the last frame asked for was not painted)",
                    held.peakChildren);
        controller.tearDown();
    }
    std::printf(" stills from a new position, the two remedies:\n");
    remedies(file);
    std::printf(" compare screen:\n");
    compareTiles(file, repetitions);
    std::printf("Forward rates on the media framework (below 100%% it falls behind):\n");
    for (double rate : {0.25, 1.0, 2.0, 4.0, 8.0, 16.0})
        measureRate(file, rate);
    std::printf("Load average at the end: %.1f\n", loadAverage());
    return 0;
}
