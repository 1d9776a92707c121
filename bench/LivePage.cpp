// What the live analysis page costs while a file analyses. A generated 1080p25 spot is analysed three
// ways, one after another: by the report command (`trellmoor-report`, no window at all), by the window
// model with nothing shown, and by the window model with the live page shown and fed every snapshot.
// Printed: each run's wall time, and for the run with the page the main thread's time spent in the page
// (its snapshot updates and every event delivered to it or its children, painting included), as a share
// of the run's wall time and of the main thread's processor time. The goal: the page slows the analysis
// by no more than 5 %.
//
//   bench_LivePage [seconds of media, default 60] [rounds, default 1]

#include "app/live/AnalyzingView.h"
#include "app/model/AppModel.h"
#include "support/Media.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace trellmoor;

namespace {

std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Times every event delivered to the watched widget or one of its children; an event delivered while
// another is being timed counts once, inside the outer one.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    QWidget* watched = nullptr;
    std::int64_t nanoseconds = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || !watched || !isInside(receiver))
            return QApplication::notify(receiver, event);
        ++depth_;
        const std::int64_t start = threadCpuNanoseconds();
        const bool result = QApplication::notify(receiver, event);
        nanoseconds += threadCpuNanoseconds() - start;
        --depth_;
        return result;
    }

    // Times a call made to the page outside an event, counting the events it sends inside it once.
    template <typename F> void time(F&& call) {
        ++depth_;
        const std::int64_t start = threadCpuNanoseconds();
        call();
        const std::int64_t spent = threadCpuNanoseconds() - start;
        nanoseconds += spent;
        updateNanoseconds += spent;
        --depth_;
    }
    std::int64_t updateNanoseconds = 0; // of that, the calls made through time()

private:
    bool isInside(QObject* object) const {
        for (; object; object = object->parent())
            if (object == watched)
                return true;
        return false;
    }

    int depth_ = 0;
};

std::filesystem::path spot(int seconds) {
    const std::string d = std::to_string(seconds);
    return test::makeMedia("bench-live-" + d + "s-1080p25.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=" + d, "-f",
                            "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v",
                            "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-movflags", "+faststart"});
}

double reportCommand(const std::filesystem::path& file) {
    QElapsedTimer clock;
    clock.start();
    std::string out;
    std::string err;
    const int status = test::runProgram({TRELLMOOR_REPORT, file.string()}, &out, &err);
    if (status != 0 && status != 1) // 1: the file failed a check, which is a report like any other
        std::fprintf(stderr, "trellmoor-report ended with %d: %s\n", status, err.c_str());
    return clock.nsecsElapsed() / 1e9;
}

struct ModelRun {
    double wall = 0;
    std::int64_t snapshots = 0;
    std::int64_t pageNanoseconds = 0;
    std::int64_t updateNanoseconds = 0; // of the page's time, the snapshot updates (the rest is events)
    std::int64_t mainCpuNanoseconds = 0;
};

ModelRun modelRun(TimingApplication& app, const std::filesystem::path& file, bool withPage) {
    AppModel model(AppServices::real());
    std::set<std::string> digital;
    for (const auto& profile : model.profiles())
        if (profile.group == ProfileGroup::digital)
            digital.insert(profile.id);
    model.setEnabledProfileIDs(digital);

    ModelRun run;
    std::unique_ptr<AnalyzingView> page;
    if (withPage) {
        page = std::make_unique<AnalyzingView>();
        page->resize(1100, 900);
        page->setFileName(file.filename().string());
        page->show();
        app.watched = page.get();
        app.nanoseconds = 0;
        app.updateNanoseconds = 0;
    }
    QObject::connect(&model, &AppModel::progressChanged, [&](const std::string& id) {
        ++run.snapshots;
        if (!page)
            return;
        auto found = model.progress().find(id);
        if (found == model.progress().end())
            return;
        app.time([&] { page->setSnapshot(found->second); });
    });

    QEventLoop loop;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool finished =
            !model.isWorking() &&
            std::none_of(model.analyses().begin(), model.analyses().end(), [](const FileAnalysis& a) {
                return a.status.is(FileAnalysis::Status::Case::queued);
            });
        if (finished)
            loop.quit();
    });

    const std::int64_t cpuStart = threadCpuNanoseconds();
    QElapsedTimer clock;
    clock.start();
    watch.start();
    model.add({file});
    loop.exec();
    run.wall = clock.nsecsElapsed() / 1e9;
    run.mainCpuNanoseconds = threadCpuNanoseconds() - cpuStart;
    if (page) {
        run.pageNanoseconds = app.nanoseconds;
        run.updateNanoseconds = app.updateNanoseconds;
        app.watched = nullptr;
    }
    for (const auto& analysis : model.analyses())
        if (!analysis.status.is(FileAnalysis::Status::Case::done))
            std::fprintf(stderr, "%s: %s\n", analysis.url.filename().c_str(),
                         toString(analysis.status.kind()).c_str());
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_DATA_HOME", test::scratchFolder("bench-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", test::scratchFolder("bench-config").c_str(), 1);
    TimingApplication app(argc, argv);

    const auto file = spot(seconds);
    std::printf("file: %d s of 1080p25 H.264 with AAC sound, digital profiles\n", seconds);
    for (int round = 1; round <= rounds; ++round) {
        const double command = reportCommand(file);
        const ModelRun bare = modelRun(app, file, false);
        const ModelRun shown = modelRun(app, file, true);
        std::printf("round %d\n", round);
        std::printf("  report command:           %6.2f s\n", command);
        std::printf("  window model, no page:    %6.2f s (%lld snapshots)\n", bare.wall,
                    static_cast<long long>(bare.snapshots));
        std::printf(
            "  window model, page shown: %6.2f s (%lld snapshots), %+.1f %% against the report command, "
            "%+.1f %% against no page\n",
            shown.wall, static_cast<long long>(shown.snapshots), (shown.wall / command - 1) * 100,
            (shown.wall / bare.wall - 1) * 100);
        std::printf(
            "  page on the main thread:  %.3f s of processor time, %.2f %% of the wall time, %.1f %% of "
            "the main thread's %.3f s\n",
            shown.pageNanoseconds / 1e9, shown.pageNanoseconds / 1e9 / shown.wall * 100,
            shown.mainCpuNanoseconds > 0
                ? 100.0 * double(shown.pageNanoseconds) / double(shown.mainCpuNanoseconds)
                : 0.0,
            shown.mainCpuNanoseconds / 1e9);
        std::printf("    of which snapshot updates %.3f s, events and painting %.3f s; %.2f ms a snapshot\n",
                    shown.updateNanoseconds / 1e9, (shown.pageNanoseconds - shown.updateNanoseconds) / 1e9,
                    shown.snapshots > 0 ? shown.pageNanoseconds / 1e6 / double(shown.snapshots) : 0.0);
    }
    return 0;
}
