/*
 * Tests the live analysis page at two levels. The first tests call free functions with tables of
 * inputs and compare the geometry, clock text, readout, caption and bar fraction that come back.
 * The rest drive a real AnalyzingView through a fixture: a test builds a progress snapshot, hands
 * it to setSnapshot and reads the child widgets. Layout and picture conversion finish later than
 * the call that causes them, so the short-pane and conversion tests run the event loop or wait
 * before they check.
 */
#include "app/live/AnalyzingView.h"

#include "app/live/LiveInstruments.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/ProgressIndicators.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/VideoHeight.h"

#include "LiveFixtures.h"
#include "support/Wait.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trellmoor {
namespace {

using Stage = AnalysisProgress::Stage;
// NaN compares false with every number, so a plain "less than or equal to zero" guard lets it
// through; the tables below give it rows of its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(WellGeometry, FitsThePictureToTheWidthAndTheStoredHeight) {
    struct Case {
        const char* what;
        std::int64_t width, height;
        double available, videoHeight;
        QSizeF frame, picture;
    };
    // The frame takes the width at the picture's ratio, capped by the height setting and kept at
    // least 1 high; the picture is then fitted inside it. For 1080 x 1920 at width 800 the full
    // height would be about 1422, so the frame stops at 460 and the picture is 0.5625 * 460 =
    // 258.75 wide. With 32 x 0 only the missing side becomes 9, which gives 32:9 and a height of
    // 90.
    const Case cases[] = {
        {"landscape at full width", 1920, 1080, 800, 460, {800, 450}, {800, 450}},
        {"landscape limited by the height", 1920, 1080, 1200, 460, {1200, 460}, {460 * 16.0 / 9, 460}},
        {"portrait limited by the height", 1080, 1920, 800, 460, {800, 460}, {0.5625 * 460, 460}},
        {"unprobed is 16:9", 0, 0, 320, 460, {320, 180}, {320, 180}},
        {"one unprobed side is replaced alone", 32, 0, 320, 460, {320, 90}, {320, 90}},
        {"very wide fills the width", 4000, 1000, 400, 460, {400, 100}, {400, 100}},
        {"a height setting of 0 keeps one point", 1920, 1080, 400, 0, {400, 1}, {16.0 / 9, 1}},
        {"1.5 points still draws, at least a point high", 16, 9, 1.5, 460, {1.5, 1}, {1.5, 1.5 * 9 / 16}},
        {"1 point gives nothing", 1920, 1080, 1, 460, {0, 0}, {0, 0}},
        {"a negative width gives nothing", 1920, 1080, -36, 460, {0, 0}, {0, 0}},
        {"not a number gives nothing", 1920, 1080, nan, 460, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const WellGeometry g = wellGeometry(c.width, c.height, c.available, c.videoHeight);
        // The expected sizes include fractions such as 460 * 16 / 9, hence the tolerance. The
        // row's text names the failing case, since all rows share these lines.
        EXPECT_NEAR(g.frame.width(), c.frame.width(), 1e-9) << c.what;
        EXPECT_NEAR(g.frame.height(), c.frame.height(), 1e-9) << c.what;
        EXPECT_NEAR(g.picture.width(), c.picture.width(), 1e-9) << c.what;
        EXPECT_NEAR(g.picture.height(), c.picture.height(), 1e-9) << c.what;
    }
}

TEST(LiveClock, WholeSecondsAsMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut, not rounded: 59.999 stays 0:59. Minutes run on past 60 with no hours part.
    // Negative and NaN input read as zero, and infinity is capped at 60000000 minutes, which is
    // 3.6e9 seconds.
    const Case cases[] = {
        {0, "0:00"},
        {75.9, "1:15"},
        {3600, "60:00"},
        {125.4, "2:05"},
        {30.9, "0:30"},
        {59.999, "0:59"},
        {61, "1:01"},
        {-5, "0:00"},
        {nan, "0:00"},
        {36000.5, "600:00"},
        {std::numeric_limits<double>::infinity(), "60000000:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clock(c.seconds), c.text) << c.seconds;
}

TEST(LiveTimeReadout, FollowsTheStage) {
    struct Case {
        const char* what;
        Stage stage;
        double duration, mediaSeconds;
        std::int64_t read, extracted;
        const char* text;
    };
    // The duration is tested first: when it is zero, negative or NaN the text is empty, even with
    // 3 of 9 frames read. Frame counts need an extracted total above zero; until then the text
    // stage falls back to the duration alone.
    const Case cases[] = {
        {"decoding reads time of duration", Stage::decoding, 125.4, 61, 0, 0, "1:01 of 2:05"},
        {"reading text counts frames", Stage::readingText, 125.4, 125.4, 14, 60, "14 of 60 frames"},
        {"reading text before any frame shows the duration", Stage::readingText, 125.4, 125.4, 0, 0, "2:05"},
        {"scoring shows the duration", Stage::scoring, 125.4, 125.4, 14, 60, "2:05"},
        {"probing shows the duration", Stage::probing, 30.9, 0, 0, 0, "0:30"},
        {"unknown duration is empty", Stage::decoding, 0, 12, 0, 0, ""},
        {"negative duration is empty", Stage::readingText, -1, 0, 3, 9, ""},
        {"not-a-number duration is empty", Stage::decoding, nan, 12, 0, 0, ""},
    };
    for (const auto& c : cases) {
        AnalysisProgress::Snapshot s;
        s.stage = c.stage;
        s.duration = c.duration;
        s.mediaSeconds = c.mediaSeconds;
        s.textFramesRead = c.read;
        s.textFramesExtracted = c.extracted;
        EXPECT_EQ(timeReadout(s), c.text) << c.what;
    }
}

TEST(LiveStageCaption, NamesEveryStage) {
    // The loop checks just the stages listed here, so a stage added to the enum needs its own row.
    const std::pair<Stage, const char*> cases[] = {
        {Stage::queued, "Waiting"},
        {Stage::probing, "Reading the file"},
        {Stage::decoding, "Measuring picture and sound"},
        {Stage::readingText, "Reading on-screen text"},
        {Stage::readingSlate, "Reading the slate"},
        {Stage::measuringPop, "Measuring the 2-pop"},
        {Stage::scoring, "Checking against the platforms"},
        {Stage::done, "Done"},
    };
    for (const auto& [stage, caption] : cases)
        EXPECT_EQ(label(stage), caption);
}

TEST(LiveBar, SweepsUntilTheDurationIsKnown) {
    AnalysisProgress::Snapshot s;
    s.fraction = 0.4;
    // The fraction stays at 0.4 throughout, so the duration alone decides whether it is passed on.
    for (double duration : {0.0, -3.0, nan}) {
        s.duration = duration;
        EXPECT_FALSE(barFraction(s)) << duration;
    }
    s.duration = 30;
    EXPECT_EQ(barFraction(s), 0.4);
}

// Gives each test a fresh, shown view of a known size, file name and video height.
class AnalyzingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(900, 760);
        view.setFileName("spot.mov");
        // A child widget reports isVisible() as true only while its ancestors are shown, so the
        // visibility checks below need this.
        view.show();
        // Set after show(), because showing the page takes up the height stored in the settings
        // and would replace this one.
        view.setVideoHeight(460);
    }
    AnalyzingView view;
};

TEST_F(AnalyzingViewTest, AnEmptySnapshotShowsTheNameAPlaceholderAndASweepingBar) {
    view.setSnapshot(AnalysisProgress::Snapshot());
    EXPECT_EQ(view.nameLabel()->text(), "spot.mov");
    // With no summary the label holds a single space, unlike the readout below, which is truly
    // empty.
    EXPECT_EQ(view.summaryLabel()->text(), " ");
    EXPECT_TRUE(view.well()->picture().isNull());
    // The default snapshot carries no probed picture size, so the well's geometry falls back to
    // 16:9.
    const QSizeF placeholder = view.well()->geometryFor(view.well()->width()).picture;
    EXPECT_DOUBLE_EQ(placeholder.width() / placeholder.height(), 16.0 / 9);
    EXPECT_FALSE(view.instruments()->scopeBox()->isVisible());
    EXPECT_FALSE(view.instruments()->meter()->isVisible());
    EXPECT_TRUE(view.instruments()->timeline()->isVisible());
    EXPECT_FALSE(view.bar()->fraction());
    EXPECT_EQ(view.stageLabel()->text(), "Waiting");
    EXPECT_EQ(view.readoutLabel()->text(), "");
}

TEST_F(AnalyzingViewTest, ADecodingSnapshotFillsTheLines) {
    auto s = test::decodingSnapshot(125.4);
    s.summaryLine = "1920x1080 25p H.264";
    s.mediaSeconds = 61;
    s.fraction = 0.3;
    view.setSnapshot(s);
    EXPECT_EQ(view.summaryLabel()->text(), "1920x1080 25p H.264");
    EXPECT_EQ(view.bar()->fraction(), 0.3);
    EXPECT_EQ(view.stageLabel()->text(), "Measuring picture and sound");
    EXPECT_EQ(view.readoutLabel()->text(), "1:01 of 2:05");
    // The snapshot has no frames yet; the scope box shows all the same.
    EXPECT_TRUE(view.instruments()->scopeBox()->isVisible());
}

// A fraction of 0.05 is reported while the duration is still unknown, and the bar must not show
// it.
TEST_F(AnalyzingViewTest, AFractionWithoutADurationKeepsTheBarSweeping) {
    AnalysisProgress::Snapshot s;
    s.stage = Stage::probing;
    s.fraction = 0.05;
    view.setSnapshot(s);
    EXPECT_FALSE(view.bar()->fraction());
}

TEST_F(AnalyzingViewTest, TheWellFollowsThePaneWidthAndTheStoredHeight) {
    auto s = test::decodingSnapshot(20);
    s.pictureWidth = 1080;
    s.pictureHeight = 1920;
    view.setSnapshot(s);
    // The height the report's player left in the settings applies when the page shows again.
    storeVideoHeight(300);
    view.hide();
    view.show();
    // QSettings outlives the test, so the key is removed to keep 300 from reaching later views.
    QSettings().remove("videoHeight");
    // The 36 is the well's padding, 18 above and 18 below the picture.
    EXPECT_EQ(view.well()->maximumHeight(), 300 + 36);
    EXPECT_EQ(view.well()->geometryFor(view.well()->width()).picture, QSizeF(0.5625 * 300, 300));

    view.resize(70, 760); // W - 76 is below 1: only the well's padding remains
    EXPECT_EQ(view.well()->maximumHeight(), 36);
}

// A pane too short for the whole page takes the room from the well: the picture is the whole frame,
// fitted to what is left, and never runs under the instruments.
TEST_F(AnalyzingViewTest, AShortPaneFitsTheWholeFrameAboveTheInstruments) {
    const struct { int width, height; } pictures[] = {{1920, 1080}, {1080, 1920}};
    for (const auto& picture : pictures)
        for (int paneHeight : {1100, 720, 600, 480}) {
            view.resize(900, paneHeight);
            auto s = test::decodingSnapshot(20);
            s.pictureWidth = picture.width;
            s.pictureHeight = picture.height;
            view.setSnapshot(s);
            // Resizing and new content only post layout requests; the geometry read below is
            // current once they have been handled.
            QApplication::processEvents();
            PictureWell* well = view.well();
            const QRectF drawn = well->pictureRect();
            // The size the width and height setting alone would give, before the pane's height
            // takes anything away.
            const QSizeF natural = well->geometryFor(well->width()).picture;
            SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height) + " in " +
                         std::to_string(paneHeight));
            EXPECT_NEAR(drawn.width() / drawn.height(), double(picture.width) / picture.height, 0.01);
            // The picture must stay inside the 18-point padding; half a point is allowed for
            // rounding to whole pixels.
            EXPECT_GE(drawn.top(), 18 - 0.5);
            EXPECT_LE(drawn.bottom(), well->height() - 18 + 0.5);
            EXPECT_LE(well->geometry().bottom(), view.instruments()->geometry().top());
            // The strict comparison for the shorter panes proves that the height really was taken
            // from the picture.
            if (paneHeight == 1100)
                EXPECT_DOUBLE_EQ(drawn.height(), natural.height()); // nothing taken
            else
                EXPECT_LT(drawn.height(), natural.height());
        }
}

TEST_F(AnalyzingViewTest, ThePictureIsConvertedOnlyWhenItsSourceChanges) {
    PictureWell* well = view.well();
    // Conversion finishes in the background, so this waits up to five seconds for the exact count
    // and a picture to be present.
    auto converted = [well](int count) {
        return QTest::qWaitFor([&] { return well->conversions() == count && !well->picture().isNull(); },
                               5000);
    };
    view.resize(900, 1100); // tall enough for the whole well
    auto s = test::decodingSnapshot(20);
    s.frames.push_back(test::frameSample(0, 10, 50, 90));
    view.setSnapshot(s);
    ASSERT_TRUE(converted(1));
    // The cache key changes when the picture is replaced, so an equal key later means that the
    // same picture was kept.
    const qint64 fromSample = well->picture().cacheKey();
    // Converted at the size it is drawn at: 1920 x 1080 into 824 x 460 fits the height.
    EXPECT_EQ(well->picture().deviceIndependentSize().toSize(), QSize(818, 460));

    s.mediaSeconds = 1; // new numbers, same frame
    view.setSnapshot(s);
    ASSERT_TRUE(test::runQueued());
    EXPECT_EQ(well->conversions(), 1);
    EXPECT_EQ(well->picture().cacheKey(), fromSample);

    // A preview is preferred over the levels frame, and kept while it stays the same.
    s.preview = std::make_shared<const ScopeFrame>(test::greyFrame(64, 36, 200));
    view.setSnapshot(s);
    // The levels frame is still in the snapshot, so a changed key shows that the preview took its
    // place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return well->picture().cacheKey() != fromSample; }, 5000));
    s.frames.push_back(test::frameSample(0.2, 10, 50, 90));
    view.setSnapshot(s);
    // One conversion for the levels frame and one for the preview; the levels frame just added
    // causes no third.
    EXPECT_EQ(well->conversions(), 2);

    // Another file: the picture is dropped, and so is a conversion still under way for the old one.
    s.preview = std::make_shared<const ScopeFrame>(test::greyFrame(64, 36, 30));
    // A new preview starts a conversion, and the file name changes at once, while that conversion
    // may still be running.
    view.setSnapshot(s);
    view.setFileName("next.mov");
    // The conversion under way for the old file, if any, has come back.
    ASSERT_TRUE(test::waitFor([&] { return well->returned() == well->begun(); }));
    EXPECT_TRUE(well->picture().isNull());
}

} // namespace
} // namespace trellmoor
