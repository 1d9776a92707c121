/*
 * Checks how the small frames that scopes are drawn from get their size, colour settings and
 * samples. Most tests build a picture with known samples, pass it through fromPlanes or
 * fromVideoFrame and compare the result. The quadrant helpers serve both paths: the same fill
 * functions write raw planes and the planes of a QVideoFrame, and expectQuadrants judges either
 * result. The last test plays a real clip in a PlayerController and holds its scopes against those
 * rendered from a frame decoded by ffmpeg.
 */
#include "app/playback/ScopeFrames.h"

#include "PlayerTestSupport.h"
#include "app/playback/ScopesMenu.h"
#include "kit/media/FrameExporter.h"
#include "support/Media.h"

#include <QSettings>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

namespace trellmoor {
namespace {

// The height is 320 × height / width, cut to an even number and never less than 2: 1080 × 1920
// gives 568.9 and so 568, 1920 × 16 gives 2.7 and so 2. The last case has no width; it counts as
// 1, which makes 320 × 4 = 1280 instead of a division by zero.
TEST(ScopeFrameSize, Is320WideWithTheProportionsRoundedDownToEven) {
    struct Case {
        std::int64_t width, height, scopeHeight;
    };
    for (const auto& c : std::vector<Case>{{1920, 1080, 180},
                                           {1080, 1920, 568},
                                           {720, 576, 256},
                                           {1000, 567, 180}, // 181.4 rounds down to even
                                           {1920, 16, 2},
                                           {1920, 10, 2}, // below 3 is raised to 2
                                           {0, 4, 1280}}) {
        EXPECT_EQ(ScopeFrames::frameHeight(c.width, c.height), c.scopeHeight) << c.width << "x" << c.height;
    }
}

// A summary without range or matrix must still give a definite answer. Setting the two fields then
// shows that the file's own values win over the defaults.
TEST(ScopeFrameColour, ComesFromTheSummaryWithBt709AndVideoRangeWhenAbsent) {
    VideoSummary video;
    EXPECT_FALSE(ScopeFrames::fullRange(video));
    EXPECT_EQ(ScopeFrames::matrix(video), ColorMatrix::bt709);
    video.fullRange = true;
    video.matrix = ColorMatrix::bt601;
    EXPECT_TRUE(ScopeFrames::fullRange(video));
    EXPECT_EQ(ScopeFrames::matrix(video), ColorMatrix::bt601);
}

// A 64 × 36 picture of four flat quadrants, each with its own Y, Cb and Cr.
constexpr int pictureWidth = 64, pictureHeight = 36;
// Index 0 is top left, 1 top right, 2 bottom left and 3 bottom right. The twelve values all
// differ, so a swapped plane, a wrong quadrant or a padding byte shows up as a wrong sample.
constexpr std::uint8_t quadrantY[4] = {40, 90, 160, 220}, quadrantCb[4] = {60, 100, 140, 200},
                       quadrantCr[4] = {70, 110, 150, 190};
// What lies in the padding beyond each row; it must never reach the scope frame.
constexpr std::uint8_t poison = 0xEE;

// The halves come from the size passed in, so one function serves the 64 × 36 luma, the 32 × 18
// chroma and the 320 × 180 scope frame. The scope frame is exactly 5 times the luma: its right
// half starts at column 160, where the luma's starts at 32, and the borders fall on whole samples.
int quadrant(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
}

// Every sample of the 320-wide frame carries the quadrant of its place in the picture.
void expectQuadrants(const std::optional<ScopeFrame>& frame, bool fullRange) {
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 320);
    ASSERT_EQ(frame->height, 180);
    EXPECT_EQ(frame->fullRange, fullRange);
    // Mismatches are counted and checked once, as 57,600 samples could otherwise each print a
    // failure.
    int wrong = 0;
    for (std::int64_t r = 0; r < frame->height; ++r) {
        for (std::int64_t c = 0; c < frame->width; ++c) {
            const int q = quadrant(c, r, frame->width, frame->height);
            const auto i = static_cast<std::size_t>(r * frame->width + c);
            if (frame->y[i] != quadrantY[q] || frame->cb[i] != quadrantCb[q] || frame->cr[i] != quadrantCr[q])
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Writes the quadrant picture into planes of any stride; padding bytes hold the poison.
void fillLuma(std::uint8_t* plane, std::int64_t stride) {
    for (int y = 0; y < pictureHeight; ++y)
        for (std::int64_t x = 0; x < stride; ++x)
            plane[y * stride + x] =
                x < pictureWidth ? quadrantY[quadrant(x, y, pictureWidth, pictureHeight)] : poison;
}
// `step` is the distance between two samples of the same kind in a row: 2 when Cb and Cr
// alternate, 1 for a plane of its own. `offset` picks which of the alternating bytes is written.
// An interleaved plane needs two calls; the second leaves the first one's samples alone, because
// it writes only its own bytes and the padding.
void fillChroma(std::uint8_t* plane, std::int64_t stride, int step, const std::uint8_t* values, int offset) {
    const int width = pictureWidth / 2, height = pictureHeight / 2;
    for (int y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < stride; ++x)
            if (x >= width * step)
                plane[y * stride + x] = poison;
        for (int x = 0; x < width; ++x)
            plane[y * stride + x * step + offset] = values[quadrant(x, y, width, height)];
    }
}

TEST(ScopeFramePlanes, ReadsInterleavedAndPlanarChromaThroughStridesWiderThanThePicture) {
    const std::int64_t yStride = pictureWidth + 17;
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(yStride * pictureHeight));
    fillLuma(luma.data(), yStride);
    const int chromaRows = pictureHeight / 2;
    // The expected samples are the same for both ranges: they are copied as they are, and the
    // frame merely carries the flag along.
    for (bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange);
        // NV12: Cb and Cr alternate in one plane.
        const std::int64_t nvStride = pictureWidth + 9;
        std::vector<std::uint8_t> nv(static_cast<std::size_t>(nvStride * chromaRows));
        fillChroma(nv.data(), nvStride, 2, quadrantCb, 0);
        fillChroma(nv.data(), nvStride, 2, quadrantCr, 1);
        ScopeFrames::Planes planes{pictureWidth,  pictureHeight, luma.data(), yStride, nv.data(),
                                   nv.data() + 1, nvStride,      nvStride,    2};
        expectQuadrants(ScopeFrames::fromPlanes(planes, 320, 180, fullRange, ColorMatrix::bt709), fullRange);

        // I420: two planes of their own, here with different strides.
        const std::int64_t cbStride = pictureWidth / 2 + 5, crStride = pictureWidth / 2 + 11;
        std::vector<std::uint8_t> cb(static_cast<std::size_t>(cbStride * chromaRows)),
            cr(static_cast<std::size_t>(crStride * chromaRows));
        fillChroma(cb.data(), cbStride, 1, quadrantCb, 0);
        fillChroma(cr.data(), crStride, 1, quadrantCr, 0);
        planes = {pictureWidth, pictureHeight, luma.data(), yStride, cb.data(),
                  cr.data(),    cbStride,      crStride,    1};
        expectQuadrants(ScopeFrames::fromPlanes(planes, 320, 180, fullRange, ColorMatrix::bt709), fullRange);
    }
}

TEST(ScopeFramePlanes, OddPicturesReadTheirLastChromaColumnAndRowAndShortStridesGiveNothing) {
    // 5 × 3 luma has 3 × 2 chroma; each chroma sample carries its own column and row.
    std::vector<std::uint8_t> luma(15, 100), cb(6), cr(6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            cb[static_cast<std::size_t>(y * 3 + x)] = static_cast<std::uint8_t>(10 * x);
            cr[static_cast<std::size_t>(y * 3 + x)] = static_cast<std::uint8_t>(10 * y);
        }
    ScopeFrames::Planes planes{5, 3, luma.data(), 5, cb.data(), cr.data(), 3, 3, 1};
    auto frame = ScopeFrames::fromPlanes(planes, 5, 3, false, ColorMatrix::bt709);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cb[4], 20);     // luma column 4 lies in chroma column 2
    EXPECT_EQ(frame->cr[2 * 5], 10); // luma row 2 lies in chroma row 1
    // One stride at a time is made too short and then put back, so that each refusal has a single
    // cause. A chroma row needs (5 + 1) / 2 = 3 bytes; rounding down to 2 would let a crStride of
    // 2 pass and lose the last column.
    planes.yStride = 4;
    EXPECT_FALSE(ScopeFrames::fromPlanes(planes, 5, 3, false, ColorMatrix::bt709));
    planes.yStride = 5;
    planes.crStride = 2;
    EXPECT_FALSE(ScopeFrames::fromPlanes(planes, 5, 3, false, ColorMatrix::bt709));
    planes.crStride = 3;
    EXPECT_FALSE(ScopeFrames::fromPlanes(planes, 0, 3, false, ColorMatrix::bt709));
}

// A frame of the media framework in `format` holding the quadrant picture.
QVideoFrame quadrantFrame(QVideoFrameFormat::PixelFormat format) {
    QVideoFrame frame(QVideoFrameFormat(QSize(pictureWidth, pictureHeight), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    fillLuma(frame.bits(0), frame.bytesPerLine(0));
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        const bool cbFirst = format == QVideoFrameFormat::Format_NV12;
        fillChroma(frame.bits(1), frame.bytesPerLine(1), 2, quadrantCb, cbFirst ? 0 : 1);
        fillChroma(frame.bits(1), frame.bytesPerLine(1), 2, quadrantCr, cbFirst ? 1 : 0);
        break;
    }
    default: {
        // YUV420P stores Cb as plane 1 and Cr as plane 2; YV12 has them the other way round.
        // Strides come from the frame itself, since the framework may pad its rows.
        const bool cbFirst = format == QVideoFrameFormat::Format_YUV420P;
        fillChroma(frame.bits(cbFirst ? 1 : 2), frame.bytesPerLine(cbFirst ? 1 : 2), 1, quadrantCb, 0);
        fillChroma(frame.bits(cbFirst ? 2 : 1), frame.bytesPerLine(cbFirst ? 2 : 1), 1, quadrantCr, 0);
        break;
    }
    }
    frame.unmap();
    return frame;
}

TEST(ScopeFrameVideo, ReadsEvery420LayoutStraightFromItsPlanes) {
    for (auto format : {QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_NV21,
                        QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_YV12}) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
        QVideoFrame frame = quadrantFrame(format);
        ASSERT_TRUE(frame.isValid());
        for (bool fullRange : {false, true})
            expectQuadrants(ScopeFrames::fromVideoFrame(frame, 320, 180, fullRange, ColorMatrix::bt709),
                            fullRange);
    }
    EXPECT_FALSE(ScopeFrames::fromVideoFrame(QVideoFrame(), 320, 180, false, ColorMatrix::bt709));
}

// An RGBA frame has no Y, Cb or Cr planes, so the samples are computed. For red, Y is 16 + 219 ×
// 0.2126 = 62.6 and so 63, and Cb is 128 − 224 × 0.2126 / 1.8556 = 102.3 and so 102. BT.601 would
// put Y at 81, so a wrong matrix can't pass. White and black show the range: 235 and 16, or 255
// and 0.
TEST(ScopeFrameVideo, OtherLayoutsGoThroughRgbUnderTheFilesMatrixAndRange) {
    test::ensureApplication(); // the framework converts frames to images with the GUI's help
    struct Case {
        QRgb colour;
        bool fullRange;
        std::uint8_t y, cb, cr;
    };
    for (const auto& c : std::vector<Case>{{qRgb(255, 255, 255), false, 235, 128, 128},
                                           {qRgb(0, 0, 0), false, 16, 128, 128},
                                           {qRgb(255, 255, 255), true, 255, 128, 128},
                                           {qRgb(0, 0, 0), true, 0, 128, 128},
                                           // BT.709 red: Y 16 + 219 × 0.2126, Cr at its top.
                                           {qRgb(255, 0, 0), false, 63, 102, 240}}) {
        SCOPED_TRACE(c.colour);
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(QColor::fromRgb(c.colour));
        QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        // Copied row by row, because the frame's rows may be longer than the 32 bytes of pixels.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), 8 * 4);
        frame.unmap();
        auto scope = ScopeFrames::fromVideoFrame(frame, 4, 2, c.fullRange, ColorMatrix::bt709);
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->y[5], c.y);
        EXPECT_EQ(scope->cb[5], c.cb);
        EXPECT_EQ(scope->cr[5], c.cr);
    }
}

// The mean difference of two same-sized images over every byte of R, G and B.
double meanDifference(const QImage& a, const QImage& b) {
    // Images of different size can't be compared byte by byte; 255 is the largest mean possible,
    // so the upper limit in the test below fails.
    if (a.size() != b.size())
        return 255;
    QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

TEST(LiveScopes, MatchWhatTheAnalysisDrawsFromFfmpegsFrame) {
    test::ensureApplication();
    // The controller remembers the scope switches in QSettings, so the settings go to a scratch
    // folder before one is built and the user's own stay untouched.
    auto folder = test::scratchFolder("live-scope-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
    // The bars stand still, so whichever frame the player happens to show can be compared with the
    // frame at 0 s.
    auto clip = test::makeMedia("bars.mp4", {"-f", "lavfi", "-i", "smptebars=size=640x360:rate=25:duration=2",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
    // Range and matrix stay unset, which means video range and BT.709, the same values that are
    // given to ScopeFrame::make below.
    VideoSummary video;
    video.width = 640;
    video.height = 360;
    video.frameRate = 25;
    video.durationSeconds = 2;
    PlayerController controller(clip, video, std::nullopt);
    controller.setScopeOptions({true, true, true, true});
    // Waits for either outcome, so that a clip the player refuses fails at the next check and not
    // after 30 seconds.
    ASSERT_TRUE(
        test::waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(controller.hasPlayer());
    ASSERT_TRUE(test::waitFor([&] { return controller.scopeImages().vectorscope.has_value(); }, std::chrono::seconds(10)));
    const ScopeImages live = controller.scopeImages();
    controller.tearDown();

    std::string bytes = FrameExporter::rawFrame(clip, 0, 320, 180);
    auto decoded =
        ScopeFrame::make(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 320,
                         180, false, ColorMatrix::bt709);
    ASSERT_TRUE(decoded);
    const ScopeImages analysis = ScopesFeed::render({true, true, true, true}, decoded);
    // The two frames differ only where ffmpeg's area scaling blends the edges of the bars (measured: 0.15
    // at most, 0 for the vectorscope).
    struct Pair {
        const char* name;
        const std::optional<QImage>& live;
        const std::optional<QImage>& analysis;
    };
    for (const auto& pair :
         {Pair{"waveform", live.waveform, analysis.waveform}, Pair{"parade", live.parade, analysis.parade},
          Pair{"vectorscope", live.vectorscope, analysis.vectorscope},
          Pair{"zebra", live.zebra, analysis.zebra}}) {
        ASSERT_TRUE(pair.live && pair.analysis) << pair.name;
        double difference = meanDifference(*pair.live, *pair.analysis);
        std::printf("%s: mean difference %.3f\n", pair.name, difference);
        // Twice the measured maximum of 0.15, and still below the 0.5 that the swapped frame has
        // to exceed.
        EXPECT_LT(difference, 0.3) << pair.name;
    }
    // The measure sees a real fault: the same frame with Cb and Cr swapped is far off.
    ScopeFrame swapped = *decoded;
    std::swap(swapped.cb, swapped.cr);
    // The switches are, in order, waveform, parade, vectorscope and zebra; only the two scopes
    // compared below are drawn.
    const ScopeImages wrong = ScopesFeed::render({false, true, true, false}, swapped);
    EXPECT_GT(meanDifference(*wrong.vectorscope, *analysis.vectorscope), 0.5);
    EXPECT_GT(meanDifference(*wrong.parade, *analysis.parade), 0.5);
}

} // namespace
} // namespace trellmoor
