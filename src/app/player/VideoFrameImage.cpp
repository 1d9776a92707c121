/*
 * Maps a video frame's memory and turns it into a 32-bit RGB image. Layouts that Qt can name as an
 * image format are converted by QImage; the listed YUV and grey ones go through FFmpeg's scaler
 * with the matrix and range read from the frame. The scaler context is kept between calls, so a
 * run of like frames sets it up once. A frame that can't be converted gives a null image, and a
 * separate check tests the layout beforehand without converting.
 */
#include "app/player/VideoFrameImage.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <optional>

namespace trellmoor {

namespace {

// FFmpeg's name for a frame's layout, with the plane order Qt's planes are handed to it in. The
// 10-bit layouts Qt names keep their samples in the low bits (YUV420P10) or the high bits (P010).
struct Layout {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // The number of planes the mapped frame must have; convert() refuses any other count before it
    // reads plane pointers.
    int planes = 0;
    bool swapChroma = false; // YV12 carries Cr before Cb
};

std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return Layout{AV_PIX_FMT_YUV420P, 3};
    case QVideoFrameFormat::Format_YV12:
        return Layout{AV_PIX_FMT_YUV420P, 3, true};
    case QVideoFrameFormat::Format_YUV422P:
        return Layout{AV_PIX_FMT_YUV422P, 3};
    case QVideoFrameFormat::Format_YUV420P10:
        return Layout{AV_PIX_FMT_YUV420P10LE, 3};
    case QVideoFrameFormat::Format_NV12:
        return Layout{AV_PIX_FMT_NV12, 2};
    case QVideoFrameFormat::Format_NV21:
        return Layout{AV_PIX_FMT_NV21, 2};
    case QVideoFrameFormat::Format_P010:
        return Layout{AV_PIX_FMT_P010LE, 2};
    case QVideoFrameFormat::Format_P016:
        return Layout{AV_PIX_FMT_P016LE, 2};
    case QVideoFrameFormat::Format_UYVY:
        return Layout{AV_PIX_FMT_UYVY422, 1};
    case QVideoFrameFormat::Format_YUYV:
        return Layout{AV_PIX_FMT_YUYV422, 1};
    case QVideoFrameFormat::Format_Y8:
        return Layout{AV_PIX_FMT_GRAY8, 1};
    case QVideoFrameFormat::Format_Y16:
        return Layout{AV_PIX_FMT_GRAY16LE, 1};
    default:
        return std::nullopt;
    }
}

int coefficientsOf(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601:
        return SWS_CS_ITU601;
    case ColorMatrix::bt2020:
        return SWS_CS_BT2020;
    case ColorMatrix::bt709:
        break;
    }
    return SWS_CS_ITU709;
}

// The 16-bit semi-planar layouts carry their interleaved chroma in rows as long in bytes as the luma
// rows; Qt 6.4 also gives that name to a frame of three 4:2:0 planes of which it maps two, whose
// second plane then has rows half as long.
bool wholeSemiPlanar16(const QVideoFrame& mapped) {
    // At width 1920, interleaved chroma has 960 pairs of two 2-byte samples, 3840 bytes, which
    // meets 2 * 1920. A separate chroma plane has 960 * 2 = 1920 bytes and fails.
    return mapped.planeCount() == 2 && mapped.bytesPerLine(1) >= 2 * mapped.width();
}

} // namespace

// A colour space not listed here is chosen by height: 576 lines read as BT.601, 720 and above as
// BT.709. A range counts as full only when the frame says so.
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
    if (format != QVideoFrameFormat::Format_P016 && format != QVideoFrameFormat::Format_P010)
        return true;
    // The row length that tells the two 16-bit cases apart is known only once the frame is mapped,
    // so this is the one case that pays for a mapping.
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly))
        return false;
    const bool whole = wholeSemiPlanar16(frame);
    frame.unmap();
    return whole;
}

// Owns the scaler context; sws_freeContext accepts null, so an Impl that never converted is
// destroyed the same way.
struct VideoFrameImage::Impl {
    SwsContext* sws = nullptr;
    // The size, layout and reading the colour details were last set for: a converter made anew may
    // come back at the same address.
    std::optional<std::array<int, 3>> setFor;
    Reading reading;
    ~Impl() { sws_freeContext(sws); }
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
    // Past this test the frame is mapped, so each way out has to unmap it. A frame that isn't RGB
    // also has a layout here, which the uses of layout below rely on.
    if ((rgb == QImage::Format_Invalid && !layout) || !frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const int width = frame.width(), height = frame.height();
    // The mapped bytes must cover height full rows before QImage reads them; otherwise the image
    // stays null.
    if (rgb != QImage::Format_Invalid) {
        // Already RGB: no matrix is involved.
        if (frame.planeCount() >= 1 && frame.bits(0) && frame.mappedBytes(0) >= frame.bytesPerLine(0) * height)
            image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), rgb)
                        .convertToFormat(QImage::Format_RGB32);
        frame.unmap();
        return image;
    }
    const bool sixteen = pixelFormat == QVideoFrameFormat::Format_P016 || pixelFormat == QVideoFrameFormat::Format_P010;
    if (frame.planeCount() != layout->planes || width < 1 || height < 1 || (sixteen && !wholeSemiPlanar16(frame))) {
        frame.unmap();
        return {};
    }
    std::array<const std::uint8_t*, 4> planes{};
    std::array<int, 4> strides{};
    for (int p = 0; p < layout->planes; ++p) {
        planes[static_cast<std::size_t>(p)] = frame.bits(p);
        strides[static_cast<std::size_t>(p)] = frame.bytesPerLine(p);
        if (!frame.bits(p)) {
            frame.unmap();
            return {};
        }
    }
    // The scaler is told plain YUV420P, which expects Cb first. Without the swap the two colour
    // differences would trade places; the strides move with their planes.
    if (layout->swapChroma) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    const auto format = frame.surfaceFormat();
    const Reading reading = readingOf(format.colorSpace(), format.colorRange(), height);
    // Returns the old context when size, formats and flags match, else frees it and makes another,
    // so the result must replace the stored pointer. Source and target sizes are equal: only the
    // pixel format changes.
    impl_->sws = sws_getCachedContext(impl_->sws, width, height, layout->format, width, height, AV_PIX_FMT_RGB32,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
    image = QImage(width, height, QImage::Format_RGB32);
    if (impl_->sws && !image.isNull()) {
        const std::array<int, 3> key{width, height, static_cast<int>(layout->format)};
        // The matrix and range aren't part of the key, so they are compared on their own: a frame
        // of the same size and layout can still need other coefficients.
        if (impl_->setFor != key || reading != impl_->reading) {
            int *inverse = nullptr, *table = nullptr, srcRange = 0, dstRange = 0, brightness = 0, contrast = 0,
                saturation = 0;
            // The present settings are fetched first because the setter takes them all at once;
            // only the source matrix and range are replaced, and the rest go back as they were.
            sws_getColorspaceDetails(impl_->sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation);
            sws_setColorspaceDetails(impl_->sws, sws_getCoefficients(coefficientsOf(reading.matrix)),
                                     reading.fullRange ? 1 : 0, table, dstRange, brightness, contrast, saturation);
            impl_->setFor = key;
            impl_->reading = reading;
        }
        std::array<std::uint8_t*, 4> out{image.bits(), nullptr, nullptr, nullptr};
        std::array<int, 4> outStrides{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        // The scaler answers with the number of rows written; zero or a negative error gives a
        // null image instead of a partly filled one.
        if (sws_scale(impl_->sws, planes.data(), strides.data(), 0, height, out.data(), outStrides.data()) <= 0)
            image = QImage();
    } else {
        image = QImage();
    }
    // Comes after scaling, because the plane pointers are valid only while the frame is mapped.
    frame.unmap();
    return image;
}

} // namespace trellmoor
