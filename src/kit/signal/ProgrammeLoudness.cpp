#include "kit/signal/ProgrammeLoudness.h"
#include "PassInternals.h"

#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/signal/PassLog.h"

#include <algorithm>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;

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

} // namespace trellmoor::SignalAnalyzer
