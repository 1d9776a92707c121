/*
 * Checks how the level analyzer turns frames into runs of out-of-range picture, and how the still
 * passage code turns frames into spans without movement. Most tests build planar Y, Cb, Cr bytes
 * by hand, wrap them with RawFrames::make and pass the result to measure, spans or holds; two take
 * their frames from ffmpeg instead. Results are in seconds: sample i starts at i / rate, and a run
 * or span ends one sample interval after its last sample. runs and heldHead are called directly on
 * plain numbers. The last test compares the range lookup table with the float formulas over the
 * whole 8-bit code space.
 */
#include "kit/signal/LevelsAnalyzer.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace trellmoor;

namespace {

// The codes of one pixel, in the order the case tables write them: {16, 128, 128} is luma 16 with
// neutral chroma.
struct Pixel {
    std::uint8_t y, cb, cr;
};

// Frames of `width` x `height` pixels, each filled with its own pixel value.
RawFrames framesOf(const std::vector<Pixel>& fill, std::int64_t width, std::int64_t height, double rate) {
    const auto plane = static_cast<std::size_t>(width * height);
    std::vector<std::uint8_t> data;
    // A frame is its whole Y plane, then Cb, then Cr, all at full resolution, so it takes 3 x
    // width x height bytes. Interleaving the pixels here would feed luma codes into the chroma
    // planes.
    for (const Pixel& p : fill) {
        data.insert(data.end(), plane, p.y);
        data.insert(data.end(), plane, p.cb);
        data.insert(data.end(), plane, p.cr);
    }
    // The result of make is dereferenced unchecked, so callers must pass a non-empty size; the
    // byte count fits because it is built from the same width and height.
    return *RawFrames::make(std::move(data), width, height, rate);
}

// A path that cannot be opened gives an empty vector rather than an error, so a failed read shows
// up only in the callers' checks on the frames.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(LevelsAnalyzer, CountsEachPixelInTheTalliesItLeaves) {
    // Neutral chroma makes R, G and B equal to Y, so the grey cases follow from luma alone:
    // limited-range code 5 is (5 - 16) / 219 = -5.02 %, and code 242 is 226 / 219 = 103.2 %.
    struct Case {
        const char* what;
        Pixel pixel;
        bool fullRange;
        ColorMatrix matrix;
        // Expected outcomes: Y outside -5 to 105 %, any of R, G, B outside -5 to 105 %, and Y or
        // any of R, G, B outside -1 to 103 %. Grey at 103.2 % therefore fails only the last.
        bool yReject, rgbReject, strict;
    } cases[] = {
        {"black level", {16, 128, 128}, false, ColorMatrix::bt709, false, false, false},
        {"white level, exactly 100 %", {235, 128, 128}, false, ColorMatrix::bt709, false, false, false},
        {"grey at -5.02 %", {5, 128, 128}, false, ColorMatrix::bt709, true, true, true},
        {"grey at -0.91 %", {14, 128, 128}, false, ColorMatrix::bt709, false, false, false},
        {"grey at -1.37 %", {13, 128, 128}, false, ColorMatrix::bt709, false, false, true},
        {"grey at 103.2 %", {242, 128, 128}, false, ColorMatrix::bt709, false, false, true},
        {"grey at 105.02 %", {246, 128, 128}, false, ColorMatrix::bt709, true, true, true},
        {"full-range black", {0, 128, 128}, true, ColorMatrix::bt709, false, false, false},
        {"full-range white", {255, 128, 128}, true, ColorMatrix::bt709, false, false, false},
        {"limited-range code 0", {0, 128, 128}, false, ColorMatrix::bt709, true, true, true},
        {"blue whose B reaches 112 %", {41, 250, 110}, false, ColorMatrix::bt709, false, true, true},
        {"blue whose B reaches 104 %", {41, 240, 110}, false, ColorMatrix::bt709, false, false, true},
        // The same codes weigh the colour differences differently under each matrix.
        {"red, Rec.601 weights: G at -10 %", {63, 102, 240}, false, ColorMatrix::bt601, false, true, true},
        {"red, Rec.709 weights: inside", {63, 102, 240}, false, ColorMatrix::bt709, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One frame of a single colour is either wholly inside or wholly outside a range, so the
        // area threshold plays no part and an empty list of runs means inside.
        const PictureLevels levels =
            LevelsAnalyzer::measure(framesOf({c.pixel}, 4, 4, 1), c.matrix, false, c.fullRange, {}, {}, 8);
        EXPECT_EQ(!levels.yRejectRuns.empty(), c.yReject);
        EXPECT_EQ(!levels.rgbRejectRuns.empty(), c.rgbReject);
        EXPECT_EQ(!levels.strictRuns.empty(), c.strict);
    }
}

TEST(LevelsAnalyzer, AFrameCountsOnlyWhenMoreThanOnePercentOfItLeavesTheRange) {
    for (int outside : {100, 101}) {
        // One frame of 100 x 100: 10000 luma bytes followed by 20000 neutral chroma bytes. Luma is
        // then set to black, and its first `outside` pixels to code 0, which is -7.3 % and so
        // below the -5 % limit.
        std::vector<std::uint8_t> data(3 * 10000, 128);
        std::fill(data.begin(), data.begin() + 10000, 16);
        std::fill(data.begin(), data.begin() + outside, 0);
        const auto frames = *RawFrames::make(data, 100, 100, 25);
        const auto levels = LevelsAnalyzer::measure(frames, ColorMatrix::bt709, true, false, {}, {}, 8);
        // 100 of 10000 pixels is exactly the 1 % threshold and must not count; one pixel more
        // must.
        if (outside == 100) {
            EXPECT_TRUE(levels.yRejectRuns.empty());
        } else {
            ASSERT_EQ(levels.yRejectRuns.size(), 1u);
            // The single frame at 25 per second lasts 1 / 25 = 0.04 s, and its share is 101 /
            // 10000.
            EXPECT_EQ(levels.yRejectRuns[0], (LevelRun{0, 0.04, 0.0101}));
        }
    }
}

// In the first case, at 2 samples a second, samples 1 and 2 give 0.5 to 1.5 s, and sample 4 gives
// 2.0 to 2.5 s, closed by the end of the list. A share equal to the threshold opens nothing, and a
// rate of zero or less yields no runs.
TEST(LevelsAnalyzer, RunsOpenAboveTheAreaAndKeepTheirWorstShare) {
    struct Case {
        std::vector<double> shares;
        double rate;
        std::vector<LevelRun> expected;
    } cases[] = {
        {{0, 0.5, 0.5, 0, 0.3}, 2, {{0.5, 1.5, 0.5}, {2.0, 2.5, 0.3}}},
        {{0.02, 0.4, 0.03}, 1, {{0, 3, 0.4}}},
        {{0.01, 0.01}, 1, {}},
        {{0.5}, 0, {}},
        {{0.5}, -1, {}},
        {{}, 25, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelsAnalyzer::runs(c.shares, c.rate, 0.01), c.expected);
}

TEST(LevelsAnalyzer, ConvertsTheFileWideLumaCodesAtTheGivenDepth) {
    struct Case {
        // Absent codes read as the nominal 0 and 100 %.
        std::optional<std::int64_t> minCode, maxCode;
        int bitDepth;
        bool fullRange;
        // The nominal limits scale with the depth: limited range 16 to 235 becomes 64 to 940 at 10
        // bits (x 4) and 256 to 3760 at 12 bits (x 16), while full range ends at 1023 at 10 bits.
        double minPercent, maxPercent;
    } cases[] = {
        {{}, {}, 8, false, 0, 100},
        {16, 235, 8, false, 0, 100},
        {64, 940, 10, false, 0, 100},
        {0, 1023, 10, true, 0, 100},
        {256, 3760, 12, false, 0, 100},
        {0, 255, 8, false, -16.0 / 219 * 100, 239.0 / 219 * 100},
        // A depth below 8 is no video format: it reads as 8 rather than dividing by zero.
        {16, 235, 1, false, 0, 100},
        {0, 255, 0, true, 0, 100},
    };
    // The frames are all black, so an expected maximum of 100 % can come only from the code
    // arguments or their default, not from the sampled picture.
    const auto frames = framesOf({{16, 128, 128}}, 2, 2, 1);
    for (const auto& c : cases) {
        const auto levels = LevelsAnalyzer::measure(frames, ColorMatrix::bt601, true, c.fullRange, c.minCode,
                                                    c.maxCode, c.bitDepth);
        EXPECT_NEAR(levels.yMinPercent, c.minPercent, 1e-9) << c.bitDepth;
        EXPECT_NEAR(levels.yMaxPercent, c.maxPercent, 1e-9) << c.bitDepth;
    }
}

TEST(LevelsAnalyzer, CarriesTheSamplingAndTheArgumentsIntoTheRecord) {
    // Three samples at 0.5 per second last 2 s each; only the middle one leaves the range.
    const auto frames = framesOf({{16, 128, 128}, {0, 128, 128}, {16, 128, 128}}, 6, 3, 0.5);
    const PictureLevels levels = LevelsAnalyzer::measure(frames, ColorMatrix::bt2020, true, false, 0, 255, 8);
    EXPECT_EQ(levels.sampleRate, 0.5);
    EXPECT_EQ(levels.sampleWidth, 6);
    EXPECT_EQ(levels.sampleHeight, 3);
    EXPECT_EQ(levels.matrix, ColorMatrix::bt2020);
    EXPECT_TRUE(levels.matrixAssumed);
    EXPECT_FALSE(levels.fullRange);
    EXPECT_EQ(levels.areaFraction, 0.01);
    // Code 0 with neutral chroma puts Y, R, G and B alike at -7.3 %, so all three tallies hold the
    // same run: the second sample, 2 to 4 s, with its whole area outside.
    const std::vector<LevelRun> second = {{2, 4, 1}};
    EXPECT_EQ(levels.yRejectRuns, second);
    EXPECT_EQ(levels.rgbRejectRuns, second);
    EXPECT_EQ(levels.strictRuns, second);
}

TEST(LevelsAnalyzer, ReadsOnlyTheWholeFramesARecordReallyHolds) {
    RawFrames frames = framesOf({{0, 128, 128}}, 4, 4, 1);
    // Only one frame of bytes is present, so the readers must bound their loops by the data and
    // not by this field alone.
    frames.frameCount = 5; // claims more than its bytes
    const auto levels = LevelsAnalyzer::measure(frames, ColorMatrix::bt709, false, false, {}, {}, 8);
    EXPECT_EQ(levels.yRejectRuns, (std::vector<LevelRun>{{0, 1, 1}}));
    // A single real frame has nothing to be compared with, so it makes no passage.
    EXPECT_TRUE(StillPassages::spans(frames).empty());
}

TEST(StillPassages, SpansCoverConsecutiveSamplesThatDoNotMove) {
    // a and b differ by 10 luma codes, which is movement; bChroma has b's luma and differs only in
    // chroma.
    const Pixel a{100, 128, 128}, b{110, 128, 128}, bChroma{110, 90, 200};
    struct Case {
        const char* what;
        std::vector<Pixel> frames;
        double rate;
        // A span includes the time of its last sample: three equal samples at 4 per second give 3
        // / 4 = 0.75 s. In the two holds, the change falls between samples 1 and 2, so one span
        // ends and the next begins at 2 s.
        std::vector<TimeSpan> expected;
    } cases[] = {
        {"three identical frames", {a, a, a}, 4, {{0, 0.75}}},
        {"a single frame", {a}, 4, {}},
        {"two holds", {a, a, b, b, b}, 1, {{0, 2}, {2, 5}}},
        {"chroma changes are not compared", {b, bChroma}, 1, {{0, 2}}},
        {"no rate", {a, a}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StillPassages::spans(framesOf(c.frames, 7, 3, c.rate)), c.expected);
    }
}

TEST(StillPassages, AMeanDifferenceOfHalfACodeIsMovement) {
    // 20 pixels, the last 10 one code apart (both inside and past the first 16 bytes): a mean of exactly 0.5.
    const std::size_t n = 20;
    std::vector<std::uint8_t> data(2 * 3 * n, 128);
    std::fill(data.begin(), data.begin() + n, 50);
    // The second frame's luma starts after the three planes of the first, at byte 3n.
    std::fill(data.begin() + 3 * n, data.begin() + 4 * n, 50);
    std::fill(data.begin() + 3 * n + 10, data.begin() + 4 * n, 49);
    EXPECT_TRUE(StillPassages::spans(*RawFrames::make(data, 5, 4, 1)).empty());
    // Restoring the last luma pixel lowers the mean difference to 9 / 20 = 0.45, just under the
    // limit of 0.5, and the two frames become one passage.
    data[3 * n + 19] = 50; // now 9 of 20 differ
    EXPECT_EQ(StillPassages::spans(*RawFrames::make(data, 5, 4, 1)), (std::vector<TimeSpan>{{0, 2}}));
}

// A picture holds where all that changes is a patch no taller than a fifth of it in one quarter, as a
// countdown in a corner of a slate; a larger patch, one across the middle, or a change of the rest is
// movement.
TEST(StillPassages, APictureHoldsWhereOnlyACornerCounterChanges) {
    const std::int64_t width = 40, height = 30; // a fifth of the height: 6 rows, and 2 for the scaling
    // Position of the top left corner and size, in pixels. The picture's middle lines are column
    // 20 and row 15, so a patch at x 16 or y 12 that is 8 long crosses one of them.
    struct Patch {
        std::int64_t x, y, w, h;
    };
    struct Case {
        const char* what;
        Patch patch;
        // One code is enough to count as a change of the rest, even where the patch alone would be
        // accepted.
        int restChange; // codes added to every pixel outside the patch
        bool holds;
    } cases[] = {
        {"a counter 8 rows high in the bottom right corner", {30, 20, 8, 8}, 0, true},
        {"the same counter in the top left corner", {1, 1, 8, 8}, 0, true},
        {"a counter 9 rows high", {30, 20, 8, 9}, 0, false},
        {"a patch across the middle", {16, 20, 8, 8}, 0, false},
        {"a patch below the middle that reaches across it", {30, 12, 8, 8}, 0, false},
        {"a counter while the rest fades", {30, 20, 8, 8}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plane = static_cast<std::size_t>(width * height);
        // Two frames of three planes. The first has plain luma 60; the second has the changed
        // background and then the patch drawn over it.
        std::vector<std::uint8_t> data(6 * plane, 128);
        std::fill(data.begin(), data.begin() + std::ptrdiff_t(plane), 60);
        std::fill(data.begin() + std::ptrdiff_t(3 * plane), data.begin() + std::ptrdiff_t(4 * plane),
                  std::uint8_t(60 + c.restChange));
        for (std::int64_t y = c.patch.y; y < c.patch.y + c.patch.h; ++y)
            for (std::int64_t x = c.patch.x; x < c.patch.x + c.patch.w; ++x)
                data[3 * plane + std::size_t(y * width + x)] = 235;
        const RawFrames frames = *RawFrames::make(data, width, height, 1);
        const std::vector<TimeSpan> held =
            c.holds ? std::vector<TimeSpan>{{0, 2}} : std::vector<TimeSpan>{};
        EXPECT_EQ(StillPassages::holds(frames), held);
        // The 8 x 8 patch moves 64 of 1200 pixels by 175 codes, a mean of about 9.3, far over the
        // half code that ends a passage, so spans finds nothing even where holds does.
        EXPECT_TRUE(StillPassages::spans(frames).empty()) << "a still passage asks for less change";
    }
}

// The samples (every 6th frame at 25 fps here) only place a change between two of them; the frame with the
// largest difference between them is where the held head ends.
TEST(StillPassages, TheHeldHeadEndsOnTheFrameThePictureChangesOn) {
    const double rate = 25.0 / 6;
    // One entry per frame at 25 fps, so 60 entries cover the 2.4 s given as the duration.
    std::vector<double> differences(60, 0.2); // a counter ticking over is a small change on every frame
    differences[40] = 30;                     // the cut, between samples 6 (frame 36) and 7 (frame 42)
    struct Case {
        const char* what;
        std::vector<TimeSpan> spans;
        double duration;
        double held;
    } cases[] = {
        {"a passage ended by a change", {{0, 7 / rate}, {8 / rate, 9 / rate}}, 2.4, 40 / 25.0},
        {"a passage to the last sample holds to the end", {{0, 10 / rate}}, 2.4, 2.4},
        {"a passage that starts later holds nothing at the head", {{1 / rate, 7 / rate}}, 2.4, 0},
        {"no passages", {}, 2.4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the first case the passage ends at 7 / rate = 1.68 s, frame 42, and its last held
        // sample is frame 36. The largest difference between those lies at frame 40, so the head
        // ends at 40 / 25 = 1.6 s.
        EXPECT_DOUBLE_EQ(StillPassages::heldHead(c.spans, rate, differences, 25, c.duration), c.held);
    }
}

TEST(LevelsAnalyzer, ColourBarsFromFfmpegKeepLumaInsideTheRejectRange) {
    // 75 % bars with their -4 % pluge: luma is tolerated everywhere, but the pluge (260 pixels, 1.25 %)
    // leaves the preferred range. The bars come as 4:2:0, so where two colours meet the shared chroma
    // sample gives out-of-gamut R, G, B on 892 pixels (4.3 %): a gamut check without a low-pass filter
    // sees those edges, as it would in any 4:2:0 delivery of bars.
    const auto path =
        test::makeMedia("bars-levels.yuv", {"-f", "lavfi", "-i", "smptebars=size=192x108:rate=2:duration=2",
                                            "-pix_fmt", "yuv444p", "-f", "rawvideo"});
    const auto frames = RawFrames::make(readBytes(path), 192, 108, 2);
    ASSERT_TRUE(frames);
    // 2 s at 2 frames a second; a different count would mean the raw bytes do not match the
    // assumed size or pixel format.
    ASSERT_EQ(frames->frameCount, 4);
    // The file-wide codes 7 and 235 are given here, and yield the percentages checked below: (7 -
    // 16) / 219 = -4.11 % and 100 %.
    const auto levels = LevelsAnalyzer::measure(*frames, ColorMatrix::bt601, false, false, 7, 235, 8);
    EXPECT_TRUE(levels.yRejectRuns.empty());
    // The bars stand still, so all four samples have the same share and join into one run over the
    // full 2 s; 20736 is 192 x 108.
    EXPECT_EQ(levels.rgbRejectRuns, (std::vector<LevelRun>{{0, 2, 892.0 / 20736}}));
    EXPECT_EQ(levels.strictRuns, (std::vector<LevelRun>{{0, 2, 2770.0 / 20736}}));
    EXPECT_NEAR(levels.yMinPercent, -4.11, 0.01);
    EXPECT_EQ(levels.yMaxPercent, 100);
}

TEST(LevelsAnalyzer, APictureDrivenPast105PercentGivesRejectRunsForThatStretch) {
    // A grey test picture whose luma is scaled by 1.3 from 1.0 s to 1.9 s (the samples at 1.0, 1.25, 1.5
    // and 1.75 s), and a colour one whose chroma is doubled over the same stretch.
    struct Case {
        const char* what;
        const char* filter;
        // Whether luma itself is driven out of range. In the other case only chroma is doubled, so
        // the rejects must come from R, G, B alone.
        bool luma;
    } cases[] = {
        {"luma", "hue=s=0,lutyuv=y='val*1.3':enable='between(t,1,1.9)'", true},
        {"chroma", "hue=s=0.5,lutyuv=u='(val-128)*2+128':v='(val-128)*2+128':enable='between(t,1,1.9)'",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = test::makeMedia(std::string("hot-") + c.what + ".yuv",
                                          {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=4:duration=3",
                                           "-vf", c.filter, "-pix_fmt", "yuv444p", "-f", "rawvideo"});
        const auto frames = RawFrames::make(readBytes(path), 192, 108, 4);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->frameCount, 12);
        const auto levels = LevelsAnalyzer::measure(*frames, ColorMatrix::bt601, true, false, {}, {}, 8);
        ASSERT_EQ(levels.rgbRejectRuns.size(), 1u);
        EXPECT_EQ(levels.rgbRejectRuns[0].start, 1.0);
        // The last affected sample is at 1.75 s and stands for a quarter of a second, so the run
        // ends at 2.0 s although the filter stops at 1.9 s.
        EXPECT_EQ(levels.rgbRejectRuns[0].end, 2.0);
        EXPECT_GT(levels.rgbRejectRuns[0].worstFraction, 0.05);
        EXPECT_EQ(levels.longestRejectRun(), c.luma ? levels.yRejectRuns[0] : levels.rgbRejectRuns[0]);
        if (c.luma) {
            ASSERT_EQ(levels.yRejectRuns.size(), 1u);
            EXPECT_EQ(levels.yRejectRuns[0].start, 1.0);
            EXPECT_EQ(levels.yRejectRuns[0].end, 2.0);
        } else {
            EXPECT_TRUE(levels.yRejectRuns.empty());
        }
    }
}

TEST(LevelsAnalyzer, RangeLookupAgreesWithTheFloatFormulasForEveryCode) {
    for (ColorMatrix matrix : {ColorMatrix::bt709, ColorMatrix::bt601, ColorMatrix::bt2020}) {
        for (bool fullRange : {false, true}) {
            const LevelsAnalyzer::PixelConverter convert(matrix, fullRange);
            const auto& table = LevelsAnalyzer::RangeTable::of(matrix, fullRange);
            // Mismatches are counted and checked once per matrix and range, because each
            // combination visits 256 x 256 x 256 = 16.7 million codes.
            std::int64_t mismatches = 0;
            for (int cb = 0; cb < 256; ++cb) {
                for (int cr = 0; cr < 256; ++cr) {
                    // With Cb and Cr fixed, R, G and B all rise with Y, so the luma codes that
                    // stay inside the limits form one unbroken stretch per chroma pair.
                    const auto& pair = table.at(static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr));
                    for (int y = 0; y < 256; ++y) {
                        const auto code = static_cast<std::uint8_t>(y);
                        const auto v =
                            convert(code, static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr));
                        // Straight from the percentages: Y = Y% + 0, R = Y% + Kr Cr%, ...
                        const auto k = LevelsAnalyzer::coefficients(matrix);
                        const float yp = LevelsAnalyzer::lumaPercent(y, fullRange);
                        const float cbp = LevelsAnalyzer::chromaPercent(cb, fullRange);
                        const float crp = LevelsAnalyzer::chromaPercent(cr, fullRange);
                        // These are compared with the converter's values for exact equality, so a
                        // change of precision or order of operations on either side can raise
                        // mismatches without any limit having moved.
                        const float r = yp + k.kr * crp, g = yp - k.kgb * cbp - k.kgr * crp,
                                    b = yp + k.kb * cbp;
                        // The comparisons are joined with a bitwise or, so a pixel adds at most
                        // one here however many of its components differ.
                        mismatches += (v.y != yp) | (v.r != r) | (v.g != g) | (v.b != b);
                        const float lo = std::min({r, g, b}), hi = std::max({r, g, b});
                        // The luma limits do not depend on chroma, so they are looked up on the
                        // table itself rather than on the chroma pair.
                        mismatches += table.lumaReject().outside(code) != (yp < -5.0f || yp > 105.0f);
                        mismatches += pair.rgbReject.outside(code) != (lo < -5.0f || hi > 105.0f);
                        // The strict range also tests luma, unlike the R, G, B reject range above.
                        mismatches += pair.strict.outside(code) !=
                                      (yp < -1.0f || yp > 103.0f || lo < -1.0f || hi > 103.0f);
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << toString(matrix) << (fullRange ? " full" : " limited");
        }
    }
}
