// How long the window model keeps the main thread from its event loop while it analyses files: three
// generated 1080p spots are added at once and analysed one after another against the digital profiles,
// while a 5 ms heartbeat timer measures the longest gap between two of its ticks. The goal is a gap
// under 50 ms. On a loaded machine the wall-clock gap also holds the time the main thread waited for a
// core, so the main thread's own processor time between two ticks is printed beside it: that is what the
// model spends.
//
//   bench_ModelQueue [seconds per spot, default 10]

#include "app/model/AppModel.h"
#include "kit/base/Resources.h"
#include "support/Media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

using namespace trellmoor;

namespace {

class MemorySettings : public Settings {
public:
    std::optional<std::string> text(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    void setText(const std::string& key, const std::string& value) override { values_[key] = value; }

private:
    std::map<std::string, std::string> values_;
};

class BenchFolders : public DataFolders {
public:
    std::filesystem::path workspaceFile() const override { return folder_ / "workspace.json"; }
    std::vector<std::filesystem::path> profileRoots() const override {
        auto resources = Resources::folder();
        return resources ? std::vector{*resources} : std::vector<std::filesystem::path>{};
    }

private:
    std::filesystem::path folder_ = test::scratchFolder("bench-workspace");
};

std::filesystem::path spot(int index, int seconds) {
    std::string d = std::to_string(seconds);
    return test::makeMedia(
        "bench-model-" + std::to_string(index) + ".mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=" + d, "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(400 + 100 * index) + ":sample_rate=48000:duration=" + d, "-c:v",
         "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
}

std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QCoreApplication app(argc, argv);

    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(spot(i, seconds));

    AppServices services = AppServices::real();
    services.settings = std::make_unique<MemorySettings>();
    services.folders = std::make_unique<BenchFolders>();
    AppModel model(std::move(services));
    std::set<std::string> digital;
    for (const auto& profile : model.profiles())
        if (profile.group == ProfileGroup::digital)
            digital.insert(profile.id);
    model.setEnabledProfileIDs(digital);

    std::int64_t snapshots = 0;
    QObject::connect(&model, &AppModel::progressChanged, [&] { ++snapshots; });

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    std::int64_t lastCpu = threadCpuNanoseconds();
    std::int64_t longestCpu = 0;
    std::int64_t ticks = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        qint64 now = clock.nsecsElapsed();
        std::int64_t cpu = threadCpuNanoseconds();
        longestGap = std::max(longestGap, now - lastTick);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
        ++ticks;
    });

    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        bool finished =
            !model.isWorking() &&
            std::none_of(model.analyses().begin(), model.analyses().end(), [](const FileAnalysis& a) {
                return a.status.is(FileAnalysis::Status::Case::queued);
            });
        if (finished && !model.workspaceSavePending()) // the save after the last file counts too
            app.quit();
    });

    clock.start();
    heartbeat.start();
    watch.start();
    model.add(files);
    app.exec();
    double wall = clock.nsecsElapsed() / 1e9;

    std::printf("files: 3 x %d s 1080p25, %zu digital profiles\n", seconds, digital.size());
    for (const auto& analysis : model.analyses())
        std::printf("  %s: %s\n", analysis.url.filename().c_str(), toString(analysis.status.kind()).c_str());
    std::printf("wall time: %.2f s, snapshots stored: %lld, heartbeat ticks: %lld\n", wall,
                static_cast<long long>(snapshots), static_cast<long long>(ticks));
    std::printf(
        "longest gap between 5 ms heartbeats: %.1f ms wall (goal: under 50 ms), %.1f ms of main-thread "
        "processor time\n",
        longestGap / 1e6, longestCpu / 1e6);
    return 0;
}
