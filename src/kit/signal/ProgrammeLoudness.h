#pragma once

// The programme's loudness measured again after a leader: a short ffmpeg run of its own that follows
// the measuring pass when the file opens with line-up tone.

#include "kit/media/MediaInfo.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor::SignalAnalyzer {

struct Loudness {
    std::optional<double> integratedLKFS;
    std::optional<double> loudnessRangeLU;

    bool operator==(const Loudness&) const = default;
};

struct LoudnessMeasurement {
    std::optional<double> integratedLKFS;
    std::optional<double> loudnessRangeLU;
    // Where separate tracks carry the sound: every mix of `programme.mixes`, in that order; the two
    // figures above are the programme's own mix.
    std::vector<Loudness> mixes;

    bool operator==(const LoudnessMeasurement&) const = default;
};

// Integrated loudness and loudness range of the programme (the first audio stream unless `programme`
// joins tracks, when every mix the tracks carry is measured with it) from `start` seconds to the
// end, in a short run of its own: the programme after a leader, whose tone the pass measured with
// it. Nothing when ffmpeg is missing, fails or prints no loudness summary; throws only Stopped.
std::optional<LoudnessMeasurement> measureLoudness(const std::filesystem::path& url, double start,
                                                   std::stop_token stop = {},
                                                   const AudioProgramme& programme = {});
std::vector<std::string> loudnessArguments(const std::filesystem::path& url, double start,
                                           const AudioProgramme& programme = {});

} // namespace trellmoor::SignalAnalyzer
