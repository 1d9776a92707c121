// Cost of the measurement algorithms on the largest inputs the measuring pass hands them, set against
// the time ffmpeg needs to decode one minute of 1080p H.264. The whole set runs once per analysed file,
// so its share of that decode time is the figure that matters.

#include "kit/signal/CadenceAnalyzer.h"
#include "kit/signal/DetailAnalyzer.h"
#include "kit/signal/LevelsAnalyzer.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/signal/Scopes.h"
#include "kit/base/Text.h"

#include "support/Media.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

using namespace trellmoor;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error, so a missing clip only shows in what is built from the bytes.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// About 1,500 sampled frames, the most a 6,000 s file gives: 60 real pictures repeated.
const RawFrames& levelFrames() {
    // A function-local static: the lambda runs on the first call and each later call returns the
    // same object, so a benchmark that fetches its input before its loop keeps the building out of
    // its figure.
    static const RawFrames frames = [] {
        const auto path = test::makeMedia("bench-levels.yuv",
                                          {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=25:duration=2.4",
                                           "-pix_fmt", "yuv444p", "-f", "rawvideo"});
        const auto one = readBytes(path);
        std::vector<std::uint8_t> data;
        // 60 pictures of 192 x 108 with three full-size planes are 3,732,480 bytes; 25 copies make
        // 1,500 pictures and 93,312,000 bytes, reserved at once so that appending never
        // reallocates.
        data.reserve(one.size() * 25);
        for (int i = 0; i < 25; ++i)
            data.insert(data.end(), one.begin(), one.end());
        return *RawFrames::make(std::move(data), 192, 108, 0.25);
    }();
    return frames;
}

// 6,000 s at 30 fps: 180,000 frame differences, 25 fps content converted (every 6th frame repeated).
struct CadenceInput {
    std::vector<double> ydif;
    std::vector<TimeSpan> black, still;
};
const CadenceInput& cadenceInput() {
    static const CadenceInput input = [] {
        CadenceInput in;
        // The fixed seed gives the same motion values in every run, so figures from different runs
        // measure the same work.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> motion(1, 12);
        // Indices 0, 6, 12 and so on get a difference of exactly 0, the repeated frame. That
        // leaves five changing frames in six, or 25 in each 30.
        for (int i = 0; i < 180000; ++i)
            in.ydif.push_back(i % 6 == 0 ? 0.0 : motion(random));
        // 40 blocks of 150 s fill the 6,000 s. Block 0 has black at 0-1 s and still at 50-55 s,
        // block 39 has them at 5850-5851 s and 5900-5905 s, so both lists are in time order and no
        // span overlaps another.
        for (int k = 0; k < 40; ++k) {
            in.black.push_back({k * 150.0, k * 150.0 + 1});
            in.still.push_back({k * 150.0 + 50, k * 150.0 + 55});
        }
        return in;
    }();
    return input;
}

// Two hours of 0.1 s phase-meter windows.
const std::vector<float>& phaseSeries() {
    static const std::vector<float> series = [] {
        std::vector<float> s;
        // 72,000 windows of 0.1 s are 7,200 s. The sine takes about 6,283 windows, some 628 s, for
        // one full swing between -1 and 1, so the series crosses zero many times.
        for (int i = 0; i < 72000; ++i)
            s.push_back(static_cast<float>(std::sin(i * 0.001)));
        return s;
    }();
    return series;
}

// 6,000 s at 30 fps compared every 12th frame: 15,000 statistics lines.
const std::string& psnrStats() {
    static const std::string text = [] {
        std::string t;
        // Only the line number and psnr_y change from line to line; psnr_y swings between 34 and
        // 46 around 40, so the series built from it is not flat.
        for (int i = 0; i < 15000; ++i)
            t += Text::format("n:%d mse_avg:3.21 mse_y:2.10 mse_u:4.50 mse_v:4.40 psnr_avg:43.06 psnr_y:%.2f "
                              "psnr_u:41.60 psnr_v:41.70 \n",
                              i + 1, 40 + 6 * std::sin(i * 0.01));
        return t;
    }();
    return text;
}

// 64 x 36 luma samples every 48th frame of 6,000 s at 30 fps, 10-bit.
const std::vector<std::uint8_t>& bitSamples() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b;
        // 180,000 frames divided by 48 are 3,750 pictures, hence 8,640,000 samples and twice as
        // many bytes.
        const std::size_t samples = 3750u * 64u * 36u;
        b.reserve(samples * 2);
        for (std::size_t i = 0; i < samples; ++i) {
            // 37 shares no factor with 1024, so the product steps through every 10-bit value
            // before repeating. Clearing the two lowest bits then leaves multiples of 4: i = 1
            // gives 37, stored as 36. The samples are 10 bits wide but only the upper 8 vary.
            const auto v = static_cast<std::uint16_t>((i * 37 % 1024) & ~3u);
            // Low byte first: i = 27 gives 999, cleared to 996 (0x3E4), and is stored as E4 03.
            b.push_back(static_cast<std::uint8_t>(v & 0xff));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return b;
    }();
    return bytes;
}

// One 4:4:4 picture of colour bars, width x height x 3 bytes. The file name carries the width
// alone, so each width used here has to go with a single height.
ScopeFrame scopeFrame(int width, int height) {
    const auto path = test::makeMedia(
        "bench-scope-" + std::to_string(width) + ".yuv",
        {"-f", "lavfi", "-i",
         "smptehdbars=size=" + std::to_string(width) + "x" + std::to_string(height) + ":d=0.04", "-frames:v",
         "1", "-pix_fmt", "yuv444p", "-f", "rawvideo"});
    return *ScopeFrame::make(readBytes(path), width, height, false, ColorMatrix::bt709);
}

void runWholeSet() {
    const auto& frames = levelFrames();
    benchmark::DoNotOptimize(LevelsAnalyzer::measure(frames, ColorMatrix::bt709, false, false, 16, 235, 8));
    // These spans are only computed for their cost. The cadence measurement below takes the
    // prepared ones from its input, so its work does not depend on this result.
    const auto still = StillPassages::spans(frames);
    const auto& c = cadenceInput();
    benchmark::DoNotOptimize(CadenceAnalyzer::measure(c.ydif, 8, 0, 0, 0, c.black, c.still, 6000, 180000));
    benchmark::DoNotOptimize(PhaseAnalyzer::measure(phaseSeries(), 10, std::nullopt, std::nullopt));
    // The same text is parsed twice on purpose of cost: the set needs two series, and reusing the
    // first would count half of the parsing.
    const auto half = DetailAnalyzer::series(psnrStats());
    const auto quarter = DetailAnalyzer::series(psnrStats());
    benchmark::DoNotOptimize(DetailAnalyzer::median(half));
    benchmark::DoNotOptimize(DetailAnalyzer::median(quarter));
    benchmark::DoNotOptimize(DetailAnalyzer::segments(half, quarter, 12, 30));
    benchmark::DoNotOptimize(DetailAnalyzer::bitsInUse(bitSamples(), 10));
    // Handing the spans to the sink keeps the compiler from dropping the call that made them.
    benchmark::DoNotOptimize(still);
}

// Wall time of one ffmpeg decode, start of the process included. It is measured on the first call
// and kept, so the benchmarks that use it share one figure.
double decodeSeconds() {
    static const double seconds = [] {
        const auto file =
            test::makeMedia("bench-1080p-60s.mp4",
                            {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=60", "-c:v",
                             "libx264", "-preset", "veryfast", "-b:v", "8M", "-pix_fmt", "yuv420p"});
        // The best of three runs is kept, since other work on the machine can only lengthen a run.
        // The start value is larger than any real time, so the first run replaces it.
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            test::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

} // namespace

static void BM_LevelsMeasure(benchmark::State& state) {
    const auto& frames = levelFrames();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            LevelsAnalyzer::measure(frames, ColorMatrix::bt709, false, false, 16, 235, 8));
    state.counters["frames"] = static_cast<double>(frames.frameCount);
}
BENCHMARK(BM_LevelsMeasure)->Unit(benchmark::kMillisecond);

static void BM_StillPassages(benchmark::State& state) {
    const auto& frames = levelFrames();
    for (auto _ : state)
        benchmark::DoNotOptimize(StillPassages::spans(frames));
}
BENCHMARK(BM_StillPassages)->Unit(benchmark::kMillisecond);

static void BM_CadenceMeasure(benchmark::State& state) {
    const auto& c = cadenceInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CadenceAnalyzer::measure(c.ydif, 8, 0, 0, 0, c.black, c.still, 6000, 180000));
}
BENCHMARK(BM_CadenceMeasure)->Unit(benchmark::kMillisecond);

static void BM_PhaseMeasure(benchmark::State& state) {
    // Two spans with a 10 s gap, reaching the end of the 7,200 s series. The whole set passes no
    // spans, so this figure covers a different case.
    const std::vector<TimeSpan> audible = {{0, 3000}, {3010, 7200}};
    for (auto _ : state)
        benchmark::DoNotOptimize(PhaseAnalyzer::measure(phaseSeries(), 10, audible, std::nullopt));
}
BENCHMARK(BM_PhaseMeasure)->Unit(benchmark::kMillisecond);

// One parse per iteration, with the series passed as both arguments; the whole set parses twice,
// so the single figures do not add up to its total.
static void BM_DetailSeriesAndSegments(benchmark::State& state) {
    for (auto _ : state) {
        const auto half = DetailAnalyzer::series(psnrStats());
        benchmark::DoNotOptimize(DetailAnalyzer::median(half));
        benchmark::DoNotOptimize(DetailAnalyzer::segments(half, half, 12, 30));
    }
}
BENCHMARK(BM_DetailSeriesAndSegments)->Unit(benchmark::kMillisecond);

static void BM_BitsInUse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DetailAnalyzer::bitsInUse(bitSamples(), 10));
    // Iterations times 17,280,000 bytes, from which the library reports a throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bitSamples().size()));
}
BENCHMARK(BM_BitsInUse)->Unit(benchmark::kMillisecond);

// Scopes run per shown frame: the live preview's 192 x 108 and a full 1080p picture in the player.
template <int Scope> static void BM_Scope(benchmark::State& state) {
    // The two ranges are the width and height given by Args at registration. The picture is made
    // before the loop, so only the drawing is timed.
    const auto frame = scopeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The scope is chosen at compile time, so no branch is timed. Any number other than 0 to 3
        // falls to the last case.
        if constexpr (Scope == 0)
            benchmark::DoNotOptimize(ScopeRenderer::waveform(frame, 256, 128));
        else if constexpr (Scope == 1)
            benchmark::DoNotOptimize(ScopeRenderer::parade(frame, 384, 128));
        else if constexpr (Scope == 2)
            benchmark::DoNotOptimize(ScopeRenderer::vectorscope(frame, 128));
        else if constexpr (Scope == 3)
            benchmark::DoNotOptimize(ScopeRenderer::outOfRangeImage(frame));
        else
            benchmark::DoNotOptimize(ScopeRenderer::picture(frame));
    }
}
BENCHMARK(BM_Scope<0>)
    ->Name("BM_ScopeWaveform")
    ->Args({192, 108})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scope<1>)
    ->Name("BM_ScopeParade")
    ->Args({192, 108})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scope<2>)
    ->Name("BM_ScopeVectorscope")
    ->Args({192, 108})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scope<3>)
    ->Name("BM_ScopeOutOfRange")
    ->Args({192, 108})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scope<4>)
    ->Name("BM_ScopePicture")
    ->Args({192, 108})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

static void BM_DecodeOneMinute1080pH264(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(decodeSeconds());
}
// The kept decode time is reported as manual time, because the loop itself does next to nothing.
// One iteration is enough, as each would report the same value.
BENCHMARK(BM_DecodeOneMinute1080pH264)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_WholeSetShareOfDecode(benchmark::State& state) {
    const double decode = decodeSeconds();
    runWholeSet(); // warm the inputs
    double total = 0;
    // Timed by hand beside the library's own timing, because the share below needs the mean in
    // seconds.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runWholeSet();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean seconds per set over decode seconds: a set of 0.05 s against a decode of 5 s gives 1
    // per cent.
    state.counters["percentOfDecode"] = total / static_cast<double>(state.iterations()) / decode * 100.0;
}
BENCHMARK(BM_WholeSetShareOfDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
