/*
 * Runs the measuring pass on one media file and turns what ffmpeg leaves behind into a SignalInfo.
 * The caller's options and the probed streams become a plan, pipe readers start, and the decode
 * runs either as one graph or spread over several runs. Both ways give the same three things, a
 * log, the levels frames and perhaps a luma series, which the parsing at the end combines with
 * files left in the scratch folder. The checks on output and on decode length come before any
 * parsing, so findings are never built from a run that failed them. A spread pass whose luma
 * stream is unusable starts again as a single graph.
 */
#include "kit/signal/SignalAnalyzer.h"
#include "PassInternals.h"

#include "kit/base/ScratchDir.h"
#include "kit/base/Text.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/SpreadPass.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so the caller cannot tell it from an empty
// one.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Unlike readText, this keeps a file that cannot be opened (nullopt) apart from one that is there
// but empty.
std::optional<std::string> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A link to the media file in the scratch folder, so that the log never shows the file's name: a name
// holding a line break could otherwise print lines that read like a filter's.
fs::path inputLink(const fs::path& url, const fs::path& scratch) {
    std::error_code error;
    // A relative target would be resolved from the link's own folder, not from the working
    // directory, so the path is made absolute first.
    const fs::path target = fs::absolute(url, error);
    if (error)
        return url;
    // The extension is kept only when it is a dot and at most eight ASCII-style letters or digits:
    // "clip.mov" links as "input.mov", while "clip.m v" links as plain "input".
    std::string extension = url.extension().string();
    if (extension.size() > 9 ||
        std::any_of(extension.begin() + (extension.empty() ? 0 : 1), extension.end(),
                    [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }))
        extension.clear();
    const fs::path link = scratch / ("input" + extension);
    fs::create_symlink(target, link, error);
    // When no link can be made the original path is used, and analyze recognises that case by
    // comparing the two paths.
    return error ? url : link;
}

} // namespace

void validate(const MediaInfo& media, const FFTool::Result& result, const std::string& log) {
    checkOutput(media, result, log);
    checkWholeDecode(media, log);
}

void checkOutput(const MediaInfo& media, const FFTool::Result& result, const std::string& log) {
    auto fail = [&] { throw FFToolError::failed("ffmpeg", result.status, log); };
    const std::string filters = filterOutput(log);
    // Standard output is a row of levels frames of levelsFrameBytes each, so a remainder means
    // that the stream broke off inside a frame.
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
            // Offsets into the log put the two kinds of line in order. With a summary at 400 and
            // the mapping at 900 the run fails; a further summary at 5000 lets it pass. The
            // subtraction holds only while eachLine hands out views into this same log. Without a
            // mapping line, one summary is enough.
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

SignalInfo analyze(const fs::path& url, const MediaInfo& media, const Options& options,
                   AnalysisProgress* progress, double timeout) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        throw FFToolError::notFound("ffmpeg");

    ScratchDir scratch("signal");
    std::error_code ignored;

    const fs::path pipe = scratch.path() / "preview.yuv";
    // plan() is told whether each fifo was really made, not just whether it was wanted, so a
    // failed mkfifo costs that output and not the pass.
    bool previewPipe = false;
    if (options.previewWidth && progress && previewSize(media, *options.previewWidth))
        previewPipe = ::mkfifo(pipe.c_str(), 0600) == 0;
    const fs::path framesPipe = scratch.path() / "frames.y4m";
    const bool everyFrame =
        options.everyFrame && canStreamFrames(media) && ::mkfifo(framesPipe.c_str(), 0600) == 0;
    const fs::path input = inputLink(url, scratch.path());
    const PassPlan p = plan(input, media, options, scratch.path(), previewPipe, everyFrame);
    // A reader that gets no stream is told so, rather than left waiting for pictures.
    if (options.everyFrame && !p.everyFrame)
        options.everyFrame->stop();
    if (p.text)
        fs::create_directories(options.textFrames->directory, ignored);
    // A spread pass needs the pipe of its luma frames; without it the single graph does the work.
    const Layout layout = resolveLayout(options.layout, media, freeCores());
    const fs::path lumaPipe = scratch.path() / "luma.y4m";
    const bool spread = layout != Layout::singleGraph && ::mkfifo(lumaPipe.c_str(), 0600) == 0;

    const bool fullRange = media.video && media.video->isFullRange() == true;
    const ColorMatrix matrix = media.video
                                   ? resolveColorMatrix(media.video->colorSpace, media.video->height).matrix
                                   : ColorMatrix::bt709;

    // Declared after the scratch folder, so that when an exception unwinds this function the
    // reader threads end before the folder holding their pipes is removed. The log and frame
    // readers must also outlive the run, because the observer holds plain pointers to them.
    std::unique_ptr<LiveLogReader> logReader;
    std::unique_ptr<LiveFrameReader> frameReader;
    std::unique_ptr<PipeReaderThread> previewThread;
    // Started before ffmpeg, which waits for a reader to open the pipe.
    std::unique_ptr<PipeReaderThread> framesThread;
    if (p.everyFrame)
        framesThread = std::make_unique<PipeReaderThread>(
            [reader = options.everyFrame](const fs::path& fifo) { reader->read(fifo); },
            [reader = options.everyFrame] { reader->stop(); }, framesPipe);
    FFTool::Observer observer;
    if (progress) {
        progress->setDuration(media.durationSeconds);
        progress->set(AnalysisProgress::Stage::decoding);
        // A spread pass makes its own log readers, one set up for each run's streams, so one is
        // made here only for the single graph.
        if (!spread) {
            logReader =
                std::make_unique<LiveLogReader>(*progress, programmeChannels(media), silenceByTrack(media));
            observer.stderrLine = [reader = logReader.get()](const std::string& line) { reader->feed(line); };
        }
        if (media.video) {
            frameReader = std::make_unique<LiveFrameReader>(*progress, levelsWidth, levelsHeight,
                                                            p.levelsRate, fullRange, matrix);
            observer.stdoutChunk = [reader = frameReader.get()](std::string_view chunk) {
                reader->feed(chunk);
            };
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
            // The pipe readers are let go before the result is judged, so none is still at work if
            // the pass starts over below.
            previewThread.reset();
            framesThread.reset();
            // A luma stream that does not read as one stream of grey frames (a picture that changes size
            // on the way) would give other figures than signalstats: the single graph measures it.
            if (!result.lumaSound) {
                // The copy forces the single graph, which cannot reach this branch, so the pass
                // starts over at most once. The second attempt gets the full timeout again and a
                // scratch folder of its own.
                Options single = options;
                single.layout = Layout::singleGraph;
                // The pictures streamed already are the same.
                single.everyFrame.reset();
                return analyze(url, media, single, progress, timeout);
            }
            // No validate here: runSpread has already checked each run's output and the decode as
            // a whole.
            log = std::move(result.log);
            levels = std::move(result.levels);
            luma = std::move(result.luma);
        } else {
            FFTool::Result result = FFTool::run(*ffmpeg, p.arguments, true, timeout, observer, options.stop);
            if (logReader)
                logReader->finish();
            previewThread.reset();
            framesThread.reset();
            log = Text::sanitizeUtf8(result.err);
            // Must come before the levels are moved out, since the check looks at the size of
            // result.out.
            validate(media, result, log);
            levels = std::move(result.out);
        }
    } catch (const FFToolError& error) {
        // The user reads the log with the file's own name, not the pass's link to it.
        if (error.kind != FFToolError::Kind::failed || input == url)
            throw;
        std::string shown = error.stderrText;
        const std::string link = input.string(), name = url.string();
        // The search resumes after the inserted name, so a file name that itself contains the
        // link's path is not replaced again without end.
        for (auto at = shown.find(link); at != std::string::npos; at = shown.find(link, at + name.size()))
            shown.replace(at, link.size(), name);
        throw FFToolError::failed("ffmpeg", error.status, shown);
    }

    // Findings come only from what the filters printed: ffmpeg also echoes the file's tags, which can
    // hold any text.
    const std::string findings = filterOutput(log);
    // Asked for only after the decode. The plan and the checks used the media passed in, while the
    // figures below use this fuller description when there is one.
    std::optional<MediaInfo> described;
    if (options.described)
        described = options.described();
    const MediaInfo& whole = described ? *described : media;
    SignalInfo signal = parse(findings, whole.durationSeconds, whole.pictureStart());
    const std::string halfStats = p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "half.txt")) : "";
    const std::string quarterStats =
        p.detail ? Text::sanitizeUtf8(readText(scratch.path() / "quarter.txt")) : "";
    const std::optional<std::string> bits =
        p.highBitDepth ? readBytes(scratch.path() / "bits.raw") : std::optional<std::string>();
    // Bits are absent unless the plan measures high bit depth and the file could be read; luma is
    // absent after a single graph, whose log carries those figures itself.
    extend(signal, findings, whole, std::move(levels), p.levelsRate, halfStats, quarterStats, bits, luma);
    return signal;
}

namespace {

// Needs a stop time or at least one error, otherwise the last sentence would have a gap in it.
// Three errors from 12.5 s on read as "3 decode errors, the first at about 12.50 s"; an unknown
// first time shows as 0.00.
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

// The message is built from the parameters, not the fields, because the base class is initialised
// before them.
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
    // With no stream duration known the container's stands in. If that is not positive either, the
    // length test is skipped and only decode errors count.
    if (!(end > 0))
        end = media.durationSeconds;
    std::optional<double> stoppedAt;
    if (end > 0) {
        const double fps =
            media.video && media.video->nominalFrameRate > 0 ? media.video->nominalFrameRate : 25;
        // The slack is five frames but at least a second: 1 s at 25 fps, 2.5 s at 2 fps. A 60 s
        // stream at 25 fps thus passes when 59 s is reached and fails at 58.9 s.
        const double slack = std::max(1.0, 5.0 / fps);
        // A log without any media time counts as reaching 0, which fails unless the whole stream
        // is no longer than the slack.
        const double reached = found.reachedSeconds.value_or(0);
        // Media time can be negative at the start, so the reported stop is held at 0 or above.
        if (reached < end - slack)
            stoppedAt = std::max(reached, 0.0);
    }
    if (stoppedAt || found.errors > 0)
        throw DamagedMediaError(stoppedAt, end, found.errors, found.firstErrorSeconds);
}

} // namespace trellmoor::SignalAnalyzer
