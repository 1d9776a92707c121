#pragma once

// The per-frame luma figures that the measuring pass needs for picture levels and cadence: the
// lowest and highest code, the mean absolute difference from the frame before, and how many bits are
// set anywhere in the frame. They are the figures that ffmpeg's signalstats filter prints as YMIN,
// YMAX, YDIF and YBITDEPTH, worked out here from the raw luma plane: signalstats computes dozens of
// statistics per frame, chroma, hue and saturation among them, and costs more than the decode.

#include "kit/signal/LiveReaders.h"
#include "kit/signal/Y4mSplitter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// One entry per frame, in frame order.
struct LumaSeries {
    std::vector<std::int64_t> minimum;
    std::vector<std::int64_t> maximum;
    // As signalstats prints it: six significant digits ("%g").
    std::vector<double> difference;
    // The number of bits set in the OR of every code of the frame.
    std::vector<std::int64_t> bitDepth;

    bool operator==(const LumaSeries&) const = default;
};

// Measures the luma frames of a YUV4MPEG2 stream of grey pictures ("Cmono", or "Cmono10" and the
// like with two bytes a code, little-endian), as ffmpeg writes it. The stream carries the picture
// size, so a picture that ffmpeg turned (rotation metadata) is measured at the size it really has.
class LumaMeter {
public:
    // Any part of the stream, in order.
    void feed(std::string_view bytes);
    // Reads the stream from a named pipe until it ends, waiting for a writer first, or until stop().
    void read(const std::filesystem::path& fifo);
    // Ends a read() that waits on the pipe, now or later; the figures then count as cut short.
    void stop();

    // Measures one whole frame of width x height codes. The first frame differs from nothing: 0.
    void add(std::span<const std::uint8_t> frame, std::int64_t width, std::int64_t height, bool wide);

    const LumaSeries& series() const { return series_; }
    // False when the stream held something other than grey frames of one size, or ended inside a
    // frame: its figures then do not describe the whole picture.
    bool sound() const { return !cutShort_ && splitter_.whole(); }

private:
    // The bytes of one frame of the stream the header line describes; none for another stream.
    std::optional<std::size_t> parseHeader(std::string_view line);

    Y4mSplitter splitter_{[this](std::string_view line) { return parseHeader(line); },
                          [this](const std::uint8_t* frame) {
                              add({frame, frameBytes_}, width_, height_, wide_);
                          }};
    bool cutShort_ = false;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    bool wide_ = false;
    std::size_t frameBytes_ = 0;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint16_t> wideFrame_, widePrevious_;
    LumaSeries series_;
    PipeStream stream_;
};

} // namespace trellmoor
