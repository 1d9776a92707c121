/*
 * Draws a video frame as scope images: the converted picture, a luma waveform, an RGB parade, a
 * vectorscope and an overlay of out-of-range pixels. A ScopeFrame holds the three full-size
 * planes, and the renderers check that they are complete before indexing them. Codes become
 * percentages through the pixel converter, percentages become rows, and hits are added into a
 * Bitmap whose bytes are finally copied into a QImage. The graticule goes down before the trace,
 * because set overwrites while add brightens what is already there. Bitmap's set and add do no
 * bounds check, so callers keep coordinates inside the canvas.
 */
#include "kit/Scopes.h"

#include "kit/LevelsAnalyzer.h"
#include "kit/Text.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace trellmoor {

// Splits one planar buffer into its three planes: a 2 by 2 frame needs 12 bytes, 0 to 3 for y, 4
// to 7 for cb and 8 to 11 for cr. A shorter buffer gives no frame; bytes past the third plane are
// ignored.
std::optional<ScopeFrame> ScopeFrame::make(std::span<const std::uint8_t> yuv444, std::int64_t width,
                                                 std::int64_t height, bool fullRange, ColorMatrix matrix) {
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto plane = static_cast<std::size_t>(width * height);
    // Dividing the size, instead of multiplying the plane by three, keeps this comparison from
    // overflowing.
    if (yuv444.size() / 3 < plane)
        return std::nullopt;
    ScopeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.y.assign(yuv444.begin(), yuv444.begin() + static_cast<std::ptrdiff_t>(plane));
    frame.cb.assign(yuv444.begin() + static_cast<std::ptrdiff_t>(plane),
                    yuv444.begin() + static_cast<std::ptrdiff_t>(2 * plane));
    frame.cr.assign(yuv444.begin() + static_cast<std::ptrdiff_t>(2 * plane),
                    yuv444.begin() + static_cast<std::ptrdiff_t>(3 * plane));
    frame.fullRange = fullRange;
    frame.matrix = matrix;
    return frame;
}

// The fields can be set without make, so renderers ask again before indexing. A zero width or
// height counts as complete, since no pixel is needed; renderers that cannot work with an empty
// frame test for that themselves.
bool ScopeFrame::planesComplete() const {
    if (width < 0 || height < 0)
        return false;
    const auto plane = static_cast<std::size_t>(width * height);
    return y.size() >= plane && cb.size() >= plane && cr.size() >= plane;
}

namespace ScopeRenderer {

namespace {

constexpr Color background{28, 30, 35};
constexpr Color gridColor{70, 74, 82};
constexpr Color nominalColor{74, 222, 128};
constexpr Color limitColor{252, 211, 77};
constexpr Color traceTint{220, 226, 232};
constexpr Color paradeRed{248, 113, 113};
constexpr Color paradeGreen{74, 222, 128};
constexpr Color paradeBlue{96, 165, 250};
constexpr std::uint8_t overlayAlpha = 200;

// Scales a tint by s / 255 and clamps before narrowing, so a large s saturates instead of wrapping
// round. Division drops the fraction, so a small s can turn a channel to 0.
Color scaled(Color tint, int s) {
    return {static_cast<std::uint8_t>(std::min(s * tint.r / 255, 255)),
            static_cast<std::uint8_t>(std::min(s * tint.g / 255, 255)),
            static_cast<std::uint8_t>(std::min(s * tint.b / 255, 255))};
}

// Three pixels on, three off: x 0 to 2 are drawn, 3 to 5 skipped.
bool dashed(std::int64_t x) { return (x / 3) % 2 == 0; }

// Marks 0 and 100 percent as solid lines, and -5, 105 and the steps of 20 between as dashes. On a
// low canvas several levels may share a row, and the one drawn last wins.
void graticule(Bitmap& canvas) {
    const auto solid = [&](float percent, Color color) {
        const std::int64_t r = row(percent, canvas.height);
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.contains(x, r))
                canvas.set(x, r, color);
    };
    const auto dashes = [&](float percent, Color color) {
        const std::int64_t r = row(percent, canvas.height);
        for (int x = 0; x < canvas.width; ++x)
            if (dashed(x) && canvas.contains(x, r))
                canvas.set(x, r, color);
    };
    solid(0, nominalColor);
    solid(100, nominalColor);
    dashes(-5, limitColor);
    dashes(105, limitColor);
    for (float percent : {20.0f, 40.0f, 60.0f, 80.0f})
        dashes(percent, gridColor);
}

// Brightness of one waveform or parade hit, so that a short frame still lights its trace.
int traceStep(std::int64_t frameHeight) {
    if (frameHeight < 1)
        return 0;
    // A height of 100 gives 30 per hit. At 382 the division still gives 8, and from 383 it would
    // drop to 7 and on towards 0, so 8 is the floor.
    return frameHeight < 383 ? static_cast<int>(3060 / frameHeight) : 8;
}

// Expects a format of four bytes per pixel in red, green, blue, alpha order, as Bitmap stores
// them. The pixels are copied, so the image does not depend on the canvas after the return.
std::optional<QImage> image(const Bitmap& canvas, QImage::Format format) {
    if (canvas.width < 1 || canvas.height < 1)
        return std::nullopt;
    QImage result(canvas.width, canvas.height, format);
    if (result.isNull())
        return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(canvas.width) * 4;
    for (int y = 0; y < canvas.height; ++y)
        std::memcpy(result.scanLine(y), canvas.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return result;
}

std::pair<float, float> lumaWeights(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601:
        return {0.299f, 0.114f};
    case ColorMatrix::bt2020:
        return {0.2627f, 0.0593f};
    case ColorMatrix::bt709:
        break;
    }
    return {0.2126f, 0.0722f};
}

// Maps 0 to 100 percent onto 0 to 255, so 40 gives 102, and clamps outside that.
std::uint8_t byteOfPercent(float percent) {
    const float value = std::round(percent * 2.55f);
    // Written as a negated comparison so that NaN also ends up as 0 and never reaches the cast.
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : static_cast<std::uint8_t>(value);
}

} // namespace

// Negative sizes become 0, which leaves an empty pixel buffer. Otherwise the canvas starts as
// opaque background.
Bitmap::Bitmap(int w, int h) : width(std::max(w, 0)), height(std::max(h, 0)) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = background.r;
        pixels[i + 1] = background.g;
        pixels[i + 2] = background.b;
        pixels[i + 3] = 255;
    }
}

// Leaves the alpha byte as it was, which is why outOfRangeImage writes alpha itself. x and y must
// lie inside the canvas.
void Bitmap::set(std::int64_t x, std::int64_t y, Color color) {
    std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) * 4;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
}

// Saturates at 255, so places hit often grow brighter up to full and do not wrap back to dark.
void Bitmap::add(std::int64_t x, std::int64_t y, Color increment) {
    std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) * 4;
    p[0] = static_cast<std::uint8_t>(std::min(p[0] + increment.r, 255));
    p[1] = static_cast<std::uint8_t>(std::min(p[1] + increment.g, 255));
    p[2] = static_cast<std::uint8_t>(std::min(p[2] + increment.b, 255));
}

// Puts scopeHigh on row 0 and scopeLow on row height - 1, since rows count downwards; the added
// half rounds to the nearest row. The result can lie outside the canvas, and the fallback of -1
// does too, so callers test it before drawing.
std::int64_t row(float percent, std::int64_t height) {
    const float position = (scopeHigh - percent) / (scopeHigh - scopeLow) * static_cast<float>(height - 1) + 0.5f;
    return Text::toInt64Or(position, -1);
}

std::optional<QImage> picture(const ScopeFrame& frame) {
    // Bitmap takes int sizes, so larger dimensions are refused before the casts below.
    if (!frame.planesComplete() || frame.width < 1 || frame.height < 1 || frame.width > INT32_MAX ||
        frame.height > INT32_MAX)
        return std::nullopt;
    Bitmap canvas(static_cast<int>(frame.width), static_cast<int>(frame.height));
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    const std::size_t count = static_cast<std::size_t>(frame.width * frame.height);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = convert(frame.y[i], frame.cb[i], frame.cr[i]);
        canvas.pixels[4 * i] = byteOfPercent(v.r);
        canvas.pixels[4 * i + 1] = byteOfPercent(v.g);
        canvas.pixels[4 * i + 2] = byteOfPercent(v.b);
    }
    return image(canvas, QImage::Format_RGBX8888);
}

std::optional<QImage> waveform(const ScopeFrame& frame, int width, int height) {
    if (!frame.planesComplete() || width < 1 || height < 1)
        return std::nullopt;
    Bitmap canvas(width, height);
    graticule(canvas);
    const Color increment = scaled(traceTint, traceStep(frame.height));
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    // The row of every luma code, worked out once.
    std::array<std::int64_t, 256> rows{};
    // Luma alone sets the row, so chroma is held at its neutral code 128 and the converter runs
    // 256 times instead of once per pixel.
    for (int code = 0; code < 256; ++code)
        rows[static_cast<std::size_t>(code)] = row(convert(static_cast<std::uint8_t>(code), 128, 128).y, height);
    for (std::int64_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* line = frame.y.data() + y * frame.width;
        for (std::int64_t c = 0; c < frame.width; ++c) {
            // Multiplying first keeps the precision: column 1919 of 1920 lands on 479 of a 480
            // wide canvas. On a canvas wider than the frame some columns get no trace.
            const std::int64_t x = c * width / frame.width;
            const std::int64_t r = rows[line[c]];
            if (canvas.contains(x, r))
                canvas.add(x, r, increment);
        }
    }
    return image(canvas, QImage::Format_RGBX8888);
}

std::optional<QImage> parade(const ScopeFrame& frame, int width, int height) {
    if (!frame.planesComplete() || width < 1 || height < 1)
        return std::nullopt;
    Bitmap canvas(width, height);
    graticule(canvas);
    // Width 302 gives panels of 100 starting at 0, 100 and 200; the two columns left over at the
    // right get no trace.
    const int third = width / 3;
    for (int x : {third, 2 * third})
        for (int y = 0; y < height; ++y)
            if (canvas.contains(x, y))
                canvas.set(x, y, gridColor);
    const int s = traceStep(frame.height);
    const Color red = scaled(paradeRed, s), green = scaled(paradeGreen, s), blue = scaled(paradeBlue, s);
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    const auto plot = [&](std::int64_t x, float percent, Color increment) {
        const std::int64_t r = row(percent, height);
        if (canvas.contains(x, r))
            canvas.add(x, r, increment);
    };
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t c = 0; c < frame.width; ++c) {
            const std::size_t i = static_cast<std::size_t>(y * frame.width + c);
            const auto v = convert(frame.y[i], frame.cb[i], frame.cr[i]);
            // Stays below third for a canvas at least 3 wide, so no channel runs into the next
            // panel.
            const std::int64_t base = c * third / frame.width;
            plot(base, v.r, red);
            plot(third + base, v.g, green);
            plot(2 * third + base, v.b, blue);
        }
    }
    return image(canvas, QImage::Format_RGBX8888);
}

// Turns RGB fractions into colour differences, returned as cb then cr. The divisors scale them to
// -0.5 to 0.5: full blue in BT.709 has y = 0.0722, and 0.9278 / 1.8556 = 0.5. Equal r, g and b
// give about 0 for both.
std::pair<float, float> chroma(float r, float g, float b, ColorMatrix matrix) {
    const auto [kr, kb] = lumaWeights(matrix);
    const float y = kr * r + (1.0f - kr - kb) * g + kb * b;
    return {(b - y) / (2.0f * (1.0f - kb)), (r - y) / (2.0f * (1.0f - kr))};
}

std::optional<QImage> vectorscope(const ScopeFrame& frame, int size) {
    if (!frame.planesComplete() || size < 1)
        return std::nullopt;
    Bitmap canvas(size, size);
    const int c = size / 2;
    for (int x = 0; x < size; ++x)
        if (dashed(x))
            canvas.set(x, c, gridColor);
    for (int y = 0; y < size; ++y)
        canvas.set(c, y, gridColor);

    // The circle lies where a colour difference of 0.5 falls: half of the 0.84 span used below is
    // this 0.42. Change both together.
    const double radius = 0.42 * size;
    for (int degree = 0; degree < 360; ++degree) {
        const double a = degree * std::numbers::pi / 180.0;
        const std::int64_t x = c + Text::toInt64Or(radius * std::cos(a), 0);
        const std::int64_t y = c - Text::toInt64Or(radius * std::sin(a), 0);
        if (canvas.contains(x, y))
            canvas.set(x, y, gridColor);
    }

    const float span = static_cast<float>(size) * 0.84f;
    const auto position = [&](float u, float v) {
        // cb runs to the right and cr upwards, hence the subtraction, as rows count downwards.
        return std::pair<std::int64_t, std::int64_t>{c + Text::toInt64Or(u * span, 0), c - Text::toInt64Or(v * span, 0)};
    };
    // Red, green, blue, yellow, cyan and magenta at 75 percent. They go through the frame's own
    // matrix, so the marks move with it; red has a cr of 0.375 in each.
    constexpr float targets[6][3] = {{0.75f, 0, 0},     {0, 0.75f, 0},     {0, 0, 0.75f},
                                     {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f}, {0.75f, 0, 0.75f}};
    for (const auto& t : targets) {
        const auto [cb, cr] = chroma(t[0], t[1], t[2], frame.matrix);
        const auto [tx, ty] = position(cb, cr);
        // Draws a cross five pixels wide and high, testing each pixel because a small canvas can
        // cut it off.
        for (int k = -2; k <= 2; ++k) {
            if (canvas.contains(tx + k, ty))
                canvas.set(tx + k, ty, limitColor);
            if (canvas.contains(tx, ty + k))
                canvas.set(tx, ty + k, limitColor);
        }
    }

    const std::int64_t pixels = frame.width * frame.height;
    // Fewer than 64 pixels would make the quotient 0 and the next line divide by zero.
    const std::int64_t step = pixels < 64 ? 1 : pixels / 64;
    // Fewer pixels get brighter hits: 320 by 180 gives a step of 900 and s = 11. A 1920 by 1080
    // frame would give 0; the floor of 6 still adds 5 to each channel after scaling.
    const int s = static_cast<int>(std::max<std::int64_t>(10200 / step, 6));
    const Color increment = scaled(traceTint, s);
    // Limited-range chroma spans codes 16 to 240, so 240 gives 112 / 224 = 0.5 and meets the
    // circle. Codes beyond that span plot outside it.
    const float range = frame.fullRange ? 255.0f : 224.0f;
    std::array<float, 256> fraction{};
    for (int code = 0; code < 256; ++code)
        fraction[static_cast<std::size_t>(code)] = (static_cast<float>(code) - 128.0f) / range;
    for (std::int64_t i = 0; i < pixels; ++i) {
        const auto [x, y] = position(fraction[frame.cb[static_cast<std::size_t>(i)]],
                                     fraction[frame.cr[static_cast<std::size_t>(i)]]);
        if (canvas.contains(x, y))
            canvas.add(x, y, increment);
    }
    return image(canvas, QImage::Format_RGBX8888);
}

// One byte per pixel in row order: 255 past the reject limits, 128 past the strict ones, 0
// otherwise. Incomplete planes give an empty mask.
std::vector<std::uint8_t> outOfRangeMask(const ScopeFrame& frame) {
    if (!frame.planesComplete())
        return {};
    const std::size_t count = static_cast<std::size_t>(frame.width * frame.height);
    std::vector<std::uint8_t> mask(count, 0);
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = convert(frame.y[i], frame.cb[i], frame.cr[i]);
        // Luma and all three RGB channels are judged together, so one channel out of range marks a
        // pixel whose luma is within limits.
        const float lo = std::min({v.y, v.r, v.g, v.b});
        const float hi = std::max({v.y, v.r, v.g, v.b});
        // Tested first, so a pixel past both pairs of limits gets 255 and not 128.
        if (lo < LevelsAnalyzer::rejectLow || hi > LevelsAnalyzer::rejectHigh)
            mask[i] = 255;
        else if (lo < LevelsAnalyzer::strictLow || hi > LevelsAnalyzer::strictHigh)
            mask[i] = 128;
    }
    return mask;
}

std::optional<QImage> outOfRangeImage(const ScopeFrame& frame) {
    if (!frame.planesComplete() || frame.width < 1 || frame.height < 1 || frame.width > INT32_MAX ||
        frame.height > INT32_MAX)
        return std::nullopt;
    const std::vector<std::uint8_t> mask = outOfRangeMask(frame);
    Bitmap canvas(static_cast<int>(frame.width), static_cast<int>(frame.height));
    // Clears the opaque background to fully transparent, so pixels that are not painted let the
    // picture beneath show through.
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t x = 0; x < frame.width; ++x) {
            const std::uint8_t m = mask[static_cast<std::size_t>(y * frame.width + x)];
            // Paints diagonal stripes: x + y from 0 to 2 is drawn, 3 to 5 skipped. A lone marked
            // pixel in a gap therefore does not show.
            if (m == 0 || ((x + y) / 3) % 2 != 0)
                continue;
            const Color color = m == 255 ? paradeRed : limitColor;
            canvas.set(x, y, color);
            canvas.pixels[static_cast<std::size_t>(y * frame.width + x) * 4 + 3] = overlayAlpha;
        }
    }
    // This format keeps the alpha byte, unlike the RGBX one used for the opaque scopes.
    return image(canvas, QImage::Format_RGBA8888);
}

std::optional<std::vector<std::uint8_t>> pngData(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    // Writes straight into bytes, so it is declared after it and destroyed before it.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace ScopeRenderer

} // namespace trellmoor
