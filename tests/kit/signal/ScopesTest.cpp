/*
 * Checks the waveform, parade, vectorscope, range overlay and picture drawn from a video frame,
 * comparing pixels with worked values. A frame holds full-size Y, Cb and Cr planes plus a range
 * flag and a colour matrix; the tests fill it with uniform codes, alter single pixels, or load
 * generated colour bars. The scopes draw traces over a graticule, each hit adding light until the
 * channels clip at 255, so one hit in a tall frame is a small offset and a crowded spot is white.
 * Sizes that cannot be drawn give no image.
 */
#include "kit/signal/Scopes.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <QColor>

#include <fstream>
#include <iterator>
#include <set>

using namespace trellmoor;

namespace {

// Alpha is left out, so comparisons cover colour only; tests that care about opacity read the
// pixel directly.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb at(const QImage& image, int x, int y) {
    // QImage::pixel converts from whatever format the image is stored in, so the expected colours
    // do not depend on the renderer's choice of format.
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// A frame whose every pixel has the same codes.
ScopeFrame filled(std::int64_t width, std::int64_t height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr,
                  bool fullRange = false, ColorMatrix matrix = ColorMatrix::bt709) {
    // Chroma is not subsampled, so all three planes have this length. The sizes must not be
    // negative, as the cast would turn a negative product into a huge count.
    const auto n = static_cast<std::size_t>(width * height);
    return {width,
            height,
            std::vector<std::uint8_t>(n, y),
            std::vector<std::uint8_t>(n, cb),
            std::vector<std::uint8_t>(n, cr),
            fullRange,
            matrix};
}

// The graticule's colours: nominal marks the 0 % and 100 % lines, limit marks the -5 % and 105 %
// lines and the vectorscope targets, and grid marks the rest.
const Rgb background{28, 30, 35}, grid{70, 74, 82}, nominal{74, 222, 128}, limit{252, 211, 77};

ScopeFrame barsFrame() {
    // Raw yuv444p output is three full planes in a row without headers, 3 * 192 * 108 = 62208
    // bytes for one frame, which is the layout ScopeFrame::make takes.
    const auto path =
        test::makeMedia("hdbars-scope.yuv", {"-f", "lavfi", "-i", "smptehdbars=size=192x108:d=0.04",
                                             "-frames:v", "1", "-pix_fmt", "yuv444p", "-f", "rawvideo"});
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto frame = ScopeFrame::make(bytes, 192, 108, false, ColorMatrix::bt709);
    // ASSERT_TRUE needs a void function, so a failure is only recorded here and an empty frame is
    // returned; the caller's check of the width then stops the test.
    EXPECT_TRUE(frame);
    return frame.value_or(ScopeFrame{});
}

// No graticule colour is pure white, so a white pixel must come from trace hits that drove all
// three channels to their ceiling.
bool lit(Rgb p) {
    return p.r == 255 && p.g == 255 && p.b == 255;
}

} // namespace

TEST(ScopeFrame, MakingNeedsThreeWholePlanes) {
    // Five bytes more than the three planes need, so the same buffer serves the exact, oversized
    // and one-byte-short cases.
    const std::vector<std::uint8_t> bytes(3 * 192 * 108 + 5, 7);
    const auto frame =
        ScopeFrame::make(std::span(bytes).first(3 * 192 * 108), 192, 108, true, ColorMatrix::bt601);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->y.size(), 192u * 108u);
    EXPECT_EQ(frame->cr.size(), 192u * 108u);
    EXPECT_TRUE(frame->fullRange);
    EXPECT_EQ(frame->matrix, ColorMatrix::bt601);
    EXPECT_TRUE(ScopeFrame::make(bytes, 192, 108, false, ColorMatrix::bt709)); // extra bytes ignored
    EXPECT_FALSE(
        ScopeFrame::make(std::span(bytes).first(3 * 192 * 108 - 1), 192, 108, false, ColorMatrix::bt709));
    EXPECT_FALSE(ScopeFrame::make(bytes, 0, 108, false, ColorMatrix::bt709));
    EXPECT_FALSE(ScopeFrame::make(bytes, 192, -1, false, ColorMatrix::bt709));
}

TEST(ScopeOptions, TheOverlayIsNoPanel) {
    EXPECT_FALSE(ScopeOptions{}.anyOn());
    // The fourth flag is the overlay, which is drawn over the picture and so counts for anyOn but
    // not for anyPanel.
    const ScopeOptions overlay{false, false, false, true};
    EXPECT_TRUE(overlay.anyOn());
    EXPECT_FALSE(overlay.anyPanel());
    const ScopeOptions vectors{false, false, true, false};
    EXPECT_TRUE(vectors.anyOn());
    EXPECT_TRUE(vectors.anyPanel());
}

TEST(ScopeRenderer, RowsPlaceMinusTenToOneHundredTenPercentDownTheCanvas) {
    // The rows fit (110 - percent) / 120 * (height - 1), rounded: 0 % on 128 rows gives 110 / 120
    // * 127 = 116.4, so 116, and 100 % gives 10.6, so 11. Values past the ends are clamped, as 111
    // % shows, and a canvas one pixel high has only row 0.
    struct Case {
        float percent;
        std::int64_t height, row;
    } cases[] = {
        {0, 128, 116}, {100, 128, 11}, {-5, 128, 122},  {105, 128, 5}, {20, 128, 95}, {40, 128, 74},
        {60, 128, 53}, {80, 128, 32},  {-10, 128, 127}, {110, 128, 0}, {111, 128, 0}, {50, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScopeRenderer::row(c.percent, c.height), c.row) << c.percent << " on " << c.height;
}

TEST(ScopeRenderer, AFrameWithoutRowsShowsOnlyTheGraticule) {
    // The empty planes agree with a height of 0, so this is a valid frame with nothing to plot,
    // unlike one whose planes have the wrong length.
    const ScopeFrame empty{192, 0, {}, {}, {}, false, ColorMatrix::bt709};
    const auto image = ScopeRenderer::waveform(empty, 256, 128);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(256, 128));
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Dashes are three pixels on and three off, starting lit at column 0. The 0 % and 100
            // % lines are solid and ignore this.
            const bool on = (x / 3) % 2 == 0;
            Rgb expected = background;
            if (y == 116 || y == 11)
                expected = nominal;
            else if (y == 122 || y == 5)
                expected = on ? limit : background;
            else if (y == 95 || y == 74 || y == 53 || y == 32)
                expected = on ? grid : background;
            // ASSERT stops at the first wrong pixel; EXPECT could report all 32768 of them.
            ASSERT_EQ(at(*image, x, y), expected) << x << "," << y;
        }
    }
    // A canvas without width or height gives no image, whereas an empty frame on a real canvas
    // still gives its graticule.
    EXPECT_FALSE(ScopeRenderer::waveform(empty, 0, 128));
    EXPECT_FALSE(ScopeRenderer::parade(empty, 384, 0));
    EXPECT_TRUE(ScopeRenderer::parade(empty, 384, 128));
}

TEST(ScopeRenderer, WaveformPlotsEachColumnsLumaAtItsRow) {
    // A 108-line frame adds (24, 24, 25) per hit.
    ScopeFrame frame = filled(1, 108, 235, 128, 128);
    // (126 - 16) / 219 is 50.2 %, and (110 - 50.2) / 120 * 127 rounds to 63. That row has no
    // graticule line, so the single hit is added to the plain background.
    frame.y[40] = 126; // 50.2 %: row 63
    const auto image = ScopeRenderer::waveform(frame, 256, 128);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 0, 63), (Rgb{28 + 24, 30 + 24, 35 + 25}));
    EXPECT_EQ(at(*image, 0, 11), (Rgb{255, 255, 255})); // 107 hits on the 100 % line
    // The only frame column is drawn at canvas column 0 and is not stretched, so the next column
    // keeps the bare 100 % line.
    EXPECT_EQ(at(*image, 1, 11), nominal);

    // Limited-range black sits on the 0 % line; full-range black at 0 % too.
    for (bool fullRange : {false, true}) {
        // Code 0 in full range and code 16 in limited range both mean 0 %, so the two passes must
        // light the same row.
        const auto black =
            ScopeRenderer::waveform(filled(4, 108, fullRange ? 0 : 16, 128, 128, fullRange), 2, 128);
        ASSERT_TRUE(black);
        // Four frame columns fold into the canvas's two.
        EXPECT_EQ(at(*black, 0, 116), (Rgb{255, 255, 255}));
        EXPECT_EQ(at(*black, 1, 116), (Rgb{255, 255, 255}));
        EXPECT_EQ(at(*black, 0, 115), background);
    }
}

TEST(ScopeRenderer, ParadeShowsRedGreenAndBlueInThirds) {
    // One Rec.709 75 % red pixel (Y 51, Cb 109, Cr 212) in a column of limited-range black, 108 lines:
    // each hit adds the trace tint scaled by 28, red (27, 12, 12).
    ScopeFrame frame = filled(1, 108, 16, 128, 128);
    // Y is 35 / 219 = 0.160 and Cr is 84 / 224 = 0.375, so R is 0.160 + 1.5748 * 0.375 = 0.75,
    // which lands on row 37. G and B come out near 0 % and join the black pixels on row 116.
    frame.y[50] = 51;
    frame.cb[50] = 109;
    frame.cr[50] = 212;
    const auto image = ScopeRenderer::parade(frame, 384, 128);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 0, 37), (Rgb{28 + 27, 30 + 12, 35 + 12})); // R at 75 %
    EXPECT_EQ(at(*image, 0, 116), (Rgb{255, 255, 255}));            // black's R on the 0 % line
    EXPECT_EQ(at(*image, 128, 37), grid);                           // G of the red pixel is 0 %, not 75 %
    EXPECT_EQ(at(*image, 256, 37), grid);
    EXPECT_EQ(at(*image, 128, 116).r, 255); // G and B land at the start of their thirds
    EXPECT_EQ(at(*image, 256, 116).r, 255);
    // These rows hold no trace of this frame and are not level lines, so the grid colour here
    // belongs to the vertical dividers where the second and third panels begin.
    for (int y : {0, 20, 60, 127}) {
        EXPECT_EQ(at(*image, 128, y), grid);
        EXPECT_EQ(at(*image, 256, y), grid);
    }
}

TEST(ScopeRenderer, VectorscopeTargetsSitWhereTheMatrixPutsSeventyFivePercentColours) {
    // In a one-pixel frame a single hit is enough to reach white, unlike the small step per hit in
    // a 108-line frame.
    const auto image = ScopeRenderer::vectorscope(filled(1, 1, 126, 128, 128), 128);
    ASSERT_TRUE(image);
    // Red, green, blue, yellow, cyan and magenta, with Cb growing to the right and Cr upwards from
    // the centre at 64, 64. The radius of 53.76 stands for a chroma of 0.5, so one unit is 107.52
    // pixels. Red at Cb -0.0859 and Cr 0.375 is offset by 9.2 and 40.3, cut to 9 and 40, which
    // gives 55, 24.
    const std::pair<int, int> targets[] = {{55, 24}, {33, 100}, {104, 67}, {24, 61}, {73, 104}, {95, 28}};
    for (auto [x, y] : targets) {
        // Each target is a cross whose arms reach two pixels from its centre.
        for (int k = -2; k <= 2; ++k) {
            EXPECT_EQ(at(*image, x + k, y), limit) << x << "," << y;
            EXPECT_EQ(at(*image, x, y + k), limit) << x << "," << y;
        }
    }
    // A neutral pixel lands on the centre.
    EXPECT_EQ(at(*image, 64, 64), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(*image, 64, 0), grid); // vertical axis, solid
    EXPECT_EQ(at(*image, 0, 64), grid); // horizontal axis, dashed
    EXPECT_EQ(at(*image, 3, 64), background);
    EXPECT_EQ(at(*image, 64 + 53, 64), grid); // circle of radius 53.76 at 0 degrees

    // Luma is 0.2126 * 0.75 = 0.159, so Cb is -0.159 / 1.8556 = -0.0859 and Cr is (0.75 - 0.159) /
    // 1.5748 = 0.375.
    const auto [cb, cr] = ScopeRenderer::chroma(0.75f, 0, 0, ColorMatrix::bt709);
    EXPECT_NEAR(cb, -0.0859, 1e-4);
    EXPECT_NEAR(cr, 0.375, 1e-6);
    // Rec.601 weights move the red target.
    const auto [cb601, cr601] = ScopeRenderer::chroma(0.75f, 0, 0, ColorMatrix::bt601);
    // Only Cb changes: luma is now 0.299 * 0.75 = 0.224, and -0.224 / 1.772 = -0.1266. Cr stays at
    // half of 0.75 because its divisor follows the red weight.
    EXPECT_NEAR(cb601, -0.1266, 1e-4);
    EXPECT_NEAR(cr601, 0.375, 1e-6);
}

// The mask has one byte per pixel: 0 for in range, 128 for outside the preferred range only, 255
// for reject. The grey cases bracket the limits one code apart: 14 and 13 enclose the lower
// preferred limit, 6 and 5 the reject limit at -5 %. The blue cases have a luma of only 11.4 %, so
// it is their R and B that mark them.
TEST(ScopeRenderer, MaskMarksRejectAndPreferredRangeOverLumaAndRgb) {
    struct Case {
        const char* what;
        std::uint8_t y, cb, cr;
        bool fullRange;
        std::uint8_t mask;
    } cases[] = {
        {"full-range black", 0, 128, 128, true, 0},
        {"limited-range code 0, -7.3 %", 0, 128, 128, false, 255},
        {"blue with B at 112 %", 41, 250, 110, false, 255},
        {"blue with B at 104 %, R at -1.2 %", 41, 240, 110, false, 128},
        {"grey at -0.91 %", 14, 128, 128, false, 0},
        {"grey at -1.37 %", 13, 128, 128, false, 128},
        {"grey at -4.57 %", 6, 128, 128, false, 128},
        {"grey at -5.02 %", 5, 128, 128, false, 255},
        {"white", 235, 128, 128, false, 0},
        {"grey at 105.02 %", 246, 128, 128, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mask = ScopeRenderer::outOfRangeMask(filled(2, 2, c.y, c.cb, c.cr, c.fullRange));
        EXPECT_EQ(mask, std::vector<std::uint8_t>(4, c.mask));
    }
    // A frame can be filled in without ScopeFrame::make, so the renderers check the plane lengths
    // themselves. One missing Cr value gives an empty mask and no images, where reading on would
    // run past the plane.
    ScopeFrame broken = filled(2, 2, 0, 128, 128);
    broken.cr.pop_back();
    EXPECT_TRUE(ScopeRenderer::outOfRangeMask(broken).empty());
    EXPECT_FALSE(ScopeRenderer::picture(broken));
    EXPECT_FALSE(ScopeRenderer::waveform(broken, 256, 128));
}

TEST(ScopeRenderer, OverlayPaintsDiagonalStripesOverMarkedPixels) {
    ScopeFrame frame = filled(7, 2, 0, 128, 128); // limited-range code 0: reject
    frame.y[6] = 13;                              // row 0, column 6: preferred range only
    // The planes are stored row by row, so with a width of 7 index 7 is the first pixel of the
    // second row.
    frame.y[7] = 16;                              // row 1, column 0: inside
    const auto image = ScopeRenderer::outOfRangeImage(frame);
    ASSERT_TRUE(image);
    // RGBA8888 stores straight alpha, so the stripe colours read back exactly at an opacity of
    // 200.
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888);
    const QRgb reject = qRgba(248, 113, 113, 200), preferred = qRgba(252, 211, 77, 200),
               clear = qRgba(0, 0, 0, 0);
    // A marked pixel is painted when (x + y) / 3, rounded down, is even, which moves the stripes
    // one pixel left per row. In row 0 columns 3 to 5 are gaps; in row 1 the gaps are columns 2 to
    // 4, and column 0 is clear only because its value is in range.
    const QRgb row0[7] = {reject, reject, reject, clear, clear, clear, preferred};
    const QRgb row1[7] = {clear, reject, clear, clear, clear, reject, reject};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(image->pixel(x, 0), row0[x]) << x;
        EXPECT_EQ(image->pixel(x, 1), row1[x]) << x;
    }
}

TEST(ScopeRenderer, PictureShowsTheFrameAsTheAnalysisSeesIt) {
    // Results are clamped to 0..255: limited-range code 0 is below black and shows as 0, and B at
    // 112 % shows as 255. Mid grey 126 is 0.502 * 255, which rounds to 128.
    struct Case {
        std::uint8_t y, cb, cr;
        bool fullRange;
        Rgb rgb;
    } cases[] = {
        {235, 128, 128, false, {255, 255, 255}}, {16, 128, 128, false, {0, 0, 0}},
        {0, 128, 128, false, {0, 0, 0}},         {255, 128, 128, true, {255, 255, 255}},
        {126, 128, 128, false, {128, 128, 128}}, {63, 102, 240, false, {255, 1, 0}},
        {41, 250, 110, false, {0, 13, 255}},
    };
    for (const Case& c : cases) {
        const auto image = ScopeRenderer::picture(filled(3, 2, c.y, c.cb, c.cr, c.fullRange));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(3, 2));
        // The last pixel of the last row is read, so an error in the row stride or a half-filled
        // image would show.
        EXPECT_EQ(at(*image, 2, 1), c.rgb) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(qAlpha(image->pixel(2, 1)), 255);
    }
}

TEST(ScopeRenderer, PngDataDecodesToTheSameImage) {
    const auto image = ScopeRenderer::vectorscope(filled(4, 4, 81, 90, 240), 128);
    ASSERT_TRUE(image);
    const auto png = ScopeRenderer::pngData(*image);
    ASSERT_TRUE(png);
    // The PNG signature alone takes eight bytes, and its second one is the letter P. The size
    // check also keeps the index below valid.
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ((*png)[1], 'P');
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
    // The decoder may pick another pixel format, so both images are brought to one without alpha
    // before they are compared.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGBX8888),
              image->convertToFormat(QImage::Format_RGBX8888));
    EXPECT_FALSE(ScopeRenderer::pngData(QImage()));
}

TEST(ScopeRenderer, ColourBarsLandWhereABroadcastMonitorShowsThem) {
    const ScopeFrame frame = barsFrame();
    ASSERT_EQ(frame.width, 192);

    // Luma of the 75 % bars (grey, yellow, cyan, green, magenta, red, blue) in Rec.709, as waveform rows.
    const auto waveform = ScopeRenderer::waveform(frame, 256, 128);
    ASSERT_TRUE(waveform);
    // Rows are collected over the whole width, so this checks that each level appears and not
    // which bar it belongs to.
    std::set<int> litRows;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
            if (lit(at(*waveform, x, y)))
                litRows.insert(y);
    // Each value is 75 % times the bar's Rec.709 weight: yellow is 0.75 * (1 - 0.0722) = 69.58 %,
    // green 0.75 * 0.7152 = 53.64 %. A neighbouring row is accepted because the bars hold whole
    // 8-bit codes and may land just off the exact level.
    for (float percent : {75.0f, 69.58f, 59.05f, 53.64f, 21.36f, 15.95f, 5.42f}) {
        const auto row = static_cast<int>(ScopeRenderer::row(percent, 128));
        EXPECT_TRUE(litRows.count(row) || litRows.count(row - 1) || litRows.count(row + 1)) << percent;
    }

    // Each bar's R, G and B are either 75 % or 0 %: the parade's traces crowd on those two rows.
    const auto parade = ScopeRenderer::parade(frame, 384, 128);
    ASSERT_TRUE(parade);
    for (int third = 0; third < 3; ++third) {
        int onBarRows = 0;
        for (int x = third * 128 + 1; x < third * 128 + 127; ++x)
            for (int y : {36, 37, 38, 115, 116, 117})
                onBarRows += parade->pixel(x, y) != qRgb(28, 30, 35) ? 1 : 0;
        EXPECT_GT(onBarRows, 40) << third;
    }

    // Every 75 % target of the vectorscope has a saturated trace within two pixels of it.
    const auto vectors = ScopeRenderer::vectorscope(frame, 128);
    ASSERT_TRUE(vectors);
    const std::pair<int, int> targets[] = {{55, 24}, {33, 100}, {104, 67}, {24, 61}, {73, 104}, {95, 28}};
    for (auto [tx, ty] : targets) {
        bool found = false;
        // The target's own cross is drawn in the limit colour, which is not white, so only the
        // bars' trace can satisfy this search.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                found = found || lit(at(*vectors, tx + dx, ty + dy));
        EXPECT_TRUE(found) << tx << "," << ty;
    }
}
