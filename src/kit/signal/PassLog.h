#pragma once

// Reading the measuring pass's log: the lines the filters printed, how far the decode got, the
// findings of the log alone, and those that go through the analyzers with the pass's side outputs.

#include "kit/media/MediaInfo.h"
#include "kit/signal/LumaMeter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor::SignalAnalyzer {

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

// The findings that need only the log: loudness, silence, black, freeze, interlace and active picture.
// `pictureStart`: where the picture's first frame lies on the file's timeline (MediaInfo::pictureStart);
// black and freezes, which the picture's filters time on that timeline, are counted from that frame.
SignalInfo parse(const std::string& log, double duration, double pictureStart = 0);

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
std::optional<double> trailingRun(const std::string& startPattern, std::int64_t endCount,
                                  const std::string& log, double duration);

} // namespace trellmoor::SignalAnalyzer
