// The measuring pass on a 60 s 1080p25 H.264 + AAC spot, beside decoding the same file alone: how
// many times real time the single graph and the spread pass run, and what the spread pass costs over
// the decode it cannot avoid.
//
//   bench_MeasuringPass [--layout=automatic|singleGraph|oneRun|twoRuns|threeRuns] [benchmark flags]
//   bench_MeasuringPass --compare=FOLDER
//
// --layout picks the layout of the pass measured beside the single graph (automatic: the one the
// free cores pay for at the start of each pass); --layout=singleGraph measures the single graph twice. For
// the figure of a smaller machine, run it on fewer cores: taskset -c 0,1 bench_MeasuringPass.
// --compare measures every media file of FOLDER (the build's test-media folder holds the test
// corpus) and the benchmark's spot in the single graph and in every spread layout, prints whether the
// findings are the same, and exits with 1 when any differ.

#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/signal/SpreadPass.h"

#include "support/Media.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace trellmoor;
namespace fs = std::filesystem;
namespace SA = SignalAnalyzer;

SA::Layout layout = SA::Layout::automatic;

const std::map<std::string, SA::Layout> layouts = {
    {"automatic", SA::Layout::automatic}, {"singleGraph", SA::Layout::singleGraph},
    {"oneRun", SA::Layout::oneRun},       {"twoRuns", SA::Layout::twoRuns},
    {"threeRuns", SA::Layout::threeRuns},
};

std::string nameOf(SA::Layout l) {
    for (const auto& [name, value] : layouts)
        if (value == l)
            return name;
    return "?";
}

struct Fixture {
    fs::path file;
    MediaInfo media;
    fs::path ffmpeg;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture x;
        x.file = test::makeMedia("bench-60s-1080p25.mp4",
                                 {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=60", "-f", "lavfi",
                                  "-i", "sine=frequency=1000:sample_rate=48000:duration=60", "-ac", "2", "-c:v",
                                  "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "8M", "-c:a",
                                  "aac", "-b:a", "192k"});
        x.media = Prober::probe(x.file);
        x.ffmpeg = *FFTool::find("ffmpeg");
        return x;
    }();
    return f;
}

// The machine's load over the last minute, five and fifteen minutes: figures taken on a shared
// machine carry it.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename Work> double timed(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

// Decode alone, the single graph and the spread pass, one after another within each iteration, so
// that a busy machine weighs on all three alike.
void DecodeSingleGraphAndSpreadPass(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::vector<std::string> decode = {"-hide_banner", "-nostats", "-i",   f.file.string(),
                                             "-map",         "0:v:0",    "-map", "0:a:0",
                                             "-f",           "null",     "-"};
    SA::Options single;
    single.layout = SA::Layout::singleGraph;
    SA::Options spread;
    double decodeSeconds = 0, singleSeconds = 0, spreadSeconds = 0;
    const std::string loadBefore = loadAverage();
    std::string used; // the layout of each spread pass, as the pass would choose it at that moment
    for (auto _ : state) {
        decodeSeconds += timed([&] { benchmark::DoNotOptimize(FFTool::run(f.ffmpeg, decode, false, 600)); });
        singleSeconds += timed([&] { benchmark::DoNotOptimize(SA::analyze(f.file, f.media, single)); });
        spread.layout = SA::resolveLayout(layout, f.media, SA::freeCores());
        used += (used.empty() ? "" : " ") + nameOf(spread.layout);
        spreadSeconds += timed([&] { benchmark::DoNotOptimize(SA::analyze(f.file, f.media, spread)); });
    }
    const double n = double(state.iterations());
    const double d = f.media.durationSeconds;
    state.counters["decodeSeconds"] = decodeSeconds / n;
    state.counters["singleGraphSeconds"] = singleSeconds / n;
    state.counters["spreadSeconds"] = spreadSeconds / n;
    state.counters["spreadOverDecode"] = spreadSeconds / decodeSeconds;
    std::printf("load average before and after: %s / %s\n", loadBefore.c_str(), loadAverage().c_str());
    std::printf("%d usable cores; spread layouts %s (asked %s)\n", SA::usableCores(), used.c_str(),
                nameOf(layout).c_str());
    std::printf("decode alone  %6.2f s  %5.1fx real time\n", decodeSeconds / n, d / (decodeSeconds / n));
    std::printf("single graph  %6.2f s  %5.1fx real time\n", singleSeconds / n, d / (singleSeconds / n));
    std::printf(
        "spread pass   %6.2f s  %5.1fx real time  %.2f x the decode, %.2f x as fast as the single graph\n",
        spreadSeconds / n, d / (spreadSeconds / n), spreadSeconds / decodeSeconds,
        singleSeconds / spreadSeconds);
}

// What the pass adds after the run: the log parsing and the analyzers over the run's output.
void Assembly(benchmark::State& state) {
    const Fixture& f = fixture();
    const SA::PassPlan plan = SA::plan(f.file, f.media, {}, test::scratchFolder("bench"), false);
    static const FFTool::Result result = FFTool::run(f.ffmpeg, plan.arguments, true, 600);
    for (auto _ : state) {
        const std::string findings = SA::filterOutput(result.err);
        SignalInfo signal = SA::parse(findings, f.media.durationSeconds);
        SA::extend(signal, findings, f.media, result.out, plan.levelsRate, "", "", std::nullopt);
        benchmark::DoNotOptimize(signal);
    }
}

// Findings of the single graph and of every spread layout, file by file.
int compare(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (std::find(files.begin(), files.end(), fixture().file) == files.end())
        files.push_back(fixture().file);
    int different = 0, compared = 0;
    for (const fs::path& file : files) {
        MediaInfo media;
        try {
            media = Prober::probe(file);
        } catch (const std::exception&) {
            continue; // not media
        }
        // The findings, or the failure: a file the single graph refuses must be refused alike.
        auto outcome = [&](SA::Layout l) {
            SA::Options options;
            options.includeDetail = true;
            options.layout = l;
            try {
                return nlohmann::json(SA::analyze(file, media, options)).dump();
            } catch (const std::exception& e) {
                return std::string("fails: ") + e.what();
            }
        };
        if (!SA::canSpread(media)) {
            std::printf("%-50s measured by the single graph in every layout\n", file.filename().c_str());
            continue;
        }
        const std::string single = outcome(SA::Layout::singleGraph);
        std::string verdict =
            single.rfind("fails: ", 0) == 0 ? "fails alike in every layout" : "same in every layout";
        for (SA::Layout l : {SA::Layout::oneRun, SA::Layout::twoRuns, SA::Layout::threeRuns}) {
            const std::string spread = outcome(l);
            if (spread != single) {
                verdict = "DIFFERENT in " + nameOf(l) + ":\n  single " + single + "\n  spread " + spread;
                ++different;
                break;
            }
        }
        ++compared;
        std::printf("%-50s %s\n", file.filename().c_str(), verdict.c_str());
    }
    std::printf("%d files compared in every layout, %d different\n", compared, different);
    return different == 0 ? 0 : 1;
}

BENCHMARK(Assembly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeSingleGraphAndSpreadPass)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Our own switch first; the rest goes to the benchmark library.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--compare=", 10) == 0)
            return compare(argv[i] + 10);
        if (std::strncmp(argv[i], "--layout=", 9) == 0) {
            const auto found = layouts.find(argv[i] + 9);
            if (found == layouts.end()) {
                std::fprintf(stderr, "unknown layout %s\n", argv[i] + 9);
                return 2;
            }
            layout = found->second;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    fixture(); // generate and probe before timing anything
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
