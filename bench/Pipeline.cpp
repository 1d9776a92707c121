// The whole analysis of a 30 s 1080p25 spot with the default (digital) profiles, against the measuring
// ffmpeg command alone, so the difference is what probing, the later stages and scoring add. The
// "x_realtime" counter is seconds of media analysed per second of wall time.
#include "kit/pipeline/Analyzer.h"
#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/PipelineMedia.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace trellmoor;

constexpr double spotSeconds = 30;

const std::filesystem::path& spot() {
    static const std::filesystem::path file = test::cleanSpot();
    return file;
}

std::vector<Profile> defaultProfiles() {
    std::vector<Profile> chosen;
    for (const auto& profile : ProfileStore::loadAll())
        if (profile.group == ProfileGroup::digital)
            chosen.push_back(profile);
    return chosen;
}

// Sets the iteration's time and keeps the total for the real-time multiple.
void report(benchmark::State& state, double seconds, double& total) {
    state.SetIterationTime(seconds);
    total += seconds;
}

void realtime(benchmark::State& state, double total) {
    if (total > 0)
        state.counters["x_realtime"] = spotSeconds * static_cast<double>(state.iterations()) / total;
}

void WholePipeline(benchmark::State& state) {
    const auto profiles = defaultProfiles();
    spot();
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Analyzer::analyze(spot(), profiles, false, false, nullptr));
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), total);
    }
    realtime(state, total);
}

void MeasuringCommandAlone(benchmark::State& state) {
    const auto profiles = defaultProfiles();
    MediaInfo media = Prober::probe(spot());
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg) {
        state.SkipWithError("ffmpeg not found");
        return;
    }
    auto scratch = test::scratchFolder("pass");
    SignalAnalyzer::Options options;
    auto plan = SignalAnalyzer::plan(spot(), media, options, scratch, false);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FFTool::run(*ffmpeg, plan.arguments, true, 600));
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), total);
    }
    realtime(state, total);
}

} // namespace

BENCHMARK(WholePipeline)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(MeasuringCommandAlone)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

BENCHMARK_MAIN();
