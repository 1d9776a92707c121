#include "kit/signal/SignalAnalyzer.h"
#include "kit/base/Regex.h"
#include "kit/base/ScratchDir.h"

#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/CadenceAnalyzer.h"
#include "kit/signal/DetailAnalyzer.h"
#include "kit/signal/LevelsAnalyzer.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/signal/SpreadPass.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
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

// Calls `visit` with each line of the text, without its line end.
template <class Visit> void eachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(line);
        start = end + 1;
    }
}

// The prefix ffmpeg puts before a filter's own messages: "[Parsed_astats_18 @ 0x55d2c8a1b2c0] ", or
// the filter's name in place of the instance name for the detectors that log under it. Empty for
// every other line.
std::string_view filterPrefix(std::string_view line) {
    if (line.empty() || line[0] != '[')
        return {};
    const auto at = line.find(" @ 0x");
    if (at == std::string_view::npos)
        return {};
    const std::string_view name = line.substr(1, at - 1);
    const bool filter = Text::startsWith(name, "Parsed_") || name == "blackdetect" ||
                        name == "silencedetect" || name == "freezedetect";
    if (!filter || name.find_first_of(" []") != std::string_view::npos)
        return {};
    std::size_t end = at + 5;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])))
        ++end;
    if (end == at + 5 || line.substr(end, 2) != "] ")
        return {};
    return line.substr(0, end + 2);
}

// A line of the loudness summary after its first line: blank, or an indented label of the summary.
bool summaryLine(std::string_view line) {
    const std::string text = Text::trim(line);
    if (text.empty())
        return true;
    if (line[0] != ' ')
        return false;
    for (const char* label : {"Integrated loudness:", "I:", "Threshold:", "Loudness range:", "LRA:",
                              "LRA low:", "LRA high:", "True peak:", "Sample peak:", "Peak:"})
        if (Text::startsWith(text, label))
            return true;
    return false;
}

std::optional<double> ptsTime(std::string_view line) {
    const auto at = line.find("pts_time:");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t end = at + 9;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    return decimal(std::string(line.substr(at + 9, end - at - 9)));
}

// ffmpeg's own report of a packet or frame it could not decode; a run of identical lines is
// followed by "Last message repeated N times".
bool decodeErrorLine(std::string_view line) {
    if (Text::startsWith(line, "Error while decoding stream #"))
        return true;
    // "<input>: corrupt decoded frame in stream 0"; the input is the pass's own link, never indented.
    return !line.empty() && line[0] != ' ' && line[0] != '[' &&
           line.find(": corrupt decoded frame in stream ") != std::string_view::npos;
}

std::optional<std::int64_t> repeatCount(std::string_view line) {
    const std::string text = Text::trim(line);
    if (!Text::startsWith(text, "Last message repeated ") || !Text::endsWith(text, " times"))
        return std::nullopt;
    return Text::parseInt(std::string_view(text).substr(22, text.size() - 22 - 6));
}

// The per-channel summaries of the first statistics block: for each "Channel: " the text after it up
// to the next one, at most `n`, and never past the block of the filter that printed the first (whose
// lines share one prefix).
std::vector<std::string> channelPieces(const std::string& log, std::size_t n) {
    static const std::string separator = "Channel: ";
    std::vector<std::string> pieces;
    std::optional<std::string_view> prefix;
    bool ended = false;
    eachLine(log, [&](std::string_view line) {
        if (ended)
            return;
        const auto at = line.find(separator);
        if (!prefix) {
            if (at == std::string_view::npos)
                return;
            prefix = filterPrefix(line);
        } else if (filterPrefix(line) != *prefix) {
            ended = true;
            return;
        }
        if (at == std::string_view::npos) {
            pieces.back().append("\n").append(line);
            return;
        }
        if (pieces.size() == n) {
            ended = true;
            return;
        }
        pieces.emplace_back(line.substr(at + separator.size()));
    });
    return pieces;
}

// The chains that merge tracks into one stream, channels in track order; the last chain is the merge
// itself, without its output label. A merge ends with its shortest input, so a track that stops early
// is padded with silence up to the longest.
std::vector<std::string> mergeChains(const std::vector<AudioTrack>& tracks) {
    std::optional<double> longest;
    for (const AudioTrack& track : tracks)
        if (track.durationSeconds)
            longest = std::max(longest.value_or(*track.durationSeconds), *track.durationSeconds);
    std::vector<std::string> chains;
    std::string inputs;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string stream = "[0:a:" + std::to_string(i) + "]";
        const auto& seconds = tracks[i].durationSeconds;
        if (seconds && longest && *seconds < *longest - 0.0005) {
            const std::string padded = "[atrack" + std::to_string(i) + "]";
            chains.push_back(stream + Text::format("apad=whole_dur=%.6f", *longest) + padded);
            inputs += padded;
        } else {
            inputs += stream;
        }
    }
    chains.push_back(inputs + "amerge=inputs=" + std::to_string(tracks.size()));
    return chains;
}

// Takes the programme's channels, the first of the merged stream, and names their layout, which the
// loudness meter weighs the channels by.
std::string programmePan(const AudioProgramme& programme) {
    std::string pan = "pan=" + programme.layout.value_or(std::to_string(programme.channels));
    for (std::int64_t c = 0; c < programme.channels; ++c)
        pan += "|c" + std::to_string(c) + "=c" + std::to_string(c);
    return pan;
}

// A link to the media file in the scratch folder, so that the log never shows the file's name: a name
// holding a line break could otherwise print lines that read like a filter's.
fs::path inputLink(const fs::path& url, const fs::path& scratch) {
    std::error_code error;
    const fs::path target = fs::absolute(url, error);
    if (error)
        return url;
    std::string extension = url.extension().string();
    if (extension.size() > 9 ||
        std::any_of(extension.begin() + (extension.empty() ? 0 : 1), extension.end(),
                    [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }))
        extension.clear();
    const fs::path link = scratch / ("input" + extension);
    fs::create_symlink(target, link, error);
    return error ? url : link;
}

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

    // The levels and preview frames are read in the range the file says it has: without saying so, the
    // scale filter turns a full-range picture into limited-range samples, which would then be read as
    // full range (washed-out pictures and levels on the live page).
    const std::string range =
        video && video->isFullRange() == true ? ":out_range=full" : ":out_range=limited";
    if (video) {
        p.detectors =
            "cropdetect=limit=24:round=2:reset=0,blackdetect=d=0.02:pix_th=0.10,freezedetect=n=-60dB:d=1.0";
        p.copyLabels = "[vlv]";
        if (p.highBitDepth)
            p.copyLabels += "[vbits]";
        if (p.detail)
            p.copyLabels += "[vq]";
        if (p.text)
            p.copyLabels += "[vtext]";
        if (preview)
            p.copyLabels += "[vprev]";
        p.copyChains.push_back("[vlv]" + levelsSelect + ",scale=" + std::to_string(levelsWidth) + ":" +
                               std::to_string(levelsHeight) + ":flags=area" + range +
                               ",format=yuv444p[levels]");
    }
    // FFmpeg 5.1 scales 10- and 12-bit grey wrongly (values change, low bits fill in) unless it works in
    // 16 bits, which would show every file as using all its bits.
    if (p.highBitDepth)
        p.copyChains.push_back(std::string("[vbits]select='not(mod(n\\,48))',extractplanes=y,format=gray16le,"
                                           "scale=64:36:flags=neighbor,format=") +
                               (*video->bitDepth >= 11 ? "gray12le" : "gray10le") + "[bitsout]");
    if (p.detail) {
        const std::string size = std::to_string(video->width) + ":" + std::to_string(video->height);
        p.copyChains.push_back("[vq]select='not(mod(n\\,12))',hqdn3d=0:0:12:12,split=3[da][db][dc]");
        p.copyChains.push_back("[db]scale=iw/2:ih/2:flags=bicubic,scale=" + size + ":flags=bicubic[db2]");
        p.copyChains.push_back("[dc]scale=iw/4:ih/4:flags=bicubic,scale=" + size + ":flags=bicubic[dc2]");
        p.copyChains.push_back("[da]split=2[da1][da2]");
        p.copyChains.push_back("[da1][db2]psnr=stats_file=" + graphPath(half) + "[phalf]");
        p.copyChains.push_back("[da2][dc2]psnr=stats_file=" + graphPath(quarter) + "[pquarter]");
    }
    if (p.text)
        p.copyChains.push_back("[vtext]" + options.textFrames->selectFilter() + ",scale='min(" +
                               std::to_string(options.textFrames->maxWidth) + ",iw)':-2[text]");
    if (preview)
        p.copyChains.push_back("[vprev]" + levelsSelect + ",scale=" + std::to_string(p.previewWidth) + ":" +
                               std::to_string(p.previewHeight) + ":flags=area" + range +
                               ",format=yuv444p[preview]");
    if (video) {
        if (video->width > 640)
            p.fieldsFilters += "scale=480:ih:flags=fast_bilinear,";
        if (video->pixFmt != "unknown" && !video->pixFmt.empty())
            p.fieldsFilters += "format=" + video->pixFmt + ",";
    }
    // Separate mono tracks are merged into one stream, every track a channel of it: the per-channel
    // statistics level-check each track, and the rest measures the programme taken out of it.
    const AudioProgramme programme = audio ? audio->programme() : AudioProgramme{};
    const bool multichannel = audio && programme.channels > 1;
    if (audio) {
        std::string source = "[0:a:0]";
        std::string toProgramme;
        if (programme.joined()) {
            const std::vector<std::string> merge = mergeChains(programme.tracks);
            p.soundChains.insert(p.soundChains.end(), merge.begin(), merge.end() - 1);
            source = merge.back() + ",";
            toProgramme = programmePan(programme) + ",";
        }
        p.soundChains.push_back(source + "asplit=" + (multichannel ? "3" : "2") + "[amain][alevels]" +
                                (multichannel ? "[aphase]" : ""));
        p.soundChains.push_back("[alevels]" + toProgramme +
                                "asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
                                "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]");
        p.soundChains.push_back("[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+"
                                "Bit_depth," +
                                toProgramme + "ebur128=peak=true,silencedetect=n=-50dB:d=0.5[aout]");
    }
    if (multichannel)
        p.soundChains.push_back("[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
                                "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]");

    auto& out = p.copyOutputs;
    if (video)
        out.insert(out.end(), {"-map", "[levels]", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                               "yuv444p", "pipe:1"});
    // Without passthrough the raw muxer repeats the sampled frames up to the full frame rate.
    if (p.highBitDepth)
        out.insert(out.end(),
                   {"-map", "[bitsout]", "-fps_mode", "passthrough", "-f", "rawvideo", bits.string()});
    if (p.text)
        out.insert(out.end(),
                   {"-map", "[text]", "-pix_fmt", "rgb24", "-compression_level", "1", "-fps_mode",
                    "passthrough", "-f", "image2",
                    FilterEscape::imageSequencePattern(options.textFrames->directory, "%05d.png")});
    if (preview)
        out.insert(out.end(),
                   {"-map", "[preview]", "-fps_mode", "passthrough", "-f", "rawvideo", pipe.string()});
    if (p.detail)
        for (const char* label : {"[phalf]", "[pquarter]"})
            out.insert(out.end(), {"-map", label, "-f", "null", "-"});
    for (const char* label : {"[levelsout]", "[aout]", "[phaseout]"})
        if (audio && (multichannel || std::string(label) != "[phaseout]"))
            p.soundOutputs.insert(p.soundOutputs.end(), {"-map", label, "-f", "null", "-"});

    // The single graph: the detectors split the picture into the sampled copies and [vfull], which
    // goes through idet and signalstats.
    std::vector<std::string> chains;
    if (video) {
        const std::string labels = "[vfull]" + p.copyLabels;
        chains.push_back("[0:v:0]" + p.detectors +
                         ",split=" + std::to_string(std::count(labels.begin(), labels.end(), '[')) + labels);
    }
    chains.insert(chains.end(), p.copyChains.begin(), p.copyChains.end());
    if (video) {
        std::string chain = "[vfull]" + p.fieldsFilters + "idet,signalstats";
        for (const char* key : {"YMIN", "YMAX", "YDIF", "YBITDEPTH"})
            chain += std::string(",metadata=mode=print:key=lavfi.signalstats.") + key;
        chains.push_back(chain + "[vmain]");
    }
    chains.insert(chains.end(), p.soundChains.begin(), p.soundChains.end());
    p.graph = Text::join(chains, ";");

    auto& a = p.arguments;
    a = {"-hide_banner", "-nostats", "-y", "-i", url.string(), "-filter_complex", p.graph};
    a.insert(a.end(), p.copyOutputs.begin(), p.copyOutputs.end());
    if (video)
        a.insert(a.end(), {"-map", "[vmain]", "-f", "null", "-"});
    a.insert(a.end(), p.soundOutputs.begin(), p.soundOutputs.end());
    return p;
}

std::int64_t programmeChannels(const MediaInfo& media) {
    return media.audio ? media.audio->programme().channels : 0;
}

// MARK: Run

void validate(const MediaInfo& media, const FFTool::Result& result, const std::string& log) {
    checkOutput(media, result, log);
    checkWholeDecode(media, log);
}

void checkOutput(const MediaInfo& media, const FFTool::Result& result, const std::string& log) {
    auto fail = [&] { throw FFToolError::failed("ffmpeg", result.status, log); };
    const std::string filters = filterOutput(log);
    if (media.video && (result.out.empty() || result.out.size() % std::size_t(levelsFrameBytes) != 0))
        fail();
    if (!media.video && media.audio && filters.find("] Summary:") == std::string::npos)
        fail();
    if (result.status != 0) {
        if (filters.empty())
            fail();
        // The loudness summary is printed as soon as the graph is built, so a failed exit counts only
        // when the final one came, after the streams were mapped.
        if (media.audio) {
            std::optional<std::size_t> mapping, lastSummary;
            eachLine(log, [&](std::string_view line) {
                const auto at = std::size_t(line.data() - log.data());
                if (!mapping && line == "Stream mapping:")
                    mapping = at;
                if (Text::endsWith(line, "] Summary:") && !filterPrefix(line).empty())
                    lastSummary = at;
            });
            if (!lastSummary || (mapping && *lastSummary < *mapping))
                fail();
        }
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
    const fs::path input = inputLink(url, scratch.path());
    const PassPlan p = plan(input, media, options, scratch.path(), previewPipe);
    if (p.text)
        fs::create_directories(options.textFrames->directory, ignored);
    // A spread pass needs the pipe of its luma frames; without it the single graph does the work.
    const Layout layout = resolveLayout(options.layout, media, freeCores());
    const fs::path lumaPipe = scratch.path() / "luma.y4m";
    const bool spread = layout != Layout::singleGraph && ::mkfifo(lumaPipe.c_str(), 0600) == 0;

    const bool fullRange = media.video && media.video->isFullRange() == true;
    const ColorMatrix matrix =
        media.video ? resolveColorMatrix(media.video->colorSpace, media.video->height).matrix : ColorMatrix::bt709;

    std::unique_ptr<LiveLogReader> logReader;
    std::unique_ptr<LiveFrameReader> frameReader;
    std::unique_ptr<PipeReaderThread> previewThread;
    FFTool::Observer observer;
    if (progress) {
        progress->setDuration(media.durationSeconds);
        progress->set(AnalysisProgress::Stage::decoding);
        if (!spread) {
            logReader = std::make_unique<LiveLogReader>(*progress, programmeChannels(media));
            observer.stderrLine = [reader = logReader.get()](const std::string& line) { reader->feed(line); };
        }
        if (media.video) {
            frameReader = std::make_unique<LiveFrameReader>(*progress, levelsWidth, levelsHeight, p.levelsRate,
                                                            fullRange, matrix);
            observer.stdoutChunk = [reader = frameReader.get()](std::string_view chunk) { reader->feed(chunk); };
        }
        if (p.previewWidth > 0) {
            auto reader = std::make_shared<LivePreviewReader>(*progress, p.previewWidth, p.previewHeight,
                                                              p.levelsRate, fullRange, matrix);
            previewThread = std::make_unique<PipeReaderThread>(
                [reader](const fs::path& fifo) { reader->read(fifo); }, [reader] { reader->stop(); }, pipe);
        }
    }

    std::string log;
    std::string levels;
    std::optional<LumaSeries> luma;
    try {
        if (spread) {
            SpreadResult result = runSpread(*ffmpeg, runs(p, input, media, layout, lumaPipe), media, lumaPipe,
                                            progress, frameReader.get(), timeout, options.stop);
            previewThread.reset();
            // A luma stream that does not read as one stream of grey frames (a picture that changes size
            // on the way) would give other figures than signalstats: the single graph measures it.
            if (!result.lumaSound) {
                Options single = options;
                single.layout = Layout::singleGraph;
                return analyze(url, media, single, progress, timeout);
            }
            log = std::move(result.log);
            levels = std::move(result.levels);
            luma = std::move(result.luma);
        } else {
            FFTool::Result result = FFTool::run(*ffmpeg, p.arguments, true, timeout, observer, options.stop);
            if (logReader)
                logReader->finish();
            previewThread.reset();
            log = Text::sanitizeUtf8(result.err);
            validate(media, result, log);
            levels = std::move(result.out);
        }
    } catch (const FFToolError& error) {
        // The user reads the log with the file's own name, not the pass's link to it.
        if (error.kind != FFToolError::Kind::failed || input == url)
            throw;
        std::string shown = error.stderrText;
        const std::string link = input.string(), name = url.string();
        for (auto at = shown.find(link); at != std::string::npos; at = shown.find(link, at + name.size()))
            shown.replace(at, link.size(), name);
        throw FFToolError::failed("ffmpeg", error.status, shown);
    }

    // Findings come only from what the filters printed: ffmpeg also echoes the file's tags, which can
    // hold any text.
    const std::string findings = filterOutput(log);
    SignalInfo signal = parse(findings, media.durationSeconds);
    const std::string halfStats = p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "half.txt")) : "";
    const std::string quarterStats = p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "quarter.txt")) : "";
    const std::optional<std::string> bits =
        p.highBitDepth ? readBytes(scratch.path() / "bits.raw") : std::optional<std::string>();
    extend(signal, findings, media, std::move(levels), p.levelsRate, halfStats, quarterStats, bits, luma);
    return signal;
}

// MARK: Log parsing

std::string filterOutput(const std::string& log) {
    std::string out;
    bool inSummary = false;
    eachLine(log, [&](std::string_view line) {
        if (inSummary && summaryLine(line)) {
            out.append(line).push_back('\n');
            return;
        }
        inSummary = false;
        if (filterPrefix(line).empty())
            return;
        out.append(line).push_back('\n');
        inSummary = Text::endsWith(line, "] Summary:");
    });
    return out;
}

DecodeInspection inspectDecode(const std::string& log) {
    DecodeInspection found;
    std::optional<double> latest;
    bool afterError = false;
    eachLine(log, [&](std::string_view line) {
        if (decodeErrorLine(line)) {
            if (found.errors == 0)
                found.firstErrorSeconds = latest.value_or(0);
            ++found.errors;
            afterError = true;
            return;
        }
        if (afterError)
            if (auto repeated = repeatCount(line)) {
                found.errors += std::max<std::int64_t>(0, *repeated);
                return;
            }
        afterError = false;
        if (filterPrefix(line).empty())
            return;
        if (auto t = ptsTime(line))
            latest = std::max(latest.value_or(*t), *t);
    });
    found.reachedSeconds = latest;
    return found;
}

namespace {

std::string damageText(std::optional<double> stoppedAt, double duration, std::int64_t errors,
                       std::optional<double> firstError) {
    std::string errorsText;
    if (errors > 0)
        errorsText =
            Text::format("%lld decode error%s, the first at about %.2f s", static_cast<long long>(errors),
                         errors == 1 ? "" : "s", firstError.value_or(0));
    if (stoppedAt) {
        std::string text =
            Text::format("Decoding stopped at %.2f s of %.2f s: the file looks truncated or damaged.",
                         *stoppedAt, duration);
        if (!errorsText.empty())
            text += " ffmpeg reported " + errorsText + ".";
        return text;
    }
    return "ffmpeg reported " + errorsText + ": the file looks damaged.";
}

} // namespace

DamagedMediaError::DamagedMediaError(std::optional<double> stoppedAt, double duration, std::int64_t errors,
                                     std::optional<double> firstError)
    : Error(damageText(stoppedAt, duration, errors, firstError)), stoppedAtSeconds(stoppedAt),
      durationSeconds(duration), decodeErrors(errors), firstErrorSeconds(firstError) {}

void checkWholeDecode(const MediaInfo& media, const std::string& log) {
    checkWholeDecode(media, inspectDecode(log));
}

void checkWholeDecode(const MediaInfo& media, const DecodeInspection& found) {
    // The streams measured end where their own durations say; the container's may count others too.
    double end = 0;
    if (media.video)
        end = std::max(end, media.video->durationSeconds);
    if (media.audio)
        end = std::max(end, media.audio->durationSeconds.value_or(0));
    if (!(end > 0))
        end = media.durationSeconds;
    std::optional<double> stoppedAt;
    if (end > 0) {
        const double fps =
            media.video && media.video->nominalFrameRate > 0 ? media.video->nominalFrameRate : 25;
        const double slack = std::max(1.0, 5.0 / fps);
        const double reached = found.reachedSeconds.value_or(0);
        if (reached < end - slack)
            stoppedAt = std::max(reached, 0.0);
    }
    if (stoppedAt || found.errors > 0)
        throw DamagedMediaError(stoppedAt, end, found.errors, found.firstErrorSeconds);
}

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

LumaSeries lumaSeries(const std::string& log) {
    LumaSeries luma;
    luma.minimum = integers(R"(lavfi\.signalstats\.YMIN=(\d+))", log);
    luma.maximum = integers(R"(lavfi\.signalstats\.YMAX=(\d+))", log);
    luma.difference = decimals(R"(lavfi\.signalstats\.YDIF=()" + num + ")", log);
    luma.bitDepth = integers(R"(lavfi\.signalstats\.YBITDEPTH=(\d+))", log);
    return luma;
}

void extend(SignalInfo& s, const std::string& log, const MediaInfo& media,
            const std::optional<std::string>& levelsDump, double levelsRate, const std::string& halfStats,
            const std::string& quarterStats, const std::optional<std::string>& bitsDump,
            const std::optional<LumaSeries>& luma) {
    if (const auto& video = media.video) {
        const LumaSeries figures = luma ? *luma : lumaSeries(log);
        // Codes are written in the depth of the pixel format the graph converts to; the per-frame
        // figure of signalstats counts the bits in use, which can be fewer.
        const std::vector<std::int64_t>& frameDepths = figures.bitDepth;
        int b = 8;
        if (video->bitDepth && *video->bitDepth > 0)
            b = int(std::min<std::int64_t>(*video->bitDepth, 16));
        else if (!frameDepths.empty())
            b = int(std::clamp<std::int64_t>(*std::max_element(frameDepths.begin(), frameDepths.end()), 1, 16));

        const std::vector<std::int64_t>& yMin = figures.minimum;
        const std::vector<std::int64_t>& yMax = figures.maximum;
        const std::vector<double>& yDif = figures.difference;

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
        // Every track's channels are level-checked; the windows follow the programme.
        const AudioProgramme programme = audio->programme();
        const std::int64_t levelCount = std::max<std::int64_t>(1, programme.levelChannels());
        const std::int64_t n = std::max<std::int64_t>(1, programme.channels);
        std::vector<ChannelLevel> channelLevels;
        for (const std::string& piece : channelPieces(log, std::size_t(levelCount))) {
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

        if (programme.channels >= 2) {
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

// MARK: Programme loudness

std::vector<std::string> loudnessArguments(const fs::path& url, double start,
                                           const AudioProgramme& programme) {
    std::error_code error;
    const fs::path path = fs::absolute(url, error);
    std::vector<std::string> arguments = {"-hide_banner", "-nostats",
                                          "-ss",          Text::format("%.3f", std::max(start, 0.0)),
                                          "-i",           (error ? url : path).string()};
    if (programme.joined()) {
        // The programme's tracks alone, joined as the measuring pass joins them.
        const std::vector<AudioTrack> tracks(
            programme.tracks.begin(), programme.tracks.begin() + std::ptrdiff_t(programme.joinedTracks));
        std::vector<std::string> chains = mergeChains(tracks);
        chains.back() += "," + programmePan(programme) + ",ebur128=framelog=verbose[loudness]";
        arguments.insert(arguments.end(), {"-filter_complex", Text::join(chains, ";"), "-map", "[loudness]"});
    } else {
        arguments.insert(arguments.end(), {"-map", "0:a:0", "-af", "ebur128=framelog=verbose"});
    }
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    return arguments;
}

std::optional<LoudnessMeasurement> measureLoudness(const fs::path& url, double start, std::stop_token stop,
                                                   const AudioProgramme& programme) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return std::nullopt;
    try {
        const FFTool::Result result =
            FFTool::run(*ffmpeg, loudnessArguments(url, start, programme), true, 600, {}, stop);
        const std::string findings = filterOutput(Text::sanitizeUtf8(result.err));
        if (result.status != 0 || findings.find("] Summary:") == std::string::npos)
            return std::nullopt;
        const SignalInfo summary = parse(findings, 0);
        if (!summary.integratedLKFS)
            return std::nullopt;
        return LoudnessMeasurement{summary.integratedLKFS, summary.loudnessRangeLU};
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
        return readPop(Text::sanitizeUtf8(result.out), filterOutput(Text::sanitizeUtf8(result.err)));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace trellmoor::SignalAnalyzer
