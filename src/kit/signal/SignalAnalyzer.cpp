#include "kit/signal/SignalAnalyzer.h"
#include "kit/base/Regex.h"
#include "kit/base/ScratchDir.h"

#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/CadenceAnalyzer.h"
#include "kit/signal/DetailAnalyzer.h"
#include "kit/base/FilterEscape.h"
#include "kit/signal/LevelsAnalyzer.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/base/Text.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;
using Regex::firstMatch;
using Regex::matches;

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A decimal as ffmpeg prints it, exponent included ("2.08333e-05").
const std::string num = R"([\d.]+(?:[eE][-+]?\d+)?)";

std::optional<double> decimal(const std::string& text) {
    auto value = Text::parseDouble(text);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::vector<double> decimals(const std::string& pattern, const std::string& text) {
    std::vector<double> values;
    for (const auto& groups : matches(pattern, text))
        if (!groups.empty())
            if (auto value = decimal(groups[0]))
                values.push_back(*value);
    return values;
}

std::vector<std::int64_t> integers(const std::string& pattern, const std::string& text) {
    std::vector<std::int64_t> values;
    for (const auto& groups : matches(pattern, text))
        if (!groups.empty())
            if (auto value = Text::parseInt(groups[0]))
                values.push_back(*value);
    return values;
}

std::size_t countOf(const std::string& needle, const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// A loudness or level text: "-inf" is the library's silence floor, -99.
std::optional<double> level(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    if (*text == "-inf")
        return -99.0;
    return decimal(*text);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::optional<std::string> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string selectEvery(std::int64_t n) { return "select='not(mod(n\\," + std::to_string(n) + "))'"; }

// The largest media time the log shows.
std::optional<double> lastMediaTime(const std::string& log) {
    std::optional<double> latest;
    for (double t : decimals("pts_time:(-?" + num + ")", log))
        latest = std::max(latest.value_or(t), t);
    return latest;
}

// The preview reader's thread. On every way out it is released (a reader still waiting to open the
// pipe is let through by opening and closing the write end) and joined.
class PreviewThread {
public:
    PreviewThread(std::unique_ptr<LivePreviewReader> reader, fs::path fifo)
        : reader_(std::move(reader)), fifo_(std::move(fifo)) {
        thread_ = std::thread([this] {
            reader_->read(fifo_);
            finished_ = true;
        });
    }
    ~PreviewThread() {
        while (!finished_) {
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread_.join();
    }

private:
    std::unique_ptr<LivePreviewReader> reader_;
    fs::path fifo_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

} // namespace

// MARK: Text frames

std::int64_t TextFrameRequest::step() const {
    const double s = sourceRate > 0 ? sourceRate : 25;
    const double r = rate > 0 ? rate : 2;
    return std::max<std::int64_t>(1, Text::toInt64Or(std::floor(s / r), 1));
}

std::string TextFrameRequest::selectFilter() const { return selectEvery(step()); }

fs::path TextFrameRequest::path(std::int64_t frame) const {
    return directory / Text::format("%05lld", static_cast<long long>(frame)).append(".png");
}

double TextFrameRequest::time(std::int64_t frame) const {
    const double s = sourceRate > 0 ? sourceRate : 25;
    return double(frame - 1) * double(step()) / s;
}

// MARK: Plan

double levelsSampleRate(double duration) {
    for (double rate : {4.0, 2.0, 1.0, 0.5})
        if (rate * duration <= 1500)
            return rate;
    return 0.25;
}

std::optional<std::pair<std::int64_t, std::int64_t>> previewSize(const MediaInfo& media, std::int64_t wantedWidth) {
    if (!media.video || media.video->width < 1 || media.video->height < 1)
        return std::nullopt;
    const std::int64_t width = std::min(wantedWidth, media.video->width) / 2 * 2;
    if (width < 2)
        return std::nullopt;
    const std::int64_t h = Text::toInt64Or(
        Text::roundHalfAway(double(media.video->height) * double(width) / double(media.video->width)), 2);
    return std::make_pair(width, std::max<std::int64_t>(h, 2) / 2 * 2);
}

PassPlan plan(const fs::path& url, const MediaInfo& media, const Options& options, const fs::path& scratch,
              bool previewPipe) {
    PassPlan p;
    const auto& video = media.video;
    const auto& audio = media.audio;
    const double r = levelsSampleRate(media.durationSeconds);
    const double f = video && video->nominalFrameRate > 0 ? video->nominalFrameRate : 25;
    p.levelsStep = std::max<std::int64_t>(1, Text::toInt64Or(Text::roundHalfAway(f / r), 1));
    p.levelsRate = f / double(p.levelsStep);
    const std::string levelsSelect = selectEvery(p.levelsStep);

    p.highBitDepth = video && video->bitDepth && *video->bitDepth > 8;
    p.detail = video && options.includeDetail;
    p.text = video && options.textFrames;
    if (previewPipe && options.previewWidth)
        if (auto size = previewSize(media, *options.previewWidth)) {
            p.previewWidth = size->first;
            p.previewHeight = size->second;
        }
    const bool preview = p.previewWidth > 0;

    // Paths go into filter options: escaped for the option parser, then for the graph parser.
    auto graphPath = [](const fs::path& path) {
        return FilterEscape::escapeFilterGraph(FilterEscape::escapeFilterOptionValue(path.string()));
    };
    const fs::path half = scratch / "half.txt";
    const fs::path quarter = scratch / "quarter.txt";
    const fs::path bits = scratch / "bits.raw";
    const fs::path pipe = scratch / "preview.yuv";

    std::vector<std::string> chains;
    if (video) {
        std::string labels = "[vfull][vlv]";
        if (p.highBitDepth)
            labels += "[vbits]";
        if (p.detail)
            labels += "[vq]";
        if (p.text)
            labels += "[vtext]";
        if (preview)
            labels += "[vprev]";
        chains.push_back("[0:v:0]cropdetect=limit=24:round=2:reset=0,blackdetect=d=0.02:pix_th=0.10,"
                         "freezedetect=n=-60dB:d=1.0,split=" +
                         std::to_string(std::count(labels.begin(), labels.end(), '[')) + labels);
        chains.push_back("[vlv]" + levelsSelect + ",scale=" + std::to_string(levelsWidth) + ":" +
                         std::to_string(levelsHeight) + ":flags=area,format=yuv444p[levels]");
    }
    // FFmpeg 5.1 scales 10- and 12-bit grey wrongly (values change, low bits fill in) unless it works in
    // 16 bits, which would show every file as using all its bits.
    if (p.highBitDepth)
        chains.push_back(std::string("[vbits]select='not(mod(n\\,48))',extractplanes=y,format=gray16le,"
                                     "scale=64:36:flags=neighbor,format=") +
                         (*video->bitDepth >= 11 ? "gray12le" : "gray10le") + "[bitsout]");
    if (p.detail) {
        const std::string size = std::to_string(video->width) + ":" + std::to_string(video->height);
        chains.push_back("[vq]select='not(mod(n\\,12))',hqdn3d=0:0:12:12,split=3[da][db][dc]");
        chains.push_back("[db]scale=iw/2:ih/2:flags=bicubic,scale=" + size + ":flags=bicubic[db2]");
        chains.push_back("[dc]scale=iw/4:ih/4:flags=bicubic,scale=" + size + ":flags=bicubic[dc2]");
        chains.push_back("[da]split=2[da1][da2]");
        chains.push_back("[da1][db2]psnr=stats_file=" + graphPath(half) + "[phalf]");
        chains.push_back("[da2][dc2]psnr=stats_file=" + graphPath(quarter) + "[pquarter]");
    }
    if (p.text)
        chains.push_back("[vtext]" + options.textFrames->selectFilter() + ",scale='min(" +
                         std::to_string(options.textFrames->maxWidth) + ",iw)':-2[text]");
    if (preview)
        chains.push_back("[vprev]" + levelsSelect + ",scale=" + std::to_string(p.previewWidth) + ":" +
                         std::to_string(p.previewHeight) + ":flags=area,format=yuv444p[preview]");
    if (video) {
        std::string chain = "[vfull]";
        if (video->width > 640)
            chain += "scale=480:ih:flags=fast_bilinear,";
        if (video->pixFmt != "unknown" && !video->pixFmt.empty())
            chain += "format=" + video->pixFmt + ",";
        chain += "idet,signalstats";
        for (const char* key : {"YMIN", "YMAX", "YDIF", "YBITDEPTH"})
            chain += std::string(",metadata=mode=print:key=lavfi.signalstats.") + key;
        chains.push_back(chain + "[vmain]");
    }
    const bool multichannel = audio && audio->channels > 1;
    if (audio) {
        chains.push_back(std::string("[0:a:0]asplit=") + (multichannel ? "3" : "2") + "[amain][alevels]" +
                         (multichannel ? "[aphase]" : ""));
        chains.push_back("[alevels]asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
                         "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]");
        chains.push_back("[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+Bit_depth,"
                         "ebur128=peak=true,silencedetect=n=-50dB:d=0.5[aout]");
    }
    if (multichannel)
        chains.push_back("[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
                         "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]");
    p.graph = Text::join(chains, ";");

    auto& a = p.arguments;
    a = {"-hide_banner", "-nostats", "-y", "-i", url.string(), "-filter_complex", p.graph};
    if (video)
        a.insert(a.end(), {"-map", "[levels]", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv444p",
                           "pipe:1"});
    // Without passthrough the raw muxer repeats the sampled frames up to the full frame rate.
    if (p.highBitDepth)
        a.insert(a.end(), {"-map", "[bitsout]", "-fps_mode", "passthrough", "-f", "rawvideo", bits.string()});
    if (p.text)
        a.insert(a.end(), {"-map", "[text]", "-pix_fmt", "rgb24", "-compression_level", "1", "-fps_mode",
                           "passthrough", "-f", "image2", (options.textFrames->directory / "%05d.png").string()});
    if (preview)
        a.insert(a.end(), {"-map", "[preview]", "-fps_mode", "passthrough", "-f", "rawvideo", pipe.string()});
    std::vector<std::string> discarded;
    if (p.detail)
        discarded.insert(discarded.end(), {"[phalf]", "[pquarter]"});
    if (video)
        discarded.push_back("[vmain]");
    if (audio)
        discarded.insert(discarded.end(), {"[levelsout]", "[aout]"});
    if (multichannel)
        discarded.push_back("[phaseout]");
    for (const auto& label : discarded)
        a.insert(a.end(), {"-map", label, "-f", "null", "-"});
    return p;
}

// MARK: Run

void validate(const MediaInfo& media, const FFTool::Result& result, const std::string& log) {
    auto fail = [&] { throw FFToolError::failed("ffmpeg", result.status, log); };
    if (media.video && (result.out.empty() || result.out.size() % std::size_t(levelsFrameBytes) != 0))
        fail();
    if (!media.video && media.audio && log.find("Summary:") == std::string::npos)
        fail();
    if (result.status == 0)
        return;
    // The loudness summary is printed as soon as the graph is built and the filters' names appear in
    // every log, so a failed exit counts only when the final summary came and the filters saw the
    // file to its end.
    if (media.audio) {
        const auto mapping = log.find("Stream mapping:");
        const auto summary = log.rfind("Summary:");
        if (summary == std::string::npos || (mapping != std::string::npos && summary < mapping))
            fail();
    }
    if (media.durationSeconds > 0) {
        const double fps = media.video && media.video->nominalFrameRate > 0 ? media.video->nominalFrameRate : 25;
        const double slack = std::max(1.0, 5.0 / fps);
        const std::optional<double> reached = lastMediaTime(log);
        if (!reached || *reached < media.durationSeconds - slack)
            fail();
    }
}

SignalInfo analyze(const fs::path& url, const MediaInfo& media, const Options& options, AnalysisProgress* progress,
                   double timeout) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        throw FFToolError::notFound("ffmpeg");

    ScratchDir scratch("signal");
    std::error_code ignored;

    const fs::path pipe = scratch.path() / "preview.yuv";
    bool previewPipe = false;
    if (options.previewWidth && progress && previewSize(media, *options.previewWidth))
        previewPipe = ::mkfifo(pipe.c_str(), 0600) == 0;
    const PassPlan p = plan(url, media, options, scratch.path(), previewPipe);
    if (p.text)
        fs::create_directories(options.textFrames->directory, ignored);

    const bool fullRange = media.video && media.video->isFullRange() == true;
    const ColorMatrix matrix =
        media.video ? resolveColorMatrix(media.video->colorSpace, media.video->height).matrix : ColorMatrix::bt709;

    std::unique_ptr<LiveLogReader> logReader;
    std::unique_ptr<LiveFrameReader> frameReader;
    std::unique_ptr<PreviewThread> previewThread;
    FFTool::Observer observer;
    if (progress) {
        progress->setDuration(media.durationSeconds);
        progress->set(AnalysisProgress::Stage::decoding);
        logReader = std::make_unique<LiveLogReader>(*progress, media.audio ? media.audio->channels : 0);
        observer.stderrLine = [reader = logReader.get()](const std::string& line) { reader->feed(line); };
        if (media.video) {
            frameReader = std::make_unique<LiveFrameReader>(*progress, levelsWidth, levelsHeight, p.levelsRate,
                                                            fullRange, matrix);
            observer.stdoutChunk = [reader = frameReader.get()](std::string_view chunk) { reader->feed(chunk); };
        }
        if (p.previewWidth > 0)
            previewThread = std::make_unique<PreviewThread>(
                std::make_unique<LivePreviewReader>(*progress, p.previewWidth, p.previewHeight, p.levelsRate,
                                                    fullRange, matrix),
                pipe);
    }

    FFTool::Result result = FFTool::run(*ffmpeg, p.arguments, true, timeout, observer, options.stop);
    if (logReader)
        logReader->finish();
    previewThread.reset();

    const std::string log = Text::sanitizeUtf8(result.err);
    validate(media, result, log);

    SignalInfo signal = parse(log, media.durationSeconds);
    const std::string halfStats = p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "half.txt")) : "";
    const std::string quarterStats = p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "quarter.txt")) : "";
    const std::optional<std::string> bits =
        p.highBitDepth ? readBytes(scratch.path() / "bits.raw") : std::optional<std::string>();
    extend(signal, log, media, std::move(result.out), p.levelsRate, halfStats, quarterStats, bits);
    return signal;
}

// MARK: Log parsing

SignalInfo parse(const std::string& log, double d) {
    SignalInfo s;
    // ffmpeg prints a placeholder summary when the graph is first built; the real one comes last.
    const auto summaryAt = log.rfind("Summary:");
    const std::string summary = summaryAt == std::string::npos ? "" : log.substr(summaryAt + 8);
    s.integratedLKFS = level(firstMatch(R"(I:\s+(-?)" + num + R"(|-inf)\s+LUFS)", summary));
    s.loudnessRangeLU = decimal(firstMatch(R"(LRA:\s+()" + num + R"()\s+LU)", summary).value_or(""));
    if (auto at = summary.find("True peak:"); at != std::string::npos)
        s.truePeakDb = level(firstMatch(R"(Peak:\s+(-?)" + num + R"(|-inf)\s+dBFS)", summary.substr(at + 10)));

    const std::string silenceStart = R"(silence_start:\s*(-?)" + num + ")";
    std::vector<double> silences = decimals(R"(silence_duration:\s*()" + num + ")", log);
    if (auto run = trailingRun(silenceStart, std::int64_t(countOf("silence_end:", log)), log, d))
        silences.push_back(*run);
    if (!silences.empty())
        s.longestSilenceSeconds = *std::max_element(silences.begin(), silences.end());

    if (log.find("silencedetect") != std::string::npos || log.find("silence_start") != std::string::npos ||
        log.find("Summary:") != std::string::npos) {
        const std::vector<double> starts = decimals(silenceStart, log);
        const std::vector<double> ends = decimals(R"(silence_end:\s*()" + num + ")", log);
        double head = 0;
        if (!starts.empty() && starts[0] <= 0.1) {
            const double f = starts[0];
            const double e = !ends.empty() ? ends[0] : (d > 0 ? d : f);
            head = std::max(f >= 0 ? e - f : e, 0.0);
        }
        s.headSilenceSeconds = head;
        std::vector<TimeSpan> islands;
        double cursor = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const double end = i < ends.size() ? ends[i] : (d > 0 ? d : starts[i]);
            const double start = std::max(starts[i], 0.0);
            if (cursor + 0.001 < start)
                islands.push_back({cursor, start});
            cursor = std::max(cursor, end);
        }
        if (d > 0 && cursor < d - 0.001)
            islands.push_back({cursor, d});
        s.audioIslands = islands;
    }

    std::vector<TimeSpan> blackRuns;
    for (const auto& g : matches("black_start:(" + num + R"()\s+black_end:()" + num + R"()\s+black_duration:()" +
                                     num + ")",
                                 log)) {
        if (g.size() < 3)
            continue;
        const auto start = decimal(g[0]), end = decimal(g[1]), length = decimal(g[2]);
        if (!start || !end || !length)
            continue;
        blackRuns.push_back({*start, *end});
        if (*start <= 0.05)
            s.headBlackSeconds = std::max(s.headBlackSeconds, *length);
        if (d > 0 && *end >= d - 0.1)
            s.tailBlackSeconds = std::max(s.tailBlackSeconds, *length);
    }
    s.blackRuns = blackRuns;

    const std::vector<double> freezeStarts = decimals(R"(freeze_start:\s*()" + num + ")", log);
    const std::vector<double> freezeLengths = decimals(R"(freeze_duration:\s*()" + num + ")", log);
    for (std::size_t i = 0; i < freezeStarts.size() && i < freezeLengths.size(); ++i)
        if (freezeStarts[i] <= 0.05)
            s.headFreezeSeconds = std::max(s.headFreezeSeconds, freezeLengths[i]);
    if (freezeStarts.size() == 1 && freezeLengths.empty() && freezeStarts[0] <= 0.05 && d > 0)
        s.headFreezeSeconds = std::max(s.headFreezeSeconds, d - freezeStarts[0]);

    const auto idet =
        matches(R"(Multi frame detection:\s+TFF:\s*(\d+)\s+BFF:\s*(\d+)\s+Progressive:\s*(\d+)\s+Undetermined:\s*(\d+))",
                log);
    if (!idet.empty() && idet.back().size() == 4) {
        const auto& g = idet.back();
        const auto tff = decimal(g[0]), bff = decimal(g[1]), progressive = decimal(g[2]), undetermined = decimal(g[3]);
        if (tff && bff && progressive && undetermined) {
            const double sum = *tff + *bff + *progressive + *undetermined;
            if (sum > 0)
                s.interlacedRatio = (*tff + *bff) / sum;
        }
    }

    std::map<std::string, std::pair<int, std::size_t>> cropCounts; // key -> (count, first seen)
    std::vector<CropRect> rects;
    for (const auto& g : matches(R"(crop=(\d+):(\d+):(\d+):(\d+))", log)) {
        if (g.size() < 4)
            continue;
        const auto w = Text::parseInt(g[0]), h = Text::parseInt(g[1]), x = Text::parseInt(g[2]),
                   y = Text::parseInt(g[3]);
        if (!w || !h || !x || !y)
            continue;
        const std::string key = g[0] + ":" + g[1] + ":" + g[2] + ":" + g[3];
        auto [it, added] = cropCounts.try_emplace(key, 0, rects.size());
        if (added)
            rects.push_back({*w, *h, *x, *y});
        ++it->second.first;
    }
    // The most frequent rectangle; on a tie the one seen first.
    const std::pair<int, std::size_t>* best = nullptr;
    for (const auto& [key, entry] : cropCounts)
        if (!best || entry.first > best->first || (entry.first == best->first && entry.second < best->second))
            best = &entry;
    if (best)
        s.activePicture = rects[best->second];
    return s;
}

void extend(SignalInfo& s, const std::string& log, const MediaInfo& media, const std::optional<std::string>& levelsDump,
            double levelsRate, const std::string& halfStats, const std::string& quarterStats,
            const std::optional<std::string>& bitsDump) {
    if (const auto& video = media.video) {
        // Codes are written in the depth of the pixel format the graph converts to; the per-frame
        // figure of signalstats counts the bits in use, which can be fewer.
        const std::vector<std::int64_t> frameDepths = integers(R"(lavfi\.signalstats\.YBITDEPTH=(\d+))", log);
        int b = 8;
        if (video->bitDepth && *video->bitDepth > 0)
            b = int(std::min<std::int64_t>(*video->bitDepth, 16));
        else if (!frameDepths.empty())
            b = int(std::clamp<std::int64_t>(*std::max_element(frameDepths.begin(), frameDepths.end()), 1, 16));

        const std::vector<std::int64_t> yMin = integers(R"(lavfi\.signalstats\.YMIN=(\d+))", log);
        const std::vector<std::int64_t> yMax = integers(R"(lavfi\.signalstats\.YMAX=(\d+))", log);
        const std::vector<double> yDif = decimals(R"(lavfi\.signalstats\.YDIF=()" + num + ")", log);

        std::vector<TimeSpan> stills;
        if (levelsDump) {
            std::vector<std::uint8_t> bytes(levelsDump->begin(), levelsDump->end());
            if (auto frames = RawFrames::make(std::move(bytes), levelsWidth, levelsHeight, levelsRate)) {
                const ResolvedColorMatrix matrix = resolveColorMatrix(video->colorSpace, video->height);
                std::optional<std::int64_t> lowest, highest;
                if (!yMin.empty())
                    lowest = *std::min_element(yMin.begin(), yMin.end());
                if (!yMax.empty())
                    highest = *std::max_element(yMax.begin(), yMax.end());
                s.levels = LevelsAnalyzer::measure(*frames, matrix.matrix, matrix.assumed,
                                                   video->isFullRange() == true, lowest, highest, b);
                stills = StillPassages::spans(*frames);
            }
        }

        std::int64_t neither = 0, top = 0, bottom = 0;
        const auto repeated =
            matches(R"(Repeated Fields:\s+Neither:\s*(\d+)\s+Top:\s*(\d+)\s+Bottom:\s*(\d+))", log);
        if (!repeated.empty()) {
            const auto& g = repeated.back();
            neither = g.size() > 0 ? Text::parseInt(g[0]).value_or(0) : 0;
            top = g.size() > 1 ? Text::parseInt(g[1]).value_or(0) : 0;
            bottom = g.size() > 2 ? Text::parseInt(g[2]).value_or(0) : 0;
        }
        const std::int64_t frameCount = std::max(video->frameCount.value_or(0), std::int64_t(yDif.size()));
        s.cadence = CadenceAnalyzer::measure(yDif, b, top, bottom, neither, s.blackRuns.value_or(std::vector<TimeSpan>{}),
                                             stills, media.durationSeconds, frameCount);

        const std::vector<double> half = DetailAnalyzer::series(halfStats);
        const std::vector<double> quarter = DetailAnalyzer::series(quarterStats);
        DetailEstimate detail;
        detail.halfResPsnrDb = DetailAnalyzer::median(half);
        detail.quarterResPsnrDb = DetailAnalyzer::median(quarter);
        detail.samplesMeasured = std::int64_t(half.size());
        if (bitsDump) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bitsDump->data());
            if (auto bits = DetailAnalyzer::bitsInUse(std::span<const std::uint8_t>(data, bitsDump->size()),
                                                      int(video->bitDepth.value_or(b))))
                detail.lumaBitsInUse = *bits;
        }
        detail.segments = DetailAnalyzer::segments(half, quarter, 12, video->nominalFrameRate);
        s.detail = detail;
    }

    if (const auto& audio = media.audio) {
        const std::int64_t n = std::max<std::int64_t>(1, audio->channels);
        std::vector<ChannelLevel> channelLevels;
        const std::string separator = "Channel: ";
        auto at = log.find(separator);
        while (at != std::string::npos && std::int64_t(channelLevels.size()) < n) {
            const auto next = log.find(separator, at + separator.size());
            const std::string piece = log.substr(at + separator.size(), next == std::string::npos
                                                                             ? std::string::npos
                                                                             : next - at - separator.size());
            auto dbValue = [&](const std::string& pattern) -> std::optional<double> {
                const auto text = firstMatch(pattern, piece);
                if (!text)
                    return std::nullopt;
                return level(text).value_or(-99);
            };
            ChannelLevel channel;
            channel.rmsDb = dbValue(R"(RMS level dB:\s*(-?)" + num + R"(|-inf))");
            channel.peakDb = dbValue(R"(Peak level dB:\s*(-?)" + num + R"(|-inf))");
            if (audio->codec == "pcm")
                if (auto bits = firstMatch(R"(Bit depth:\s*\d+/(\d+))", piece))
                    channel.bitsInUse = Text::parseInt(*bits);
            channelLevels.push_back(channel);
            at = next;
        }
        if (!channelLevels.empty())
            s.channelLevels = channelLevels;

        std::vector<std::vector<float>> rms(static_cast<std::size_t>(n)), peak(static_cast<std::size_t>(n));
        for (const auto& g : matches(R"(lavfi\.astats\.(\d+)\.(RMS|Peak)_level=(-?)" + num + R"(|-inf|inf|nan))", log)) {
            if (g.size() < 3)
                continue;
            const auto k = Text::parseInt(g[0]);
            if (!k || *k < 1 || *k > n)
                continue;
            const auto parsed = Text::parseDouble(g[2]);
            float value = parsed ? static_cast<float>(*parsed) : -99.0f;
            if (!std::isfinite(value) || value < -99)
                value = -99;
            (g[1] == "RMS" ? rms : peak)[std::size_t(*k - 1)].push_back(value);
        }
        const double windowRate = double(audio->sampleRate > 0 ? audio->sampleRate : 48000) / 4800.0;
        if (!rms[0].empty()) {
            std::size_t shortest = rms[0].size();
            for (const auto* lists : {&rms, &peak})
                for (const auto& list : *lists)
                    shortest = std::min(shortest, list.size());
            double h = windowRate;
            for (auto* lists : {&rms, &peak})
                for (auto& list : *lists)
                    list.resize(shortest);
            while (rms[0].size() > 3600) {
                for (auto* lists : {&rms, &peak})
                    for (auto& list : *lists) {
                        std::vector<float> even;
                        even.reserve(list.size() / 2 + 1);
                        for (std::size_t i = 0; i < list.size(); i += 2)
                            even.push_back(list[i]);
                        list = std::move(even);
                    }
                h /= 2;
            }
            for (auto* lists : {&rms, &peak})
                for (auto& list : *lists)
                    for (float& v : list)
                        v = std::round(v * 10.0f) / 10.0f;
            s.channelSeries = ChannelLevelSeries{h, rms, peak};
        }

        if (audio->channels >= 2) {
            std::vector<float> series;
            for (const auto& g : matches(R"(lavfi\.aphasemeter\.phase=(-?)" + num + ")", log))
                if (!g.empty())
                    if (auto v = decimal(g[0]))
                        series.push_back(static_cast<float>(*v));
            s.phase = PhaseAnalyzer::measure(series, windowRate, s.audioIslands, channelLevels);
        }
    }
}

// MARK: Regular expressions

std::optional<double> trailingRun(const std::string& startPattern, std::int64_t endCount, const std::string& log,
                                  double duration) {
    const std::vector<double> starts = decimals(startPattern, log);
    if (starts.empty() || endCount >= std::int64_t(starts.size()))
        return std::nullopt;
    const double s = starts.back();
    if (!(duration > 0))
        return std::nullopt;
    if (s < 0)
        return duration;
    if (duration - s > 0)
        return duration - s;
    return std::nullopt;
}

// MARK: 2-pop

std::vector<std::string> popArguments(const fs::path& url, double start, double duration) {
    // FFmpeg 5.1's spectral statistics have no measure option: every statistic is printed.
    return {"-hide_banner", "-nostats", "-ss", Text::format("%.3f", std::max(start, 0.0)), "-t",
            Text::format("%.3f", duration), "-i", url.string(), "-af",
            "volumedetect,aspectralstats,ametadata=mode=print:file=-", "-f", "null", "-"};
}

PopMeasurement readPop(const std::string& output, const std::string& log) {
    PopMeasurement result;
    // A window of digital silence has no spectrum; ffmpeg still prints a centroid for it (1), which
    // must not win. Its spectral mean is 0, printed in the same block before the centroid.
    const QRegularExpression valuePattern(toQString("^(" + num + ")$"));
    for (const std::string* text : {&output, &log}) {
        std::map<std::string, double> means;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            const std::string line = Text::trim(std::string_view(*text).substr(start, end - start));
            start = end + 1;
            if (line.find("frame:") != std::string::npos && line.find("pts_time:") != std::string::npos) {
                means.clear();
                continue;
            }
            const auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (Text::endsWith(key, ".mean")) {
                if (auto v = decimal(value))
                    means[key.substr(0, key.size() - 4)] = *v;
                continue;
            }
            const auto at = key.rfind("centroid");
            if (at == std::string::npos || at + 8 != key.size())
                continue;
            if (!valuePattern.match(toQString(value)).hasMatch())
                continue;
            const auto v = decimal(value);
            if (!v)
                continue;
            const auto mean = means.find(key.substr(0, at));
            if (mean != means.end() && mean->second == 0)
                continue;
            result.centroidHz = std::min(result.centroidHz.value_or(*v), *v);
        }
    }
    result.peakDb = decimal(firstMatch(R"(max_volume:\s*(-?)" + num + R"() dB)", log).value_or(""));
    return result;
}

PopMeasurement measurePop(const fs::path& url, double start, double duration, std::stop_token stop) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg || !(duration > 0))
        return {};
    try {
        const FFTool::Result result = FFTool::run(*ffmpeg, popArguments(url, start, duration), true, 600, {}, stop);
        return readPop(Text::sanitizeUtf8(result.out), Text::sanitizeUtf8(result.err));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace trellmoor::SignalAnalyzer
