/*
 * Checks the live timeline, waveform and level meter at three depths: plain geometry functions,
 * pixels of the drawn timeline, and the combined widget's state. The geometry tests share one
 * scale, 400 by 128 points for 20 seconds, so a second is 20 points wide. The drawing tests grab a
 * widget of the same size, so positions worked out on that scale are also pixel coordinates.
 * Drawing and widget tests alter a decoding snapshot, hand it over with setSnapshot and inspect
 * the result; changing the snapshot alone updates nothing.
 */
#include "app/live/LiveInstruments.h"

#include "app/model/Appearance.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/Style.h"

#include "LiveFixtures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trellmoor {
namespace {

using Kind = AnalysisProgress::LiveEvent::Kind;
using Stage = AnalysisProgress::Stage;

// Width, height and duration, in that order. With 20 seconds, time t lies at x = 20t, which the
// expected positions below rely on.
const TimelineScale scale400{400, 128, 20};

// The levels 20, 50 and 80 are the same for each sample, so only the times can influence a result.
SharedList<AnalysisProgress::FrameSample> framesAt(const std::vector<double>& times) {
    SharedList<AnalysisProgress::FrameSample> frames;
    for (double t : times)
        frames.push_back(test::frameSample(t, 20, 50, 80));
    return frames;
}

SharedList<AnalysisProgress::LiveEvent> eventsOf(std::initializer_list<AnalysisProgress::LiveEvent> list) {
    SharedList<AnalysisProgress::LiveEvent> events;
    for (const auto& e : list)
        events.push_back(e);
    return events;
}

TEST(TimelineScale, MapsPercentagesBetweenTheBaselineAndTheTop) {
    // The baseline is at 112 and the top at 8, so one percent is 1.04 points: 50 % gives 112 - 52
    // = 60. Values outside 0 to 100 are clamped, which is why 150 lands on 8 and -10 on 112.
    const std::pair<double, double> rows[] = {{0, 112}, {100, 8}, {50, 60}, {150, 8}, {-10, 112}};
    for (const auto& [percent, y] : rows)
        EXPECT_DOUBLE_EQ(scale400.y(percent), y) << percent;
    EXPECT_DOUBLE_EQ(scale400.x(5), 100);
}

TEST(TimelineColumns, WidthFollowsTheFirstSampleSpacing) {
    struct Case {
        const char* what;
        std::vector<double> times;
        TimelineScale scale;
        double width;
    };
    // The width is the spacing in points less one, but at least 1. Samples 0.2 s apart are 4
    // points apart and give 3; the later 0.1 s gap is ignored. A lone sample counts as 0.25 s, so
    // 5 - 1 = 4. At 3600 s the same 0.2 s spans about 0.02 points, so the minimum applies.
    const Case cases[] = {
        {"one sample is a quarter second less a point", {3}, scale400, 4},
        {"spacing of the first two samples", {0, 0.2, 0.3}, scale400, 3},
        {"two samples at the same time give the minimum", {1, 1}, scale400, 1},
        {"samples out of order give the minimum", {1, 0.5}, scale400, 1},
        {"a long file gives the minimum", {0, 0.2}, {400, 128, 3600}, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(timelineColumnWidth(framesAt(c.times), c.scale), c.width) << c.what;
}

TEST(TimelineEnvelope, BarsAreATenthOfASecondAndLevelsSitOnASixtyDecibelScale) {
    // A tenth of a second is 2 points here and gives a bar of 1.5. Over 200 seconds it is only 0.2
    // points, so the width stops at 1.
    EXPECT_DOUBLE_EQ(envelopeBarWidth(scale400), 1.5);
    EXPECT_DOUBLE_EQ(envelopeBarWidth({400, 128, 200}), 1);
    // -60 dB is 0 % and 0 dB is 100 %, clamped at both ends, so -30 gives 50. In the pair -30 and
    // -3, neither the louder channel (95 %) nor the mean (72.5 %) is used. A sample without
    // channels counts as 0.
    const std::pair<std::vector<float>, float> levels[] = {
        {{-30, -3}, 50}, {{0}, 100}, {{6}, 100}, {{-60}, 0}, {{-75}, 0}, {{}, 0},
    };
    for (const auto& [rms, percent] : levels)
        EXPECT_FLOAT_EQ(envelopePercent(test::audioSample(1, rms)), percent);
}

TEST(TimelineLabel, OnlyTheLastStartIsLabelledAndItFlipsNearTheRightEnd) {
    struct Case {
        const char* what;
        SharedList<AnalysisProgress::LiveEvent> events;
        std::optional<FindingLabel> label;
    };
    // The label's reference is 4 points right of the event's line: 5 s is x = 100, so 104. At 18 s
    // the line is at 360, exactly 40 from the end, and still hangs right; at 18.5 s it is at 370
    // and flips. At 20 s the reference would be 404, so it is held at 396. The flag is true when
    // the label hangs right.
    const Case cases[] = {
        {"hangs right of the line", eventsOf({{Kind::blackStart, 5}}), FindingLabel{"black", {104, 4}, true}},
        {"exactly 40 points from the end still hangs right", eventsOf({{Kind::silenceStart, 18}}),
         FindingLabel{"silence", {364, 4}, true}},
        {"near the end hangs left, right edge 4 past the line", eventsOf({{Kind::freezeStart, 18.5}}),
         FindingLabel{"freeze", {374, 4}, false}},
        {"at the very end the reference stays 4 inside", eventsOf({{Kind::freezeStart, 20}}),
         FindingLabel{"freeze", {396, 4}, false}},
        {"the last start wins over ends after it",
         eventsOf({{Kind::blackStart, 1}, {Kind::silenceStart, 6}, {Kind::blackEnd, 8}}),
         FindingLabel{"silence", {124, 4}, true}},
        {"ends alone give no label", eventsOf({{Kind::blackEnd, 2}, {Kind::freezeEnd, 3}}), std::nullopt},
        {"no events, no label", eventsOf({}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findingLabel(c.events, scale400), c.label) << c.what;
}

// Draws the timeline of a snapshot the way its widget does, on a 400 × 128 canvas.
QImage grabTimeline(const AnalysisProgress::Snapshot& snapshot) {
    LiveTimeline timeline;
    timeline.resize(400, 128);
    timeline.setSnapshot(snapshot);
    // One fixed pixel format lets the tests compare plain RGB values whatever format the grab
    // returns.
    return timeline.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour `ink` gives over the ground.
QColor over(const QColor& ink) {
    // Ordinary alpha blending: at 0.22 opacity the result is 22 % ink and 78 % ground in each
    // channel.
    const double a = ink.alphaF();
    const QColor& g = Theme::ground();
    return QColor::fromRgbF(float(ink.redF() * a + g.redF() * (1 - a)),
                            float(ink.greenF() * a + g.greenF() * (1 - a)),
                            float(ink.blueF() * a + g.blueF() * (1 - a)));
}

// Compares channel by channel and ignores alpha. The default tolerance absorbs rounding in
// blending; 0 demands the exact colour.
bool near(QRgb pixel, const QColor& colour, int tolerance = 2) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST(TimelineDrawing, AnUnknownDurationDrawsOnlyTheGround) {
    // Neither value can be divided by to place a time on the axis. The snapshot still has a
    // position, frames and an event, so each would show if it were drawn.
    for (double duration : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto s = test::decodingSnapshot(duration);
        s.mediaSeconds = 3;
        s.frames = framesAt({0, 1, 2});
        s.events = eventsOf({{Kind::freezeStart, 1}});
        const QImage image = grabTimeline(s);
        int others = 0;
        // The rounded corners are left out: the clip leaves them to the parent.
        for (int y = 3; y < 125; ++y)
            for (int x = 3; x < 397; ++x)
                others += !near(image.pixel(x, y), Theme::ground(), 0);
        EXPECT_EQ(others, 0) << duration;
    }
}

TEST(TimelineDrawing, AFreezeStartDrawsAWarnColumnFromTheTopPastTheBaseline) {
    auto s = test::decodingSnapshot(20);
    // Past decoding the position line is not drawn, so it cannot colour the pixels under test.
    s.stage = Stage::scoring;
    // x = 200.25: the 1.5-point column covers the pixel column 200 whole.
    s.events = eventsOf({{Kind::freezeStart, 200.25 / 20}, {Kind::freezeEnd, 15}});
    const QImage image = grabTimeline(s);
    // The column is centred on its time, from 199.5 to 201. It runs 4 points past the baseline at
    // 112, so row 115 is still inside and row 117 is outside.
    for (int y : {1, 30, 60, 100, 115})
        EXPECT_TRUE(near(image.pixel(200, y), Theme::warn())) << y;
    EXPECT_FALSE(near(image.pixel(200, 117), Theme::warn())) << "ends 4 below the baseline";
    // The freeze end at 15 s would be at x = 300.
    EXPECT_TRUE(near(image.pixel(300, 40), Theme::ground())) << "an end draws nothing";
    EXPECT_TRUE(near(image.pixel(100, 30), Theme::ground()));
}

TEST(TimelineDrawing, DenseOverlappingColumnsLeaveNoHolesAndDoNotDarken) {
    auto s = test::decodingSnapshot(20);
    s.stage = Stage::scoring;
    // The first two samples are a quarter second apart (4-point columns), the rest one point apart, so
    // each column overlaps the next three.
    s.frames.push_back(test::frameSample(0, 20, 50, 80));
    // Starting at 5 puts the second sample at 0.25 s, which sets the width to 5 - 1 = 4 points for
    // all columns. From there 0.05 s is one point.
    for (int i = 5; i < 300; ++i)
        s.frames.push_back(test::frameSample(i * 0.05, 20, 50, 80));
    const QImage image = grabTimeline(s);
    // This is the band colour laid down once. Four translucent layers blended separately would
    // reach about 63 % opacity instead of 22 %, so the comparison fails if overlaps add up.
    const QColor band = over(Style::faded(Theme::pass(), 0.22));
    // Rows between the 80 % and the mean mark, and between the mark and 20 %.
    int off = 0;
    // The band from 80 % to 20 % spans y = 28.8 to 91.2 with the mean at 60, so these rows avoid
    // both edges and the mark.
    for (int y : {34, 45, 70, 85})
        for (int x = 30; x < 290; ++x)
            off += !near(image.pixel(x, y), band);
    EXPECT_EQ(off, 0);
    for (int x = 30; x < 290; ++x)
        EXPECT_TRUE(near(image.pixel(x, 60), Theme::pass())) << x;
}

TEST(TimelineDrawing, ThePositionIsShownOnlyWhileDecoding) {
    auto s = test::decodingSnapshot(20);
    s.mediaSeconds = 5; // x = 100: the 2-point line covers pixels 99 and 100
    const QColor accent = Style::accent();
    EXPECT_TRUE(near(grabTimeline(s).pixel(100, 30), accent));
    s.stage = Stage::readingText;
    EXPECT_TRUE(near(grabTimeline(s).pixel(100, 30), Theme::ground()));
}

TEST(TimelineDrawing, TheSoundEnvelopeIsDrawnOnlyWithoutPictureSamples) {
    auto s = test::decodingSnapshot(20);
    s.stage = Stage::scoring;
    // A hundred samples 0.1 s apart reach to x = 198. At -30 dB the bars rise to y = 60, so row 90
    // is inside them and row 50 above.
    for (int i = 0; i < 100; ++i)
        s.audio.push_back(test::audioSample(i * 0.1, {-30, -30}));
    const QColor envelope = over(Style::faded(Theme::pass(), 0.5));
    EXPECT_TRUE(near(grabTimeline(s).pixel(100, 90), envelope)) << "-30 dB reaches half way";
    EXPECT_TRUE(near(grabTimeline(s).pixel(100, 50), Theme::ground()));

    // One picture sample is enough, even at x = 300, far from the pixel checked.
    s.frames.push_back(test::frameSample(15, 20, 50, 80));
    EXPECT_TRUE(near(grabTimeline(s).pixel(100, 90), Theme::ground()));
}

TEST(LiveInstruments, TheWaveformIsRenderedOncePerNewSampleTime) {
    LiveInstruments instruments;
    int calls = 0;
    bool succeed = true;
    // The renderer counts its calls and can be told to fail, which shows when the widget asks for
    // an image.
    instruments.setWaveformRenderer([&](const ScopeFrame&, int width, int height) -> std::optional<QImage> {
        ++calls;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 128);
        if (!succeed)
            return std::nullopt;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    });

    auto s = test::decodingSnapshot(20);
    instruments.setSnapshot(s);
    EXPECT_EQ(calls, 0) << "no frame sample yet";

    s.frames.push_back(test::frameSample(0, 20, 50, 80));
    instruments.setSnapshot(s);
    // The position and the sound move on while the last frame sample stays at 0 s, so no new
    // render is due.
    s.mediaSeconds = 0.1;
    s.audio.push_back(test::audioSample(0.1, {-20}));
    instruments.setSnapshot(s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(instruments.waveformTime(), 0.0);

    s.frames.push_back(test::frameSample(0.2, 20, 50, 80));
    instruments.setSnapshot(s);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(instruments.waveformTime(), 0.2);

    // A frame that does not render keeps the last image and is not tried again.
    succeed = false;
    s.frames.push_back(test::frameSample(0.4, 20, 50, 80));
    instruments.setSnapshot(s);
    instruments.setSnapshot(s);
    EXPECT_EQ(calls, 3);
    // The time belongs to the image on show, so it stays at 0.2 although 0.4 was tried.
    EXPECT_EQ(instruments.waveformTime(), 0.2);
    EXPECT_FALSE(instruments.waveformImage().isNull());

    // Another file starts: the same time is rendered again.
    succeed = true;
    // Reset also forgets the time last tried; otherwise the sample at 0.4 would be skipped as
    // already attempted.
    instruments.reset();
    EXPECT_TRUE(instruments.waveformImage().isNull());
    instruments.setSnapshot(s);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(instruments.waveformTime(), 0.4);
}

TEST(LiveInstruments, ShowsTheScopeForAPictureAndTheMeterForSound) {
    LiveInstruments instruments;
    instruments.resize(900, 160);
    // A child widget reports itself visible only once its parent is shown.
    instruments.show();
    auto s = test::decodingSnapshot(20);
    // A picture width of 0 stands for a file with sound only.
    s.pictureWidth = 0;
    s.audio.push_back(test::audioSample(0, {-20, -25}));
    s.audio.push_back(test::audioSample(0.1, {-10, -40}));
    instruments.setSnapshot(s);
    EXPECT_FALSE(instruments.scopeBox()->isVisible());
    ASSERT_TRUE(instruments.meter()->isVisible());
    EXPECT_EQ(instruments.meter()->labels(), (std::vector<std::string>{"L", "R"}));
    // The playhead is the last window: its RMS, with each channel's loudest peak.
    ASSERT_EQ(instruments.meter()->readings().size(), 2u);
    EXPECT_FLOAT_EQ(instruments.meter()->readings()[0].rms, -10);
    EXPECT_FLOAT_EQ(instruments.meter()->readings()[1].rms, -40);
    // The right channel peaked in the first window, at -25, although its last RMS is -40.
    EXPECT_FLOAT_EQ(instruments.meter()->readings()[1].peak, -25);

    // The width alone brings the scope back; no frame sample has arrived yet.
    s.pictureWidth = 1;
    s.audio = {};
    instruments.setSnapshot(s);
    EXPECT_TRUE(instruments.scopeBox()->isVisible());
    EXPECT_FALSE(instruments.meter()->isVisible());
}

} // namespace
} // namespace trellmoor
