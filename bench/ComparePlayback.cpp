// What the compare screen shows and costs. Two figures, each on generated 1080p25 H.264 clips of 30 s (a
// different file per tile) shown in the real compare screen in a 1600 x 900 window:
//
//   realtime: every tile plays together at normal speed from the start. What counts is what each tile
//             paints, not where its player says it is: every paint of a tile's picture is taken with the
//             frame it paints and the moment it paints it. Printed per tile are the distinct frames
//             painted per second (25 is every frame), the frames of the clip that were never painted
//             (skipped) and how far the painted frame stands from the frame the shared clock names at that
//             moment (in frames, negative behind the clock): its median and worst over the whole run, the
//             share of paints within a frame of the clock, and its median over each 5 s of the run, so a
//             tile that falls behind as the run goes on shows.
//             Then the process's and the main thread's processor time and the highest resident memory.
//             "stepped" adds a 10 s 1080p25 ProRes 422 HQ master, which the media framework does not play
//             and the screen steps through decoded stills; its figures count while it has frames to show.
//             "early" presses play as soon as the screen is open, while the clips are still being
//             prepared, and measures from the moment they are ready; otherwise play is pressed after.
//   cycles:   the screen is opened, played for a few seconds and closed again, again and again, as an
//             editor goes in and out of compare, while the player of one file stays prepared beside it
//             as the window's player does; printed after each close are the resident memory (anonymous,
//             and mapped from files, which is mostly code), the heap the program holds (in use, and kept
//             free by the allocator in its arenas) and the threads alive, so what a cycle keeps shows
//             apart from what the allocator keeps. At the end the allocator is asked to give back the free
//             pages it still keeps, to show what that would change.
//
// Both print the load average beside their figures: every figure falls when other work shares the
// cores, so compare figures taken at a like load.
//
//   bench_ComparePlayback realtime [tiles, default 10] [seconds, default 27] [stepped] [early]
//   bench_ComparePlayback cycles [tiles, default 10] [cycles, default 20] [seconds played, default 3]
//
// The clips are made once into TRELLMOOR_BENCH_MEDIA (the temporary folder's "trellmoor-bench-media" by
// default) and kept there for later runs. QT_QPA_PLATFORM=offscreen works, and so does a virtual X server.

#include "ObservedClock.h"
#include "app/compare/CompareTile.h"
#include "app/compare/CompareView.h"
#include "app/playback/PictureMemory.h"
#include "app/playback/QtPlaybackBackend.h"
#include "kit/base/FrameTime.h"
#include "support/Media.h"
#include "support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

constexpr double clipSeconds = 30;
constexpr double masterSeconds = 10;
constexpr double runawayMB = 6144;

// A clip made once with ffmpeg into the bench's media folder, outside the source tree: a run needs
// several hundred megabytes of it.
std::filesystem::path benchMedia(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    const char* chosen = std::getenv("TRELLMOOR_BENCH_MEDIA");
    const std::filesystem::path folder =
        chosen && *chosen ? std::filesystem::path(chosen)
                          : std::filesystem::temp_directory_path() / "trellmoor-bench-media";
    std::filesystem::create_directories(folder);
    const auto target = folder / name;
    if (std::filesystem::exists(target))
        return target;
    const auto partial = folder / (".partial-" + name);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(partial.string());
    std::string error;
    if (test::runProgram(argv, nullptr, &error) != 0)
        throw std::runtime_error("ffmpeg could not make " + name + ": " + error);
    std::filesystem::rename(partial, target);
    return target;
}

VideoSummary hd25(double seconds) {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = 25;
    video.durationSeconds = seconds;
    return video;
}

std::vector<AppModel::CompareSource> sources(int count, bool stepped) {
    std::vector<AppModel::CompareSource> out;
    for (int index = 0; index < count; ++index) {
        // Each tile its own file, as in a real comparison: the pattern is shifted so no two are alike.
        const std::string name = "bench-compare-" + std::to_string(index) + ".mp4";
        auto path =
            benchMedia(name, {"-f", "lavfi", "-i",
                              "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(int(clipSeconds)),
                              "-vf", "hue=h=" + std::to_string(index * 36), "-c:v", "libx264", "-g", "50",
                              "-bf", "2", "-b:v", "8M", "-pix_fmt", "yuv420p"});
        out.push_back({path, name, hd25(clipSeconds), std::nullopt});
    }
    if (stepped) {
        // The master the deliverables were cut from, as a post house keeps it.
        const std::string name = "bench-compare-master.mov";
        auto path = benchMedia(
            name, {"-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(int(masterSeconds)), "-c:v",
                   "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"});
        out.push_back({path, name, hd25(masterSeconds), std::nullopt});
    }
    return out;
}

// Runs the event loop for `ms`, sleeping whenever there is nothing to do.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return "load " + one + " " + five;
}

double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpu() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return seconds(now);
}

double threadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now);
}

// A field of /proc/self/status ("VmRSS", "RssAnon", "Threads") as a number, kB for sizes.
long status(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

double residentMB(const std::string& field = "VmRSS") {
    return static_cast<double>(status(field)) / 1024.0;
}

// The compare screen in a window of its own, as the main window shows it.
struct Screen {
    std::unique_ptr<QWidget> window;
    CompareView* view = nullptr;

    explicit Screen(const std::vector<AppModel::CompareSource>& clips,
                    CompareController::Services services = CompareController::Services::real())
        : window(std::make_unique<QWidget>()) {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new CompareView(
            clips, [] {}, std::move(services), window.get());
        column->addWidget(view);
        window->resize(1600, 900);
        window->show();
    }
    CompareController& controller() const { return *view->controller(); }

    // Waits for every clip to be prepared; the count of clips the media framework did not take (a
    // loaded machine can keep one past the player's patience), which are shown as stills and named, or
    // -1 when the screen never got ready. A clip named in `stepped` is meant to be shown as stills.
    int prepare(const std::string& stepped = {}) const {
        if (!test::waitFor([&] { return controller().isPrepared(); }, std::chrono::minutes(2))) {
            std::fprintf(stderr, "the clips were not prepared within two minutes\n");
            return -1;
        }
        int stills = 0;
        for (const auto& tile : controller().tiles())
            if (!tile.hasPlayer && tile.name != stepped) {
                std::fprintf(stderr, "%s is shown as stills\n", tile.name.c_str());
                ++stills;
            } else if (tile.hasPlayer && tile.name == stepped) {
                std::fprintf(stderr, "%s plays through the media framework\n", tile.name.c_str());
                ++stills;
            }
        return stills;
    }
    bool allPlaying() const {
        for (const auto& tile : controller().tiles()) {
            auto* player = controller().player(tile.id);
            if (!player || !player->isPlaying())
                return false;
        }
        return true;
    }
    // Leaves the screen as the main window does: the page goes on the next turn of the event loop.
    void close() {
        view->deleteLater();
        view = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value farthest from 0, with its sign.
double worst(const std::vector<double>& values) {
    double found = 0;
    for (double value : values)
        found = std::abs(value) > std::abs(found) ? value : found;
    return found;
}

// The share of values at most one frame from 0, in per cent.
double withinAFrame(const std::vector<double>& values) {
    if (values.empty())
        return 0;
    const auto near = std::count_if(values.begin(), values.end(), [](double v) { return std::abs(v) <= 1; });
    return 100.0 * static_cast<double>(near) / static_cast<double>(values.size());
}

int realtime(int tiles, int playSeconds, bool stepped, bool early) {
    const auto clips = sources(tiles, stepped);
    const std::string stepName = stepped ? clips.back().name : std::string();
    const std::string loadBefore = load();
    auto services = CompareController::Services::real();
    test::ObservedClock* clock = nullptr;
    services.makeClock = [&clock] {
        auto made = std::make_unique<test::ObservedClock>();
        clock = made.get();
        return made;
    };
    Screen screen(clips, services);
    CompareController& controller = screen.controller();
    // Pressed while the clips are still being prepared.
    if (early)
        controller.togglePlay();
    // What a tile paints means nothing for a tile that does not play as it should.
    if (screen.prepare(stepName) != 0)
        return 1;
    constexpr double rate = 25;
    constexpr double sliceSeconds = 5;

    // The shared clock at any moment: during a run the position of the run's latest tick, moved on by
    // the time since (it stands at the run's start until its first move); when the clips walk frames
    // instead of running, the time since play took effect.
    double tickMoment = clock->read();
    double tickPosition = controller.position();
    bool moving = false;
    QObject::connect(&controller, &CompareController::positionChanged, &controller, [&] {
        tickMoment = clock->lastRead();
        tickPosition = controller.position();
        moving = controller.isRunning();
    });
    double measuredFrom = -1;
    auto measuring = [&] { return measuredFrom >= 0 && !controller.shuttle().state().isStopped(); };
    auto clockAt = [&](double now) {
        if (!controller.isRunning())
            return std::max(now - measuredFrom, 0.0);
        return moving ? tickPosition + (now - tickMoment) : controller.position();
    };

    struct Paint {
        double at = 0;
        std::int64_t frame = 0;
        double distance = 0;
    };
    struct Tile {
        CompareController::Tile tile;
        PlaybackBackend* player = nullptr;
        int delivered = 0;
        std::vector<Paint> paints;
    };
    std::map<QUuid, Tile> counts;
    // Takes each paint of a tile's picture with the frame it paints; a repaint of the same frame is no
    // new frame.
    struct PaintCounter : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    };
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (CompareTile* shown : screen.view->grid()->tiles()) {
        Tile& count = counts[shown->tileID()];
        count.tile = *shown->tile();
        count.player = controller.player(shown->tileID());
        if (count.player)
            QObject::connect(count.player, &PlaybackBackend::frameChanged, &controller, [&, &count = count] {
                if (measuring())
                    ++count.delivered;
            });
        auto counter = std::make_unique<PaintCounter>();
        counter->onPaint = [&, &count = count] {
            // The frame the tile paints: its player's frame on show, or its still on show.
            auto start = controller.shownTime(count.tile.id);
            if (!measuring() || !start)
                return;
            const std::int64_t frame = FrameTime::coveringFrame(*start, rate);
            if (!count.paints.empty() && count.paints.back().frame == frame)
                return;
            const double now = clock->read();
            const std::int64_t asked =
                FrameTime::coveringFrame(controller.time(count.tile, clockAt(now)), rate);
            count.paints.push_back({now - measuredFrom, frame, static_cast<double>(frame - asked)});
        };
        shown->picture()->installEventFilter(counter.get());
        counters.push_back(std::move(counter));
    }

    const double cpuStart = processCpu();
    const double mainStart = threadCpu();
    measuredFrom = clock->read();
    if (!early)
        controller.togglePlay();
    idle(playSeconds * 1000);
    const double elapsed = clock->read() - measuredFrom;
    const bool ranOut = controller.shuttle().state().isStopped();
    const bool walked = !controller.isRunning();
    const double resident = residentMB("VmHWM");
    const double cpu = processCpu() - cpuStart;
    const double mainCpu = threadCpu() - mainStart;
    measuredFrom = -1;
    controller.togglePlay();

    std::printf(
        "%d tiles of 1080p25 H.264%s played together from the start for %.1f s, play pressed %s%s%s; %s "
        "at the start, %s at the end, %ld cores\n",
        tiles, stepped ? " and a 1080p25 ProRes 422 HQ master stepped through stills" : "", elapsed,
        early ? "while the clips were being prepared" : "once they were ready",
        ranOut ? " (the run ended early)" : "", walked ? " (the clips walked frames: no run)" : "",
        loadBefore.c_str(), load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "Frames painted per second while the clip has frames to show (25 is every frame), frames of the clip "
        "never painted, and the painted frame's distance to the frame the shared clock names when it is "
        "painted (frames; negative is behind the clock), with the share of paints within a frame of it:\n");
    const int slices = static_cast<int>(std::ceil(elapsed / sliceSeconds));
    std::printf("  tile  painted/s  delivered/s  skipped  distance median  worst  within 1  median from");
    for (int slice = 0; slice < slices; ++slice)
        std::printf(" %3.0f s", slice * sliceSeconds);
    std::printf("\n");
    int index = 0;
    double paintedAll = 0;
    std::int64_t skippedAll = 0;
    std::vector<double> distancesAll;
    for (const auto& tile : controller.displayTiles()) {
        const Tile& count = counts[tile.id];
        std::int64_t skipped = 0;
        std::vector<double> distances;
        std::vector<std::vector<double>> bySlice(static_cast<std::size_t>(std::max(slices, 1)));
        for (std::size_t at = 0; at < count.paints.size(); ++at) {
            const Paint& paint = count.paints[at];
            if (at > 0)
                skipped += std::max<std::int64_t>(paint.frame - count.paints[at - 1].frame - 1, 0);
            distances.push_back(paint.distance);
            const auto slice = static_cast<std::size_t>(paint.at / sliceSeconds);
            bySlice[std::min(slice, bySlice.size() - 1)].push_back(paint.distance);
        }
        // A clip shorter than the run has frames to show only until its end.
        const double span = std::min(elapsed, std::max(tile.video.durationSeconds, 0.04));
        const double painted = static_cast<double>(count.paints.size()) / span;
        paintedAll += painted / static_cast<double>(clips.size());
        skippedAll += skipped;
        distancesAll.insert(distancesAll.end(), distances.begin(), distances.end());
        std::printf("  %4d  %9.1f  ", ++index, painted);
        if (count.player)
            std::printf("%11.1f", count.delivered / elapsed);
        else
            std::printf("%11s", "stills");
        std::printf("  %7lld  %15.0f  %+5.0f  %6.1f %%             ", static_cast<long long>(skipped),
                    median(distances), worst(distances), withinAFrame(distances));
        for (const auto& slice : bySlice)
            if (slice.empty())
                std::printf("     -");
            else
                std::printf("  %+4.0f", median(slice));
        std::printf("\n");
    }
    std::printf(
        "all tiles: painted %.1f frames/s on average, %lld frames skipped, distance to the clock median "
        "%.0f, worst %+.0f frames, %.1f %% of paints within a frame; processor %.2f cores, main thread %.1f "
        "%% "
        "of one; resident at most %.0f MB\n",
        paintedAll, static_cast<long long>(skippedAll), median(distancesAll), worst(distancesAll),
        withinAFrame(distancesAll), cpu / elapsed, 100 * mainCpu / elapsed, resident);
    screen.close();
    return 0;
}

// The allocator's arenas: each thread that allocates takes one (up to eight per core unless capped),
// and each keeps the memory freed in it for later use in that arena.
int arenas() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return 0;
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
        ++count;
    std::free(text);
    return count;
}

void printMemory(const char* label, int stills = 0) {
    const struct mallinfo2 heap = mallinfo2();
    const double inUse = static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0;
    const double kept = static_cast<double>(heap.fordblks) / 1048576.0;
    std::printf("%-9s resident %6.1f MB (anonymous %6.1f, files %5.1f)  heap in use %5.1f MB, free but kept "
                "%6.1f MB in %2d arenas  threads %3ld  %s%s\n",
                label, residentMB(), residentMB("RssAnon"), residentMB("RssFile"), inUse, kept, arenas(),
                status("Threads"), load().c_str(),
                stills > 0 ? ("  (" + std::to_string(stills) + " tiles as stills)").c_str() : "");
    std::fflush(stdout);
}

int cycles(int tiles, int count, int playSeconds) {
    const auto clips = sources(tiles, false);
    std::printf("%d tiles of 1080p25 H.264, %d open–play–close cycles of %d s playback, %ld cores\n", tiles,
                count, playSeconds, sysconf(_SC_NPROCESSORS_ONLN));
    // The window's player of the selected file, prepared and paused beside compare the whole time.
    QtPlaybackBackend player(nullptr, false);
    bool ready = false;
    QObject::connect(&player, &PlaybackBackend::prepared, [&ready](bool) { ready = true; });
    player.load(clips.front().url);
    if (!test::waitFor([&] { return ready; }, std::chrono::minutes(1))) {
        std::fprintf(stderr, "the player could not prepare its clip\n");
        return 1;
    }
    idle(500);
    printMemory("before");
    const double first = residentMB();
    double playing = 0;
    double closingMs = 0;
    double openingS = 0;
    for (int cycle = 1; cycle <= count; ++cycle) {
        QElapsedTimer opening;
        opening.start();
        Screen screen(clips);
        // A tile shown as stills had a player that gave up; the count goes beside the figures.
        const int stills = screen.prepare();
        if (stills < 0)
            return 1;
        openingS = std::max(openingS, static_cast<double>(opening.nsecsElapsed()) / 1e9);
        screen.controller().togglePlay();
        test::waitFor([&] { return screen.allPlaying(); }, std::chrono::seconds(10));
        idle(playSeconds * 1000);
        playing = std::max(playing, residentMB());
        screen.controller().togglePlay();
        QElapsedTimer closing;
        closing.start();
        screen.close();
        closingMs = std::max(closingMs, static_cast<double>(closing.nsecsElapsed()) / 1e6);
        // A moment for whatever the screen left to finish (the memory goes back on a thread of its own),
        // as the window idles after closing it.
        idle(2000);
        const std::string label = "cycle " + std::to_string(cycle);
        printMemory(label.c_str(), stills);
    }
    std::printf("resident while playing at most %.1f MB; after %d cycles %+.1f MB against before the first; "
                "preparing every clip took at most %.1f s, closing at most %.0f ms\n",
                playing, count, residentMB() - first, openingS, closingMs);
    QElapsedTimer trimming;
    trimming.start();
    malloc_trim(0);
    const double trimMs = static_cast<double>(trimming.nsecsElapsed()) / 1e6;
    printMemory("trimmed");
    std::printf("the trim took %.1f ms\n", trimMs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "realtime";
    auto number = [&](int index, int fallback) {
        return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
    };
    // As the application starts.
    PictureMemory::shareArenas();
    setenv("XDG_CONFIG_HOME", test::scratchFolder("bench-config").c_str(), 1);
    QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    // The machine is shared: a run whose memory runs away ends itself before the system has to.
    std::jthread guard([](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (residentMB() > runawayMB) {
                std::printf("stopped: resident memory passed %.0f MB\n", runawayMB);
                std::fflush(stdout);
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    if (mode == "realtime") {
        bool stepped = false;
        bool early = false;
        std::vector<std::string> numbers;
        for (int index = 2; index < argc; ++index) {
            const std::string word = argv[index];
            if (word == "stepped")
                stepped = true;
            else if (word == "early")
                early = true;
            else
                numbers.push_back(word);
        }
        auto numberAt = [&](std::size_t index, int fallback) {
            return numbers.size() > index ? std::max(1, std::atoi(numbers[index].c_str())) : fallback;
        };
        return realtime(numberAt(0, 10), numberAt(1, 27), stepped, early);
    }
    if (mode == "cycles")
        return cycles(number(2, 10), number(3, 20), number(4, 3));
    std::fprintf(
        stderr,
        "usage: %s realtime [tiles] [seconds] [stepped] [early] | cycles [tiles] [cycles] [seconds]\n",
        argv[0]);
    return 2;
}
