/*
 * Measures caption cues against a picture and then paints them, to check that both agree. Sizes
 * and cue boxes are compared with shares of the picture's height and width. The painting tests
 * burn cues into a flat blue-grey image and search the result for nearly white pixels, taking the
 * rows to search from the same box calculation. No stored reference picture is used, so the checks
 * work with regions, counts and averages. Measuring and drawing text need a running Qt
 * application, which the fixture sets up first.
 */
#include "kit/text/CaptionRenderer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>

using namespace trellmoor;

namespace {

using Placement = CaptionCue::Placement;
using StyledRun = CaptionCue::Run;

// Setup runs once per suite, before its first test. An application that already exists is reused,
// because Qt allows only one per process.
class CaptionsDrawing : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // QGuiApplication keeps referring to argc and argv after its constructor returns, so
            // these are static and not locals that would vanish with this call.
            static int argc = 1;
            static char name[] = "captions-drawing";
            static char* argv[] = {name, nullptr};
            // This must come before the application is built, since Qt picks its platform plugin
            // then. The final 0 keeps a value already set in the environment.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            new QGuiApplication(argc, argv);
        }
    }
};

// The times 0 to 1 are only filler: the drawing calls below take a list of cues and no clock time.
CaptionCue cue(std::int64_t id, const std::string& text, Placement placement = Placement::bottom) {
    return CaptionCue(id, 0, 1, text, placement);
}

// The fill colour of grey() (60, 90, 120) fails this on every channel. Soft letter edges count
// only where they are nearly white, so ink rows can be slightly tighter than the drawn glyphs.
bool isLetterPixel(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

// The rows (top, bottom) of `image` holding white letter pixels, or (-1, -1) when there are none.
std::pair<int, int> inkRows(const QImage& image, int fromRow = 0, int toRow = -1) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // fromRow is included and toRow is not; a negative toRow means down to the last row.
    if (toRow < 0)
        toRow = rgb.height();
    int top = -1, bottom = -1;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (isLetterPixel(rgb.pixel(x, y))) {
                // top keeps the first row with a hit while bottom follows each later one. One
                // pixel settles a row, hence the break.
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

int inkCount(const QImage& image) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += isLetterPixel(rgb.pixel(x, y)) ? 1 : 0;
    return count;
}

// The last check of the stacking test repeats this colour, so change both together.
QImage grey(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 120));
    return image;
}

TEST_F(CaptionsDrawing, SizesAreSharesOfThePicture) {
    // The font size is 4.2% of the picture height: 1080 * 0.042 = 45.36. A height of 100 would
    // give 4.2, which is raised to the minimum of 6.
    EXPECT_NEAR(CaptionStyle::fontSize(1080), 45.36, 1e-9);
    EXPECT_EQ(CaptionStyle::fontSize(100), 6);
    // The blur is 0.15 of the font size: 45.36 * 0.15 = 6.804. For a height of 150 that is 6.3 *
    // 0.15 = 0.945, raised to 1.
    EXPECT_NEAR(CaptionStyle::shadowBlur(1080), 6.804, 1e-9);
    EXPECT_EQ(CaptionStyle::shadowBlur(150), 1);
    EXPECT_NEAR(CaptionStyle::outlineStrokeWidth(1080), 45.36 * 0.18, 1e-9);

    auto font = CaptionStyle::font(1080, true, true);
    EXPECT_EQ(font.family(), "DejaVu Sans");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 45.36);
    EXPECT_TRUE(font.italic());
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(CaptionStyle::font(1080, false, false).weight(), QFont::Normal);

    // The box takes the middle 80% of the width, so 192 is left on each side of 1920. Its bottom
    // edge stays 6.5% of the height above the picture's edge: 1080 - 70.2 = 1009.8. A top cue has
    // the same margin from above.
    auto box = CaptionStyle::blockRect(cue(1, "A caption"), QSizeF(1920, 1080));
    EXPECT_DOUBLE_EQ(box.x(), 192);
    EXPECT_DOUBLE_EQ(box.width(), 1536);
    EXPECT_NEAR(box.bottom(), 1009.8, 1e-9);
    // The height is a whole number, so stacked boxes move by whole rows.
    EXPECT_EQ(box.height(), std::ceil(box.height()));
    // One line is a little over the font size times the line spacing.
    EXPECT_GT(box.height(), 45.36 * 1.18);
    EXPECT_LT(box.height(), 45.36 * 1.18 * 1.5);
    auto top = CaptionStyle::blockRect(cue(1, "A caption", Placement::top), QSizeF(1920, 1080));
    EXPECT_NEAR(top.y(), 70.2, 1e-9);
    EXPECT_EQ(top.height(), box.height());

    // Two faces side by side stay one line; a line break makes two.
    CaptionCue mixed(2, 0, 1,
                     {StyledRun{"Italic ", true, false, false}, StyledRun{"bold", false, true, false}},
                     Placement::bottom);
    EXPECT_EQ(CaptionStyle::blockRect(mixed, QSizeF(1920, 1080)).height(), box.height());
    // The factor is 1.9 and not 2 because the height of one line is rounded up, so two lines need
    // not be exactly twice as tall.
    EXPECT_GT(CaptionStyle::blockRect(cue(3, "one\ntwo"), QSizeF(1920, 1080)).height(), 1.9 * box.height());
    EXPECT_EQ(CaptionStyle::blockRect(CaptionCue(4, 0, 1, std::vector<StyledRun>{}, Placement::bottom),
                                      QSizeF(1920, 1080))
                  .height(),
              0);
}

TEST_F(CaptionsDrawing, CuesLandWherePlacementAndStackingSay) {
    QSizeF size(1920, 1080);
    auto first = cue(1, "First caption, lowest");
    auto second = cue(2, "Second caption, above it");
    auto high = CaptionCue(3, 0, 1,
                           {StyledRun{"Top ", false, false, false}, StyledRun{"italic", true, false, true},
                            StyledRun{" bold", false, true, false}},
                           Placement::top);
    // List order decides stacking: the first bottom cue is the lowest and the next one goes on top
    // of it. The top cue does not take part in that stack.
    auto burned = CaptionRenderer::burnIn({first, second, high}, grey(1920, 1080), size);
    ASSERT_TRUE(burned);
    EXPECT_EQ(burned->size(), QSize(1920, 1080));

    auto box = CaptionStyle::blockRect(first, size);
    double h = box.height();
    // Letters of the first cue lie within its box at the bottom; the second sits directly above, touching it.
    auto lowest = inkRows(*burned, static_cast<int>(box.top()), 1080);
    EXPECT_GE(lowest.first, static_cast<int>(box.top()));
    EXPECT_LE(lowest.second, static_cast<int>(std::ceil(box.bottom())));
    // Both bottom cues are one line high, so the second must lie in the band of height h directly
    // above the first box.
    auto above = inkRows(*burned, static_cast<int>(box.top() - h), static_cast<int>(box.top()));
    EXPECT_GE(above.first, static_cast<int>(box.top() - h));
    // inkRows returns -1 for an empty band, so a positive row proves that the second cue was
    // drawn.
    EXPECT_GT(above.second, 0);
    // Nothing between the top cue's box and the stacked bottom cues, nor inside the bottom margin.
    EXPECT_EQ(inkRows(*burned, 70 + static_cast<int>(h) + 2, static_cast<int>(box.top() - h) - 1).first, -1);
    EXPECT_EQ(inkRows(*burned, static_cast<int>(std::ceil(box.bottom())) + 1, 1080).first, -1);
    // The top cue starts at the top margin.
    auto topRows = inkRows(*burned, 0, 70 + static_cast<int>(h) + 2);
    EXPECT_GE(topRows.first, 70);
    // The letters are centred: the ink of a centred cue balances around the middle column.
    QImage rgb = burned->convertToFormat(QImage::Format_RGB32);
    // The average column of the letter pixels should be near 960, half of 1920. The tolerance of
    // 40 allows for letters of uneven weight on the two sides.
    long sum = 0, count = 0;
    for (int y = lowest.first; y <= lowest.second; ++y)
        for (int x = 0; x < 1920; ++x)
            if (isLetterPixel(rgb.pixel(x, y))) {
                sum += x;
                ++count;
            }
    ASSERT_GT(count, 0);
    EXPECT_NEAR(static_cast<double>(sum) / count, 960, 40);
    // The outline is dark around the letters.
    EXPECT_LT(qGray(rgb.pixel(960, static_cast<int>(box.bottom()) + 1)),
              qGray(QColor(60, 90, 120).rgb()) + 1);
}

TEST_F(CaptionsDrawing, UnderlineAddsInkAndEmptyInputsDrawNothing) {
    // Both pictures hold the same words and differ only in the underline flag, so the extra white
    // pixels come from the line itself.
    auto plain = CaptionRenderer::burnIn({cue(1, "underlined words")}, grey(640, 360), QSizeF(640, 360));
    auto underlined = CaptionRenderer::burnIn(
        {CaptionCue(1, 0, 1, {StyledRun{"underlined words", false, false, true}}, Placement::bottom)},
        grey(640, 360), QSizeF(640, 360));
    ASSERT_TRUE(plain && underlined);
    EXPECT_GT(inkCount(*underlined), inkCount(*plain) + 100);

    QImage source = grey(320, 180);
    // With no cues the result is the source pixel for pixel. The fractions of the size are cut
    // off, 320.9 x 180.2 becoming 320 x 180, so nothing is scaled.
    auto copy = CaptionRenderer::burnIn({}, source, QSizeF(320.9, 180.2));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), QSize(320, 180));
    EXPECT_EQ(copy->convertToFormat(QImage::Format_RGB32), source);

    QImage canvas = grey(320, 180);
    {
        // The inner scope ends the painter before the canvas is compared.
        QPainter painter(&canvas);
        // A target without width and a cue without runs must each leave the canvas untouched.
        CaptionRenderer::draw({cue(1, "hidden")}, painter, QRectF(0, 0, 0, 180));
        CaptionRenderer::draw({CaptionCue(2, 0, 1, std::vector<StyledRun>{}, Placement::bottom)}, painter,
                              QRectF(0, 0, 320, 180));
    }
    EXPECT_EQ(canvas, source);

    // Each size fails in its own way: no width, a height that is cut to 0, a value that is not a
    // number, and one beyond the range of int. The last two have to be refused before conversion,
    // as converting them to int is undefined.
    for (QSizeF bad : {QSizeF(0, 100), QSizeF(100, 0.5), QSizeF(std::nan(""), 10), QSizeF(1e12, 10)})
        EXPECT_FALSE(CaptionRenderer::burnIn({cue(1, "x")}, source, bad))
            << bad.width() << "x" << bad.height();
}

} // namespace
