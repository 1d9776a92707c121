/*
 * Turns a decoded frame into the small 8-bit Y'CbCr picture the scopes measure. fromVideoFrame
 * describes the mapped buffer as a Planes value and hands it to fromPlanes, which checks that
 * description before copyPlanes reads through its pointers. When the layout is not listed, the
 * frame does not map or a check fails, the frame becomes an image and fromImage computes the
 * samples instead. Both routes fill a blankFrame that owns its samples, so the result stays valid
 * after the source is unmapped.
 */
#include "app/playback/ScopeFrames.h"

#include "app/playback/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>

namespace trellmoor::ScopeFrames {

std::int64_t frameHeight(std::int64_t videoWidth, std::int64_t videoHeight) {
    std::int64_t height = videoHeight * frameWidth / std::max<std::int64_t>(videoWidth, 1);
    // A very wide picture divides down to almost nothing: 3000 × 10 gives 1, which becomes 2.
    if (height < 3)
        height = 2;
    // Drops an odd last row: 1920 × 1038 gives 173, so 172.
    return height - height % 2;
}

bool fullRange(const VideoSummary& video) {
    return video.fullRange.value_or(false);
}

ColorMatrix matrix(const VideoSummary& video) {
    return video.matrix.value_or(ColorMatrix::bt709);
}

namespace {

// A frame of the given size, every sample 0, to be filled in.
ScopeFrame blankFrame(std::int64_t width, std::int64_t height, bool fullRange, ColorMatrix matrix) {
    ScopeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.fullRange = fullRange;
    frame.matrix = matrix;
    // Callers have already refused sizes below 1, so the product cannot turn into a huge unsigned
    // count.
    const auto count = static_cast<std::size_t>(width * height);
    frame.y.assign(count, 0);
    frame.cb.assign(count, 0);
    frame.cr.assign(count, 0);
    return frame;
}

} // namespace

namespace {

template <typename Sample> void copyPlanes(const Planes& planes, ScopeFrame& frame) {
    const std::int64_t sw = planes.width, sh = planes.height, width = frame.width, height = frame.height;
    // Both chroma sizes round up, so an odd last column or row keeps its chroma: 1079 luma rows
    // have 540 chroma rows at shift 1, and still 1079 at shift 0.
    const std::int64_t cw = (sw + 1) / 2, ch = (sh + planes.chromaRowShift) >> planes.chromaRowShift;
    const int shift = planes.sampleShift;
    // Source columns are the same for every row: work them out once.
    std::vector<std::int64_t> lumaColumn(static_cast<std::size_t>(width)), chromaColumn(lumaColumn.size());
    for (std::int64_t c = 0; c < width; ++c) {
        // From 1920 to 320 columns, column 1 reads sample 6 and column 319 reads 1914; a source
        // narrower than the output repeats samples.
        const std::int64_t sx = std::min(c * sw / width, sw - 1);
        lumaColumn[static_cast<std::size_t>(c)] = sx;
        // The step is built into the index: luma column 6 uses chroma sample 3, found at index 6
        // when Cb and Cr alternate.
        chromaColumn[static_cast<std::size_t>(c)] = std::min(sx / 2, cw - 1) * planes.chromaStep;
    }
    for (std::int64_t r = 0; r < height; ++r) {
        const std::int64_t sy = std::min(r * sh / height, sh - 1);
        const std::int64_t cy = std::min(sy >> planes.chromaRowShift, ch - 1);
        // Strides count bytes, so the row offset is added before the cast to Sample; afterwards it
        // would be scaled by the sample size.
        const auto* lumaRow = reinterpret_cast<const Sample*>(planes.y + sy * planes.yStride);
        const auto* cbRow = reinterpret_cast<const Sample*>(planes.cb + cy * planes.cbStride);
        const auto* crRow = reinterpret_cast<const Sample*>(planes.cr + cy * planes.crStride);
        const auto base = static_cast<std::size_t>(r * width);
        for (std::int64_t c = 0; c < width; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if constexpr (sizeof(Sample) == 1) {
                frame.y[base + i] = lumaRow[lumaColumn[i]];
                frame.cb[base + i] = cbRow[chromaColumn[i]];
                frame.cr[base + i] = crRow[chromaColumn[i]];
            } else {
                // A 10-bit 940 shifted by 2 gives 235. The cap matters when stray bits sit above
                // the expected depth: 65535 >> 2 is 16383, which would wrap in the 8-bit cast.
                frame.y[base + i] = static_cast<std::uint8_t>(std::min(lumaRow[lumaColumn[i]] >> shift, 255));
                frame.cb[base + i] =
                    static_cast<std::uint8_t>(std::min(cbRow[chromaColumn[i]] >> shift, 255));
                frame.cr[base + i] =
                    static_cast<std::uint8_t>(std::min(crRow[chromaColumn[i]] >> shift, 255));
            }
        }
    }
}

} // namespace

std::optional<ScopeFrame> fromPlanes(const Planes& planes, std::int64_t width, std::int64_t height,
                                     bool fullRange, ColorMatrix matrix) {
    const std::int64_t sw = planes.width, sh = planes.height;
    // These bounds come first because the row lengths below and the divisions in copyPlanes rely
    // on sizes of at least 1.
    if (!planes.y || !planes.cb || !planes.cr || sw < 1 || sh < 1 || width < 1 || height < 1 ||
        (planes.bytesPerSample != 1 && planes.bytesPerSample != 2) || planes.chromaRowShift < 0 ||
        planes.chromaRowShift > 1 || planes.sampleShift < 0 || planes.sampleShift > 8)
        return std::nullopt;
    const std::int64_t cw = (sw + 1) / 2;
    // Bytes from the first chroma sample to the end of the last one. At 1920 wide with step 2 that
    // is 959 × 2 + 1 = 1919, not 1920, because the second component starts one sample into the
    // row.
    const std::int64_t chromaRow = ((cw - 1) * planes.chromaStep + 1) * planes.bytesPerSample;
    if (planes.yStride < sw * planes.bytesPerSample || planes.chromaStep < 1 || planes.cbStride < chromaRow ||
        planes.crStride < chromaRow)
        return std::nullopt;
    ScopeFrame frame = blankFrame(width, height, fullRange, matrix);
    if (planes.bytesPerSample == 2)
        copyPlanes<std::uint16_t>(planes, frame);
    else
        copyPlanes<std::uint8_t>(planes, frame);
    return frame;
}

namespace {

std::uint8_t code(float value) {
    // Clamping comes before the cast, since converting a float outside the target's range is
    // undefined.
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

} // namespace

std::optional<ScopeFrame> fromImage(const QImage& image, std::int64_t width, std::int64_t height,
                                    bool fullRange, ColorMatrix matrix) {
    if (image.isNull() || width < 1 || height < 1)
        return std::nullopt;
    // Format_RGB32 stores one QRgb per pixel, which lets the loop index a scan line directly.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return std::nullopt;
    const std::int64_t sw = rgb.width(), sh = rgb.height();
    const auto [kr, kb] = ScopeRenderer::lumaWeights(matrix);
    const float kg = 1.0f - kr - kb;
    // Limited range puts luma on 16-235 and chroma on 16-240 around 128; full range spreads both
    // over 255 steps.
    const float lumaScale = fullRange ? 255.0f : 219.0f, lumaFloor = fullRange ? 0.0f : 16.0f;
    const float chromaScale = fullRange ? 255.0f : 224.0f;
    ScopeFrame frame = blankFrame(width, height, fullRange, matrix);
    for (std::int64_t r = 0; r < height; ++r) {
        const std::int64_t sy = std::min(r * sh / height, sh - 1);
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(sy)));
        for (std::int64_t c = 0; c < width; ++c) {
            const QRgb pixel = line[std::min(c * sw / width, sw - 1)];
            const float red = static_cast<float>(qRed(pixel)) / 255.0f;
            const float green = static_cast<float>(qGreen(pixel)) / 255.0f;
            const float blue = static_cast<float>(qBlue(pixel)) / 255.0f;
            const float luma = kr * red + kg * green + kb * blue;
            const auto i = static_cast<std::size_t>(r * width + c);
            frame.y[i] = code(lumaFloor + lumaScale * luma);
            // The divisor scales the colour difference to ±0.5. Pure blue has blue - luma = 1 -
            // kb, so limited range gives 128 + 112 = 240; full range gives 255.5, which code()
            // holds at 255.
            frame.cb[i] = code(128.0f + chromaScale * (blue - luma) / (2.0f * (1.0f - kb)));
            frame.cr[i] = code(128.0f + chromaScale * (red - luma) / (2.0f * (1.0f - kr)));
        }
    }
    return frame;
}

std::optional<ScopeFrame> fromVideoFrame(const QVideoFrame& source, std::int64_t width, std::int64_t height,
                                         bool fullRange, ColorMatrix matrix) {
    if (!source.isValid())
        return std::nullopt;
    QVideoFrame frame = source; // shares the buffer; mapping needs a non-const handle
    const auto format = frame.pixelFormat();
    Planes planes;
    bool interleaved = false, cbFirst = true, known = true;
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
        interleaved = true;
        break;
    case QVideoFrameFormat::Format_NV21:
        interleaved = true;
        cbFirst = false;
        break;
    case QVideoFrameFormat::Format_YUV420P:
        break;
    case QVideoFrameFormat::Format_YV12:
        cbFirst = false;
        break;
    case QVideoFrameFormat::Format_YUV422P:
        // 4:2:2 halves only the width, so every luma row has its own chroma row.
        planes.chromaRowShift = 0;
        break;
    case QVideoFrameFormat::Format_YUV420P10:
        planes.bytesPerSample = 2;
        planes.sampleShift = 2;
        break;
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        interleaved = true;
        planes.bytesPerSample = 2;
        // The samples sit in the high bits here, so 8 bits come off for both formats: a 10-bit 940
        // is stored as 60160, and 60160 >> 8 is 235.
        planes.sampleShift = 8;
        break;
    default:
        known = false;
        break;
    }
    // Some frames are not what their layout's name says (a 4:4:4 picture named 4:2:0, a 16-bit one
    // whose second chroma plane is not mapped).
    const bool whole = known && VideoFrameImage::readable(frame);
    if (whole && frame.map(QVideoFrame::ReadOnly)) {
        std::optional<ScopeFrame> result;
        // A plane count that does not fit the layout leaves the result empty, and the frame goes
        // on to the image route.
        if (frame.planeCount() == (interleaved ? 2 : 3)) {
            planes.width = frame.width();
            planes.height = frame.height();
            planes.y = frame.bits(0);
            planes.yStride = frame.bytesPerLine(0);
            const std::uint8_t* first = frame.bits(1);
            const int sample = planes.bytesPerSample;
            if (interleaved) {
                planes.chromaStep = 2;
                // The second component starts one sample later, which is 2 bytes for 16-bit
                // samples. A null plane stays null so that fromPlanes can refuse it.
                planes.cb = first ? first + (cbFirst ? 0 : sample) : nullptr;
                planes.cr = first ? first + (cbFirst ? sample : 0) : nullptr;
                planes.cbStride = planes.crStride = frame.bytesPerLine(1);
            } else {
                const std::uint8_t* second = frame.bits(2);
                planes.cb = cbFirst ? first : second;
                planes.cr = cbFirst ? second : first;
                // Strides follow the same swap as the pointers, as the two chroma planes may be
                // padded differently.
                planes.cbStride = frame.bytesPerLine(cbFirst ? 1 : 2);
                planes.crStride = frame.bytesPerLine(cbFirst ? 2 : 1);
            }
            // A mapped plane shorter than its rows claim is not read.
            const auto holds = [&](int plane, std::int64_t rows, std::int64_t rowBytes) {
                // The last row needs only its samples, not its padding: 1080 rows of 1920 bytes at
                // stride 2048 need 2048 × 1079 + 1920 bytes.
                return frame.mappedBytes(plane) >= frame.bytesPerLine(plane) * (rows - 1) + rowBytes;
            };
            const std::int64_t chromaRows = (planes.height + planes.chromaRowShift) >> planes.chromaRowShift;
            const std::int64_t chromaWidth = (planes.width + 1) / 2;
            // Without a positive height, the row count less one could go negative and let a short
            // plane pass.
            bool complete = planes.height > 0 && holds(0, planes.height, planes.width * sample);
            for (int p = 1; p < frame.planeCount(); ++p)
                complete =
                    complete && holds(p, chromaRows, (interleaved ? 2 * chromaWidth : chromaWidth) * sample);
            if (complete)
                result = fromPlanes(planes, width, height, fullRange, matrix);
        }
        // Unmapping waits until fromPlanes has copied the samples, because the pointers in planes
        // are valid only while the frame is mapped.
        frame.unmap();
        if (result)
            return result;
    }
    // Rare here: converted in the file's own colours and read back through the file's matrix.
    VideoFrameImage converter;
    // A null image from the converter makes fromImage return nothing, which is then the answer for
    // the whole call.
    return fromImage(converter.convert(frame), width, height, fullRange, matrix);
}

} // namespace trellmoor::ScopeFrames
