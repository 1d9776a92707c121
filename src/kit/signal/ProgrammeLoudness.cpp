/*
 * Measures loudness from a given start by running ffmpeg's ebur128 filter and reading the summary
 * it logs. loudnessArguments builds the command and measureLoudness runs it, filters the log and
 * parses it. A plain programme uses one meter on the first audio stream; joined tracks are merged
 * once and split to one named meter per mix. Both functions must go through the mixes in the same
 * order with the same meter names, since a summary is found by its meter's name.
 */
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
    // The error code overload does not throw; if the path cannot be made absolute, the one given
    // is used.
    std::error_code error;
    const fs::path path = fs::absolute(url, error);
    // Placed before -i, -ss seeks in the input, so the meter never hears what comes before start.
    // A negative start becomes 0.000.
    std::vector<std::string> arguments = {"-hide_banner", "-nostats",
                                          "-ss",          Text::format("%.3f", std::max(start, 0.0)),
                                          "-i",           (error ? url : path).string()};
    if (!programme.joined()) {
        arguments.insert(arguments.end(),
                         {"-map", "0:a:0", "-af", "ebur128=framelog=verbose", "-f", "null", "-"});
        return arguments;
    }
    // The tracks the mixes span, merged as the measuring pass merges them, each mix through a meter of
    // its own.
    std::int64_t spanned = 2;
    // lastTrack is used as a count of tracks from the first one, so a mix ending at 6 merges the
    // first six. The programme must hold at least that many tracks, and at least two.
    for (const MixPlace& mix : programme.mixes)
        spanned = std::max(spanned, programme.lastTrack(mix));
    std::vector<std::string> chains = mergeChains(std::vector<AudioTrack>(
        programme.tracks.begin(), programme.tracks.begin() + std::ptrdiff_t(spanned)));
    std::string labels;
    for (std::size_t i = 0; i < programme.mixes.size(); ++i)
        labels += "[" + mixMeterName(i) + "]";
    // A filter output can feed only one input, so the merged sound is split into one labelled copy
    // per mix.
    chains.back() += ",asplit=" + std::to_string(programme.mixes.size()) + labels;
    for (std::size_t i = 0; i < programme.mixes.size(); ++i)
        chains.push_back(mixMeterChain(programme, i, "framelog=verbose"));
    arguments.insert(arguments.end(), {"-filter_complex", Text::join(chains, ";")});
    // Each meter's output goes to a null output of its own, since the run exists only for its log.
    for (std::size_t i = 0; i < programme.mixes.size(); ++i)
        arguments.insert(arguments.end(), {"-map", "[" + mixMeterName(i) + "out]", "-f", "null", "-"});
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
        // A clean exit alone is not enough: without a summary in the log there are no figures to
        // read.
        if (result.status != 0 || findings.find("] Summary:") == std::string::npos)
            return std::nullopt;
        if (!programme.joined()) {
            const SignalInfo summary = parse(findings, 0);
            if (!summary.integratedLKFS)
                return std::nullopt;
            return LoudnessMeasurement{summary.integratedLKFS, summary.loudnessRangeLU, {}};
        }
        LoudnessMeasurement measured;
        const std::optional<MixPlace> own = programme.place();
        for (std::size_t i = 0; i < programme.mixes.size(); ++i) {
            const SignalInfo summary = parse(meterSummary(findings, "ebur128@" + mixMeterName(i)), 0);
            // Added even when its figures are missing, so that positions keep matching
            // programme.mixes.
            measured.mixes.push_back(Loudness{summary.integratedLKFS, summary.loudnessRangeLU});
            if (programme.mixes[i] == own) {
                measured.integratedLKFS = summary.integratedLKFS;
                measured.loudnessRangeLU = summary.loudnessRangeLU;
            }
        }
        // Without a figure for the programme's own mix the whole result is dropped, even if other
        // mixes were measured.
        if (!measured.integratedLKFS)
            return std::nullopt;
        return measured;
    } catch (const std::exception&) {
        // Failures derived from std::exception end as no measurement; anything else passes on to
        // the caller.
        return std::nullopt;
    }
}

} // namespace trellmoor::SignalAnalyzer
