#include "app/playback/VideoFrameImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace trellmoor {

namespace {

// Where one component of a frame's layout lies: its plane, its first sample's place and the distance
// between samples (in samples), and how much smaller than the picture it is sampled.
struct Component {
    int plane = 0;
    int offset = 0;
    int step = 1;
    int xShift = 0;
    int yShift = 0;
};

// A layout Qt names: its three components, the bytes of one sample, how far a stored sample is shifted
// up, and its bits.
struct Layout {
    std::array<Component, 3> components;
    int planes = 0;
    int sampleBytes = 1;
    int shift = 0;
    int bits = 8;
};

std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return Layout{{{{0}, {1, 0, 1, 1, 1}, {2, 0, 1, 1, 1}}}, 3};
    case QVideoFrameFormat::Format_YV12:
        return Layout{{{{0}, {2, 0, 1, 1, 1}, {1, 0, 1, 1, 1}}}, 3};
    case QVideoFrameFormat::Format_YUV422P:
        return Layout{{{{0}, {1, 0, 1, 1, 0}, {2, 0, 1, 1, 0}}}, 3};
    case QVideoFrameFormat::Format_YUV420P10:
        // 10 bits in the low bits of 16.
        return Layout{{{{0}, {1, 0, 1, 1, 1}, {2, 0, 1, 1, 1}}}, 3, 2, 0, 10};
    case QVideoFrameFormat::Format_NV12:
        return Layout{{{{0}, {1, 0, 2, 1, 1}, {1, 1, 2, 1, 1}}}, 2};
    case QVideoFrameFormat::Format_NV21:
        return Layout{{{{0}, {1, 1, 2, 1, 1}, {1, 0, 2, 1, 1}}}, 2};
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // Samples in the high bits of 16: their top 10 bits are read.
        return Layout{{{{0}, {1, 0, 2, 1, 1}, {1, 1, 2, 1, 1}}}, 2, 2, 6, 10};
    case QVideoFrameFormat::Format_UYVY:
        return Layout{{{{0, 1, 2}, {0, 0, 4, 1, 0}, {0, 2, 4, 1, 0}}}, 1};
    case QVideoFrameFormat::Format_YUYV:
        return Layout{{{{0, 0, 2}, {0, 1, 4, 1, 0}, {0, 3, 4, 1, 0}}}, 1};
    default:
        return std::nullopt;
    }
}

// The 16-bit semi-planar layouts carry their interleaved chroma in rows as long in bytes as the luma
// rows; Qt 6.4 also gives that name to a frame of three 4:2:0 planes of which it maps two, whose
// second plane then has rows half as long.
bool wholeSemiPlanar16(const QVideoFrame& mapped) {
    return mapped.planeCount() == 2 && mapped.bytesPerLine(1) >= 2 * mapped.width();
}

bool sixteenSemiPlanar(QVideoFrameFormat::PixelFormat format) {
    return format == QVideoFrameFormat::Format_P016 || format == QVideoFrameFormat::Format_P010;
}

// Qt 6.4 also names a 4:4:4 picture's planes 4:2:0, mapping half their rows: its chroma rows are then as
// long as its luma rows, where a 4:2:0 picture's are about half as long. Pictures up to 128 samples
// wide are let through: there the rows' alignment can make both lengths the same.
bool whole420(const QVideoFrame& mapped) {
    return mapped.planeCount() == 3 &&
           (mapped.width() <= 128 || (mapped.bytesPerLine(1) < mapped.bytesPerLine(0) &&
                                      mapped.bytesPerLine(2) < mapped.bytesPerLine(0)));
}

bool planar420(QVideoFrameFormat::PixelFormat format) {
    return format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12;
}

// Whether the mapped frame holds what its name says. Qt 6.4 names every picture deeper than 8 bits
// whose layout it has no name for 16-bit semi-planar, and hands over the decoder's own planes under that
// name: a 4:4:4 picture's first chroma plane then has rows exactly as long as a real one's (ProRes 4444
// showed green). So that name is never read: a picture that truly comes in that layout (12 bits from a
// hardware decoder) is stepped instead.
bool holdsItsLayout(const QVideoFrame& mapped) {
    const auto format = mapped.pixelFormat();
    if (format == QVideoFrameFormat::Format_P016)
        return false;
    if (sixteenSemiPlanar(format))
        return wholeSemiPlanar16(mapped);
    if (planar420(format))
        return whole420(mapped);
    return true;
}

// Each code value's share of red, green and blue, in 1/65536 of a level: luma as a slope and an
// offset (rounding included), chroma through tables.
struct Tables {
    std::int32_t lumaSlope = 0, lumaOffset = 0;
    std::vector<std::int32_t> redFromCr, greenFromCb, greenFromCr, blueFromCb;

    Tables(VideoFrameImage::Reading reading, int bits) {
        const auto [kr, kb] = [&]() -> std::pair<double, double> {
            switch (reading.matrix) {
            case ColorMatrix::bt601:
                return {0.299, 0.114};
            case ColorMatrix::bt2020:
                return {0.2627, 0.0593};
            case ColorMatrix::bt709:
                break;
            }
            return {0.2126, 0.0722};
        }();
        const double kg = 1 - kr - kb;
        const int size = 1 << bits;
        const double unit = static_cast<double>(1 << (bits - 8));
        // Code values to levels of 0-255 luma and about -127.5-127.5 chroma.
        const double lumaFloor = reading.fullRange ? 0 : 16 * unit;
        const double lumaScale = reading.fullRange ? 255.0 / (size - 1) : 255.0 / (219 * unit);
        const double chromaMiddle = 128 * unit;
        const double chromaScale = reading.fullRange ? 255.0 / (size - 1) : 255.0 / (224 * unit);
        const double one = 65536;
        lumaSlope = static_cast<std::int32_t>(std::lround(lumaScale * one));
        lumaOffset = static_cast<std::int32_t>(std::lround((0.5 - lumaFloor * lumaScale) * one));
        redFromCr.resize(static_cast<std::size_t>(size));
        greenFromCb.resize(redFromCr.size());
        greenFromCr.resize(redFromCr.size());
        blueFromCb.resize(redFromCr.size());
        for (int code = 0; code < size; ++code) {
            const auto i = static_cast<std::size_t>(code);
            const double c = (code - chromaMiddle) * chromaScale;
            redFromCr[i] = static_cast<std::int32_t>(std::lround(2 * (1 - kr) * c * one));
            blueFromCb[i] = static_cast<std::int32_t>(std::lround(2 * (1 - kb) * c * one));
            greenFromCb[i] = static_cast<std::int32_t>(std::lround(-2 * kb * (1 - kb) / kg * c * one));
            greenFromCr[i] = static_cast<std::int32_t>(std::lround(-2 * kr * (1 - kr) / kg * c * one));
        }
    }
};

inline std::uint32_t channel(std::int32_t value) {
    value >>= 16;
    return static_cast<std::uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Every layout here halves the chroma across: the chroma shares are worked out once per row (per two
// rows for 4:2:0), spread to the pixels they serve, and the pixel loop is plain arithmetic the compiler
// turns into vector instructions.
template <typename Sample, int lumaStep, int chromaStep>
void convertRows(const Layout& layout, const std::array<const std::uint8_t*, 3>& planes,
                 const std::array<int, 3>& strides, const Tables& tables, QImage& image) {
    const int width = image.width(), height = image.height();
    const int chromaWidth = (width + 1) / 2;
    const int shift = layout.shift;
    const unsigned mask = (1u << layout.bits) - 1;
    const auto& [yc, cbc, crc] = layout.components;
    const auto sampleRow = [&](const Component& c, int y) {
        return reinterpret_cast<const Sample*>(planes[static_cast<std::size_t>(c.plane)] +
                                               static_cast<std::ptrdiff_t>(y >> c.yShift) *
                                                   strides[static_cast<std::size_t>(c.plane)]) +
               c.offset;
    };
    const auto code = [&](Sample sample) {
        if constexpr (sizeof(Sample) == 1)
            return static_cast<unsigned>(sample);
        else
            return (static_cast<unsigned>(sample) >> shift) & mask;
    };
    const auto padded = static_cast<std::size_t>(2 * chromaWidth);
    std::vector<std::int32_t> red(padded), green(padded), blue(padded);
    const std::int32_t slope = tables.lumaSlope, offset = tables.lumaOffset;
    int sharesRow = -1;
    for (int y = 0; y < height; ++y) {
        if ((y >> cbc.yShift) != sharesRow) {
            sharesRow = y >> cbc.yShift;
            const Sample* cbRow = sampleRow(cbc, y);
            const Sample* crRow = sampleRow(crc, y);
            for (int c = 0; c < chromaWidth; ++c) {
                const std::size_t cb = code(cbRow[c * chromaStep]), cr = code(crRow[c * chromaStep]);
                const auto i = static_cast<std::size_t>(2 * c);
                red[i] = red[i + 1] = tables.redFromCr[cr];
                green[i] = green[i + 1] = tables.greenFromCb[cb] + tables.greenFromCr[cr];
                blue[i] = blue[i + 1] = tables.blueFromCb[cb];
            }
        }
        const Sample* lumaRow = sampleRow(yc, y);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::int32_t* r = red.data();
        const std::int32_t* g = green.data();
        const std::int32_t* b = blue.data();
        for (int x = 0; x < width; ++x) {
            const std::int32_t base = static_cast<std::int32_t>(code(lumaRow[x * lumaStep])) * slope + offset;
            out[x] =
                0xff000000u | channel(base + r[x]) << 16 | channel(base + g[x]) << 8 | channel(base + b[x]);
        }
    }
}

void convertLayout(const Layout& layout, const std::array<const std::uint8_t*, 3>& planes,
                   const std::array<int, 3>& strides, const Tables& tables, QImage& image) {
    const int lumaStep = layout.components[0].step, chromaStep = layout.components[1].step;
    if (layout.sampleBytes == 2) {
        if (chromaStep == 2)
            convertRows<std::uint16_t, 1, 2>(layout, planes, strides, tables, image);
        else
            convertRows<std::uint16_t, 1, 1>(layout, planes, strides, tables, image);
    } else if (lumaStep == 2) {
        convertRows<std::uint8_t, 2, 4>(layout, planes, strides, tables, image);
    } else if (chromaStep == 2) {
        convertRows<std::uint8_t, 1, 2>(layout, planes, strides, tables, image);
    } else {
        convertRows<std::uint8_t, 1, 1>(layout, planes, strides, tables, image);
    }
}

} // namespace

VideoFrameImage::Reading VideoFrameImage::readingOf(QVideoFrameFormat::ColorSpace space,
                                                    QVideoFrameFormat::ColorRange range, int height) {
    Reading reading;
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT601:
        reading.matrix = ColorMatrix::bt601;
        break;
    case QVideoFrameFormat::ColorSpace_BT709:
        reading.matrix = ColorMatrix::bt709;
        break;
    case QVideoFrameFormat::ColorSpace_BT2020:
        reading.matrix = ColorMatrix::bt2020;
        break;
    default:
        reading.matrix = height < 720 ? ColorMatrix::bt601 : ColorMatrix::bt709;
        break;
    }
    reading.fullRange = range == QVideoFrameFormat::ColorRange_Full;
    return reading;
}

bool VideoFrameImage::readable(const QVideoFrame& source) {
    if (!source.isValid())
        return false;
    const auto format = source.pixelFormat();
    if (QVideoFrameFormat::imageFormatFromPixelFormat(format) != QImage::Format_Invalid)
        return true;
    if (!layoutOf(format))
        return false;
    if (!sixteenSemiPlanar(format) && !planar420(format))
        return true;
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly))
        return false;
    const bool whole = holdsItsLayout(frame);
    frame.unmap();
    return whole;
}

struct VideoFrameImage::Impl {
    // The tables of the last reading and depth, made again only when they change.
    std::optional<std::pair<Reading, int>> madeFor;
    std::optional<Tables> tables;
};

VideoFrameImage::VideoFrameImage() : impl_(std::make_unique<Impl>()) {}

VideoFrameImage::~VideoFrameImage() = default;

QImage VideoFrameImage::convert(const QVideoFrame& source) {
    if (!source.isValid())
        return {};
    QVideoFrame frame = source; // shares the buffer; mapping needs a handle of its own
    const auto pixelFormat = frame.pixelFormat();
    const QImage::Format rgb = QVideoFrameFormat::imageFormatFromPixelFormat(pixelFormat);
    const auto layout = layoutOf(pixelFormat);
    if ((rgb == QImage::Format_Invalid && !layout) || !frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const int width = frame.width(), height = frame.height();
    if (rgb != QImage::Format_Invalid) {
        // Already RGB: no matrix is involved.
        if (frame.planeCount() >= 1 && frame.bits(0) &&
            frame.mappedBytes(0) >= frame.bytesPerLine(0) * height)
            image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), rgb)
                        .convertToFormat(QImage::Format_RGB32);
        frame.unmap();
        return image;
    }
    bool whole = frame.planeCount() == layout->planes && width > 0 && height > 0 && holdsItsLayout(frame);
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    for (int p = 0; whole && p < layout->planes; ++p) {
        planes[static_cast<std::size_t>(p)] = frame.bits(p);
        strides[static_cast<std::size_t>(p)] = frame.bytesPerLine(p);
        whole = frame.bits(p) != nullptr;
    }
    // Every component's last sample lies inside its mapped plane.
    for (const Component& c : layout->components) {
        if (!whole)
            break;
        const std::int64_t rows = ((height - 1) >> c.yShift) + 1;
        const std::int64_t last =
            ((static_cast<std::int64_t>(width - 1) >> c.xShift) * c.step + c.offset + 1) *
            layout->sampleBytes;
        whole = strides[static_cast<std::size_t>(c.plane)] >= last &&
                frame.mappedBytes(c.plane) >= (rows - 1) * strides[static_cast<std::size_t>(c.plane)] + last;
    }
    if (whole)
        image = QImage(width, height, QImage::Format_RGB32);
    if (!image.isNull()) {
        const auto format = frame.surfaceFormat();
        const auto wanted =
            std::pair{readingOf(format.colorSpace(), format.colorRange(), height), layout->bits};
        if (impl_->madeFor != wanted) {
            impl_->tables.emplace(wanted.first, wanted.second);
            impl_->madeFor = wanted;
        }
        convertLayout(*layout, planes, strides, *impl_->tables, image);
    }
    frame.unmap();
    return image;
}

} // namespace trellmoor
