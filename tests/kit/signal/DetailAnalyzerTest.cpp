/*
 * Checks the path from psnr statistics text to picture detail figures: series reads one luma value
 * per line, median and medianPsnrY condense them, and segments cuts them into stretches of steady
 * values. Text and numbers made by hand test each step, and one test runs ffmpeg on generated
 * pictures to see that real output parses the same way. bitsInUse stands apart and works on raw
 * sample bytes, from which it finds how many bits of the stated depth carry picture content.
 */
#include "kit/signal/DetailAnalyzer.h"

#include "kit/base/Text.h"
#include "support/Media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace trellmoor;

namespace {

// Runs the half-size round trip of the measuring pass over a test source and returns the statistics file.
std::string psnrStats(const std::string& source, const std::string& label) {
    const auto file = test::scratchFolder("psnr") / (label + ".txt");
    const std::string graph = "[0:v]format=yuv420p,split[a][b];[b]" +
                              std::string(label == "identical" ? "null" : "scale=iw/2:ih/2,scale=320:180") +
                              "[c];[a][c]psnr=stats_file=" + file.string();
    std::string err;
    const int status = test::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source,
                                         "-filter_complex", graph, "-f", "null", "-"},
                                        nullptr, &err);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void. After a failed run the text may be empty or cut short.
    EXPECT_EQ(status, 0) << err;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Only the first psnr_y of a line counts, and it ends at any white space, the carriage return
// included. Values from 58 up are left out just like inf, while 57.99 is kept. Lines without a
// number are skipped without an error, so the series can be shorter than the text.
TEST(DetailAnalyzer, ReadsTheLumaFieldOfEachStatisticsLine) {
    struct Case {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        {"n:1 mse_avg:0.59 psnr_avg:50.43 psnr_y:50.74 psnr_u:48.85\n", {50.74}},
        {"n:1 psnr_y:inf psnr_u:inf\n", {}},
        {"n:1 psnr_y:58.00 psnr_u:48\n", {}},
        {"n:1 psnr_y:57.99\n", {57.99}},
        {"n:1 mse_y:0.4 psnr_u:48.85\n", {}},
        {"n:1 psnr_y:abc\n", {}},
        {"n:1 psnr_y:\n", {}},
        {"psnr_y:31.5\r\n\n\npsnr_y:32\tpsnr_y:99", {31.5, 32}},
        {"n:1 psnr_y:40 psnr_y:41\nn:2 psnr_y:-3", {40, -3}},
        {"psnr_y:12.5", {12.5}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailAnalyzer::series(c.text), c.values) << c.text;
}

// With an even count the upper of the two middle values is taken, not their mean: 1, 2, 3, 4 gives
// 3. Halves round away from zero, so -1.125 becomes -1.13.
TEST(DetailAnalyzer, MedianTakesTheUpperMiddleRoundedToHundredths) {
    struct Case {
        std::vector<double> values;
        std::optional<double> median;
    } cases[] = {
        {{3, 1, 2}, 2},     {{4, 1, 3, 2}, 3},  {{46.666}, 46.67},
        {{}, std::nullopt}, {{40.2, 40}, 40.2}, {{-1.125}, -1.13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailAnalyzer::median(c.values), c.median) << ::testing::PrintToString(c.values);
    const auto result = DetailAnalyzer::medianPsnrY("psnr_y:40\npsnr_y:inf\npsnr_y:44.444\npsnr_y:41\n");
    EXPECT_EQ(result.median, 41);
    // The line with inf is missing from the count as well, which leaves 40, 41 and 44.444.
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(DetailAnalyzer::medianPsnrY("").count, 0);
}

TEST(DetailAnalyzer, CutsTheSeriesIntoStretchesOfSteadyValues) {
    struct Case {
        const char* what;
        std::vector<double> half, quarter;
        std::int64_t stride;
        double fps;
        std::vector<DetailSegment> segments;
    } cases[] = {
        {"two stretches", {48, 48.5, 47.8, 40, 40.2}, {}, 12, 24, {{0, 1.5, 48.0, {}}, {1.5, 2.5, 40.2, {}}}},
        {"quarter values by index",
         {48, 48.5, 47.8, 40, 40.2},
         {45, 45.5, 46, 38},
         12,
         24,
         {{0, 1.5, 48.0, 45.5}, {1.5, 2.5, 40.2, 38.0}}},
        {"quarter series ends early", {48, 48, 40, 40}, {45, 45}, 12, 24, {{0, 1, 48, 45}, {1, 2, 40, {}}}},
        {"short stretch merges into the one before",
         {48, 48, 40, 48, 48},
         {},
         12,
         25,
         {{0, 1.44, 48, {}}, {1.44, 2.4, 48, {}}}},
        {"short first stretch stays alone",
         {40, 48, 48},
         {},
         12,
         25,
         {{0, 0.48, 40, {}}, {0.48, 1.44, 48, {}}}},
        {"drift against the running mean",
         {40, 41.9, 43.5},
         {},
         12,
         12,
         {{0, 2, 41.9, {}}, {2, 3, 43.5, {}}}},
        {"rounded to one decimal after two", {40.149, 40.15}, {}, 12, 12, {{0, 2, 40.2, {}}}},
        {"empty", {}, {}, 12, 24, {}},
        {"no rate", {40}, {}, 12, 0, {}},
        {"no stride", {40}, {}, 0, 24, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto segments = DetailAnalyzer::segments(c.half, c.quarter, c.stride, c.fps);
        // Must end the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_NEAR(segments[i].start, c.segments[i].start, 1e-12);
            EXPECT_NEAR(segments[i].end, c.segments[i].end, 1e-12);
            EXPECT_EQ(segments[i].halfResPsnrDb, c.segments[i].halfResPsnrDb);
            EXPECT_EQ(segments[i].quarterResPsnrDb, c.segments[i].quarterResPsnrDb);
        }
    }
}

TEST(DetailAnalyzer, StatisticsOfARealPsnrRunParseIntoTheDetailSeries) {
    const std::string sharp = psnrStats("testsrc2=size=320x180:rate=25:duration=2", "sharp");
    const std::string upscaled =
        psnrStats("testsrc2=size=160x90:rate=25:duration=2,scale=320:180", "upscaled");
    const std::string identical = psnrStats("testsrc2=size=320x180:rate=25:duration=1", "identical");

    const auto sharpSeries = DetailAnalyzer::series(sharp);
    // 2 s at 25 frames per second give 50 lines, none of them left out; the size is asserted
    // before the first value is read.
    ASSERT_EQ(sharpSeries.size(), 50u);
    // The first line's own figure, read back exactly.
    const auto at = sharp.find("psnr_y:") + 7;
    EXPECT_EQ(sharpSeries[0], *Text::parseDouble(sharp.substr(at, sharp.find(' ', at) - at)));

    const auto sharpMedian = DetailAnalyzer::medianPsnrY(sharp);
    const auto upscaledMedian = DetailAnalyzer::medianPsnrY(upscaled);
    ASSERT_TRUE(sharpMedian.median && upscaledMedian.median);
    EXPECT_EQ(upscaledMedian.count, 50);
    // A picture made at half size survives the round trip far better.
    EXPECT_GT(*upscaledMedian.median, *sharpMedian.median + 5);

    // Every frame compared with itself reads "inf" and is left out.
    EXPECT_NE(identical.find("psnr_y:inf"), std::string::npos);
    EXPECT_TRUE(DetailAnalyzer::series(identical).empty());

    const auto segments = DetailAnalyzer::segments(sharpSeries, {}, 12, 25);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().start, 0);
    // The run has one value per frame, but each is passed as standing for 12 frames, so the end is
    // 50 * 12 / 25 = 24 s and not the clip's 2 s. Only the arithmetic is tested here.
    EXPECT_NEAR(segments.back().end, 50 * 12 / 25.0, 1e-12);
}

TEST(DetailAnalyzer, BitsInUseCountsLowBitsThatAreNearlyAlwaysZero) {
    // Writes each sample as two bytes, low byte first, the order in which bitsInUse reads them.
    const auto samples = [](std::vector<std::uint16_t> values) {
        std::vector<std::uint8_t> bytes;
        for (auto v : values) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return bytes;
    };
    const auto repeat = [](std::vector<std::uint16_t> pattern, int times) {
        std::vector<std::uint16_t> out;
        for (int i = 0; i < times; ++i)
            out.insert(out.end(), pattern.begin(), pattern.end());
        return out;
    };
    // 85 samples divisible by 4 and 15 that are only even: 85 % is too few to drop two bits, but
    // all are even, so one bit goes and 10 becomes 9. The case with 27 of 30 samples, or 90 %,
    // drops both.
    std::vector<std::uint16_t> mostlyFours = repeat({400}, 85);
    for (int i = 0; i < 15; ++i)
        mostlyFours.push_back(402); // even, not a multiple of 4
    // Low bits are dropped while nearly all samples are zero in them, but never below 8 bits.
    // Multiples of 16 at 12 bits drop four and give 8; 4092, 8 and 12 are multiples of 4 but not
    // all of 8, and give 10. A black picture is divisible by everything and stops at 8 for each
    // depth. At a depth of 8, or without one whole sample, there is no result.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int depth;
        std::optional<int> bits;
    } cases[] = {
        {"10-bit, all multiples of 4", samples({64, 940, 512, 4, 1020}), 10, 8},
        {"10-bit, 85 % multiples of 4, all even", samples(mostlyFours), 10, 9},
        {"10-bit, 90 % multiples of 4",
         samples(repeat({400, 400, 400, 400, 400, 400, 400, 400, 400, 402}, 3)), 10, 8},
        {"12-bit, no zero low bits", samples({4095, 1, 3, 2047}), 12, 12},
        {"12-bit, all multiples of 16", samples({4080, 16, 256}), 12, 8},
        {"12-bit, all multiples of 4", samples({4092, 8, 12}), 12, 10},
        {"black picture, 10 bits", samples({0, 0, 0}), 10, 8},
        {"black picture, 16 bits", samples({0, 0}), 16, 8},
        {"black picture, 20 bits", samples({0, 0}), 20, 8},
        {"8 bits", samples({0, 0}), 8, std::nullopt},
        {"one byte", {0}, 10, std::nullopt},
        {"odd trailing byte ignored", {0, 0, 1}, 10, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DetailAnalyzer::bitsInUse(c.bytes, c.depth), c.bits);
    }
}
