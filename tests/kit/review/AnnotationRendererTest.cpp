/*
 * Draws annotation strokes onto plain blue images and measures the pixels that come out, so the
 * tests judge the renderer by its output. Most drawing tests go through one path: blank makes the
 * background, burned passes it with the strokes to AnnotationRenderer::burnIn, and inkBox or isInk
 * finds where the ink landed. Colours, line widths and arrow-head geometry are checked directly as
 * numbers, without an image. The fixture makes sure a Qt application exists before the first test
 * runs.
 */
#include "kit/review/AnnotationRenderer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>

using namespace trellmoor;
using Tool = AnnotationStroke::Tool;
using Ink = AnnotationStroke::Ink;

namespace {

class AnnotationDrawing : public testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test. Qt allows one application object
    // per process, so an existing one is reused.
    static void SetUpTestSuite() {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // Qt keeps a reference to argc and the argv pointer for as long as the application
            // lives, so these must be static rather than locals that end with this call.
            static int argc = 1;
            static char name[] = "annotation-drawing";
            static char* argv[] = {name, nullptr};
            // The final 0 keeps a platform already set in the environment. This has to come before
            // the constructor, which is where Qt picks its platform plugin.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            new QGuiApplication(argc, argv);
        }
    }
};

// Points are fractions of the picture's width and height, so {0.5, 0.5} is the centre at any size.
// The id is fixed because these tests don't look strokes up by it.
AnnotationStroke stroke(Tool tool, std::vector<NormalizedPoint> points, Ink ink = Ink::red) {
    return AnnotationStroke{"ID", tool, std::move(points), ink};
}

// Pure blue differs from each of the three inks by far more than isInk's tolerance in at least one
// channel, so untouched background never counts as ink.
QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    return image;
}

// The source and target sizes are equal, so a fraction times w or h gives the pixel directly.
// Converting to RGB32 gives the comparisons one known format. A failed burn-in is recorded as a
// test failure and returns a null image.
QImage burned(const std::vector<AnnotationStroke>& strokes, int w, int h) {
    auto image = AnnotationRenderer::burnIn(strokes, blank(w, h), QSizeF(w, h));
    EXPECT_TRUE(image.has_value());
    return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

// A channel may be off by at most 7. Edge pixels blended half and half with the background fall
// outside that, so measured shapes can come out slightly smaller than their geometry.
bool isInk(QRgb pixel, const QColor& ink) {
    return std::abs(qRed(pixel) - ink.red()) < 8 && std::abs(qGreen(pixel) - ink.green()) < 8 &&
           std::abs(qBlue(pixel) - ink.blue()) < 8;
}

// The bounding box of the pixels in the ink's exact colour.
QRect inkBox(const QImage& image, const QColor& ink) {
    // A default QRect is null, and uniting it with a pixel gives that pixel. With no ink at all
    // the result stays null, which callers can test for.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y), ink))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(AnnotationDrawing, InksAreOpaqueFixedColours) {
    EXPECT_EQ(AnnotationRenderer::color(Ink::red), QColor::fromRgbF(0.94f, 0.16f, 0.16f));
    EXPECT_EQ(AnnotationRenderer::color(Ink::amber), QColor::fromRgbF(0.988f, 0.827f, 0.302f));
    EXPECT_EQ(AnnotationRenderer::color(Ink::white), QColor(255, 255, 255));
}

TEST_F(AnnotationDrawing, SizesFollowTheScaleWithAFloorOnTheLineWidth) {
    // 2.5 times 0.45 would be 1.125, so the floor of 1.5 applies here; the next two are plain
    // multiples of 2.5.
    EXPECT_DOUBLE_EQ(AnnotationRenderer::lineWidth(0.45), 1.5);
    EXPECT_DOUBLE_EQ(AnnotationRenderer::lineWidth(1), 2.5);
    EXPECT_DOUBLE_EQ(AnnotationRenderer::lineWidth(2), 5);
    EXPECT_DOUBLE_EQ(AnnotationRenderer::burnInScale(1080), 2);
    // At 540 lines to a scale of 1, 480 lines would give about 0.89, but the scale does not drop
    // below 1.
    EXPECT_DOUBLE_EQ(AnnotationRenderer::burnInScale(480), 1);

    // The expected heads fit 0.28 of the shaft length, held between 9 and 18 times the scale. A
    // shaft of 50 gives 14, one of 20 would give 5.6 and is raised to 9, and 100 at scale 0.45 is
    // cut to 8.1.
    struct Case {
        double length, scale, head;
    } cases[] = {{20, 1, 9}, {100, 1, 18}, {50, 1, 14}, {0, 1, 9}, {100, 2, 28}, {100, 0.45, 8.1}};
    for (const auto& c : cases)
        EXPECT_NEAR(AnnotationRenderer::arrowHeadLength(c.length, c.scale), c.head, 1e-9) << c.length;
}

TEST_F(AnnotationDrawing, ArrowHeadOpensBackwardsAlongTheShaft) {
    // Coincident points: angle 0, both head lines reach back towards smaller x.
    auto [a, b] = AnnotationRenderer::arrowHead({10, 10}, {10, 10}, 1);
    EXPECT_LT(a.x(), 10);
    EXPECT_LT(b.x(), 10);
    EXPECT_NEAR(std::hypot(a.x() - 10, a.y() - 10), 9, 1e-9);
    EXPECT_NEAR(a.y(), 10 + 9 * std::sin(M_PI / 7), 1e-9);
    EXPECT_NEAR(b.y(), 10 - 9 * std::sin(M_PI / 7), 1e-9);

    // A downward arrow: the head sits above the tip.
    auto [c, d] = AnnotationRenderer::arrowHead({0, 0}, {0, 100}, 1);
    // A 100-long shaft has an 18-long head. Each head line leans pi/7 from the shaft, so it
    // reaches back about 16.2 and ends near y = 83.8, at the same height on both sides.
    EXPECT_NEAR(c.y(), 100 - 18 * std::cos(M_PI / 7), 1e-9);
    EXPECT_NEAR(d.y(), c.y(), 1e-9);
}

TEST_F(AnnotationDrawing, EmptyListCopiesThePictureAndLeavesThePainterAlone) {
    auto copy = AnnotationRenderer::burnIn({}, blank(40, 30), QSizeF(80.7, 60.2));
    ASSERT_TRUE(copy);
    // Fractional sizes are cut, not rounded: 80.7 by 60.2 becomes 80 by 60. The last pixel is
    // blue, so the enlarged picture reaches the far corner.
    EXPECT_EQ(copy->size(), QSize(80, 60));
    EXPECT_EQ(copy->convertToFormat(QImage::Format_RGB32).pixel(79, 59), qRgb(0, 0, 255));

    QImage target(20, 20, QImage::Format_ARGB32);
    QPainter painter(&target);
    painter.setPen(QPen(Qt::green, 7));
    painter.translate(3, 4);
    // Both an empty list and a real stroke must leave the caller's pen and transform as they were.
    // The target's pixels are never read, so it needs no fill.
    for (auto strokes : {std::vector<AnnotationStroke>{},
                         std::vector<AnnotationStroke>{stroke(Tool::arrow, {{0, 0}, {1, 1}})}}) {
        AnnotationRenderer::draw(strokes, painter, QRectF(0, 0, 20, 20), 1);
        EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
        EXPECT_EQ(painter.pen().widthF(), 7);
        EXPECT_EQ(painter.transform(), QTransform::fromTranslate(3, 4));
    }

    // A width of 0.9 is cut to 0 pixels, so there is no image to return.
    EXPECT_FALSE(AnnotationRenderer::burnIn({}, blank(4, 4), QSizeF(0.9, 10)));
}

TEST_F(AnnotationDrawing, OnePointPenIsADotWithAShadow) {
    QColor amber = AnnotationRenderer::color(Ink::amber);
    // 1080 lines draw at scale 2: a dot 8 pixels across.
    QImage image = burned({stroke(Tool::pen, {{0.5, 0.5}}, Ink::amber)}, 1920, 1080);
    QRect dot = inkBox(image, amber);
    EXPECT_NEAR(dot.width(), 8, 2);
    EXPECT_NEAR(dot.center().x(), 960, 2);
    EXPECT_NEAR(dot.center().y(), 540, 2);
    // The shadow darkens the blue just outside the dot.
    EXPECT_LT(qBlue(image.pixel(960 + 6, 540)), 250);
    // Forty pixels from the centre the shadow has ended and the background is exact.
    EXPECT_EQ(image.pixel(960 + 40, 540), qRgb(0, 0, 255));
}

TEST_F(AnnotationDrawing, StrokesBurnInAtThePictureScale) {
    QColor red = AnnotationRenderer::color(Ink::red);
    struct Case {
        int w, h;
        double lineWidth;
    } cases[] = {{1920, 1080, 5}, {720, 480, 2.5}};
    for (const auto& c : cases) {
        // A horizontal line across the middle: its thickness is the line width.
        QImage image = burned({stroke(Tool::pen, {{0.1, 0.5}, {0.9, 0.5}})}, c.w, c.h);
        // Counts ink down the middle column. A 5-wide line centred on 540 spans 537.5 to 542.5,
        // which fills four rows and half covers two, so 4 is counted; the tolerance of 1.01 allows
        // for that.
        int thick = 0;
        for (int y = 0; y < c.h; ++y)
            thick += isInk(image.pixel(c.w / 2, y), red) ? 1 : 0;
        EXPECT_NEAR(thick, c.lineWidth, 1.01) << c.w;
    }
}

TEST_F(AnnotationDrawing, ShortStrokesAreSkippedAndEllipsesIgnoreDirection) {
    QColor white(255, 255, 255), red = AnnotationRenderer::color(Ink::red);
    QImage forward = burned({stroke(Tool::ellipse, {{0.2, 0.2}, {0.6, 0.8}})}, 400, 300);
    // The same two corners in reverse order, plus a third point that must have no effect.
    QImage backward = burned({stroke(Tool::ellipse, {{0.6, 0.8}, {0.2, 0.2}, {0.9, 0.9}})}, 400, 300);
    EXPECT_EQ(forward, backward);
    QRect box = inkBox(forward, red);
    EXPECT_NEAR(box.left(), 80, 2);
    EXPECT_NEAR(box.right(), 240, 2);
    EXPECT_NEAR(box.top(), 60, 2);
    EXPECT_NEAR(box.bottom(), 240, 2);

    // One-point ellipse and arrow draw nothing; the stroke after them still draws.
    QImage image = burned({stroke(Tool::ellipse, {{0.5, 0.5}}), stroke(Tool::arrow, {{0.5, 0.5}}),
                           stroke(Tool::pen, {}), stroke(Tool::pen, {{0, 0}, {0.25, 0}}, Ink::white)},
                          400, 300);
    // The one-point strokes use the default red, so a null box proves that neither left a mark.
    EXPECT_TRUE(inkBox(image, red).isNull());
    QRect line = inkBox(image, white);
    // A stroke at (0, 0) lands in the top left corner.
    EXPECT_EQ(line.topLeft(), QPoint(0, 0));
    EXPECT_NEAR(line.right(), 100, 2);
}

TEST_F(AnnotationDrawing, ArrowDrawsShaftAndHead) {
    QColor red = AnnotationRenderer::color(Ink::red);
    // 540 lines: scale 1; a 300-pixel shaft gets an 18-pixel head.
    QImage image = burned({stroke(Tool::arrow, {{0.1, 0.5}, {0.6, 0.5}})}, 600, 540);
    QRect box = inkBox(image, red);
    EXPECT_NEAR(box.left(), 60, 2);
    EXPECT_NEAR(box.right(), 360, 2);
    double spread = 18 * std::sin(M_PI / 7);
    EXPECT_NEAR(box.top(), 270 - spread, 2);
    EXPECT_NEAR(box.bottom(), 270 + spread, 2);
}

} // namespace
