#pragma once

// The measuring pass: one ffmpeg decode of a probed file that measures picture and sound through one
// filter graph, feeds live progress while it runs, and turns the log and side outputs into a
// SignalInfo. Also the short 2-pop run over the leader and the regular-expression helpers that every
// reader of tool output uses.

#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

class AnalysisProgress;

namespace SignalAnalyzer {

// Size of every sampled levels frame; one frame on standard output is 8-bit planar 4:4:4, Y then Cb
// then Cr, 62,208 bytes, frames back to back.
inline constexpr std::int64_t levelsWidth = 192;
inline constexpr std::int64_t levelsHeight = 108;
inline constexpr std::int64_t levelsFrameBytes = 3 * levelsWidth * levelsHeight;

// Where and how often the pass writes frames for on-screen text reading.
struct TextFrameRequest {
    std::filesystem::path directory;
    double rate = 0;       // wanted frames per second of video time; 2 when not above 0
    double sourceRate = 0; // frame rate of the source; 25 when not above 0
    std::int64_t maxWidth = 0;

    // Every step-th source frame is written: max(1, floor(source rate / rate)).
    std::int64_t step() const;
    // select='not(mod(n\,STEP))' (the backslash is part of the filter text).
    std::string selectFilter() const;
    // The file of a frame, numbered from 1 as ffmpeg numbers its images: 00001.png...
    std::filesystem::path path(std::int64_t frame) const;
    // Media seconds of a frame.
    double time(std::int64_t frame) const;
};

struct Options {
    bool includeDetail = false;
    std::optional<TextFrameRequest> textFrames;
    std::optional<std::int64_t> previewWidth; // absent: no live preview
    std::stop_token stop;                     // stopping kills ffmpeg and the call throws Stopped
};

// Measures the file in one ffmpeg run. Throws FFToolError when ffmpeg is missing, runs longer than
// `timeout` seconds or gives unusable output, and Error when it cannot be started. Blocks the calling
// thread; the scratch folder is removed and the preview reader joined on every way out.
SignalInfo analyze(const std::filesystem::path& url, const MediaInfo& media, const Options& options = {},
                   AnalysisProgress* progress = nullptr, double timeout = 600);

// Levels samples per second of video time: the first of 4, 2, 1, 0.5 that keeps a file to at most
// 1500 samples, else 0.25.
double levelsSampleRate(double duration);

// The command of one pass, worked out before anything runs.
struct PassPlan {
    std::string graph;
    std::vector<std::string> arguments; // without the program itself
    std::int64_t levelsStep = 1;        // every N-th source frame is a levels sample
    double levelsRate = 0;              // levels samples per second of media time
    bool highBitDepth = false;
    bool detail = false;
    bool text = false;
    std::int64_t previewWidth = 0; // 0: no preview
    std::int64_t previewHeight = 0;
};

// `scratch` holds the statistics files, the bits file and the preview pipe; `previewPipe` says whether
// the pipe exists. Paths in the graph are escaped for ffmpeg's filter-graph parser.
PassPlan plan(const std::filesystem::path& url, const MediaInfo& media, const Options& options,
              const std::filesystem::path& scratch, bool previewPipe);

// The preview size for a wanted width, or nothing when there is no picture to preview.
std::optional<std::pair<std::int64_t, std::int64_t>> previewSize(const MediaInfo& media,
                                                                  std::int64_t wantedWidth);

// Throws FFToolError::failed when the run's output cannot be used: no whole levels frames for a file
// with video, no loudness summary for a file with only sound, or a failed exit whose log does not show
// that the filters saw the whole file.
void validate(const MediaInfo& media, const FFTool::Result& result, const std::string& log);

// The findings that need only the log: loudness, silence, black, freeze, interlace and active picture.
SignalInfo parse(const std::string& log, double duration);

// Adds what goes through the analyzers: picture levels, cadence, detail and bits in use, channel
// levels and their series, stereo phase.
void extend(SignalInfo& signal, const std::string& log, const MediaInfo& media,
            const std::optional<std::string>& levelsDump, double levelsRate, const std::string& halfStats,
            const std::string& quarterStats, const std::optional<std::string>& bitsDump);

// The length of a run that started (first group of `startPattern`) but never ended.
std::optional<double> trailingRun(const std::string& startPattern, std::int64_t endCount, const std::string& log,
                                  double duration);

struct PopMeasurement {
    std::optional<double> centroidHz;
    std::optional<double> peakDb;

    bool operator==(const PopMeasurement&) const = default;
};

// Measures a tone burst in the window: its spectral centroid and its maximum volume. Throws only
// Stopped; every failure gives absent values.
PopMeasurement measurePop(const std::filesystem::path& url, double start, double duration,
                          std::stop_token stop = {});
std::vector<std::string> popArguments(const std::filesystem::path& url, double start, double duration);
// Reads the metadata printed on standard output and the volume summary of the log.
PopMeasurement readPop(const std::string& output, const std::string& log);

} // namespace SignalAnalyzer

} // namespace trellmoor
