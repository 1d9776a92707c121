#pragma once

// The scopes' input picture made from the frame on show: always 320 pixels wide, as high as the
// picture's proportions give, sampled nearest-neighbour without filtering. Frames of the 4:2:0 layouts
// the media framework decodes into (NV12, NV21, I420, YV12) are read straight from their planes; any
// other layout goes through an RGB image. The colour facts come from the file's summary, never from the
// frame: full range only when the file says so, BT.709 when it names no matrix.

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

// A 4:2:0 picture in memory: the luma plane and the two chroma planes at half resolution (rounded up).
// Interleaved layouts point `cb` and `cr` into the same plane with a step of 2.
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
