// The whole measuring pass on a 60 s 1080p25 H.264 + AAC spot, beside the same ffmpeg command line run
// alone: what the parsing, the analyzers and the scratch handling add to the decode, and how many
// times real time the pass runs.

#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "kit/signal/SignalAnalyzer.h"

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

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The command alone and the whole pass, alternating within each iteration so that a busy machine
// weighs on both alike.
void PassAgainstCommand(benchmark::State& state) {
    const Fixture& f = fixture();
    double command = 0;
    double pass = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        FFTool::Result result = FFTool::run(f.ffmpeg, f.arguments, true, 600);
        command += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(result);

        start = std::chrono::steady_clock::now();
        SignalInfo signal = SignalAnalyzer::analyze(f.file, f.media);
        pass += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(signal);
    }
    const double n = double(state.iterations());
    state.counters["commandSeconds"] = command / n;
    state.counters["passSeconds"] = pass / n;
    state.counters["ratio"] = pass / command;
    state.counters["xRealTime"] = f.media.durationSeconds / (pass / n);
    std::printf("whole pass %.2f s, command alone %.2f s, ratio %.3f, pass runs at %.1fx real time\n", pass / n,
                command / n, pass / command, f.media.durationSeconds / (pass / n));
}

// What the pass adds after the run: the log parsing and the analyzers over the run's output.
void Assembly(benchmark::State& state) {
    const Fixture& f = fixture();
    static const FFTool::Result result = FFTool::run(f.ffmpeg, f.arguments, true, 600);
    const double rate = SignalAnalyzer::plan(f.file, f.media, {}, "/tmp", false).levelsRate;
    for (auto _ : state) {
        SignalInfo signal = SignalAnalyzer::parse(result.err, f.media.durationSeconds);
        SignalAnalyzer::extend(signal, result.err, f.media, result.out, rate, "", "", std::nullopt);
        benchmark::DoNotOptimize(signal);
    }
}

BENCHMARK(Assembly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PassAgainstCommand)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture(); // generate and probe before timing anything
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
