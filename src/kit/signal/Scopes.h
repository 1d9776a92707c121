#pragma once

#include "kit/media/SignalMeasurements.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace trellmoor {

// One picture at 8 bits per sample, 4:4:4, as the scopes read it.
struct ScopeFrame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
    bool fullRange = false;
    ColorMatrix matrix = ColorMatrix::bt709;

    // From the three planes back to back (Y, Cb, Cr); bytes beyond them are ignored. Nothing when the
    // size is empty or the bytes are fewer than three planes.
    static std::optional<ScopeFrame> make(std::span<const std::uint8_t> yuv444, std::int64_t width,
                                          std::int64_t height, bool fullRange, ColorMatrix matrix);

    // True when every plane holds width x height samples.
    bool planesComplete() const;
};

// Which scopes are shown.
struct ScopeOptions {
    bool waveform = false;
    bool parade = false;
    bool vectorscope = false;
    bool outOfRange = false; // the out-of-range overlay on the picture

    bool anyOn() const { return waveform || parade || vectorscope || outOfRange; }
    // The overlay is drawn on the picture, not in a panel.
    bool anyPanel() const { return waveform || parade || vectorscope; }
    bool operator==(const ScopeOptions&) const = default;
};

// Broadcast scopes of one frame as images: luma waveform, RGB parade, vectorscope, the picture as the
// analysis sees it and an overlay marking pixels outside the EBU R 103 ranges. Pure functions, safe on
// any thread.
namespace ScopeRenderer {

// Percent range the waveform and parade show, bottom to top.
inline constexpr float scopeLow = -10.0f;
inline constexpr float scopeHigh = 110.0f;

struct Color {
    std::uint8_t r, g, b;
};

// A canvas of 4 bytes per pixel (R, G, B, A), rows top to bottom, filled with the background colour when
// made. It draws straight into the image it ends up as, so a frame costs one allocation and no copy.
struct Bitmap {
    int width = 0;
    int height = 0;
    QImage image; // null when the size is empty or the memory is not there

    Bitmap(int width, int height, QImage::Format format = QImage::Format_RGBX8888);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    std::uint8_t* pixel(std::int64_t x, std::int64_t y) {
        return pixels_ +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                   4;
    }
    void set(std::int64_t x, std::int64_t y, Color color) {
        std::uint8_t* p = pixel(x, y);
        p[0] = color.r;
        p[1] = color.g;
        p[2] = color.b;
    }
    // Adds to R, G and B, each byte stopping at 255.
    void add(std::int64_t x, std::int64_t y, Color increment) {
        std::uint8_t* p = pixel(x, y);
        p[0] = static_cast<std::uint8_t>(std::min(p[0] + increment.r, 255));
        p[1] = static_cast<std::uint8_t>(std::min(p[1] + increment.g, 255));
        p[2] = static_cast<std::uint8_t>(std::min(p[2] + increment.b, 255));
    }
    std::optional<QImage> finish() const;

private:
    std::uint8_t* pixels_ = nullptr;
};

// The canvas row of a percent value on a canvas `height` rows high.
std::int64_t row(float percent, std::int64_t height);

std::optional<QImage> picture(const ScopeFrame& frame);
std::optional<QImage> waveform(const ScopeFrame& frame, int width, int height);
std::optional<QImage> parade(const ScopeFrame& frame, int width, int height);
std::optional<QImage> vectorscope(const ScopeFrame& frame, int size);

// The matrix's luma weights of red and blue (kr, kb); green's is what is left of 1.
std::pair<float, float> lumaWeights(ColorMatrix matrix);
// Colour differences (cb, cr) of R, G, B fractions 0...1 under the matrix's luma weights.
std::pair<float, float> chroma(float r, float g, float b, ColorMatrix matrix);

// One byte per pixel: 255 outside -5...105 %, 128 outside only -1...103 %, else 0, over luma and
// R, G, B. Empty when the frame's planes are short.
std::vector<std::uint8_t> outOfRangeMask(const ScopeFrame& frame);
std::optional<QImage> outOfRangeImage(const ScopeFrame& frame);

std::optional<std::vector<std::uint8_t>> pngData(const QImage& image);

} // namespace ScopeRenderer

} // namespace trellmoor
