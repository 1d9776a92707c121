#pragma once

// The measuring pass: ffmpeg decodes a probed file and measures picture and sound through one filter
// graph, feeds live progress while it runs, and turns the log and side outputs into a SignalInfo. The
// same graph can be spread over runs side by side (SpreadPass.h) for the same findings in less time.
// This file runs the pass and checks what a run gave; the plan (PassPlan.h), the reading of the log
// (PassLog.h) and the two short follow-up runs, programme loudness after a leader
// (ProgrammeLoudness.h) and the 2-pop check (TwoPop.h), have files of their own, included here so
// that a caller of the pass reaches all of it through this header.

#include "kit/base/Error.h"
#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"
#include "kit/signal/PassLog.h"
#include "kit/signal/PassPlan.h"
#include "kit/signal/ProgrammeLoudness.h"
#include "kit/signal/TwoPop.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trellmoor {

class AnalysisProgress;

namespace SignalAnalyzer {

// Measures the file through its filter graph, in one ffmpeg run or spread over several. Throws
// FFToolError when ffmpeg is missing, a run takes longer than `timeout` seconds or gives unusable
// output, DamagedMediaError when the decode fell short of the file or met errors, and Error when
// ffmpeg cannot be started. Blocks the calling thread; the scratch folder is removed and the pipe
// readers joined on every way out.
SignalInfo analyze(const std::filesystem::path& url, const MediaInfo& media, const Options& options = {},
                   AnalysisProgress* progress = nullptr, double timeout = 600);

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

// Throws DamagedMediaError when the filters' media time stops short of the end of the streams
// measured (whatever ffmpeg's exit status), or when ffmpeg reported decode errors.
void checkWholeDecode(const MediaInfo& media, const std::string& log);
// The same for what the runs of a spread pass found together.
void checkWholeDecode(const MediaInfo& media, const DecodeInspection& found);

} // namespace SignalAnalyzer

} // namespace trellmoor
