#pragma once

// The measuring pass's command, worked out before anything runs: the one filter graph that measures
// picture and sound, its outputs, and the parts from which a spread pass makes its runs.

#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace trellmoor::SignalAnalyzer {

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
    threeRuns,   // detectors and sampled copies, fields and luma (and every picture), sound: each in its
                 // own run
};

// Reads every decoded picture of the pass, as a YUV4MPEG2 stream from a named pipe, for work that
// needs the pictures between the sampled ones. It may take its time: ffmpeg waits for it.
class FrameStreamReader {
public:
    virtual ~FrameStreamReader() = default;
    // Reads the pipe until it ends, waiting for a writer first, or until stop().
    virtual void read(const std::filesystem::path& fifo) = 0;
    // Ends a read() now or later, from any thread.
    virtual void stop() = 0;
    // 2 when the reader needs every other row of the picture only: the pass then sends those alone.
    virtual std::int64_t rowStep() const { return 1; }
};

// One picture of the pass written as an 8-bit RGB PNG file: the first at or after `seconds` from the
// start, at most `maxWidth` pixels wide (never widened, the height following and even), as the frame
// exporter writes a frame for reading.
struct StillRequest {
    double seconds = 0;
    std::int64_t maxWidth = 0;
    std::filesystem::path file;
};

struct Options {
    bool includeDetail = false;
    std::optional<TextFrameRequest> textFrames;
    std::optional<StillRequest> still;
    // Every picture goes to this reader too, when the file's pixel format can be streamed
    // (canStreamFrames); else its stop() is called.
    std::shared_ptr<FrameStreamReader> everyFrame;
    std::optional<std::int64_t> previewWidth; // absent: no live preview
    std::stop_token stop;                     // stopping kills ffmpeg and the call throws Stopped
    Layout layout = Layout::automatic;
    // For a pass started on what the file's streams declare while the probe goes on: the whole
    // description, asked for once the pass has run, from which the findings are read.
    std::function<MediaInfo()> described;
};

// Levels samples per second of video time: the first of 4, 2, 1, 0.5 that keeps a file to at most
// 1500 samples, else 0.25.
double levelsSampleRate(double duration);

// The command of one pass, worked out before anything runs.
struct PassPlan {
    std::string graph;
    std::vector<std::string> arguments; // without the program itself

    // The parts the graph and the arguments are made of, from which a spread pass makes its runs.
    std::string detectors;                // cropdetect, blackdetect and freezedetect, in one chain, after
                                          // the format= that drops an alpha plane
    std::string copyLabels;               // the detectors' split labels other than [vfull]
    std::vector<std::string> copyChains;  // levels, bits, detail, text and preview chains
    std::vector<std::string> copyOutputs; // the output arguments of those chains
    std::string fieldsFilters;            // what [vfull] passes through before idet, "," included
    // The chain from [vevery], a split label of its own beside the others, to the frames pipe, and
    // its output arguments: a spread pass gives them to the run that measures the fields.
    std::vector<std::string> everyChains;
    std::vector<std::string> everyOutputs;
    std::vector<std::string> soundChains;
    std::vector<std::string> soundOutputs;

    std::int64_t levelsStep = 1; // every N-th source frame is a levels sample
    double levelsRate = 0;       // levels samples per second of media time
    bool highBitDepth = false;
    bool detail = false;
    bool text = false;
    std::int64_t previewWidth = 0; // 0: no preview
    std::int64_t previewHeight = 0;
    bool everyFrame = false; // every picture goes to the frames pipe
    bool still = false;
};

// Whether the decoded pictures of the file can be streamed as they are: planar YUV with 8 to 16 bits,
// as YUV4MPEG2 carries it.
bool canStreamFrames(const MediaInfo& media);

// `scratch` holds the statistics files, the bits file, the preview pipe and the frames pipe;
// `previewPipe` and `framesPipe` say whether those pipes exist. Paths in the graph are escaped for
// ffmpeg's filter-graph parser.
PassPlan plan(const std::filesystem::path& url, const MediaInfo& media, const Options& options,
              const std::filesystem::path& scratch, bool previewPipe, bool framesPipe = false);

// Channels of the sound the live meters follow: the programme's as the probe lays it out; 0 without
// sound.
std::int64_t programmeChannels(const MediaInfo& media);
// The pass finds silence track by track ("channel: 1 | silence_start: 2"): the sound is separate
// tracks, merged.
bool silenceByTrack(const MediaInfo& media);

// The preview size for a wanted width, or nothing when there is no picture to preview.
std::optional<std::pair<std::int64_t, std::int64_t>> previewSize(const MediaInfo& media,
                                                                 std::int64_t wantedWidth);

} // namespace trellmoor::SignalAnalyzer
