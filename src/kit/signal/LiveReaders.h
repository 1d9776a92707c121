#pragma once

// Readers that turn the measuring pass's live ffmpeg output into progress records: the log lines
// (media time, audio level windows, detector events), the sampled levels frames on standard output,
// and the preview pictures from a named pipe. None of them affects the measurements.

#include "kit/signal/AnalysisProgress.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

class LiveLogReader {
public:
    // `channels` below 2 counts as 1.
    LiveLogReader(AnalysisProgress& progress, std::int64_t channels);

    // One standard-error line without its line end.
    void feed(std::string_view line);
    // Emits the open audio window when it holds every channel; the measuring pass calls it once after
    // the run so that the last window arrives.
    void finish();

private:
    void flushWindowLocked();

    AnalysisProgress& progress_;
    std::mutex lock_;
    std::optional<double> windowTime_;
    std::map<std::int64_t, float> windowRMS_;
    std::map<std::int64_t, float> windowPeak_;
    std::int64_t channels_;
};

// Luma statistics of one 8-bit planar 4:4:4 frame, in percent of the nominal range.
struct LumaStatistics {
    float minPercent = 0;
    float maxPercent = 0;
    float meanPercent = 0;
    float lowPercent = 0;  // 5th percentile
    float highPercent = 0; // 95th percentile
};
LumaStatistics lumaStatistics(std::string_view yPlane, bool fullRange);

class LiveFrameReader {
public:
    LiveFrameReader(AnalysisProgress& progress, std::int64_t width, std::int64_t height, double rate,
                    bool fullRange, ColorMatrix matrix);

    // A chunk of standard output of any length; frames are cut as soon as they are whole.
    void feed(std::string_view chunk);

private:
    AnalysisProgress& progress_;
    std::int64_t width_;
    std::int64_t height_;
    double rate_;
    bool fullRange_;
    ColorMatrix matrix_;
    std::mutex lock_;
    std::string pending_;
    std::int64_t index_ = 0;
};

class LivePreviewReader {
public:
    LivePreviewReader(AnalysisProgress& progress, std::int64_t width, std::int64_t height, double rate,
                      bool fullRange, ColorMatrix matrix);

    // Reads whole frames from the named pipe until it ends; blocks in opening it until a writer opens
    // it. A partly read frame at the end is dropped.
    void read(const std::filesystem::path& fifo);

private:
    AnalysisProgress& progress_;
    std::int64_t width_;
    std::int64_t height_;
    double rate_;
    bool fullRange_;
    ColorMatrix matrix_;
};

} // namespace trellmoor
