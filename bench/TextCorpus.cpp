// How well the on-screen text scan reads the corpus that bench/text-corpus.sh writes, per background
// family: the share of text frames in which the caption is found, the share of regions whose box
// overlaps the true box by at least 0.8 (intersection over union), the start and end error after edge
// narrowing in frames, the false regions per minute of text-free picture, and the recognition time of
// a sampled frame.
//
//   bench_TextCorpus [--quick | --pass | --pass-spread] DIR [FAMILY...]
//                                                          (DIR as written by bench/text-corpus.sh)
//
// --quick leaves out edge narrowing: regions keep their sampled times.
// --pass takes the regions as the analysis does: the measuring pass writes the sampled frames and
// streams every picture, the frames are read while it runs, and the edges are narrowed on the pictures
// it streamed. The frame figures still come from reading each sampled frame on its own.
// --pass-spread does the same with the pass spread over three runs whatever the cores, as on a quiet
// machine of four cores and up: the pictures then come from another run than the frame files.
//
// Otherwise each clip is scanned the plain way: frames sampled twice a second at 960 wide, read one by
// one, tracked into regions, then narrowed against windows of the source decoded again.

#include "kit/base/ImageFormats.h"
#include "kit/base/ScratchDir.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/text/TextFrameScan.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

constexpr double frameRate = 25;

struct Clip {
    std::string id, family, aspect;
    double start = 0, end = 0;
    std::string text;
    std::string style;
    int size = 0;
    fs::path file, truth;
    bool hasText() const { return !text.empty(); }
};

struct Outcome {
    int textFrames = 0, foundFrames = 0, readFrames = 0;
    bool region = false, overlap = false, readRegion = false;
    double startError = 0, endError = 0; // frames
    int falseRegions = 0;
    double seconds = 0;       // text-free picture scanned
    double recognition = 0;   // CPU seconds of recognition
    int frames = 0;           // frames recognised
    std::string note;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double iou(const NormalizedRect& a, const NormalizedRect& b) {
    double x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.width, b.x + b.width);
    double y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    double i = (x1 - x0) * (y1 - y0);
    return i / (a.width * a.height + b.width * b.height - i);
}

std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The box of the white pixels of the truth picture.
std::optional<NormalizedRect> truthBox(const fs::path& file) {
    QImage image;
    if (!image.load(QString::fromStdString(file.string())))
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (line[x] >= 128) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    if (x1 < 0)
        return std::nullopt;
    double w = image.width(), h = image.height();
    return NormalizedRect{x0 / w, y0 / h, (x1 - x0 + 1) / w, (y1 - y0 + 1) / h};
}

std::vector<Clip> readManifest(const fs::path& dir) {
    std::vector<Clip> clips;
    std::ifstream in(dir / "manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            f.push_back(field);
        f.resize(13);
        Clip c;
        c.id = f[0], c.family = f[1], c.aspect = f[2];
        c.file = dir / (c.id + ".mp4");
        if (!f[7].empty()) {
            c.start = std::stod(f[5]), c.end = std::stod(f[6]);
            std::ifstream t(dir / f[7]);
            std::getline(t, c.text);
            c.truth = dir / (c.id + "-truth.png");
            c.size = std::stoi(f[9]);
            c.style = f[10] + "/" + f[11];
        }
        clips.push_back(c);
    }
    return clips;
}

bool quick = false;
bool throughPass = false;
std::optional<SignalAnalyzer::Layout> passLayout;

// The regions as the analysis finds them, the frames written into the request's folder by the pass.
std::optional<std::vector<TextRegion>> passRegions(const Clip& clip, const MediaInfo& media,
                                                   const SignalAnalyzer::TextFrameRequest& request) {
    TextFrameScan scan(request, nullptr, clip.file, media.durationSeconds);
    SignalAnalyzer::Options options;
    options.textFrames = request;
    if (media.video)
        options.everyFrame =
            scan.holdWindows(media.video->width, media.video->isFullRange() == true,
                             resolveColorMatrix(media.video->colorSpace, media.video->height).matrix);
    if (passLayout)
        options.layout = *passLayout;
    scan.start();
    try {
        SignalAnalyzer::analyze(clip.file, media, options);
    } catch (...) {
        scan.cancel();
        throw;
    }
    return scan.finish();
}

Outcome scan(const Clip& clip, const fs::path& ffmpeg) {
    Outcome out;
    // Narrowing never looks past the end of the clip.
    double duration = 0;
    MediaInfo media;
    try {
        media = Prober::probe(clip.file);
        duration = media.durationSeconds;
    } catch (const std::exception&) {
    }
    ScratchDir scratch("textscan");
    SignalAnalyzer::TextFrameRequest request;
    request.directory = scratch.path();
    request.rate = 2;
    request.sourceRate = frameRate;
    request.maxWidth = 960;
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y", "-i", clip.file.string(), "-vf",
                                  request.selectFilter() + ",scale='min(960,iw)':-2", "-pix_fmt", "rgb24",
                                  "-compression_level", "1", "-fps_mode", "passthrough", "-f", "image2",
                                  (request.directory / "%05d.png").string()};
    std::optional<std::vector<TextRegion>> fromPass;
    try {
        if (throughPass)
            fromPass = passRegions(clip, media, request);
        else
            FFTool::run(ffmpeg, args, false, 600);
    } catch (const std::exception& e) {
        out.note = e.what();
        return out;
    }
    std::optional<NormalizedRect> truth;
    if (clip.hasText())
        truth = truthBox(clip.truth);

    std::vector<TextSample> samples;
    for (std::int64_t n = 1; fs::exists(request.path(n)); ++n) {
        double began = cpuSeconds();
        auto boxes = TextPlacementReader::detectBoxes(request.path(n));
        out.recognition += cpuSeconds() - began;
        ++out.frames;
        double t = request.time(n);
        if (truth && t >= clip.start - 1e-6 && t <= clip.end + 1e-6) {
            ++out.textFrames;
            bool found = false, read = false;
            for (const auto& line : TextPlacement::mergeLines(boxes))
                if (iou(line.rect, *truth) >= 0.5) {
                    found = true;
                    read = read || squeeze(line.text) == squeeze(clip.text);
                }
            out.foundFrames += found;
            out.readFrames += read;
        }
        samples.push_back({t, std::move(boxes)});
    }
    if (!(duration > 0))
        duration = double(out.frames) / request.rate;
    auto regions = TextPlacement::track(samples, TextPlacement::minimumSeconds);
    double interval = double(request.step()) / frameRate;
    if (throughPass)
        regions = fromPass.value_or(std::vector<TextRegion>{});
    else if (!quick)
        regions = TextPlacementReader::narrowEdges(regions, clip.file, duration, interval, frameRate);

    if (!truth) {
        out.falseRegions = int(regions.size());
        out.seconds = duration;
        for (const auto& r : regions)
            out.note += Text::format("[%s %.2f-%.2f] ", r.text.c_str(), r.start, r.end);
        return out;
    }
    const TextRegion* best = nullptr;
    double bestOverlap = 0;
    for (const auto& r : regions) {
        double o = iou(TextPlacement::rectOf(r), *truth);
        bool inTime = r.start <= clip.end + 0.01 && r.end >= clip.start - 0.01;
        if (inTime && o > bestOverlap)
            best = &r, bestOverlap = o;
    }
    for (const auto& r : regions)
        if (&r != best)
            ++out.falseRegions;
    if (best) {
        out.region = true;
        out.overlap = bestOverlap >= 0.8;
        out.readRegion = squeeze(best->text) == squeeze(clip.text);
        out.startError = std::abs(best->start - clip.start) * frameRate;
        out.endError = std::abs(best->end - clip.end) * frameRate;
        out.note =
            Text::format("[%s %.2f-%.2f iou %.2f at %.3f,%.3f %.3fx%.3f]", best->text.c_str(), best->start,
                         best->end, bestOverlap, best->x, best->y, best->width, best->height);
    } else {
        out.note = "no region";
    }
    return out;
}

} // namespace
} // namespace trellmoor

int main(int argc, char** argv) {
    using namespace trellmoor;
    if (argc > 1 && std::string(argv[1]) == "--quick") {
        quick = true;
        ++argv, --argc;
    } else if (argc > 1 && (std::string(argv[1]) == "--pass" || std::string(argv[1]) == "--pass-spread")) {
        throughPass = true;
        if (std::string(argv[1]) == "--pass-spread")
            passLayout = SignalAnalyzer::Layout::threeRuns;
        ++argv, --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--quick | --pass | --pass-spread] CORPUS_DIR [FAMILY...]\n",
                     argv[0]);
        return 2;
    }
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg not found\n");
        return 1;
    }
    std::set<std::string> only(argv + 2, argv + argc);
    std::vector<Clip> clips;
    for (auto& c : readManifest(argv[1]))
        if (only.empty() || only.count(c.family))
            clips.push_back(c);

    // The clips are read on threads that end before the program: this one stays Qt's main thread.
    ImageFormats::load();
    std::vector<Outcome> outcomes(clips.size());
    std::atomic<std::size_t> next{0};
    std::mutex print;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < clips.size();) {
                outcomes[i] = scan(clips[i], *ffmpeg);
                std::lock_guard guard(print);
                const Clip& c = clips[i];
                const Outcome& o = outcomes[i];
                if (c.hasText())
                    std::printf("%-22s %-24s %3dpx %-14s found %2d/%2d read %2d  start %+5.1f end %+5.1f  %s%s\n",
                                c.id.c_str(), c.text.c_str(), c.size, c.style.c_str(), o.foundFrames, o.textFrames,
                                o.readFrames, o.startError, o.endError, o.note.c_str(),
                                o.falseRegions ? Text::format(" +%d false", o.falseRegions).c_str() : "");
                else
                    std::printf("%-22s text-free %.0f s: %d regions %s\n", c.id.c_str(), o.seconds,
                                o.falseRegions, o.note.c_str());
                std::fflush(stdout);
            }
        });
    for (auto& w : workers)
        w.join();

    struct Row {
        int textFrames = 0, found = 0, read = 0, clips = 0, regions = 0, overlap = 0, readRegion = 0,
            edges = 0, edgesWithin2 = 0, falseRegions = 0, extra = 0, frames = 0;
        double maxEdge = 0, freeSeconds = 0, recognition = 0;
    };
    std::map<std::string, Row> rows;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const Clip& c = clips[i];
        const Outcome& o = outcomes[i];
        if (!rows.count(c.family))
            order.push_back(c.family);
        for (Row* r : {&rows[c.family], &rows["all"]}) {
            r->frames += o.frames;
            r->recognition += o.recognition;
            if (c.hasText()) {
                r->textFrames += o.textFrames, r->found += o.foundFrames, r->read += o.readFrames;
                ++r->clips;
                r->regions += o.region, r->overlap += o.overlap, r->readRegion += o.readRegion;
                if (o.region)
                    for (double e : {o.startError, o.endError}) {
                        ++r->edges;
                        r->edgesWithin2 += e <= 2.0 + 1e-6;
                        r->maxEdge = std::max(r->maxEdge, e);
                    }
                r->extra += o.falseRegions;
            } else {
                r->falseRegions += o.falseRegions;
                r->freeSeconds += o.seconds;
            }
        }
    }
    order.push_back("all");
    auto pct = [](int a, int b) { return b ? Text::format("%5.1f%%", 100.0 * a / b) : std::string("    - "); };
    std::printf("\n%-11s %7s %7s %7s %7s %7s %9s %8s %10s %6s %9s\n", "family", "found", "read", "region",
                "iou0.8", "named", "edges<=2", "maxedge", "false/10m", "extra", "ms/frame");
    for (const auto& name : order) {
        const Row& r = rows[name];
        std::string falseRate = r.freeSeconds > 0
                                    ? Text::format("%10.1f", r.falseRegions * 600.0 / r.freeSeconds)
                                    : std::string("         -");
        std::printf("%-11s %7s %7s %7s %7s %7s %9s %8.1f %s %6d %9.0f\n", name.c_str(),
                    pct(r.found, r.textFrames).c_str(), pct(r.read, r.textFrames).c_str(),
                    pct(r.regions, r.clips).c_str(), pct(r.overlap, r.clips).c_str(),
                    pct(r.readRegion, r.clips).c_str(), pct(r.edgesWithin2, r.edges).c_str(), r.maxEdge,
                    falseRate.c_str(), r.extra, r.frames ? 1000 * r.recognition / r.frames : 0.0);
    }
    std::printf("\nfound: text frames with a line overlapping the true box by 0.5 or more; read: and reading it "
                "exactly\nregion: captions held as a region; iou0.8: whose box overlaps the truth by 0.8; named: "
                "whose text is exact\nedges<=2: starts and ends within 2 frames after narrowing; false/10m: "
                "regions on text-free clips per 10 minutes\nextra: other regions on the captioned clips; ms/frame: recognition CPU time per sampled frame\n");
    return 0;
}
