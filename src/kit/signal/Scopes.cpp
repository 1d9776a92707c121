/*
 * Draws one 8-bit 4:4:4 frame as a picture, waveform, RGB parade, vectorscope or out-of-range
 * overlay, and encodes images as PNG. Each renderer checks that the planes are complete, paints on
 * a Bitmap and hands the image back through finish(). The three scopes draw their grid first and
 * then add a small step of light for every frame pixel, so brightness shows how many pixels share
 * a spot. Colour conversion and range limits come from LevelsAnalyzer, chosen by the frame's
 * matrix and range.
 */
#include "kit/signal/Scopes.h"

#include "kit/base/Text.h"
#include "kit/signal/LevelsAnalyzer.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace trellmoor {

// Expects the Y, Cb and Cr planes back to back, without row padding, and copies them so the frame
// owns its data. For 4 x 2 pixels, Y takes bytes 0 to 7, Cb 8 to 15 and Cr 16 to 23; further bytes
// are ignored.
std::optional<ScopeFrame> ScopeFrame::make(std::span<const std::uint8_t> yuv444, std::int64_t width,
                                           std::int64_t height, bool fullRange, ColorMatrix matrix) {
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto plane = static_cast<std::size_t>(width * height);
    // Dividing the buffer size avoids an overflow that multiplying the plane size by three could
    // cause.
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

// The fields can be filled without make(), so the renderers check again before indexing. A frame
// of zero size passes, which is why those that need a real image also test width and height.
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
constexpr Color overlayReject{248, 113, 113};
constexpr Color overlayPreferred{252, 211, 77};
constexpr std::uint8_t overlayAlpha = 200;

// Treats s as a brightness out of 255: the trace tint at 8 becomes 6, 7, 7. Large steps are capped
// at 255 per channel.
Color scaled(Color tint, int s) {
    return {static_cast<std::uint8_t>(std::min(s * tint.r / 255, 255)),
            static_cast<std::uint8_t>(std::min(s * tint.g / 255, 255)),
            static_cast<std::uint8_t>(std::min(s * tint.b / 255, 255))};
}

// row() for the trace loops: the same float arithmetic, with a plain conversion; positions too large for
// a 64-bit integer (never met from 8-bit codes) give -1, which lies outside every canvas as the
// saturated value would.
inline std::int64_t traceRow(float percent, float lastRow) {
    const float position = (scopeHigh - percent) / (scopeHigh - scopeLow) * lastRow + 0.5f;
    // Converting a float that does not fit the integer type is undefined, so the range is tested
    // first. The negated form sends NaN to -1 as well.
    if (!(position > -9.0e18f && position < 9.0e18f))
        return -1;
    return static_cast<std::int64_t>(position);
}

// The canvas column of every frame column: c x canvas width / frame width.
std::vector<std::int64_t> targetColumns(std::int64_t frameWidth, std::int64_t canvasWidth) {
    // A frame of 1920 on a canvas of 640 puts three frame columns into each canvas column, and the
    // last one, 1919, lands on 639, so a result never reaches the canvas width.
    std::vector<std::int64_t> columns(static_cast<std::size_t>(std::max<std::int64_t>(frameWidth, 0)));
    for (std::int64_t c = 0; c < frameWidth; ++c)
        columns[static_cast<std::size_t>(c)] = c * canvasWidth / frameWidth;
    return columns;
}

// Three pixels on, three off: 0 to 2 are drawn, 3 to 5 are not.
bool dashed(std::int64_t x) {
    return (x / 3) % 2 == 0;
}

// Must run before the trace, because it overwrites pixels where the trace adds to them. Solid
// lines mark 0 and 100 percent, dashed ones the limits at -5 and 105 and the steps between.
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
    // 383 is the first height at which 3060 / height would fall below 8, so the step never gets
    // dimmer than that. A frame 100 high gets 30 per hit.
    return frameHeight < 383 ? static_cast<int>(3060 / frameHeight) : 8;
}

std::uint8_t byteOfPercent(float percent) {
    // Maps 0 to 100 percent onto 0 to 255, so 20 gives 51. Values beyond either end are clamped,
    // and NaN becomes 0.
    const float value = std::round(percent * 2.55f);
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : static_cast<std::uint8_t>(value);
}

} // namespace

// Gives the red and blue weights; green is whatever remains to make 1. BT.709 leaves the switch to
// share the final return, which also serves any value not listed.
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

Bitmap::Bitmap(int w, int h, QImage::Format format) : width(std::max(w, 0)), height(std::max(h, 0)) {
    if (width < 1 || height < 1)
        return;
    image = QImage(width, height, format);
    // Pixels are addressed as 4 * (y * width + x), so an image with padded rows or another pixel
    // size is refused and left null.
    if (image.isNull() || image.bytesPerLine() != static_cast<qsizetype>(width) * 4) {
        image = QImage();
        return;
    }
    // The pointer stays good only while image keeps this buffer; replacing or detaching the image
    // would leave it stale.
    pixels_ = image.bits();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels_ + 4 * i;
        p[0] = background.r;
        p[1] = background.g;
        p[2] = background.b;
        p[3] = 255;
    }
}

// Callers get nothing, rather than a null image, when the canvas could not be created.
std::optional<QImage> Bitmap::finish() const {
    if (image.isNull())
        return std::nullopt;
    return image;
}

// scopeHigh lands on row 0 and scopeLow on the last row, with 0.5 added to round to the nearest.
// Percentages off the scale can give rows outside the canvas, so callers test contains() before
// drawing.
std::int64_t row(float percent, std::int64_t height) {
    const float position =
        (scopeHigh - percent) / (scopeHigh - scopeLow) * static_cast<float>(height - 1) + 0.5f;
    return Text::toInt64Or(position, -1);
}

std::optional<QImage> picture(const ScopeFrame& frame) {
    // The sizes are checked against the int range before they are narrowed for the canvas.
    if (!frame.planesComplete() || frame.width < 1 || frame.height < 1 || frame.width > INT32_MAX ||
        frame.height > INT32_MAX)
        return std::nullopt;
    Bitmap canvas(static_cast<int>(frame.width), static_cast<int>(frame.height));
    if (canvas.image.isNull())
        return std::nullopt;
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    // The canvas has the frame's size and no row padding, so one index serves both. The alpha byte
    // is skipped because the constructor already made it opaque.
    std::uint8_t* out = canvas.pixel(0, 0);
    const std::size_t count = static_cast<std::size_t>(frame.width * frame.height);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = convert(frame.y[i], frame.cb[i], frame.cr[i]);
        out[4 * i] = byteOfPercent(v.r);
        out[4 * i + 1] = byteOfPercent(v.g);
        out[4 * i + 2] = byteOfPercent(v.b);
    }
    return canvas.finish();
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
    // Only the luma of the result is read, so neutral chroma of 128 stands in for every pixel's
    // own and 256 conversions replace one per pixel.
    for (int code = 0; code < 256; ++code)
        rows[static_cast<std::size_t>(code)] =
            row(convert(static_cast<std::uint8_t>(code), 128, 128).y, height);
    const std::vector<std::int64_t> columns = targetColumns(frame.width, width);
    for (std::int64_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* line = frame.y.data() + y * frame.width;
        for (std::int64_t c = 0; c < frame.width; ++c) {
            const std::int64_t x = columns[static_cast<std::size_t>(c)];
            const std::int64_t r = rows[line[c]];
            // Hits on the same spot add up, so a flat area shows as a bright line and scattered
            // detail as a faint haze.
            if (canvas.contains(x, r))
                canvas.add(x, r, increment);
        }
    }
    return canvas.finish();
}

std::optional<QImage> parade(const ScopeFrame& frame, int width, int height) {
    if (!frame.planesComplete() || width < 1 || height < 1)
        return std::nullopt;
    Bitmap canvas(width, height);
    graticule(canvas);
    // Rounded down, so up to two columns at the right stay empty. At 640 wide a third is 213: red
    // fills 0 to 212, green 213 to 425, blue 426 to 638.
    const int third = width / 3;
    for (int x : {third, 2 * third})
        for (int y = 0; y < height; ++y)
            if (canvas.contains(x, y))
                canvas.set(x, y, gridColor);
    const int s = traceStep(frame.height);
    const Color red = scaled(paradeRed, s), green = scaled(paradeGreen, s), blue = scaled(paradeBlue, s);
    const LevelsAnalyzer::PixelConverter convert(frame.matrix, frame.fullRange);
    const auto lastRow = static_cast<float>(height - 1);
    const std::vector<std::int64_t> bases = targetColumns(frame.width, third);
    // The row is computed for each hit, unlike in waveform(), because red, green and blue depend
    // on all three codes and no table by luma code would do.
    const auto plot = [&](std::int64_t x, float percent, Color increment) {
        const std::int64_t r = traceRow(percent, lastRow);
        if (canvas.contains(x, r))
            canvas.add(x, r, increment);
    };
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t c = 0; c < frame.width; ++c) {
            const std::size_t i = static_cast<std::size_t>(y * frame.width + c);
            const auto v = convert(frame.y[i], frame.cb[i], frame.cr[i]);
            const std::int64_t base = bases[static_cast<std::size_t>(c)];
            plot(base, v.r, red);
            plot(third + base, v.g, green);
            plot(2 * third + base, v.b, blue);
        }
    }
    return canvas.finish();
}

std::pair<float, float> chroma(float r, float g, float b, ColorMatrix matrix) {
    const auto [kr, kb] = lumaWeights(matrix);
    const float y = kr * r + (1.0f - kr - kb) * g + kb * b;
    return {(b - y) / (2.0f * (1.0f - kb)), (r - y) / (2.0f * (1.0f - kr))};
}

std::optional<QImage> vectorscope(const ScopeFrame& frame, int size) {
    if (!frame.planesComplete() || size < 1)
        return std::nullopt;
    Bitmap canvas(size, size);
    // Since size is at least 1, the centre is always inside the canvas and the two axes need no
    // bounds test.
    const int c = size / 2;
    for (int x = 0; x < size; ++x)
        if (dashed(x))
            canvas.set(x, c, gridColor);
    for (int y = 0; y < size; ++y)
        canvas.set(c, y, gridColor);

    // Matches the 0.84 scale used for the trace: a chroma value of 0.5 on one axis lies on this
    // circle, 210 pixels from the centre at a size of 500.
    const double radius = 0.42 * size;
    for (int degree = 0; degree < 360; ++degree) {
        const double a = degree * std::numbers::pi / 180.0;
        const std::int64_t x = c + Text::toInt64Or(radius * std::cos(a), 0);
        // Subtracted because rows count downwards while positive Cr should point up.
        const std::int64_t y = c - Text::toInt64Or(radius * std::sin(a), 0);
        if (canvas.contains(x, y))
            canvas.set(x, y, gridColor);
    }

    const auto side = static_cast<float>(size);
    const auto offset = [side](float fraction) { return Text::toInt64Or(fraction * side * 0.84f, 0); };
    const auto position = [&](float u, float v) {
        return std::pair<std::int64_t, std::int64_t>{c + offset(u), c - offset(v)};
    };
    // Red, green, blue, yellow, cyan and magenta at 75 percent, the usual colour bar levels.
    constexpr float targets[6][3] = {{0.75f, 0, 0},     {0, 0.75f, 0},     {0, 0, 0.75f},
                                     {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f}, {0.75f, 0, 0.75f}};
    for (const auto& t : targets) {
        const auto [cb, cr] = chroma(t[0], t[1], t[2], frame.matrix);
        const auto [tx, ty] = position(cb, cr);
        // Draws a cross five pixels wide and high at the target. Each arm is tested separately, so
        // one near the edge is cut off rather than lost.
        for (int k = -2; k <= 2; ++k) {
            if (canvas.contains(tx + k, ty))
                canvas.set(tx + k, ty, limitColor);
            if (canvas.contains(tx, ty + k))
                canvas.set(tx, ty + k, limitColor);
        }
    }

    const std::int64_t pixels = frame.width * frame.height;
    // At least 1, so a tiny or empty frame does not divide by zero below.
    const std::int64_t step = pixels < 64 ? 1 : pixels / 64;
    // Small frames get brighter hits so that their sparse trace still shows. 320 x 180 pixels give
    // a step of 900 and a brightness of 11; 1920 x 1080 would give 0 and is raised to 6.
    const int s = static_cast<int>(std::max<std::int64_t>(10200 / step, 6));
    const Color increment = scaled(traceTint, s);
    // The trace's column depends on Cb alone and its row on Cr alone: work both out once per code.
    const float range = frame.fullRange ? 255.0f : 224.0f;
    std::array<std::int64_t, 256> column{}, line{};
    for (int code = 0; code < 256; ++code) {
        // Code 128 is the centre. In limited range, code 240 gives 112 / 224 = 0.5, the edge of
        // the circle.
        const float fraction = (static_cast<float>(code) - 128.0f) / range;
        column[static_cast<std::size_t>(code)] = c + offset(fraction);
        line[static_cast<std::size_t>(code)] = c - offset(fraction);
    }
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::int64_t x = column[frame.cb[static_cast<std::size_t>(i)]];
        const std::int64_t y = line[frame.cr[static_cast<std::size_t>(i)]];
        if (canvas.contains(x, y))
            canvas.add(x, y, increment);
    }
    return canvas.finish();
}

namespace {

// 255 outside the reject range, 128 outside only the preferred range, else 0.
std::uint8_t maskByte(const LevelsAnalyzer::RangeTable& table, std::uint8_t y, std::uint8_t cb,
                      std::uint8_t cr) {
    // The table is looked up by chroma and holds the luma limits that go with that pair, so a
    // pixel is judged by comparing its luma alone. The reject limits are tested first, so 255 wins
    // over 128.
    const auto& pair = table.at(cb, cr);
    if (table.lumaReject().outside(y) || pair.rgbReject.outside(y))
        return 255;
    return pair.strict.outside(y) ? 128 : 0;
}

} // namespace

// One byte per pixel, row by row. Incomplete planes give an empty mask, as does a frame of zero
// size.
std::vector<std::uint8_t> outOfRangeMask(const ScopeFrame& frame) {
    if (!frame.planesComplete())
        return {};
    const std::size_t count = static_cast<std::size_t>(frame.width * frame.height);
    std::vector<std::uint8_t> mask(count);
    const auto& table = LevelsAnalyzer::RangeTable::of(frame.matrix, frame.fullRange);
    for (std::size_t i = 0; i < count; ++i)
        mask[i] = maskByte(table, frame.y[i], frame.cb[i], frame.cr[i]);
    return mask;
}

std::optional<QImage> outOfRangeImage(const ScopeFrame& frame) {
    if (!frame.planesComplete() || frame.width < 1 || frame.height < 1 || frame.width > INT32_MAX ||
        frame.height > INT32_MAX)
        return std::nullopt;
    Bitmap canvas(static_cast<int>(frame.width), static_cast<int>(frame.height), QImage::Format_RGBA8888);
    if (canvas.image.isNull())
        return std::nullopt;
    // Clears the opaque background that the constructor painted, so pixels without a finding let
    // the picture below show through.
    canvas.image.fill(Qt::transparent);
    const auto& table = LevelsAnalyzer::RangeTable::of(frame.matrix, frame.fullRange);
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t x = 0; x < frame.width; ++x) {
            // Diagonal stripes three pixels wide.
            if (((x + y) / 3) % 2 != 0)
                continue;
            // Reached only on a stripe, so about half the pixels are never looked up and the gaps
            // keep the picture visible.
            const auto i = static_cast<std::size_t>(y * frame.width + x);
            const std::uint8_t m = maskByte(table, frame.y[i], frame.cb[i], frame.cr[i]);
            if (m == 0)
                continue;
            canvas.set(x, y, m == 255 ? overlayReject : overlayPreferred);
            // Set after the colour so that it is the final alpha of the pixel. The format is not
            // premultiplied, so the colour bytes need no scaling by it.
            canvas.pixel(x, y)[3] = overlayAlpha;
        }
    }
    return canvas.finish();
}

// Encodes in memory and copies the bytes out. bytes is declared before buffer because the buffer
// writes into it and must be destroyed first.
std::optional<std::vector<std::uint8_t>> pngData(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace ScopeRenderer

} // namespace trellmoor
