#pragma once

// Reads on-screen text from sampled frames while ffmpeg is still writing them, so that recognition
// overlaps decoding. ffmpeg writes every sampled frame as a numbered PNG file ("%05d.png" from 1) into
// the request's folder; a worker thread reads each file once the next one exists (or decoding has
// ended) and keeps what recognition found. finish() then tracks the samples into regions and narrows
// their edges. The scan never removes the frame files: the folder belongs to whoever made it.

#include "kit/media/MediaInfo.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/profiles/TextPlacement.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace trellmoor {

class AnalysisProgress;

class TextFrameScan {
public:
    // With a duration and a source rate above 0, records the expected number of frame files and the step
    // in `progress` (when given), without announcing it.
    TextFrameScan(SignalAnalyzer::TextFrameRequest request, AnalysisProgress* progress,
                  std::optional<std::filesystem::path> source, double duration);
    // Ends and joins a worker that finish() was never asked to end.
    ~TextFrameScan();
    TextFrameScan(const TextFrameScan&) = delete;
    TextFrameScan& operator=(const TextFrameScan&) = delete;

    // Starts the worker; later calls do nothing.
    void start();
    // Call once, after the writer has ended (whether it succeeded or not): reads the frames still
    // waiting, then returns the regions held on screen, edges narrowed, folded and sorted by start.
    // None when not a single frame was read.
    // Throws Stopped when `stop` is asked to stop while the edges are narrowed.
    std::optional<std::vector<TextRegion>> finish(std::stop_token stop = {});
    // Ends the worker without reading the frames still waiting, for a pass that failed or was stopped.
    void cancel();

    // Seconds of media time of frame file n (from 1).
    double frameTime(std::int64_t frame) const;
    // Source frames between two frame files: max(1, floor(source rate / rate)), 25 and 2 standing in
    // for rates not above 0.
    std::int64_t step() const;

private:
    void readFrames();

    SignalAnalyzer::TextFrameRequest request_;
    AnalysisProgress* progress_;
    std::optional<std::filesystem::path> source_;
    double duration_;

    std::mutex lock_;
    std::vector<TextSample> samples_;
    bool decodeFinished_ = false;
    bool cancelled_ = false;
    bool started_ = false;
    std::thread worker_;
};

} // namespace trellmoor
