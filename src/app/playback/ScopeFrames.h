#pragma once

// The scopes' input picture made from the frame on show: always 320 pixels wide, as high as the
// picture's proportions give, sampled nearest-neighbour without filtering. Frames of the layouts the
// media framework decodes into (NV12, NV21, I420, YV12, 4:2:2 planar, and the 10-bit 4:2:0 ones) are
// read straight from their planes, so the scopes measure the file's own code values: a 10-bit sample
// keeps its top 8 bits (64-940 reads as 16-235). Any other layout goes through an RGB image converted in
// the file's own colours. The colour facts come from the file's summary, never from the frame: full
// range only when the file says so, BT.709 when it names no matrix.

#include "kit/profiles/Report.h"
#include "kit/signal/Scopes.h"

#include <QImage>

#include <cstdint>
#include <optional>

class QVideoFrame;

namespace trellmoor::ScopeFrames {

inline constexpr std::int64_t frameWidth = 320;

// (videoHeight × 320) ÷ max(videoWidth, 1) in whole numbers, raised to 2 when below 3, then rounded
// down to even: 1920 × 1080 gives 180, 1080 × 1920 gives 568.
std::int64_t frameHeight(std::int64_t videoWidth, std::int64_t videoHeight);

// The colour facts of the file's scope frames.
bool fullRange(const VideoSummary& video);
ColorMatrix matrix(const VideoSummary& video);

// A 4:2:0 or 4:2:2 picture in memory: the luma plane and the two chroma planes at half width (rounded
// up), and half height for 4:2:0. Interleaved layouts point `cb` and `cr` into the same plane with a
// step of 2 samples. Strides are in bytes.
struct Planes {
    std::int64_t width = 0; // luma samples
    std::int64_t height = 0;
    const std::uint8_t* y = nullptr;
    std::int64_t yStride = 0;
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    std::int64_t cbStride = 0;
    std::int64_t crStride = 0;
    std::int64_t chromaStep = 1;
    // 1 when the chroma planes have half the luma rows (4:2:0), 0 when as many (4:2:2).
    int chromaRowShift = 1;
    // 2 for 16-bit little-endian samples, which are shifted right by `sampleShift` to 8 bits: 2 for
    // 10 bits kept in the low bits, 8 for samples kept in the high bits.
    int bytesPerSample = 1;
    int sampleShift = 0;
};

// Nothing when a plane is missing, a size is not above 0 or a stride is shorter than its row.
std::optional<ScopeFrame> fromPlanes(const Planes& planes, std::int64_t width, std::int64_t height,
                                     bool fullRange, ColorMatrix matrix);

// RGB back to Y'CbCr under the file's matrix and range. Nothing for a null image or an empty size.
std::optional<ScopeFrame> fromImage(const QImage& image, std::int64_t width, std::int64_t height,
                                    bool fullRange, ColorMatrix matrix);

// The frame's planes when it maps as one of the 4:2:0 layouts above, else its image. Nothing for an
// invalid frame or one that cannot be read.
std::optional<ScopeFrame> fromVideoFrame(const QVideoFrame& frame, std::int64_t width, std::int64_t height,
                                         bool fullRange, ColorMatrix matrix);

} // namespace trellmoor::ScopeFrames
