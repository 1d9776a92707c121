#pragma once

// Reads on-screen text from sampled frames while ffmpeg is still writing them, so that recognition
// overlaps decoding. ffmpeg writes every sampled frame as a numbered PNG file ("%05d.png" from 1) into
// the request's folder; worker threads read each file once the next one exists (or decoding has ended)
// and keep what recognition found. Recognition is slower than decoding, so several frames are read at
// once on the cores the pass leaves idle; what was read is followed from frame to frame, and reaches
// the progress, in frame order. finish() then has the regions held on screen and narrows their edges.
// When the pass also streams every picture to the scan (holdWindows), the pictures around each place
// where a text appears or goes are kept as they pass, and the edges are narrowed on them instead of
// on pictures decoded again. The scan never removes the frame files: the folder belongs to whoever
// made it.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/TextPlacement.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"
#include "kit/text/TextWindowFrames.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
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

    // A reader for the pass to stream every picture to, so that the edges of the regions can be
    // narrowed without decoding the file again. Call before start(), when the pass will stream them.
    std::shared_ptr<SignalAnalyzer::FrameStreamReader> holdWindows(std::int64_t pictureWidth, bool fullRange,
                                                                   ColorMatrix matrix);

    // Starts the workers; later calls do nothing.
    void start();
    // Call once, after the writer has ended (whether it succeeded or not): reads the frames still
    // waiting, then returns the regions held on screen, edges narrowed, folded and sorted by start.
    // None when not a single frame was read.
    // Throws Stopped when `stop` is asked to stop while the edges are narrowed.
    std::optional<std::vector<TextRegion>> finish(std::stop_token stop = {});
    // Ends the workers without reading the frames still waiting, for a pass that failed or was stopped.
    void cancel();

    // Seconds of media time of frame file n (from 1).
    double frameTime(std::int64_t frame) const;
    // Source frames between two frame files: max(1, floor(source rate / rate)), 25 and 2 standing in
    // for rates not above 0.
    std::int64_t step() const;

    // How many frames are read at once: a share of the usable cores, since the pass that writes the
    // frames keeps most of them busy.
    static int readers();

    // How many edge windows the last finish() narrowed on pictures the pass streamed, rather than on
    // pictures decoded again.
    std::int64_t windowsFromThePass() const { return windowsFromThePass_; }

private:
    struct Read {
        std::vector<TextSample::Box> boxes;
        bool nextExisted = false;
        double seconds = 0;
    };

    void readFrames();
    // Follows the frames read so far in frame order, and hands them to the progress.
    void deliverInOrder();
    // Keeps what the edges of the lines that began or ended at frame n will need (delivery only).
    void holdEdges(std::int64_t frame, const TextPlacement::Tracker::Changes& changes);
    // The held window of a region's edge, as edge narrowing reads it; none when it was not kept.
    std::optional<TextPlacementReader::WindowReads> heldWindow(const TextRegion& region, bool head) const;

    SignalAnalyzer::TextFrameRequest request_;
    AnalysisProgress* progress_;
    std::optional<std::filesystem::path> source_;
    double duration_;

    std::mutex lock_;
    std::map<std::int64_t, Read> read_; // by frame number
    std::int64_t nextFrame_ = 1;        // the next frame a worker takes
    std::int64_t delivered_ = 0;        // frames handed to the progress, in order
    bool decodeFinished_ = false;
    bool cancelled_ = false;
    bool started_ = false;
    int readerCount_ = 1;
    std::vector<std::thread> workers_;

    // Delivery, in frame order: under deliveryLock_, taken before lock_ when both are held.
    std::mutex deliveryLock_;
    TextPlacement::Tracker tracker_;
    std::shared_ptr<TextWindowFrames> windows_;
    struct HeldCrop {
        std::int64_t line;
        TextWindowFrames::Crop crop;
    };
    // By frame file n: crops of the pictures between frame n - 1 and frame n, and the line each
    // was kept for.
    std::map<std::int64_t, std::vector<HeldCrop>> crops_;
    std::map<std::int64_t, std::int64_t> startOf_; // a line's first frame file, while its head is held
    mutable std::atomic<std::int64_t> windowsFromThePass_ = 0;
};

} // namespace trellmoor
