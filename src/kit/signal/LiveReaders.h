#pragma once

// Readers that turn the measuring pass's live ffmpeg output into progress records: the log lines
// (media time, audio level windows, detector events), the sampled levels frames on standard output,
// and the preview pictures from a named pipe. None of them affects the measurements.

#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/TrackSilence.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace trellmoor {

class LiveLogReader {
public:
    // `channels` below 2 counts as 1. With `silenceByTrack` the log finds silence track by track, and
    // the programme (the first `channels` channels) is silent where all of them are.
    LiveLogReader(AnalysisProgress& progress, std::int64_t channels, bool silenceByTrack = false);

    // One standard-error line without its line end.
    void feed(std::string_view line);
    // Emits the open audio window when it holds every channel; the measuring pass calls it once after
    // the run so that the last window arrives.
    void finish();

    // The media time of a frame line ("... pts_time:12.34"), which starts an audio window.
    static std::optional<double> frameTime(std::string_view line);

private:
    void flushWindowLocked();

    AnalysisProgress& progress_;
    std::mutex lock_;
    std::optional<double> windowTime_;
    std::map<std::int64_t, float> windowRMS_;
    std::map<std::int64_t, float> windowPeak_;
    std::int64_t channels_;
    std::optional<SignalAnalyzer::TrackSilence> trackSilence_;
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

// Reads a named pipe until it ends, or until stop() is called from any thread. The pipe is opened
// without blocking, so it needs no writer to open; the read waits for one and passes on every piece of
// data until the last writer has gone.
class PipeStream {
public:
    PipeStream();
    ~PipeStream();
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // True when the pipe ended; false when stopped or the pipe could not be opened. `pipeBytes`, when
    // above 0, asks for a pipe buffer of that size (best effort).
    bool read(const std::filesystem::path& fifo, const std::function<void(std::string_view)>& chunk,
              std::size_t bufferBytes, std::size_t pipeBytes = 0);
    // Ends a read() that waits on the pipe, now or later.
    void stop();

private:
    int wake_[2] = {-1, -1}; // stop() writes to [1]; read() watches [0]
};

class LivePreviewReader {
public:
    LivePreviewReader(AnalysisProgress& progress, std::int64_t width, std::int64_t height, double rate,
                      bool fullRange, ColorMatrix matrix);

    // Reads whole frames from the named pipe until it ends, waiting for a writer to open it first, or
    // until stop() is called. A partly read frame at the end is dropped.
    void read(const std::filesystem::path& fifo);
    // Ends a read() that waits on the pipe, now or later; safe from any thread.
    void stop() { stream_.stop(); }

private:
    PipeStream stream_;
    AnalysisProgress& progress_;
    std::int64_t width_;
    std::int64_t height_;
    double rate_;
    bool fullRange_;
    ColorMatrix matrix_;
};

// A thread that reads a named pipe with `read`, which returns when the pipe ends or when `stop` is
// called. On every way out the thread is released (a reader still waiting for a writer sees the
// pipe's end when one comes and goes), and after about 3 s at most stopped, whatever else still holds
// the pipe open; then joined.
class PipeReaderThread {
public:
    PipeReaderThread(std::function<void(const std::filesystem::path&)> read, std::function<void()> stop,
                     std::filesystem::path fifo);
    ~PipeReaderThread();
    PipeReaderThread(const PipeReaderThread&) = delete;
    PipeReaderThread& operator=(const PipeReaderThread&) = delete;

private:
    std::function<void()> stop_;
    std::filesystem::path fifo_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

} // namespace trellmoor
