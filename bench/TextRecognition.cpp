// How long text recognition takes per sampled frame, and what share of a file's analysis the on-screen
// text scan adds when it runs beside the measuring pass.

#include "kit/media/FrameExporter.h"
#include "kit/media/Prober.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/text/TextFrameScan.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/base/ScratchDir.h"

#include "support/Media.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

const std::string font = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 1080p spot on a moving test picture, a title from 2 to 6 s and a lower third from 10 to 20 s.
fs::path spot(int seconds) {
    std::string vf = "drawtext=" + font +
                     ":text=SUMMER SALE:fontsize=96:fontcolor=white:box=1:boxcolor=black@0.6:"
                     "x=(w-text_w)/2:y=(h-text_h)/2:enable=between(t\\,2\\,6),"
                     "drawbox=x=0:y=820:w=iw:h=110:color=black@0.7:t=fill:enable=between(t\\,10\\,20),"
                     "drawtext=" +
                     font +
                     ":text=Jane Doe\\, Head of Sales:fontsize=56:fontcolor=white:x=140:y=845:"
                     "enable=between(t\\,10\\,20)";
    return test::makeMedia(
        "bench-text-" + std::to_string(seconds) + ".mp4",
        {"-f",       "lavfi",
         "-i",       "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(seconds),
         "-f",       "lavfi",
         "-i",       "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds),
         "-vf",      vf,
         "-c:v",     "libx264",
         "-pix_fmt", "yuv420p",
         "-b:v",     "8M",
         "-c:a",     "aac",
         "-f",       "mp4"});
}

void RecognizeSampledFrame(benchmark::State& state) {
    fs::path frame = test::scratchFolder("bench") / "frame.png";
    // A frame as the scan gets it: 960 wide, RGB, with the lower third (arg 1) or the title (arg 0).
    FrameExporter::writeFrame(spot(30), state.range(0) ? 15 : 4, frame, 960);
    // The first call on a thread sets up the engine; that is not a frame's cost.
    std::size_t boxes = TextPlacementReader::detectBoxes(frame).size();
    for (auto _ : state)
        boxes = TextPlacementReader::detectBoxes(frame).size();
    state.counters["boxes"] = double(boxes);
}
BENCHMARK(RecognizeSampledFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double seconds(const std::function<void()>& work) {
    auto began = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The measuring pass of a 30 s 1080p spot alone, and with the text frames written and read beside it.
void TextScanShareOfAnalysis(benchmark::State& state) {
    fs::path file = spot(30);
    MediaInfo media = Prober::probe(file);
    for (auto _ : state) {
        double plain = seconds([&] { SignalAnalyzer::analyze(file, media); });
        ScratchDir folder("textscan");
        SignalAnalyzer::TextFrameRequest request{
            folder.path(), TextPlacementReader::sampleRate(media.durationSeconds), 25, 960};
        std::size_t regions = 0;
        double withText = seconds([&] {
            TextFrameScan scan(request, nullptr, file, media.durationSeconds);
            scan.start();
            SignalAnalyzer::Options options;
            options.textFrames = request;
            SignalAnalyzer::analyze(file, media, options);
            regions = scan.finish().value_or(std::vector<TextRegion>{}).size();
        });
        state.counters["pass_s"] = plain;
        state.counters["pass_with_text_s"] = withText;
        state.counters["text_share"] = (withText - plain) / withText;
        state.counters["regions"] = double(regions);
    }
}
BENCHMARK(TextScanShareOfAnalysis)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace trellmoor

BENCHMARK_MAIN();
