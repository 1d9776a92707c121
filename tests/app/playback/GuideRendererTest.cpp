/*
 * Checks the guide overlay at two levels: the sizing and placement functions are compared with
 * exact numbers, while drawn guides are checked by reading pixels back from a plain grey picture.
 * Drawing goes either through a painter at a given scale or through the burn-in call, which
 * returns a new image, or nothing for an unusable size, and takes its scale from the picture
 * height. Captions get the most attention: their size, the room they need, how they avoid one
 * another, and their shared cache. Tests that draw or measure text use the fixture, because Qt
 * needs a QGuiApplication for fonts.
 */
#include "app/playback/GuideRenderer.h"
#include "kit/profiles/PlatformZones.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace trellmoor;
using Kind = Guide::Kind;
using Tint = Guide::Tint;
using Corner = Guide::LabelCorner;

namespace {

// Fixture that guarantees a QGuiApplication before any of its tests runs. An instance that already
// exists in the process is reused, since Qt allows just one.
class GuideDrawing : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // Static because Qt keeps referring to argc and argv for as long as the application
            // object lives, well past the end of this function.
            static int argc = 1;
            static char name[] = "guide-drawing";
            static char* argv[] = {name, nullptr};
            // Has to come before the constructor, which picks the platform plugin. The final 0
            // leaves a value already set in the environment alone, so a run on a real display
            // stays possible.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            new QGuiApplication(argc, argv);
        }
    }
};

// Mid grey leaves room on both sides: a guide line shows up as lighter than 128 and its shadow as
// darker.
const QRgb grey = qRgb(128, 128, 128);

QImage greyFrame(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(grey);
    return image;
}

// Draws on a fresh grey picture, so two calls with equal arguments can be compared as whole
// images.
QImage render(const std::vector<Guide>& guides, int w, int h, double scale) {
    QImage image = greyFrame(w, h);
    QPainter painter(&image);
    GuideRenderer::draw(guides, painter, QSizeF(w, h), scale);
    // The painter must let go of the image before the image is handed back.
    painter.end();
    return image;
}

// Without a label only the outline is drawn, which keeps caption pixels out of tests that look at
// lines.
Guide rectGuide(NormalizedRect rect, Tint tint, std::optional<std::string> label = std::nullopt,
                bool dashed = false) {
    return {"g", Kind::rect, rect, tint, std::move(label), Corner::topLeft, dashed};
}

// The limits leave slack for antialiasing and blending, yet the grey background fails them: its
// green is 128, not above 180.
bool isGreen(QRgb c) {
    return qGreen(c) > 180 && qRed(c) < 140 && qBlue(c) < 160;
}
bool isYellow(QRgb c) {
    return qRed(c) > 220 && qGreen(c) > 180 && qBlue(c) < 120;
}

TEST(GuideRendererSizes, ScaledConstants) {
    struct Case {
        double scale, lineWidth, captionSize;
    };
    // The line width follows the scale but never drops below 1. The caption size is ten times the
    // scale, held between 4 and 400: scale 0 gives 4, and scale 50 gives 400 instead of 500.
    const Case cases[] = {{0, 1, 4}, {0.5, 1, 5}, {1, 1, 10}, {2, 2, 20}, {50, 50, 400}};
    for (const auto& c : cases) {
        EXPECT_EQ(GuideRenderer::lineWidth(c.scale), c.lineWidth) << c.scale;
        EXPECT_EQ(GuideRenderer::captionSize(c.scale), c.captionSize) << c.scale;
    }
    // The scale is the height over 540, with a floor of 1: 1080 gives 2, while 360 would give 0.67
    // and is raised to 1.
    EXPECT_EQ(GuideRenderer::burnInScale(1080), 2);
    EXPECT_EQ(GuideRenderer::burnInScale(576), 576.0 / 540);
    EXPECT_EQ(GuideRenderer::burnInScale(360), 1);
}

TEST(GuideRendererSizes, SnappedRectangleLiesInsideTheWholePixels) {
    // After rounding, the rectangle shrinks by half the line width on each side, so the stroke
    // stays within the whole pixels. Here 0.1484375 × 1920 = 285 and the height is 1350; a line
    // width of 1 turns that into 285.5 and 1349.
    EXPECT_EQ(GuideRenderer::snappedRect({0, 0.1484375, 1, 0.703125}, QSizeF(1080, 1920), 1),
              QRectF(0.5, 285.5, 1079, 1349));
    // 1920 × 0.035 = 67.2 and 1080 × 0.035 = 37.8 are rounded to whole pixels first.
    EXPECT_EQ(GuideRenderer::snappedRect({0.035, 0.035, 0.93, 0.93}, QSizeF(1920, 1080), 2),
              QRectF(68, 39, 1784, 1002));
    // Halves go away from zero.
    EXPECT_EQ(GuideRenderer::snappedRect({0.25, 0.25, 0.5, 0.5}, QSizeF(10, 10), 1), QRectF(3.5, 3.5, 4, 4));
}

TEST(GuideRendererSizes, CaptionCorners) {
    const QRectF frame(10, 10, 200, 100);
    const QSizeF caption(50, 12);
    struct Case {
        Corner corner;
        QPointF origin;
    };
    // The margin of 4 is taken from the frame's edges, which are at 210 and 110 on the far sides.
    // A right-hand caption therefore starts at 210 - 4 - 50 = 156, and a bottom one at 110 - 4 -
    // 12 = 94.
    const Case cases[] = {{Corner::topLeft, {14, 14}},
                          {Corner::bottomLeft, {14, 106 - 12}},
                          {Corner::topRight, {206 - 50, 14}},
                          {Corner::bottomRight, {206 - 50, 106 - 12}}};
    for (const auto& c : cases)
        EXPECT_EQ(GuideRenderer::captionOrigin(c.corner, frame, caption, 4), c.origin);
}

TEST_F(GuideDrawing, PainterStateIsLeftAsItWas) {
    QImage image = greyFrame(200, 100);
    QPainter painter(&image);
    // Each value differs from a new painter's defaults, so a reset to defaults would be noticed as
    // well as a leaked change.
    QPen pen(Qt::red, 7, Qt::DashDotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::blue);
    painter.setOpacity(0.8);
    painter.translate(3, 4);
    GuideRenderer::draw({}, painter, QSizeF(200, 100), 1);
    EXPECT_EQ(image, greyFrame(200, 100)) << "an empty list draws nothing";

    // A dashed, captioned outline and a shaded zone together exercise pen, brush, text and opacity
    // changes in one call.
    std::vector<Guide> guides{
        rectGuide({0.1, 0.1, 0.8, 0.8}, Tint::social, "caption", true),
        {"z", Kind::exclusion, {0, 0, 0.2, 0.2}, Tint::neutral, std::nullopt, Corner::topLeft, false}};
    GuideRenderer::draw(guides, painter, QSizeF(200, 100), 1);
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::blue));
    EXPECT_EQ(painter.opacity(), 0.8);
    EXPECT_EQ(painter.transform(), QTransform::fromTranslate(3, 4));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

TEST_F(GuideDrawing, DashedFeedCropOnAVerticalFrame) {
    // The fractions give whole pixels on a 1920 high frame: top 285 and height 1350, so the last
    // row is 1634.
    Guide crop{"feed-crop",     Kind::rect, {0, 0.1484375, 1, 0.703125}, Tint::social, "4:5 feed crop",
               Corner::topLeft, true};
    QImage image = render({crop}, 1080, 1920, 1);
    // The top edge runs along row 285: 6 pixels on, 4 off, from the left corner.
    for (int k = 0; k < 30; ++k) {
        // The path starts at x = 0.5, so pixel 3 lies 3 pixels into a dash and pixel 8 lies 8
        // pixels in, inside the gap from 6 to 10.
        EXPECT_TRUE(isYellow(image.pixel(3 + 10 * k, 285))) << "dash " << k;
        EXPECT_FALSE(isYellow(image.pixel(8 + 10 * k, 285))) << "gap " << k;
        EXPECT_LT(qGray(image.pixel(8 + 10 * k, 285)), 128) << "the shadow shows in the gap " << k;
    }
    // The rows on either side stay free of yellow, so the line is exactly one pixel high and not
    // smeared over two rows.
    EXPECT_FALSE(isYellow(image.pixel(3, 284)));
    EXPECT_FALSE(isYellow(image.pixel(3, 286)));
    // The pattern runs on round the corners: the bottom edge (row 1634, drawn leftwards) starts 2428
    // pixels into it, 2 pixels before its next dash.
    EXPECT_FALSE(isYellow(image.pixel(1078, 1634)));
    EXPECT_TRUE(isYellow(image.pixel(1074, 1634)));
}

TEST_F(GuideDrawing, BurnInScalesWithThePictureHeight) {
    struct Case {
        int width, height;
        double scale;
    };
    const Case cases[] = {{1920, 1080, 2}, {720, 576, 576.0 / 540}, {640, 360, 1}};
    // The top edge falls on half the height, a whole row for all three pictures, and the missing
    // caption leaves that row to the dashes.
    Guide band = rectGuide({0, 0.5, 1, 0.25}, Tint::ok, std::nullopt, true);
    for (const auto& c : cases) {
        auto burned = GuideRenderer::burnIn({band}, greyFrame(c.width, c.height), QSizeF(c.width, c.height));
        ASSERT_TRUE(burned);
        ASSERT_EQ(burned->size(), QSize(c.width, c.height));
        double lw = std::max(c.scale, 1.0);
        int row = c.height / 2; // the top edge's first row
        for (int k = 0; k < 16; ++k) {
            // Dashes start half a line width in and repeat every 10 × scale pixels. At height 576
            // and k = 1 this is 0.53 + 10.67 = 11.2, so column 14 is tested for the dash and
            // column 19 for the gap. A period left at 10 pixels would show a gap at the dash's
            // place by k = 7.
            double start = lw / 2 + 10 * c.scale * k;
            EXPECT_TRUE(isGreen(burned->pixel(static_cast<int>(start + 3 * c.scale), row)))
                << c.height << ": dash " << k;
            EXPECT_FALSE(isGreen(burned->pixel(static_cast<int>(start + 8 * c.scale), row)))
                << c.height << ": gap " << k;
        }
        // The line is one pixel wide below a scale of 2 and two pixels wide at 2.
        int x = static_cast<int>(lw / 2 + 3 * c.scale);
        EXPECT_EQ(isGreen(burned->pixel(x, row + 1)), c.scale == 2) << c.height;
        EXPECT_FALSE(isGreen(burned->pixel(x, row - 1))) << c.height;
        EXPECT_FALSE(isGreen(burned->pixel(x, row + 2))) << c.height;
    }
}

TEST_F(GuideDrawing, BurnedCaptionHasTheScaledSize) {
    Guide frame = rectGuide({0.1, 0.1, 0.8, 0.8}, Tint::ok, "HHHH");
    auto burned = GuideRenderer::burnIn({frame}, greyFrame(1920, 1080), QSizeF(1920, 1080));
    ASSERT_TRUE(burned);
    // The frame's snapped corner is (193, 109); the caption sits 8 pixels (4 × 2) inside it.
    QRect ink;
    // The search starts a few pixels inside the outline, which has the same green and would
    // otherwise be counted as text.
    for (int y = 112; y < 160; ++y)
        for (int x = 196; x < 320; ++x)
            if (isGreen(burned->pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    QSizeF measured = GuideRenderer::measureCaption("HHHH", 20);
    // 193 + 8 = 201 and 109 + 8 = 117 are the caption's own corner; no ink may lie before it.
    EXPECT_GE(ink.left(), 201);
    EXPECT_GE(ink.top(), 117);
    EXPECT_LE(ink.right(), 201 + measured.width() + 1);
    EXPECT_LE(ink.bottom(), 117 + measured.height() + 1);
    // Capitals of a 20-pixel font are about 14.6 pixels high; of a 10-pixel font half that.
    EXPECT_GE(ink.height(), 13);
    // The upper limit catches a caption scaled twice, as the lower one catches a caption left at
    // 10 pixels.
    EXPECT_LE(ink.height(), 17);
}

TEST_F(GuideDrawing, LinesSpanTheFrameWithAShadowAndNoCaption) {
    Guide third{"third-v1",    Kind::verticalLine, {1.0 / 3.0, 0, 0, 1},
                Tint::neutral, "never drawn",      Corner::topLeft,
                false};
    QImage image = render({third}, 1920, 200, 1);
    // The first and last rows are included to show that the line reaches both ends of the frame.
    for (int y : {0, 100, 199}) {
        EXPECT_GT(qGray(image.pixel(639, y)), 140) << y;
        // A third of 1920 is 640, the boundary between columns 639 and 640, so both must receive
        // the same share of the line.
        EXPECT_EQ(image.pixel(639, y), image.pixel(640, y)) << "centred on 640";
        EXPECT_LT(qGray(image.pixel(637, y)), 128) << "shadow " << y;
        EXPECT_LT(qGray(image.pixel(642, y)), 128) << "shadow " << y;
        EXPECT_EQ(image.pixel(600, y), grey);
    }
    // Removing the label must change no pixel at all, which proves that a line guide ignores it.
    third.label.reset();
    EXPECT_EQ(image, render({third}, 1920, 200, 1));
}

TEST_F(GuideDrawing, ZonesAreShadedWithoutOutlineOrShadow) {
    Guide zone{"zone-x-0", Kind::exclusion, {0, 0.5, 1, 0.5}, Tint::neutral, "Zone UI", Corner::topLeft,
               false};
    QImage image = render({zone}, 200, 200, 1);
    // 128 × 0.45 = 57.6, which rounds to 58.
    EXPECT_NEAR(qGray(image.pixel(190, 190)), 58, 1) << "55 % black over grey";
    EXPECT_EQ(image.pixel(100, 99), grey) << "nothing outside";
    EXPECT_EQ(image.pixel(100, 0), grey);
    // The caption is white at 0.55 opacity over the shading, with its dark shadow.
    int brightest = 0, darkest = 255;
    // The zone begins at row 100, and the caption margin of 4 puts the text's corner at (4, 104).
    for (int y = 104; y < 120; ++y)
        for (int x = 4; x < 80; ++x) {
            QRgb c = image.pixel(x, y);
            EXPECT_EQ(qRed(c), qBlue(c));
            brightest = std::max(brightest, qGray(c));
            darkest = std::min(darkest, qGray(c));
        }
    // White at 0.55 over the shading gives 58 × 0.45 + 255 × 0.55, about 166. Fully opaque white
    // would go past the upper limit.
    EXPECT_GE(brightest, 150);
    EXPECT_LE(brightest, 172);
    // The shading alone is about 58, so anything darker than 57 has to come from the caption's
    // shadow.
    EXPECT_LT(darkest, 57);
}

TEST_F(GuideDrawing, CaptionsNeedAFrameLargeEnoughForTheScale) {
    struct Case {
        double scale;
        double width, height; // fractions of a 100 × 100 frame
        bool captioned;
    };
    // The snapped frame must be wider than 70 × scale and higher than 26 × scale. At 0.5 the
    // limits are 35 and 13: a width of 0.36 snaps to 35 and fails, 0.37 snaps to 36 and passes.
    // Scale 0 gets no caption even though the frame is far larger than a limit of 0.
    const Case cases[] = {
        {1, 0.71, 0.5, false}, // 70 wide once snapped
        {1, 0.72, 0.5, true},  // 71
        {1, 0.9, 0.27, false}, // 26 high
        {1, 0.9, 0.28, true},  // 27
        {0.5, 0.36, 0.5, false}, {0.5, 0.37, 0.5, true}, {0.5, 0.9, 0.14, false},
        {0.5, 0.9, 0.15, true},  {0, 0.9, 0.9, false},
    };
    for (const auto& c : cases) {
        QImage with =
            render({rectGuide({0, 0, c.width, c.height}, Tint::alert, "Caption")}, 100, 100, c.scale);
        // The outline is the same in both pictures, so any difference between them is the caption.
        QImage without = render({rectGuide({0, 0, c.width, c.height}, Tint::alert)}, 100, 100, c.scale);
        EXPECT_EQ(with != without, c.captioned) << c.scale << ": " << c.width << " × " << c.height;
    }
}

// Both vertical zone sets on: their captions name bands that start almost at the same height, and each
// must still be read, on screen and burned into a still.
TEST_F(GuideDrawing, CaptionsOfTwoZoneSetsStandApart) {
    GuideOptions options;
    options.platformZoneIDs = {PlatformZoneCatalog::tiktok().id, PlatformZoneCatalog::metaReelsStories().id};
    const auto guides = GuideBuilder::guides(options, 1080, 1920, std::nullopt);
    // The first two sizes stand for on-screen drawing at scale 1; the last is the still, at 1920 /
    // 540, about 3.56.
    for (const QSizeF size : {QSizeF(304, 540), QSizeF(180, 320), QSizeF(1080, 1920)}) {
        const double scale = size.height() > 540 ? GuideRenderer::burnInScale(size.height()) : 1;
        const auto boxes = GuideRenderer::captionBoxes(guides, size, scale);
        // The boxes run parallel to the guides, with an empty entry where no caption is shown, so
        // one index serves both lists.
        ASSERT_EQ(boxes.size(), guides.size());
        std::vector<QRectF> shown;
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < guides.size(); ++i) {
            if (!guides[i].label)
                continue;
            ASSERT_TRUE(boxes[i]) << *guides[i].label << " at " << size.height();
            labels.push_back(*guides[i].label);
            // Inside its own band.
            const QRectF band = GuideRenderer::snappedRect(guides[i].rect, size, 1);
            EXPECT_GE(boxes[i]->top(), band.top()) << *guides[i].label;
            EXPECT_LE(boxes[i]->bottom(), band.bottom()) << *guides[i].label;
            shown.push_back(*boxes[i]);
        }
        // Stops the test unless exactly these two captions were collected, in this order, which
        // also makes the two indexes below valid.
        ASSERT_EQ(labels, (std::vector<std::string>{"TikTok UI", "Reels / Stories UI"}));
        EXPECT_FALSE(shown[0].intersects(shown[1])) << size.height();
    }
}

TEST_F(GuideDrawing, ACaptionMovesPastOnesItWouldCover) {
    auto captioned = [](NormalizedRect rect, Corner corner) {
        return Guide{"g", Kind::rect, rect, Tint::ok, "Caption", corner, false};
    };
    const QSizeF size(400, 400);
    // The expected positions are built from the measured height, because it depends on the font
    // installed.
    const double h = GuideRenderer::measureCaption("Caption", 10).height();
    const Guide whole = captioned({0, 0, 1, 1}, Corner::topLeft);
    const Guide band = captioned({0, 0, 1, 0.09}, Corner::topLeft); // 35 high: room for two captions
    struct Case {
        const char* what;
        std::vector<Guide> guides;
        std::optional<double> lastTop;
    };
    // The last guide in each list is the one under test. In "below it" its own place would be 4.5
    // + 4 = 8.5, which overlaps the first caption at 4.5, so it moves down to 4.5 + h. Captions at
    // the bottom move up instead. Touching edges are allowed: no gap is added between them.
    const Case cases[] = {
        {"apart", {whole, captioned({0, 0.5, 1, 0.5}, Corner::topLeft)}, 200.5 + 4},
        {"below it", {whole, captioned({0, 0.01, 1, 0.9}, Corner::topLeft)}, 0.5 + 4 + h},
        {"above it",
         {captioned({0, 0, 1, 1}, Corner::bottomLeft), captioned({0, 0.1, 1, 0.9}, Corner::bottomLeft)},
         399.5 - 4 - 2 * h},
        {"below both", {whole, band, captioned({0, 0, 1, 0.5}, Corner::topLeft)}, 0.5 + 4 + 2 * h},
        {"no room left in its frame", {whole, band, band}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto boxes = GuideRenderer::captionBoxes(c.guides, size, 1);
        ASSERT_EQ(boxes.size(), c.guides.size());
        // Only the last caption may be missing; the earlier ones must keep their boxes, or the
        // last would have nothing to avoid.
        for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i]) << c.what << " " << i;
        EXPECT_EQ(boxes.back().has_value(), c.lastTop.has_value()) << c.what;
        if (boxes.back() && c.lastTop) {
            EXPECT_NEAR(boxes.back()->top(), *c.lastTop, 1e-9) << c.what;
        }
    }
}

TEST_F(GuideDrawing, ACaptionBeyondTheCacheIsStillDrawn) {
    // Other tests in the same process may have filled part of the cache, so the loop runs on the
    // count and not on a fixed number of captions. The limit of 1000 ends it if the count stops
    // growing below 256.
    for (int i = 0; GuideRenderer::cachedCaptionCount() < 256 && i < 1000; ++i)
        GuideRenderer::measureCaption("filler " + std::to_string(i), 10);
    ASSERT_EQ(GuideRenderer::cachedCaptionCount(), 256u);
    Guide guide = rectGuide({0.1, 0.1, 0.8, 0.8}, Tint::ok, "not kept");
    QImage first = render({guide}, 300, 200, 1);
    // The new caption neither enters the full cache nor makes it grow.
    EXPECT_EQ(GuideRenderer::cachedCaptionCount(), 256u);
    guide.label.reset();
    EXPECT_NE(first, render({guide}, 300, 200, 1));
    // Drawing the same uncached caption a second time must give identical pixels.
    guide.label = "not kept";
    EXPECT_EQ(first, render({guide}, 300, 200, 1));
}

TEST_F(GuideDrawing, BurnInFromSeveralThreadsAtOnce) {
    std::vector<Guide> guides;
    for (int i = 0; i < 6; ++i)
        guides.push_back(
            rectGuide({0.05 * i, 0.05 * i, 0.5, 0.5}, Tint::social, "thread " + std::to_string(i)));
    // Worked out on this thread before the others start, as the reference for all of them.
    auto expected = GuideRenderer::burnIn(guides, greyFrame(640, 360), QSizeF(640, 360));
    ASSERT_TRUE(expected);
    // Sized in advance so that the elements never move while threads hold references to them.
    std::vector<QImage> results(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own element, and the guides are only read, so the test itself
    // needs no lock. What the threads share is inside the renderer.
    for (auto& result : results)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round)
                result =
                    GuideRenderer::burnIn(guides, greyFrame(640, 360), QSizeF(640, 360)).value_or(QImage());
        });
    for (auto& thread : threads)
        thread.join();
    // Read only after every thread has been joined, when no element can still be written.
    for (const auto& result : results)
        EXPECT_EQ(result, *expected);
}

TEST_F(GuideDrawing, BurnInRefusesSizesWithoutPixels) {
    EXPECT_FALSE(GuideRenderer::burnIn({}, greyFrame(10, 10), QSizeF(0, 10)));
    EXPECT_FALSE(GuideRenderer::burnIn({}, greyFrame(10, 10), QSizeF(std::nan(""), 10)));
    // Fractions are cut off, not rounded: 10.7 becomes 10. The result takes its size from this
    // argument and not from the 10 × 10 source, and an empty guide list still yields an image.
    auto cut = GuideRenderer::burnIn({}, greyFrame(10, 10), QSizeF(10.7, 5.2));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), QSize(10, 5));
}

} // namespace
