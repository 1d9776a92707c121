#include "kit/text/TextFrameScan.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"
#include "kit/text/TextWindowFrames.h"

#include "kit/base/FilterEscape.h"
#include "kit/media/FrameExporter.h"
#include "kit/media/Prober.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/Environment.h"
#include "support/Media.h"
#include "support/PipelineMedia.h"
#include "support/TextMedia.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <tuple>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

// 8 s at 25 fps on a plain background: a title from 1 to 3 s, a lower third on a band from 4 to 7 s.
fs::path textSpot() {
    std::string chain =
        test::drawText("SUMMER SALE", 96, "white", "(w-text_w)/2", "(h-text_h)/2", "between(t,1,3)") + "," +
        test::drawBox("x=0:y=820:w=iw:h=110", "black@0.6", "between(t,4,7)") + "," +
        test::drawText("Jane Doe, Head of Sales", 56, "white", "140", "845", "between(t,4,7)");
    return test::makeMedia("text-spot.mp4",
                           {"-f", "lavfi", "-i", "color=0x2a4a6a:size=1920x1080:rate=25:duration=8", "-vf",
                            chain, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

// A 1080 x 1920 clip with a caption in the bottom band from 0.6 to 3.6 s.
fs::path verticalSpot() {
    std::string chain =
        test::drawText("Swipe up to shop", 72, "white", "(w-text_w)/2", "1680", "between(t,0.6,3.6)");
    return test::makeMedia("text-vertical.mp4",
                           {"-f", "lavfi", "-i", "color=0x503020:size=1080x1920:rate=25:duration=5", "-vf",
                            chain, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

using test::lightBox;
using test::overlap;
using test::TemporaryFolder;

const TextRegion* findText(const std::vector<TextRegion>& regions, const std::string& text) {
    for (const auto& r : regions)
        if (r.text == text)
            return &r;
    return nullptr;
}

// One frame at 25 fps, and a little for the seek.
constexpr double frameTolerance = 0.045;

TEST(TextScan, StandaloneScanFindsTitleAndLowerThirdWithNarrowedTimes) {
    fs::path spot = textSpot();
    ASSERT_FALSE(spot.empty());
    TemporaryFolder temporary;
    AnalysisProgress progress;
    auto regions = TextPlacementReader::read(spot, 8, 25, &progress);
    ASSERT_TRUE(regions);
    std::string found;
    for (const auto& r : *regions)
        found += Text::format("[%s %.2f-%.2f %.3f,%.3f %.3fx%.3f] ", r.text.c_str(), r.start, r.end, r.x, r.y,
                              r.width, r.height);
    ASSERT_EQ(regions->size(), 2u) << found;

    const TextRegion* title = findText(*regions, "SUMMER SALE");
    ASSERT_TRUE(title);
    // Sampled every 0.48 s the title is seen from 1.44 to 2.88 s; narrowing finds 1.00 and 3.00.
    EXPECT_NEAR(title->start, 1.0, frameTolerance);
    EXPECT_NEAR(title->end, 3.0, frameTolerance);
    EXPECT_NEAR(title->x + title->width / 2, 0.5, 0.01);
    EXPECT_NEAR(title->y + title->height / 2, 0.5, 0.02);
    EXPECT_NEAR(title->height, 70.0 / 1080, 0.015); // cap height of 96-pixel type, tightened to the ink

    const TextRegion* lower = findText(*regions, "Jane Doe, Head of Sales");
    ASSERT_TRUE(lower);
    EXPECT_NEAR(lower->start, 4.0, frameTolerance);
    EXPECT_NEAR(lower->end, 7.0, frameTolerance);
    EXPECT_NEAR(lower->x, 140.0 / 1920, 0.01);
    EXPECT_GT(lower->y, 845.0 / 1080 - 0.01);
    EXPECT_LT(lower->y + lower->height, 930.0 / 1080); // inside the band

    auto seen = progress.snapshot();
    EXPECT_EQ(seen.textFramesRead, 17); // frames 0, 12, ... 192 of 200
    EXPECT_TRUE(temporary.empty());
}

// A flat background hides what a real picture brings out: behind these captions the moving test
// pattern changes from red to green to yellow, a grey patch slides under the letters and its line and
// dots cross them, and the colour bars change colour under every few letters. One case for each
// background; bench_TextCaptions runs a further one.
TEST(TextScan, CaptionsOverBusyPicturesAreHeldForTheirWholeTimeWithTheirOwnBox) {
    struct Case {
        const char* name;
        const char* background;
        const char* x;
        const char* y;
    } cases[] = {
        {"lower third over the test pattern", "testsrc2", "w*0.08", "h*0.78"},
        {"centred over HD colour bars", "smptehdbars", "(w-text_w)/2", "(h-text_h)/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path truthPicture;
        fs::path clip = test::captionOver(c.background, "SUMMER SALE", c.x, c.y, &truthPicture);
        auto truth = lightBox(truthPicture);
        ASSERT_TRUE(truth);
        auto regions = TextPlacementReader::read(clip, 10, 25);
        ASSERT_TRUE(regions);
        std::string found;
        const TextRegion* caption = nullptr;
        for (const auto& r : *regions) {
            found += Text::format("[%s %.2f-%.2f %.3f,%.3f %.3fx%.3f] ", r.text.c_str(), r.start, r.end, r.x,
                                  r.y, r.width, r.height);
            if (overlap(TextPlacement::rectOf(r), *truth) > 0.5)
                caption = caption ? caption : &r;
        }
        ASSERT_TRUE(caption) << found;
        EXPECT_EQ(caption->text, "SUMMER SALE") << found;
        // Shown from 3 to 8 s, one region over the whole time, not pieces of it.
        EXPECT_NEAR(caption->start, 3.0, frameTolerance) << found;
        EXPECT_NEAR(caption->end, 8.0, frameTolerance) << found;
        // The box is the text's own: it starts where the text starts (the safe-area distance depends on
        // it) and is neither swollen by the picture nor cut short.
        EXPECT_GE(overlap(TextPlacement::rectOf(*caption), *truth), 0.85) << found;
        EXPECT_NEAR(caption->x, truth->x, 0.004) << found;
        EXPECT_NEAR(caption->x + caption->width, truth->x + truth->width, 0.004) << found;
    }
}

// Captions as spots set them over moving and patterned pictures, each one a kind that was lost or cut
// short before: small bold serif type whose letters touch through their shadow or outline, white type
// whose first word the picture behind thins, dark type on a light box over a cellular pattern. Each
// must be held as one region over its whole showing, with its own box and its words. One case for
// each background family; bench_TextCaptions runs the further ones (plain yellow whose background
// changes along the line, yellow over black and white).
struct MovingCase {
    const char* family;
    test::Caption caption;
};

void PrintTo(const MovingCase& moving, std::ostream* out) {
    *out << moving.family;
}

const std::string shadow = ":shadowx=2:shadowy=2:shadowcolor=black@0.7";
const std::string outline = ":borderw=1:bordercolor=black";

const MovingCase movingCases[] = {
    {"gradients",
     {"gradients=s=960x540:r=25:speed=0.03:seed=3:c0=0x1c3f6e:c1=0x7a3b2e", "Limited offer",
      "DejaVuSerif-Bold", 24, "white", shadow, "(w-text_w)/2", "(h-text_h)/2"}},
    {"noise",
     {"color=c=gray:s=960x540:r=25,noise=alls=70:allf=t+u:all_seed=5", "SUMMER SALE", "DejaVuSerif-Bold", 24,
      "white", outline, "(w-text_w)/2", "h*0.07"}},
    {"mandelbrot",
     {"mandelbrot=s=960x540:r=25", "Jane Doe, Head of Sales", "DejaVuSans-Bold", 40, "yellow", shadow,
      "w*0.08", "h*0.78"}},
    {"life",
     {"life=s=240x135:r=25:mold=10:ratio=0.15:seed=7:life_color=#e8d040:death_color=#1a2040:"
      "mold_color=#5060a0,scale=960x540:flags=neighbor",
      "Only 29.99 this week", "DejaVuSans-Bold", 40, "white", ":box=1:boxcolor=black@0.55:boxborderw=10",
      "w*0.08", "h*0.78"}},
    // Sized as a spot is, 1920 x 1080: the scan reads it at half that.
    {"cellauto",
     {"cellauto=s=480x270:r=25:rule=110:random_fill_ratio=0.5:seed=59,scale=1920x1080:flags=neighbor,"
      "format=yuv420p",
      "Visit northwind.example", "DejaVuSans-Bold", 80, "black", ":box=1:boxcolor=white@0.8:boxborderw=20",
      "(w-text_w)/2", "(h-text_h)/2", 1, 3, 4, "1920x1080"}},
    {"bars",
     {"smptehdbars=s=1920x1080:r=25", "Limited offer", "DejaVuSerif-Bold", 24, "white",
      ":borderw=1:bordercolor=black", "(w-text_w)/2", "h*0.07", 1, 3, 4, "1920x1080"}},
};

// One test a background, so that each runs beside the others.
class TextScanMoving : public testing::TestWithParam<MovingCase> {};

TEST_P(TextScanMoving, CaptionsOverMovingPicturesAreFoundWhole) {
    const test::Caption& c = GetParam().caption;
    SCOPED_TRACE(c.background);
    fs::path truthPicture;
    fs::path clip = test::captionClip(c, &truthPicture);
    auto truth = lightBox(truthPicture);
    ASSERT_TRUE(truth);
    auto regions = TextPlacementReader::read(clip, c.seconds, 25);
    ASSERT_TRUE(regions);
    std::string found;
    const TextRegion* caption = nullptr;
    for (const auto& r : *regions) {
        found += Text::format("[%s %.2f-%.2f %.3f,%.3f %.3fx%.3f] ", r.text.c_str(), r.start, r.end, r.x, r.y,
                              r.width, r.height);
        if (!caption && overlap(TextPlacement::rectOf(r), *truth) > 0.5)
            caption = &r;
    }
    if (!caption) {
        ADD_FAILURE() << "no region holds the caption: " << found;
        return;
    }
    // Read whole, not only a part of the line.
    EXPECT_GE(caption->text.size(), c.text.size() - 2) << found;
    // Within two frames of its first and last frame, once the edges are narrowed.
    EXPECT_NEAR(caption->start, c.start, 2.0 / 25 + 0.005) << found;
    EXPECT_NEAR(caption->end, c.end, 2.0 / 25 + 0.005) << found;
    EXPECT_GE(overlap(TextPlacement::rectOf(*caption), *truth), 0.8) << found;
}

INSTANTIATE_TEST_SUITE_P(EachBackground, TextScanMoving, testing::ValuesIn(movingCases),
                         [](const testing::TestParamInfo<MovingCase>& info) {
                             return std::string(info.param.family);
                         });

// The type of supers, each shown on known frames of a clip, one after another, so that a clip serves
// several: bold and regular, serif, sans and monospaced, white and coloured, plain, outlined or
// shadowed, over a flat and a moving picture in both shapes of frame. Each must be read whole, from
// its first frame to its last. Bold type was read short of its broad letters ("LE" for "SALE") and
// its edge windows, cut close around it, not at all.
struct Super {
    const char* clip; // the clip it is shown in
    const char* text;
    const char* face;
    int size; // pixels of the clip's own frame
    const char* colour;
    const char* style; // drawtext options
    const char* x;
    const char* y;
};

const std::string blackOutline = ":borderw=6:bordercolor=black";
const std::string dropShadow = ":shadowx=4:shadowy=4:shadowcolor=black@0.7";

const Super supers[] = {
    {"flat-16x9", "SHOP", "DejaVuSans-Bold", 120, "white", "", "(w-text_w)/2", "h*0.78"},
    {"flat-16x9", "Limited offer", "DejaVuSerif", 80, "yellow", dropShadow.c_str(), "w*0.08", "h*0.78"},
    {"flat-16x9", "NEW FLAVOUR", "DejaVuSerif-Bold", 96, "0xff7040", "", "(w-text_w)/2", "(h-text_h)/2"},
    {"flat-16x9", "Only 29.99", "DejaVuSansMono", 64, "white", blackOutline.c_str(), "w*0.08", "h*0.07"},
    {"moving-16x9", "SALE", "DejaVuSans-Bold", 160, "white", blackOutline.c_str(), "(w-text_w)/2",
     "(h-text_h)/2"},
    {"moving-16x9", "SHOP", "DejaVuSans", 120, "white", "", "(w-text_w)/2", "h*0.78"},
    {"moving-16x9", "Ends Sunday", "DejaVuSerif-Bold", 72, "white", dropShadow.c_str(), "w*0.08", "h*0.78"},
    {"moving-16x9", "SUMMER", "DejaVuSansMono", 96, "white", dropShadow.c_str(), "(w-text_w)/2", "h*0.07"},
    {"flat-9x16", "SHOP", "DejaVuSans-Bold", 80, "white", "", "(w-text_w)/2", "1500"},
    {"flat-9x16", "SALE", "DejaVuSerif-Bold", 160, "yellow", blackOutline.c_str(), "(w-text_w)/2",
     "(h-text_h)/2"},
    {"flat-9x16", "Swipe up", "DejaVuSans", 96, "0x40d0ff", "", "(w-text_w)/2", "h*0.80"},
    {"flat-9x16", "SHOP", "DejaVuSansMono", 120, "white", dropShadow.c_str(), "(w-text_w)/2", "h*0.10"},
    // As a vertical spot sets its offer: large bold type with a black outline, centred.
    {"moving-9x16", "SALE", "DejaVuSans-Bold", 220, "white", blackOutline.c_str(), "(w-text_w)/2",
     "(h-text_h)/2"},
    {"moving-9x16", "SHOP", "DejaVuSans-Bold", 160, "white", "", "(w-text_w)/2", "1500"},
    {"moving-9x16", "Limited offer", "DejaVuSerif", 80, "white", dropShadow.c_str(), "(w-text_w)/2",
     "h*0.80"},
    {"moving-9x16", "NEW", "DejaVuSerif-Bold", 120, "0xffd040", blackOutline.c_str(), "(w-text_w)/2",
     "h*0.10"},
    {"dark-9x16", "SALE", "DejaVuSans-Bold", 220, "white", blackOutline.c_str(), "(w-text_w)/2",
     "(h-text_h)/2"},
    {"dark-9x16", "SHOP", "DejaVuSans-Bold", 120, "white", "", "(w-text_w)/2", "1500"},
    {"dark-9x16", "Ends Sunday", "DejaVuSerif", 96, "white", blackOutline.c_str(), "(w-text_w)/2", "h*0.10"},
};

struct SuperClip {
    const char* name;
    // lavfi source at 25 fps, trimmed to the clip's length. A gradient names its colours: left to
    // ffmpeg they are drawn at random on every run, whatever the seed, and the clip would differ.
    const char* background;
};

void PrintTo(const SuperClip& clip, std::ostream* out) {
    *out << clip.name;
}

const SuperClip superClips[] = {
    {"flat-16x9", "color=c=0x2a4a6a:s=1920x1080:r=25"},
    {"moving-16x9", "testsrc2=s=1920x1080:r=25"},
    {"flat-9x16", "color=c=0x503020:s=1080x1920:r=25"},
    {"moving-9x16", "gradients=s=1080x1920:r=25:speed=0.03:seed=3:c0=0x1c3f6e:c1=0x7a3b2e"},
    {"dark-9x16", "mandelbrot=s=1080x1920:r=25"},
};

// The k-th super of a clip shows on frames 20 + 62k to 69 + 62k: two seconds, its edges off the
// sampling step of 12 frames.
constexpr int superFirst = 20, superFrames = 50, superSpacing = 62;

class TextScanSupers : public testing::TestWithParam<SuperClip> {};

TEST_P(TextScanSupers, EverySuperIsReadWholeFromItsFirstFrameToItsLast) {
    const SuperClip& clip = GetParam();
    std::string chain, expected;
    int k = 0;
    for (const Super& s : supers) {
        if (std::string(s.clip) != clip.name)
            continue;
        const int first = superFirst + superSpacing * k++, last = first + superFrames - 1;
        std::string options =
            std::string("fontfile=/usr/share/fonts/truetype/dejavu/") + s.face +
            ".ttf:fontsize=" + std::to_string(s.size) + ":fontcolor=" + s.colour + ":x=" + s.x + ":y=" + s.y +
            ":text=" + FilterEscape::escapeFilterOptionValue(s.text) + s.style +
            ":enable=" + FilterEscape::escapeFilterOptionValue(Text::format("between(n,%d,%d)", first, last));
        chain += (chain.empty() ? "" : ",") + ("drawtext=" + FilterEscape::escapeFilterGraph(options));
        // Frames as the findings give them, the end one past the last frame shown.
        expected += Text::format("%s %d-%d\n", s.text, first, last + 1);
    }
    const double seconds = (superFirst + superSpacing * k) / 25.0;
    const fs::path spot = test::makeMedia(
        std::string("supers-") + clip.name + ".mp4",
        {"-f", "lavfi", "-i", std::string(clip.background) + Text::format(",trim=duration=%.2f", seconds),
         "-vf", chain, "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-f",
         "mp4"});
    const auto regions = TextPlacementReader::read(spot, seconds, 25);
    ASSERT_TRUE(regions);
    std::string found;
    for (const auto& r : *regions)
        found += Text::format("%s %lld-%lld\n", r.text.c_str(), std::llround(r.start * 25),
                              std::llround(r.end * 25) + 1);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(EachPicture, TextScanSupers, testing::ValuesIn(superClips),
                         [](const testing::TestParamInfo<SuperClip>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// An edge window is cut close around the text's box, so a sliver of the picture above and below the
// letters comes with it, and over a busy picture that sliver can read as a wide line of its own. Only
// what stands on the text's rows shows the text: the region keeps the frames the text really shows.
TEST(TextScan, AnEdgeFrameShowsTheTextOnlyWhereItsLettersStand) {
    // Seen in the samples from 2.00 to 5.00 s; the text shows from 1.80 to 5.20 s. The window is cut to
    // y 0.44 to 0.56, so the letters stand on its rows 0.083 to 0.917.
    const TextRegion region = TextPlacement::makeRegion(2.0, 5.0, {0.2, 0.45, 0.6, 0.1}, "SALE");
    const TextSample::Box letters{{0.02, 0.10, 0.96, 0.80}, "SALE"};
    const TextSample::Box someLetters{{0.50, 0.12, 0.45, 0.78}, "LE"};
    const TextSample::Box aboveThem{{0.10, 0.0, 0.70, 0.18}, "wii"};
    const TextSample::Box belowThem{{0.05, 0.80, 0.60, 0.20}, "mn"};
    auto window = [](double from, auto&& boxesAt) {
        TextPlacementReader::WindowReads reads;
        for (int i = 0; i < 12; ++i) {
            const double time = from + i / 25.0;
            reads.emplace_back(time, [time, boxesAt] { return boxesAt(time); });
        }
        return reads;
    };
    const auto held = [&](const TextRegion&, bool head) -> std::optional<TextPlacementReader::WindowReads> {
        if (head)
            return window(1.52, [=](double t) {
                return t >= 1.80 - 1e-6 ? std::vector{letters} : std::vector{belowThem};
            });
        return window(5.0, [=](double t) {
            return t <= 5.20 + 1e-6 ? std::vector{someLetters, aboveThem} : std::vector{aboveThem};
        });
    };
    const TextRegion narrowed = TextPlacementReader::narrowEdges(
        region, "/nowhere.mp4", 10, 0.48, 25, [] {}, {}, held);
    EXPECT_NEAR(narrowed.start, 1.80, 1e-6);
    EXPECT_NEAR(narrowed.end, 5.20, 1e-6);
}

// White type with a dark shadow over grain: in this frame the shadow, seen as dark letters, is the
// more convincing sighting and reads as "Fnds Sunclay" with a box a third too low, which broke the
// caption's track. Read unsurely, the line is read the other way round as well and keeps the surer
// reading. The clip is encoded as the benchmark corpus encodes it; the frame is the one it failed on
// (the clip ends sooner than the corpus's, which leaves that frame as it was).
TEST(TextScan, AShadowReadAsLettersGivesWayToTheLettersThemselves) {
    fs::path clip = test::makeMedia(
        "shadow-over-grain.mp4",
        {"-f", "lavfi", "-i", "color=c=gray:s=1080x1920:r=25:d=3,noise=alls=70:allf=t+u:all_seed=38", "-vf",
         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf:text=Ends Sunday:"
         "fontsize=64:x=(w-text_w)/2:y=h*0.80:fontcolor=white:shadowx=3:shadowy=3:shadowcolor=black@0.7:"
         "enable=between(t\\,1.08\\,4.20)",
         "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", "-an", "-f", "mp4"});
    ASSERT_FALSE(clip.empty());
    fs::path frame = test::scratchFolder("shadow") / "frame.png";
    FrameExporter::writeFrame(clip, 2.40, frame, 960);
    auto boxes = TextPlacementReader::detectBoxes(frame);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, "Ends Sunday");
    // The letters stand 63 of 1920 rows high, their tops at row 1536.
    EXPECT_NEAR(boxes.front().rect.height, 63.0 / 1920, 3.0 / 1920);
    EXPECT_NEAR(boxes.front().rect.y, 1536.0 / 1920, 3.0 / 1920);
}

TEST(TextScan, ReadsTheFramesTheMeasuringPassWrites) {
    fs::path spot = verticalSpot();
    ASSERT_FALSE(spot.empty());
    MediaInfo media = Prober::probe(spot);
    fs::path folder = test::scratchFolder("pass") / "frames";

    SignalAnalyzer::TextFrameRequest request;
    request.directory = folder;
    request.rate = TextPlacementReader::sampleRate(media.durationSeconds);
    request.sourceRate = 25;
    request.maxWidth = 960;
    TextFrameScan scan(request, nullptr, spot, media.durationSeconds);
    scan.start();
    scan.start(); // a second start changes nothing
    SignalAnalyzer::Options options;
    options.textFrames = request;
    SignalAnalyzer::analyze(spot, media, options);
    auto regions = scan.finish();
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 1u);
    const TextRegion& caption = regions->front();
    EXPECT_EQ(caption.text, "Swipe up to shop");
    EXPECT_NEAR(caption.start, 0.6, frameTolerance);
    EXPECT_NEAR(caption.end, 3.6, frameTolerance);
    EXPECT_NEAR(caption.x + caption.width / 2, 0.5, 0.01);
    EXPECT_GT(caption.y, 1680.0 / 1920 - 0.01); // in the bottom band
    EXPECT_LT(caption.y + caption.height, 1780.0 / 1920);
    EXPECT_TRUE(fs::exists(folder / "00001.png")); // the frames belong to whoever made the folder
}

// The pass streams every picture to the scan, which narrows the edges on those it kept instead of
// decoding windows of the file again: every edge is found to the frame. A picture twice as wide as
// the text frames comes with every other row only. Spread over runs, the pictures come from another
// run than the frame files, often behind it.
TEST(TextScan, NarrowsTheEdgesOnThePicturesThePassStreams) {
    struct Case {
        const char* name;
        fs::path spot;
        std::vector<std::tuple<std::string, double, double>> texts;
    } cases[] = {
        {"1920 x 1080", textSpot(), {{"SUMMER SALE", 1.0, 3.0}, {"Jane Doe, Head of Sales", 4.0, 7.0}}},
        {"1080 x 1920", verticalSpot(), {{"Swipe up to shop", 0.6, 3.6}}},
    };
    for (const auto& c : cases)
        for (const auto layout : {SignalAnalyzer::Layout::singleGraph, SignalAnalyzer::Layout::threeRuns}) {
            SCOPED_TRACE(c.name + std::string(layout == SignalAnalyzer::Layout::threeRuns ? ", spread" : ""));
            ASSERT_FALSE(c.spot.empty());
            MediaInfo media = Prober::probe(c.spot);
            SignalAnalyzer::TextFrameRequest request;
            request.directory = test::scratchFolder("pass") / "frames";
            request.rate = TextPlacementReader::sampleRate(media.durationSeconds);
            request.sourceRate = 25;
            request.maxWidth = 960;
            TextFrameScan scan(request, nullptr, c.spot, media.durationSeconds);
            SignalAnalyzer::Options options;
            options.textFrames = request;
            options.everyFrame = scan.holdWindows(media.video->width, false, ColorMatrix::bt709);
            // However long a busy machine keeps the scan from catching up, the pictures wait for it.
            std::dynamic_pointer_cast<TextWindowFrames>(options.everyFrame)->patience =
                std::chrono::minutes(10);
            options.layout = layout;
            scan.start();
            SignalAnalyzer::analyze(c.spot, media, options);
            auto regions = scan.finish();
            ASSERT_TRUE(regions);
            ASSERT_EQ(regions->size(), c.texts.size());
            for (const auto& [text, start, end] : c.texts) {
                const TextRegion* region = findText(*regions, text);
                ASSERT_TRUE(region) << text;
                EXPECT_NEAR(region->start, start, frameTolerance) << text;
                EXPECT_NEAR(region->end, end, frameTolerance) << text;
            }
            EXPECT_EQ(scan.windowsFromThePass(), std::int64_t(2 * c.texts.size()));
        }
}

// White letters over the pattern's yellow, cropped close for the edge windows, touch the crop's
// edges: read as they are, no frame of either window shows them. Both ways to the windows, the file
// decoded again and the pictures the pass streams, find the text's first and last frames.
TEST(TextScan, EdgesOfTextOverAMovingPictureAreFoundToTheFrame) {
    const fs::path spot = test::shopSpot();
    MediaInfo media = Prober::probe(spot);
    const auto frames = [](const std::optional<std::vector<TextRegion>>& regions) {
        std::string found;
        if (regions)
            for (const auto& r : *regions)
                found += Text::format("%s %lld-%lld ", r.text.c_str(), std::llround(r.start * 25),
                                      std::llround(r.end * 25));
        return found;
    };
    EXPECT_EQ(frames(TextPlacementReader::read(spot, media.durationSeconds, 25)), "SHOP 100-149 ")
        << "decoded again";

    SignalAnalyzer::TextFrameRequest request;
    request.directory = test::scratchFolder("pass") / "frames";
    request.rate = TextPlacementReader::sampleRate(media.durationSeconds);
    request.sourceRate = 25;
    request.maxWidth = 960;
    TextFrameScan scan(request, nullptr, spot, media.durationSeconds);
    SignalAnalyzer::Options options;
    options.textFrames = request;
    options.everyFrame = scan.holdWindows(media.video->width, false, ColorMatrix::bt709);
    std::dynamic_pointer_cast<TextWindowFrames>(options.everyFrame)->patience = std::chrono::minutes(10);
    scan.start();
    SignalAnalyzer::analyze(spot, media, options);
    EXPECT_EQ(frames(scan.finish()), "SHOP 100-149 ") << "streamed by the pass";
    EXPECT_EQ(scan.windowsFromThePass(), 2);
}

TEST(TextScan, FailedOrEmptyScansGiveNoRegionsAndLeaveNoFolder) {
    fs::path spot = textSpot();
    fs::path broken = test::scratchFolder("broken") / "broken.mp4";
    { std::ofstream(broken) << "not a video"; }
    fs::path empty = test::scratchFolder("empty");
    TemporaryFolder temporary;

    EXPECT_FALSE(TextPlacementReader::read(broken, 8, 25));
    EXPECT_TRUE(temporary.empty());

    // Nothing written: none. Frames without text: an empty list, a result.
    SignalAnalyzer::TextFrameRequest request;
    request.directory = empty;
    request.rate = 2;
    request.sourceRate = 25;
    {
        TextFrameScan scan(request, nullptr, std::nullopt, 0);
        EXPECT_FALSE(scan.finish()); // without start(), still ends
    }
    fs::path blank = test::makeMedia("text-blank.png",
                                     {"-f", "lavfi", "-i", "color=0x2a4a6a:size=960x540", "-frames:v", "1"});
    for (int n = 1; n <= 3; ++n)
        fs::copy_file(blank, empty / Text::format("%05d.png", n));
    TextFrameScan scan(request, nullptr, spot, 8);
    scan.start();
    auto none = scan.finish();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(temporary.empty());
}

TEST(TextScan, FrameTimesFollowTheSamplingStep) {
    struct Case {
        double rate, sourceRate;
        std::int64_t frame;
        double time;
    } cases[] = {{2, 25, 2, 0.48}, {2, 25, 3, 0.96}, {1, 23.976, 2, 23 / 23.976}, {2, 0, 2, 0.48}};
    for (const auto& c : cases) {
        SignalAnalyzer::TextFrameRequest request{"/nowhere", c.rate, c.sourceRate, 960};
        TextFrameScan scan(request, nullptr, std::nullopt, 0);
        EXPECT_NEAR(scan.frameTime(c.frame), c.time, 1e-9) << c.rate << " " << c.sourceRate;
    }
}

TEST(TextScan, InkRefinementTightensOnlyWhenTheInkFillsTheBox) {
    // A 200 x 100 dark plane with white "text" 20 rows high (rows 40-59) across columns 50-149.
    InkExtent::Pixels pixels{200, 100, std::vector<std::uint8_t>(200 * 100, 16)};
    for (int y = 40; y < 60; ++y)
        for (int x = 50; x < 150; x += 2) // strokes, not a solid block
            pixels.luma[std::size_t(y * 200 + x)] = 235;
    struct Case {
        const char* name;
        NormalizedRect box;
        std::optional<NormalizedRect> expected;
    } cases[] = {
        {"40 rows around 20 rows of ink",
         {40 / 200.0, 30 / 100.0, 130 / 200.0, 40 / 100.0},
         NormalizedRect{50 / 200.0, 40 / 100.0, 99 / 200.0, 20 / 100.0}},
        {"80 rows: too little of it is ink", {40 / 200.0, 10 / 100.0, 130 / 200.0, 80 / 100.0}, std::nullopt},
        {"3 rows: too small to judge", {40 / 200.0, 45 / 100.0, 130 / 200.0, 3 / 100.0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refined = InkExtent::refine(c.box, pixels);
        ASSERT_EQ(refined.has_value(), c.expected.has_value());
        if (refined) {
            EXPECT_NEAR(refined->x, c.expected->x, 1e-9);
            EXPECT_NEAR(refined->y, c.expected->y, 1e-9);
            EXPECT_NEAR(refined->width, c.expected->width, 1e-9);
            EXPECT_NEAR(refined->height, c.expected->height, 1e-9);
        }
    }
}

TEST(TextScan, EdgeWindowsAreCroppedToTheBoxWithAMargin) {
    auto args = TextPlacementReader::frameArguments("/m.mp4", 1.52, 0.48, {0.10, 0.80, 0.20, 0.05}, "/f");
    ASSERT_TRUE(args);
    std::vector<std::string> expected{
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-ss",
        "1.5200",
        "-i",
        "/m.mp4",
        "-t",
        "0.4800",
        "-vf",
        "crop=iw*0.220000:ih*0.070000:iw*0.090000:ih*0.790000,scale='min(320,iw)':-2",
        "-pix_fmt",
        "rgb24",
        "-compression_level",
        "1",
        "-f",
        "image2",
        "/f/%05d.png"};
    EXPECT_EQ(*args, expected);
    auto atEdge = TextPlacementReader::frameArguments("/m.mp4", 0, 1, {0, 0.5, 0.2, 0.1}, "/f");
    ASSERT_TRUE(atEdge);
    EXPECT_EQ((*atEdge)[11], "crop=iw*0.210000:ih*0.120000:iw*0.000000:ih*0.490000,scale='min(320,iw)':-2");
    EXPECT_FALSE(TextPlacementReader::frameArguments("/m.mp4", 0, 1, {1.5, 0.5, 0.2, 0.1}, "/f"));
}

} // namespace
// ffmpeg reads "%" in an image-sequence path as the start of a frame number; a temporary folder whose
// name holds one must still take the frames.
TEST(TextScan, WorksInATemporaryFolderWhoseNameHoldsAPercentSign) {
    fs::path spot = verticalSpot();
    ASSERT_FALSE(spot.empty());
    const fs::path temporary = test::scratchFolder("percent") / "100%d tmp";
    fs::create_directories(temporary);
    test::ScopedEnv tmpdir("TMPDIR", temporary.c_str());

    auto regions = TextPlacementReader::read(spot, 5, 25);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 1u);
    EXPECT_EQ(regions->front().text, "Swipe up to shop");
    EXPECT_NEAR(regions->front().start, 0.6, frameTolerance); // the edge narrowing read its frames too

    // The frames the measuring pass writes for the scan.
    MediaInfo media = Prober::probe(spot);
    SignalAnalyzer::TextFrameRequest request;
    request.directory = temporary / "frames 50%";
    request.rate = 1;
    request.sourceRate = 25;
    request.maxWidth = 320;
    SignalAnalyzer::Options options;
    options.textFrames = request;
    SignalAnalyzer::analyze(spot, media, options);
    EXPECT_TRUE(fs::exists(request.path(1)));
    EXPECT_TRUE(fs::exists(request.path(5)));
}

} // namespace trellmoor
