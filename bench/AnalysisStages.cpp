// Where the time of one file's analysis goes, stage by stage, beside a bare decode of the same file
// (ffmpeg -i FILE -f null -). Two generated files: a 30 s 1080p25 spot with two supers, and a 120 s
// 1080p25 master with a 7 s slate, 3 s of black with a 2-pop, then the programme with two supers.
//
//   bench_AnalysisStages [--runs=N] [--file=spot|master] [--set=every|digital|ebu] [--no-parts]
//
// For each file it prints:
// - the parts of the analysis run one after another on their own, each with its wall and processor
//   time (this process and the ffmpeg runs it waited for, theirs also apart): probe, measuring pass, the pass
//   again with the text frames written (the frames cost the difference), recognition of those frames on one
//   thread, tracking, edge narrowing, slate, 2-pop, programme loudness and scoring;
// - for every profile on, the digital default set and EBU R 128 alone, the whole analysis as the window
//   runs it (live progress with the preview), each run paired with a bare decode just before it: the
//   wall and processor time of each announced stage and of the whole, and the whole's wall time in
//   decodes (analysis wall / that decode's wall). With more than one run the median, least and most
//   of the decodes figure are given.
//
// The machine's load average is printed with every figure: on a shared machine quote the decodes
// figure, which holds better than seconds. For the figure of a smaller machine run it on fewer cores:
// taskset -c 0,1 bench_AnalysisStages.

#include "kit/base/FilterEscape.h"
#include "kit/base/ScratchDir.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/pipeline/Analyzer.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/signal/SpreadPass.h"
#include "kit/text/SlateReader.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"

#include "support/Media.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace trellmoor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string drawText(const std::string& text, int size, const std::string& y, const std::string& enable,
                     bool box) {
    std::string options = "fontfile=" + font + ":fontcolor=white:fontsize=" + std::to_string(size) +
                          ":x=(w-text_w)/2:y=" + y + ":text=" + FilterEscape::escapeFilterOptionValue(text) +
                          ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    if (box)
        options += ":box=1:boxcolor=black@0.6:boxborderw=12";
    return "drawtext=" + FilterEscape::escapeFilterGraph(options);
}

// Moving colour bars without the source's own clock in the corner.
std::string picture(int seconds) {
    return "testsrc2=size=2048x1152:rate=25:duration=" + std::to_string(seconds) + ",crop=1920:1080:128:72";
}

const std::vector<std::string> encoding = {"-c:v", "libx264",  "-preset",   "veryfast",  "-b:v",
                                           "8M",   "-pix_fmt", "yuv420p",   "-c:a",      "aac",
                                           "-b:a", "192k",     "-movflags", "+faststart"};

fs::path spot() {
    std::string supers = drawText("SUMMER SALE NOW ON", 64, "h*0.78", "between(t,3,9.5)", true) + "," +
                         drawText("Terms apply. Offer ends 31 August. See example.com", 36, "h*0.88",
                                  "between(t,17,27)", false);
    std::vector<std::string> args = {
        "-f",  "lavfi", "-i", picture(30),
        "-f",  "lavfi", "-i", "aevalsrc='0.2*sin(2*PI*997*t)|0.2*sin(2*PI*997*t)':s=48000:d=30",
        "-vf", supers};
    args.insert(args.end(), encoding.begin(), encoding.end());
    return test::makeMedia("stages-spot-30s-1080p25.mp4", args);
}

fs::path master() {
    std::string chain = "drawbox=x=0:y=0:w=iw:h=ih:color=0x202020:t=fill:enable='lt(t,7)'," +
                        drawText("CLOCK NUMBER: ABC/BENCH01/120", 56, "300", "lt(t,7)", false) + "," +
                        drawText("TITLE: BENCH MASTER", 56, "420", "lt(t,7)", false) + "," +
                        drawText("DURATION: 120 SECONDS", 56, "540", "lt(t,7)", false) +
                        ",drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='gte(t,7)*lt(t,10)'," +
                        drawText("SUMMER SALE NOW ON", 64, "h*0.78", "between(t,20,30)", true) + "," +
                        drawText("Terms apply. Offer ends 31 August. See example.com", 36, "h*0.88",
                                 "between(t,100,115)", false);
    std::string sound = "if(between(t,8,8.04),0.5*sin(2*PI*1000*t),0)+if(gte(t,10),0.2*sin(2*PI*997*t),0)";
    std::vector<std::string> args = {
        "-f",  "lavfi", "-i", picture(120),
        "-f",  "lavfi", "-i", "aevalsrc='" + sound + "|" + sound + "':s=48000:d=120",
        "-vf", chain};
    args.insert(args.end(), encoding.begin(), encoding.end());
    return test::makeMedia("stages-master-120s-1080p25.mp4", args);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Processor time so far of this process (all its threads) and of the children it has waited for
// (the ffmpeg runs).
struct Processor {
    double own = 0, children = 0;
};
Processor processorSeconds() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {seconds(self.ru_utime) + seconds(self.ru_stime),
            seconds(children.ru_utime) + seconds(children.ru_stime)};
}

struct Span {
    double wall = 0, cpu = 0, ffmpeg = 0; // cpu counts ffmpeg's too
};

struct Mark {
    Clock::time_point wall;
    Processor cpu;
    static Mark now() { return {Clock::now(), processorSeconds()}; }
    Span since(const Mark& start) const {
        const double own = cpu.own - start.cpu.own, children = cpu.children - start.cpu.children;
        return {std::chrono::duration<double>(wall - start.wall).count(), own + children, children};
    }
};

template <typename Work> Span timed(Work work) {
    const Mark start = Mark::now();
    work();
    return Mark::now().since(start);
}

void row(const std::string& name, const Span& span, const std::string& note = {}) {
    std::printf("  %-58s %7.2f s wall %7.2f s cpu (%6.2f s in ffmpeg)  %s\n", name.c_str(), span.wall,
                span.cpu, span.ffmpeg, note.c_str());
}

Span bareDecode(const fs::path& ffmpeg, const fs::path& file) {
    return timed([&] {
        FFTool::run(ffmpeg, {"-hide_banner", "-nostats", "-i", file.string(), "-f", "null", "-"}, false, 600);
    });
}

// The parts one after another, each on its own, with every profile on.
void parts(const fs::path& ffmpeg, const fs::path& file, const std::vector<Profile>& every) {
    std::printf("parts on their own, every profile on (%s, %d usable cores, %d free):\n",
                loadAverage().c_str(), SignalAnalyzer::usableCores(), SignalAnalyzer::freeCores());
    row("bare decode", bareDecode(ffmpeg, file));
    MediaInfo media;
    row("probe", timed([&] { media = Analyzer::probe(file); }));
    SignalAnalyzer::Options options;
    SignalInfo signal;
    row("measuring pass", timed([&] { signal = SignalAnalyzer::analyze(file, media, options); }));

    ScratchDir folder("textscan");
    SignalAnalyzer::TextFrameRequest request;
    request.directory = folder.path();
    request.rate = TextPlacementReader::sampleRate(media.durationSeconds);
    request.sourceRate = media.video ? media.video->nominalFrameRate : 0;
    request.maxWidth = 960;
    options.textFrames = request;
    row("measuring pass writing text frames",
        timed([&] { signal = SignalAnalyzer::analyze(file, media, options); }));

    // The stream of every picture that the analysis reads the edges of the text from, here read and
    // thrown away: what the stream itself costs the pass.
    class Discard : public SignalAnalyzer::FrameStreamReader {
    public:
        void read(const fs::path& fifo) override {
            stream_.read(
                fifo, [](std::string_view) {}, 1 << 20, 1 << 20);
        }
        void stop() override { stream_.stop(); }

    private:
        PipeStream stream_;
    };
    {
        ScratchDir again("textscan");
        SignalAnalyzer::Options streaming = options;
        streaming.textFrames->directory = again.path();
        streaming.everyFrame = std::make_shared<Discard>();
        row("measuring pass writing text frames, streaming every picture",
            timed([&] { SignalAnalyzer::analyze(file, media, streaming); }));
    }

    std::vector<TextSample> samples;
    const Span recognition = timed([&] {
        for (std::int64_t n = 1; fs::exists(request.path(n)); ++n)
            samples.push_back({request.time(n), TextPlacementReader::detectBoxes(request.path(n))});
    });
    row("recognition, one thread", recognition,
        Text::format("%zu frames, %.0f ms cpu a frame", samples.size(),
                     samples.empty() ? 0.0 : 1000 * recognition.cpu / double(samples.size())));
    std::vector<TextRegion> regions;
    const Span tracking =
        timed([&] { regions = TextPlacement::track(samples, TextPlacement::minimumSeconds); });
    row("tracking", tracking, Text::format("%zu regions", regions.size()));
    const double interval = double(request.step()) / request.sourceRate;
    const Span narrowing = timed([&] {
        regions = TextPlacementReader::narrowEdges(regions, file, media.durationSeconds, interval,
                                                   request.sourceRate);
    });
    row("edge narrowing, windows decoded again", narrowing, Text::format("%zu regions", regions.size()));

    media.signal = signal;
    media.signal->textRegions = regions;
    media.signal->textScanAttempted = true;
    // What each part found is read after it has run.
    const Span slate = timed([&] { Analyzer::readSlateIfNeeded(media, every); });
    row("slate", slate,
        Text::format("%zu lines", media.signal->slateTextLines ? media.signal->slateTextLines->size() : 0));
    const Span pop = timed([&] { Analyzer::measureLeaderToneIfNeeded(media, every); });
    row("2-pop", pop,
        media.signal->leaderToneHz ? Text::format("%.0f Hz", *media.signal->leaderToneHz)
                                   : "no pop measured");
    const Span loudness = timed([&] { Analyzer::measureProgrammeLoudnessIfNeeded(media, every); });
    row("programme loudness", loudness,
        media.signal->loudnessFromSeconds ? Text::format("from %.1f s", *media.signal->loudnessFromSeconds)
                                          : "not measured again");
    row("scoring", timed([&] { Analyzer::report(media, every); }));
}

struct Run {
    Span decode, whole;
    std::vector<std::pair<AnalysisProgress::Stage, Span>> stages;
    std::string found; // the text regions and the slate, to compare builds by
};

std::string findings(const MediaInfo& media) {
    if (!media.signal)
        return "no measurements";
    std::string text;
    for (const auto& r : media.signal->textRegions.value_or(std::vector<TextRegion>{}))
        text += Text::format("  [%.2f-%.2f %.3f,%.3f %.3fx%.3f %s]\n", r.start, r.end, r.x, r.y, r.width,
                             r.height, r.text.c_str());
    if (media.signal->slateTextLines)
        text += "  slate: " + Text::join(*media.signal->slateTextLines, " / ") + "\n";
    if (media.signal->leaderToneHz)
        text += Text::format("  2-pop: %.0f Hz\n", *media.signal->leaderToneHz);
    return text;
}

Run wholeAnalysis(const fs::path& ffmpeg, const fs::path& file, const std::vector<Profile>& profiles) {
    Run run;
    run.decode = bareDecode(ffmpeg, file);
    AnalysisProgress progress;
    progress.wantsPreview = true;
    std::mutex lock;
    std::optional<AnalysisProgress::Stage> stage;
    Mark stageStart = Mark::now();
    auto close = [&](const Mark& at) {
        if (stage)
            run.stages.emplace_back(*stage, at.since(stageStart));
        stageStart = at;
    };
    progress.setOnUpdate([&](const AnalysisProgress::Snapshot& state) {
        std::lock_guard guard(lock);
        if (stage == state.stage)
            return;
        close(Mark::now());
        stage = state.stage;
    });
    const Mark start = Mark::now();
    const Analyzer::Result result = Analyzer::analyze(file, profiles, false, false, &progress);
    const Mark end = Mark::now();
    run.found = findings(result.media);
    {
        std::lock_guard guard(lock);
        close(end);
    }
    progress.setOnUpdate({});
    run.whole = end.since(start);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void whole(const fs::path& ffmpeg, const fs::path& file, const std::string& name,
           const std::vector<Profile>& profiles, int runs) {
    std::vector<double> decodes;
    for (int r = 0; r < runs; ++r) {
        const std::string load = loadAverage();
        const Run run = wholeAnalysis(ffmpeg, file, profiles);
        decodes.push_back(run.whole.wall / run.decode.wall);
        std::printf("%s, run %d (%s, %d free cores):\n", name.c_str(), r + 1, load.c_str(),
                    SignalAnalyzer::freeCores());
        row("bare decode", run.decode);
        for (const auto& [stage, span] : run.stages)
            if (stage != AnalysisProgress::Stage::done)
                row(label(stage) + " (" + toString(stage) + ")", span);
        row("whole analysis", run.whole, Text::format("%.2f decodes", decodes.back()));
        if (r == 0)
            std::printf("%s", run.found.c_str());
    }
    if (runs > 1) {
        std::printf("%s: %.2f decodes (median of %d runs, least %.2f, most %.2f)\n", name.c_str(),
                    median(decodes), runs, *std::min_element(decodes.begin(), decodes.end()),
                    *std::max_element(decodes.begin(), decodes.end()));
    }
}

} // namespace

int main(int argc, char** argv) {
    int runs = 1;
    bool withParts = true;
    std::string onlyFile, onlySet;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (Text::startsWith(arg, "--runs="))
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        else if (Text::startsWith(arg, "--file="))
            onlyFile = arg.substr(7);
        else if (Text::startsWith(arg, "--set="))
            onlySet = arg.substr(6);
        else if (arg == "--no-parts")
            withParts = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs=N] [--file=spot|master] [--set=every|digital|ebu] [--no-parts]\n",
                         argv[0]);
            return 2;
        }
    }
    const auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg not found\n");
        return 1;
    }
    const std::vector<Profile> every = ProfileStore::loadAll();
    std::vector<Profile> digital, ebu;
    for (const auto& profile : every) {
        if (profile.group == ProfileGroup::digital)
            digital.push_back(profile);
        if (profile.id == "ebu-r128")
            ebu.push_back(profile);
    }
    const std::vector<std::pair<std::string, const std::vector<Profile>*>> sets = {
        {"every", &every}, {"digital", &digital}, {"ebu", &ebu}};
    const std::vector<std::pair<std::string, fs::path (*)()>> files = {{"spot", spot}, {"master", master}};

    for (const auto& [fileName, make] : files) {
        if (!onlyFile.empty() && onlyFile != fileName)
            continue;
        const fs::path file = make();
        std::printf("== %s: %s\n", fileName.c_str(), file.filename().c_str());
        if (withParts)
            parts(*ffmpeg, file, every);
        for (const auto& [setName, profiles] : sets)
            if (onlySet.empty() || onlySet == setName)
                whole(*ffmpeg, file, fileName + " " + setName, *profiles, runs);
        std::fflush(stdout);
    }
    return 0;
}
