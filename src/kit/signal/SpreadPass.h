#pragma once

// The measuring pass spread over ffmpeg runs that work side by side. ffmpeg 5.1 runs a filter graph
// on one thread, so the branches of the single graph take turns on one core while the decoder's
// threads wait for them. Spread over runs, the branches share the cores, at the price of one more
// decode of the picture for each further run that reads it; the sound alone costs only its own
// decode. The runs are made from the parts of the single graph's plan, so every filter keeps its
// settings, and the luma figures that signalstats printed come from LumaMeter instead.

#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"
#include "kit/signal/LumaMeter.h"
#include "kit/signal/PassPlan.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

class AnalysisProgress;
class LiveFrameReader;

namespace SignalAnalyzer {

// One ffmpeg run of a spread pass.
struct Run {
    bool picture = false; // the detectors and the sampled copies: the levels frames on standard output
    bool fields = false;  // interlace detection and the luma frames for LumaMeter
    bool sound = false;
    std::string graph;
    std::vector<std::string> arguments; // without the program itself
};

// Whether the file's picture can be measured by a spread pass. A run without the detectors in front
// must see the very pictures that [vfull] sees in the single graph, so the decoder's pixel format has
// to be one that cropdetect, blackdetect, freezedetect, idet, signalstats and extractplanes all take
// as it comes (checked with ffmpeg 5.1), and the file needs a picture at all.
bool canSpread(const MediaInfo& media);

// The cores this process may run on.
int usableCores();
// The usable cores that other work leaves free: less the load of the last minute, at least 1.
int freeCores();

// The layout a pass uses: `wanted`, or for automatic the one that `cores` free cores pay for; always
// the single graph for a file that cannot spread.
Layout resolveLayout(Layout wanted, const MediaInfo& media, int cores);

// The runs of a spread layout, made from the plan's parts. The luma frames go to `lumaPipe` as a
// YUV4MPEG2 stream of grey frames.
std::vector<Run> runs(const PassPlan& plan, const std::filesystem::path& url, const MediaInfo& media,
                      Layout layout, const std::filesystem::path& lumaPipe);

struct SpreadResult {
    std::string levels; // the standard output of the picture run: the levels frames
    std::string log;    // the logs of all runs, picture run first, decoded as UTF-8
    LumaSeries luma;
    bool lumaSound = false; // the luma stream was whole and understood
};

// Runs the runs side by side, each with its own live log reader, the picture run's standard output
// going to `frames`, and reads the luma pipe on a thread of its own. A run that fails stops the others
// (their ffmpeg is killed), and so does `stop`. Every run is waited for; then Stopped is thrown when
// `stop` asked for it, else the first failure of a run; then each run's output is checked as
// checkOutput() checks the single run's, for the streams it carries, and the runs' decodes together
// as checkWholeDecode() checks the single run's.
SpreadResult runSpread(const std::filesystem::path& ffmpeg, const std::vector<Run>& runs,
                       const MediaInfo& media, const std::filesystem::path& lumaPipe,
                       AnalysisProgress* progress, LiveFrameReader* frames, double timeout,
                       std::stop_token stop = {});

} // namespace SignalAnalyzer

} // namespace trellmoor
