// What the compare screen costs. Two figures, each on generated 1080p25 H.264 clips (a different file per
// tile) shown in the real compare screen in a 1600 × 900 window:
//
//   realtime: every tile plays together at normal speed; printed per tile are the share of real time its
//             player kept (how far its picture moved against the wall clock), the frames its player
//             delivered and the distinct frames its tile painted, each per second, then the process's and
//             the main thread's processor time and the highest resident memory.
//   cycles:   the screen is opened, played for a few seconds and closed again, again and again, as an
//             editor goes in and out of compare, while the player of one file stays prepared beside it
//             as the window's player does; printed after each close are the resident memory (anonymous,
//             and mapped from files, which is mostly code), the heap the program holds (in use, and kept
//             free by the allocator in its arenas) and the threads alive, so what a cycle keeps shows
//             apart from what the allocator keeps. At the end the allocator is asked to give back the free
//             pages it still keeps, to show what that would change.
//
// Both print the load average beside their figures: the real-time share falls when other work shares
// the cores.
//
//   bench_ComparePlayback realtime [tiles, default 8] [seconds, default 10]
//   bench_ComparePlayback cycles [tiles, default 10] [cycles, default 20] [seconds played, default 3]
//
// QT_QPA_PLATFORM=offscreen works, and so does a virtual X server.

#include "app/compare/CompareTile.h"
#include "app/compare/CompareView.h"
#include "app/playback/PictureMemory.h"
#include "app/playback/QtPlaybackBackend.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

constexpr double clipSeconds = 20;
constexpr double runawayMB = 6144;

std::vector<AppModel::CompareSource> sources(int count) {
    std::vector<AppModel::CompareSource> out;
    for (int index = 0; index < count; ++index) {
        // Each tile its own file, as in a real comparison: the pattern is shifted so no two are alike.
        const std::string name = "bench-compare-" + std::to_string(index) + ".mp4";
        auto path = test::makeMedia(
            name, {"-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(int(clipSeconds)), "-vf",
                   "hue=h=" + std::to_string(index * 36), "-c:v", "libx264", "-g", "50", "-bf", "2", "-b:v",
                   "8M", "-pix_fmt", "yuv420p"});
        VideoSummary video;
        video.width = 1920;
        video.height = 1080;
        video.frameRate = 25;
        video.durationSeconds = clipSeconds;
        out.push_back({path, name, video, std::nullopt});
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

    explicit Screen(const std::vector<AppModel::CompareSource>& clips) : window(std::make_unique<QWidget>()) {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new CompareView(
            clips, [] {}, CompareController::Services::real(), window.get());
        column->addWidget(view);
        window->resize(1600, 900);
        window->show();
    }
    CompareController& controller() const { return *view->controller(); }

    // Waits for every clip to be prepared; the count of clips the media framework did not take (a
    // loaded machine can keep one past the player's patience), which are shown as stills and named, or
    // -1 when the screen never got ready.
    int prepare() const {
        if (!test::waitFor([&] { return controller().isPrepared(); }, std::chrono::minutes(2))) {
            std::fprintf(stderr, "the clips were not prepared within two minutes\n");
            return -1;
        }
        int stills = 0;
        for (const auto& tile : controller().tiles())
            if (!tile.hasPlayer) {
                std::fprintf(stderr, "%s is shown as stills\n", tile.name.c_str());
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

int realtime(int tiles, int playSeconds) {
    const auto clips = sources(tiles);
    Screen screen(clips);
    // The share of real time means nothing for a tile that does not play.
    if (screen.prepare() != 0)
        return 1;
    CompareController& controller = screen.controller();
    struct Count {
        PlaybackBackend* player = nullptr;
        int delivered = 0;
        int painted = 0;
        qint64 lastPainted = 0;
        double from = 0;
        double share = 0;
    };
    std::map<QUuid, Count> counts;
    // Counts each tile's frames from its player and the distinct pictures its tile paints.
    struct PaintCounter : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    };
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (CompareTile* tile : screen.view->grid()->tiles()) {
        Count& count = counts[tile->tileID()];
        count.player = controller.player(tile->tileID());
        QObject::connect(count.player, &PlaybackBackend::frameChanged, [&count] { ++count.delivered; });
        auto counter = std::make_unique<PaintCounter>();
        counter->onPaint = [&count] {
            const qint64 key = count.player->frameImage().cacheKey();
            if (key != count.lastPainted) {
                count.lastPainted = key;
                ++count.painted;
            }
        };
        tile->picture()->installEventFilter(counter.get());
        counters.push_back(std::move(counter));
    }

    controller.togglePlay();
    if (!test::waitFor([&] { return screen.allPlaying(); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the run did not start every clip\n");
        return 1;
    }
    // A moment for the players to find their pace.
    idle(500);
    for (auto& [id, count] : counts) {
        count.delivered = 0;
        count.painted = 0;
        count.from = count.player->position();
    }
    const double cpuStart = processCpu();
    const double mainStart = threadCpu();
    QElapsedTimer wall;
    wall.start();
    idle(playSeconds * 1000);
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double resident = residentMB("VmHWM");
    const double cpu = processCpu() - cpuStart;
    const double mainCpu = threadCpu() - mainStart;
    std::vector<double> shares;
    for (auto& [id, count] : counts) {
        count.share = (count.player->position() - count.from) / elapsed;
        shares.push_back(count.share);
    }
    controller.togglePlay();

    std::printf("%d tiles of 1080p25 H.264, %.1f s of playback, %s, %ld cores\n", tiles, elapsed,
                load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    int index = 0;
    for (const auto& tile : controller.displayTiles()) {
        const Count& count = counts[tile.id];
        std::printf("  tile %d  real time %5.1f %%  delivered %5.1f frames/s  painted %5.1f frames/s\n",
                    ++index, 100 * count.share, count.delivered / elapsed, count.painted / elapsed);
    }
    std::sort(shares.begin(), shares.end());
    double mean = 0;
    for (double share : shares)
        mean += share / static_cast<double>(shares.size());
    std::printf("real time kept: mean %.1f %%, lowest %.1f %%; processor %.2f cores, main thread %.1f %% of "
                "one; resident at most %.0f MB\n",
                100 * mean, 100 * shares.front(), cpu / elapsed, 100 * mainCpu / elapsed, resident);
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
    const auto clips = sources(tiles);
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
    if (mode == "realtime")
        return realtime(number(2, 8), number(3, 10));
    if (mode == "cycles")
        return cycles(number(2, 10), number(3, 20), number(4, 3));
    std::fprintf(stderr, "usage: %s realtime [tiles] [seconds] | cycles [tiles] [cycles] [seconds]\n",
                 argv[0]);
    return 2;
}
