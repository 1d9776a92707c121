// Probing a 10 s 1080p H.264 + AAC spot: the whole Prober against the same child command lines run
// alone, so the difference is what the runner, the JSON decoding and the atom walk add.
#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "support/Media.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace trellmoor;

const std::filesystem::path& spot() {
    static const std::filesystem::path file = test::plainSpot(10, "1920x1080", 25);
    return file;
}

void ProberProbe(benchmark::State& state) {
    spot();
    for (auto _ : state)
        benchmark::DoNotOptimize(Prober::probe(spot()));
}

void CommandLinesAlone(benchmark::State& state) {
    const std::string path = spot().string();
    const std::vector<std::vector<std::string>> commands = {
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path},
        {"ffprobe", "-v", "error", "-print_format", "json", "-select_streams", "v:0", "-show_entries",
         "packet=pts_time,dts_time,size", path},
        {"ffmpeg", "-v", "trace", "-i", path, "-c", "copy", "-bsf:v", "trace_headers", "-frames:v", "1", "-f",
         "null", "-"},
    };
    for (auto _ : state) {
        for (const auto& command : commands) {
            std::string out, err;
            benchmark::DoNotOptimize(test::runProgram(command, &out, &err));
        }
    }
}

// The tool lookup on its own: on a system whose tools live only on the PATH it starts `which`.
void ToolLookup(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FFTool::find("ffprobe"));
}

BENCHMARK(ProberProbe)->Unit(benchmark::kMillisecond)->MinTime(5)->UseRealTime();
BENCHMARK(CommandLinesAlone)->Unit(benchmark::kMillisecond)->MinTime(5)->UseRealTime();
BENCHMARK(ToolLookup)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
