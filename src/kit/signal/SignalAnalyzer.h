#pragma once

// The measuring pass: ffmpeg decodes a probed file and measures picture and sound through one filter
// graph, feeds live progress while it runs, and turns the log and side outputs into a SignalInfo. The
// same graph can be spread over runs side by side (SpreadPass.h) for the same findings in less time.
// Also the short 2-pop run over the leader and the regular-expression helpers that every reader of
// tool output uses.

#include "kit/base/Error.h"
#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"
#include "kit/signal/LumaMeter.h"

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

// How the pass spreads its filter graph over ffmpeg runs. Every layout gives the same findings; they
// differ in time and in how many times the file is decoded.
enum class Layout {
    automatic,   // the one the usable cores pay for
    singleGraph, // one run through the whole graph, luma figures from signalstats
    oneRun,      // one run, luma figures measured here from raw luma frames
    twoRuns,     // the picture in one run, the sound in another
    threeRuns,   // detectors and sampled copies, fields and luma, sound: each in its own run
};

struct Options {
    bool includeDetail = false;
    std::optional<TextFrameRequest> textFrames;
    std::optional<std::int64_t> previewWidth; // absent: no live preview
    std::stop_token stop;                     // stopping kills ffmpeg and the call throws Stopped
    Layout layout = Layout::automatic;
};

// Measures the file through its filter graph, in one ffmpeg run or spread over several. Throws
// FFToolError when ffmpeg is missing, a run takes longer than `timeout` seconds or gives unusable
// output, DamagedMediaError when the decode fell short of the file or met errors, and Error when
// ffmpeg cannot be started. Blocks the calling thread; the scratch folder is removed and the pipe
// readers joined on every way out.
SignalInfo analyze(const std::filesystem::path& url, const MediaInfo& media, const Options& options = {},
                   AnalysisProgress* progress = nullptr, double timeout = 600);

// Levels samples per second of video time: the first of 4, 2, 1, 0.5 that keeps a file to at most
// 1500 samples, else 0.25.
double levelsSampleRate(double duration);

// The command of one pass, worked out before anything runs.
struct PassPlan {
    std::string graph;
    std::vector<std::string> arguments; // without the program itself

    // The parts the graph and the arguments are made of, from which a spread pass makes its runs.
    std::string detectors;                // cropdetect, blackdetect and freezedetect, in one chain
    std::string copyLabels;               // the detectors' split labels other than [vfull]
    std::vector<std::string> copyChains;  // levels, bits, detail, text and preview chains
    std::vector<std::string> copyOutputs; // the output arguments of those chains
    std::string fieldsFilters;            // what [vfull] passes through before idet, "," included
    std::vector<std::string> soundChains;
    std::vector<std::string> soundOutputs;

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

// Channels of the sound the live meters follow: the programme's; 0 without sound.
std::int64_t programmeChannels(const MediaInfo& media);

// The preview size for a wanted width, or nothing when there is no picture to preview.
std::optional<std::pair<std::int64_t, std::int64_t>> previewSize(const MediaInfo& media,
                                                                  std::int64_t wantedWidth);

// The decode did not give the whole file cleanly: it ended well before the measured streams' end, or
// ffmpeg reported decode errors on the way (ffmpeg itself may still exit with 0). What the pass
// measured would describe part of the file only, so the analysis fails with this instead.
class DamagedMediaError : public Error {
public:
    DamagedMediaError(std::optional<double> stoppedAt, double durationSeconds, std::int64_t decodeErrors,
                      std::optional<double> firstErrorSeconds);

    std::optional<double> stoppedAtSeconds; // present when the decode ended short
    double durationSeconds = 0;
    std::int64_t decodeErrors = 0;
    std::optional<double> firstErrorSeconds; // media time the filters had reached at the first error
};

// Throws FFToolError::failed when the run's output cannot be used (checkOutput), then
// DamagedMediaError when the decode did not give the whole file cleanly (checkWholeDecode).
void validate(const MediaInfo& media, const FFTool::Result& result, const std::string& log);

// Throws FFToolError::failed when the run's output cannot be used: no whole levels frames for a file
// with video, no loudness summary for a file with only sound, or a failed exit whose filters did not
// finish. A run that carries only some of the streams is checked with a `media` that has only those.
void checkOutput(const MediaInfo& media, const FFTool::Result& result, const std::string& log);

// The lines of a log that the filters printed: those that begin with a filter's own prefix
// ("[Parsed_ebur128_19 @ 0x55d2c8a1b2c0] ", or "[blackdetect @ 0x…] " for the detectors that log under
// their own name), with the indented lines of the loudness summary after its first line. The tags
// that ffmpeg echoes are indented, and the file's name never reaches the log, so neither can pass for
// a finding.
std::string filterOutput(const std::string& log);

// How far a decode got, read from its whole log.
struct DecodeInspection {
    std::optional<double> reachedSeconds; // the latest media time a filter printed
    std::int64_t errors = 0;              // decode errors ffmpeg reported
    std::optional<double> firstErrorSeconds;
};
DecodeInspection inspectDecode(const std::string& log);

// Throws DamagedMediaError when the filters' media time stops short of the end of the streams
// measured (whatever ffmpeg's exit status), or when ffmpeg reported decode errors.
void checkWholeDecode(const MediaInfo& media, const std::string& log);
// The same for what the runs of a spread pass found together.
void checkWholeDecode(const MediaInfo& media, const DecodeInspection& found);

// The findings that need only the log: loudness, silence, black, freeze, interlace and active picture.
SignalInfo parse(const std::string& log, double duration);

// Adds what goes through the analyzers: picture levels, cadence, detail and bits in use, channel
// levels and their series, stereo phase. The per-frame luma figures come from `luma` when given,
// else from the signalstats lines of the log.
void extend(SignalInfo& signal, const std::string& log, const MediaInfo& media,
            const std::optional<std::string>& levelsDump, double levelsRate, const std::string& halfStats,
            const std::string& quarterStats, const std::optional<std::string>& bitsDump,
            const std::optional<LumaSeries>& luma = std::nullopt);

// The per-frame luma figures that signalstats printed into the log (YMIN, YMAX, YDIF, YBITDEPTH).
LumaSeries lumaSeries(const std::string& log);

// The length of a run that started (first group of `startPattern`) but never ended.
std::optional<double> trailingRun(const std::string& startPattern, std::int64_t endCount, const std::string& log,
                                  double duration);

struct LoudnessMeasurement {
    std::optional<double> integratedLKFS;
    std::optional<double> loudnessRangeLU;

    bool operator==(const LoudnessMeasurement&) const = default;
};

// Integrated loudness and loudness range of the programme (the first audio stream unless `programme`
// joins tracks) from `start` seconds to the end, in a short run of its own: the programme after a
// leader, whose tone the pass measured with it. Nothing when ffmpeg is missing, fails or prints no
// loudness summary; throws only Stopped.
std::optional<LoudnessMeasurement> measureLoudness(const std::filesystem::path& url, double start,
                                                   std::stop_token stop = {},
                                                   const AudioProgramme& programme = {});
std::vector<std::string> loudnessArguments(const std::filesystem::path& url, double start,
                                           const AudioProgramme& programme = {});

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
