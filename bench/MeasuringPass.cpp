// The whole measuring pass on a 60 s 1080p25 H.264 + AAC spot, beside the same ffmpeg command line run
// alone: what the parsing, the analyzers and the scratch handling add to the decode, and how many
// times real time the pass runs.

#include "kit/FFTool.h"
#include "kit/Prober.h"
#include "kit/SignalAnalyzer.h"

#include "support/Media.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

using namespace trellmoor;
namespace fs = std::filesystem;

struct Fixture {
    fs::path file;
    MediaInfo media;
    fs::path ffmpeg;
    std::vector<std::string> arguments;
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
        x.arguments = SignalAnalyzer::plan(x.file, x.media, {}, test::scratchFolder("bench"), false).arguments;
        return x;
    }();
    return f;
}

double passSeconds = 0;
double commandSeconds = 0;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WholePass(benchmark::State& state) {
    const Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SignalInfo signal = SignalAnalyzer::analyze(f.file, f.media);
        total += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(signal);
    }
    passSeconds = total / double(state.iterations());
    state.counters["xRealTime"] = f.media.durationSeconds / passSeconds;
}

void CommandAlone(benchmark::State& state) {
    const Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FFTool::Result result = FFTool::run(f.ffmpeg, f.arguments, true, 600);
        total += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(result);
    }
    commandSeconds = total / double(state.iterations());
    state.counters["xRealTime"] = f.media.durationSeconds / commandSeconds;
}

BENCHMARK(CommandAlone)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(WholePass)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture(); // generate and probe before timing anything
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (passSeconds > 0 && commandSeconds > 0)
        std::printf("whole pass %.2f s, command alone %.2f s, ratio %.3f, pass runs at %.1fx real time\n",
                    passSeconds, commandSeconds, passSeconds / commandSeconds,
                    fixture().media.durationSeconds / passSeconds);
    return 0;
}
