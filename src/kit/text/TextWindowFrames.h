#pragma once

// The pictures between the sampled text frames, from which the frame where a text appears or goes is
// found without decoding the file again. Every picture of the measuring pass arrives as a YUV4MPEG2
// stream and is shrunk on arrival to about the width of the text frames; the scan takes crops of the
// ones around the times a text appears or goes and lets the rest go. While `keepAtMost` pictures are
// held, arrival waits, and ffmpeg with it, until the scan has caught up: what the scan gets does not
// depend on how busy the machine is.

#include "kit/base/Geometry.h"
#include "kit/media/SignalMeasurements.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/PassPlan.h"
#include "kit/signal/Scopes.h"
#include "kit/signal/Y4mSplitter.h"

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

class TextWindowFrames : public SignalAnalyzer::FrameStreamReader {
public:
    // Pictures wider than `widest` are shrunk by a whole factor to at most that width (never below it
    // by more than that factor allows). With a `rowStep` of 2 the pass sends every other row only,
    // each standing for two.
    TextWindowFrames(std::int64_t keepAtMost, std::int64_t widest, std::int64_t rowStep, bool fullRange,
                     ColorMatrix matrix);

    std::int64_t rowStep() const override;
    void read(const std::filesystem::path& fifo) override;
    void stop() override;
    // The next part of the stream (what read() passes on). Waits while too many pictures are held; a
    // wait that sees no picture let go for `patience` gives up holding the oldest one, so a scan that
    // stopped taking pictures cannot hold ffmpeg back for ever.
    void feed(std::string_view bytes);
    std::chrono::milliseconds patience{30000};

    // A stretch of pictures, each cropped to the same part of the picture.
    struct Crop {
        NormalizedRect rect;    // the part shown, in picture fractions (whole pixels of the pictures held)
        std::int64_t first = 0; // number of the first picture, counted from 0 in decoding order
        std::vector<ScopeFrame> frames;
    };
    // Pictures first to end - 1 cropped to `rect` (picture fractions), widened to whole pixels. Once
    // the stream has ended, pictures past its end are left out. None when one of them is missing, was
    // let go, or the stream was not one this reads.
    std::optional<Crop> crop(std::int64_t first, std::int64_t end, const NormalizedRect& rect) const;
    // Pictures before `frame` are not needed any more.
    void release(std::int64_t frame);

    // Picture `index` of a crop narrowed to `rect` (within the crop's own rect), in RGB and scaled to
    // the size ffmpeg would give that part of the source picture at no more than `widest` pixels
    // wide. Null when the part is empty.
    QImage picture(const Crop& crop, std::size_t index, const NormalizedRect& rect, int widest) const;

    // Pictures that have arrived, and whether the stream reached its end in good order.
    std::int64_t received() const;
    bool ended() const;
    // Waits until the pictures before `end` have arrived, or no more will: the stream was read to
    // its end, broke or was stopped. The pass may stream the pictures from another run than the one
    // writing the frame files, which can be ahead of it.
    void waitFor(std::int64_t end) const;

private:
    struct Picture {
        std::vector<std::uint8_t> y, u, v; // 4:2:0 at the held size
    };
    void store(const std::uint8_t* data);
    std::optional<std::pair<std::int64_t, std::int64_t>> span(double from, double to,
                                                              std::int64_t size) const;

    const std::int64_t keepAtMost_;
    const std::int64_t widest_;
    const std::int64_t rowStep_;
    const bool fullRange_;
    const ColorMatrix matrix_;

    struct Format {
        std::int64_t width = 0, height = 0;    // of the stream
        std::int64_t chromaX = 2, chromaY = 2; // its chroma subsampling
        int depth = 8;
        std::size_t frameBytes = 0;
        std::int64_t pictureHeight = 0;       // rows of the picture the stream's rows stand for
        std::int64_t factor = 1, factorY = 1; // it is shrunk by, across and down
        std::int64_t heldWidth = 0, heldHeight = 0;
    };
    static std::optional<Format> parseHeader(std::string_view line, std::int64_t widest,
                                             std::int64_t rowStep);

    // The stream's header line: the bytes of a frame, none for a stream this does not read.
    std::optional<std::size_t> header(std::string_view line);

    // Parsing, on the reading thread only.
    Y4mSplitter splitter_{[this](std::string_view line) { return header(line); },
                          [this](const std::uint8_t* frame) { store(frame); }};
    Format parsed_;

    mutable std::mutex lock_;
    std::condition_variable roomMade_;
    mutable std::condition_variable arrived_;
    Format format_; // as parsed_, for the other threads
    std::deque<Picture> held_;
    std::vector<Picture> spare_; // let go, for the next pictures to reuse
    std::int64_t firstHeld_ = 0; // number of held_.front()
    std::int64_t received_ = 0;
    std::int64_t releasedBelow_ = 0;
    bool stopped_ = false;
    bool ended_ = false;
    bool done_ = false; // read() has returned
    bool broken_ = false;
    PipeStream stream_;
};

} // namespace trellmoor
