/*
 * Checks the text MeasurementCSV produces: a 38-column header, rows built from values in memory,
 * and rows built from real media files. The early tests fill a MediaInfo by hand, pass it to
 * line() with the block and blur means as separate arguments, and compare exact text or single
 * fields. Later ones call row() on files on disk, so probing and the block and blur measurement
 * run too. The fields() helper splits a row again so that columns can be counted and indexed; it
 * is zero-based, while column numbers in the tests are 1-based, so column 35 is f[34].
 */
#include "kit/export/MeasurementCSV.h"

#include "kit/base/Text.h"
#include "support/Media.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

// Splits a row at the commas outside double quotes.
std::vector<std::string> fields(const std::string& line) {
    // Starting with one empty field keeps back() valid and makes an empty line give one field; a
    // trailing comma gives an empty last field.
    std::vector<std::string> out(1);
    bool inQuotes = false;
    for (char c : line) {
        // Quotes stay in the field text, so expectations must include them. A doubled quote inside
        // a quoted name flips the state twice and leaves it unchanged, so a comma after it is
        // still protected.
        if (c == '"')
            inQuotes = !inQuotes;
        if (c == ',' && !inQuotes)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Holds probe results only; signal stays unset until a test assigns it. The fractions exercise
// rounding: 30000/1001 prints as 29.970 and 30.004 seconds as 30.00.
MediaInfo probedLike(const std::string& name) {
    MediaInfo media;
    media.url = "/tmp/" + name;
    media.containerKind = "mp4";
    media.durationSeconds = 30.004;
    VideoStreamInfo video;
    video.codec = "h264";
    video.width = 1920;
    video.height = 1080;
    video.nominalFrameRate = 30000.0 / 1001;
    video.bitDepth = 8;
    video.colorRange = "tv";
    video.colorSpace = "bt709";
    media.video = video;
    return media;
}

// Values are picked so that sums, maxima and rounding each show in the expected row of the fully
// measured test.
SignalInfo measured() {
    SignalInfo s;
    s.integratedLKFS = -14.04;
    s.truePeakDb = -1.06;
    PictureLevels levels;
    levels.yMinPercent = -0.44;
    levels.yMaxPercent = 100.25;
    levels.matrixAssumed = true;
    // Only 1 to 2.5 adds time, giving 1.50 seconds, yet the 0.5 of the second run still becomes
    // the worst fraction, 0.5000.
    levels.yRejectRuns = {{1, 2.5, 0.02}, {4, 3, 0.5}}; // the second runs backwards and counts 0
    levels.rgbRejectRuns = {{7, 7.25, 0.031}};
    levels.strictRuns = {{0, 0.5, 0.01}, {2, 4, 0.01}};
    s.levels = levels;
    FrameCadence cadence;
    cadence.duplicateCount = 12;
    cadence.duplicatePeriod = 5;
    // The ratio is repeated fields over all fields: (1 + 2) / (1 + 2 + 5) = 0.375.
    cadence.repeatedFieldsTop = 1;
    cadence.repeatedFieldsBottom = 2;
    cadence.repeatedFieldsNeither = 5;
    cadence.flashFrames = {{10, 3.25}, {40, 7.75}};
    cadence.interiorBlackRuns = {{3, 4}};
    s.cadence = cadence;
    StereoPhase phase;
    phase.meanCorrelation = 0.8123;
    phase.minWindowCorrelation = -0.25;
    phase.outOfPhaseRuns = {{1, 1.5}, {3, 3.25}};
    s.phase = phase;
    // The two channels near -80 dB are reported as dead by zero-based index, "2 3". Audio bits in
    // use is the largest known depth, 24, and the channel without one is skipped.
    s.channelLevels = std::vector<ChannelLevel>{
        {-20.04, -3.0, 16}, {-21.0, -4.0, 24}, {-80.0, -70.0, std::nullopt}, {-85.0, -75.0, 12}};
    DetailEstimate detail;
    detail.halfResPsnrDb = 41.234;
    detail.quarterResPsnrDb = 35.0;
    detail.lumaBitsInUse = 8;
    s.detail = detail;
    return s;
}

} // namespace

TEST(MeasurementCSV, HeaderHasTheThirtyEightColumnsInOrder) {
    ASSERT_EQ(MeasurementCSV::header().size(), 38u);
    EXPECT_EQ(MeasurementCSV::headerLine(),
              "file,container,codec,width,height,fps,seconds,bit_depth,color_range,color_space,matrix_assumed,"
              "y_min_pct,y_max_pct,reject_y_sec,reject_rgb_sec,reject_worst_frac,strict_sec,dup_count,dup_period,"
              "repeated_field_ratio,flash_count,flash_max_ratio,interior_black_runs,phase_mean,phase_min_window,"
              "phase_negative_sec,dual_mono,ch1_rms_db,ch2_rms_db,dead_channels,psnr_half_db,psnr_quarter_db,"
              "luma_bits_in_use,audio_bits_in_use,block_mean,blur_mean,loudness_lkfs,true_peak_dbtp");
}

TEST(MeasurementCSV, FullyMeasuredFileFillsEveryColumn) {
    MediaInfo media = probedLike("spot.mp4");
    media.signal = measured();
    // 100.25 and 4.0625 are exact in binary, so they are ties that round to the even digit: 100.2
    // and 4.062. By the same rule 7.75 becomes 7.8.
    EXPECT_EQ(MeasurementCSV::line(media, 1.5, 4.0625),
              "spot.mp4,mp4,h264,1920,1080,29.970,30.00,8,tv,bt709,1,-0.4,100.2,1.50,0.25,0.5000,2.00,12,5,"
              "0.375,2,7.8,1,0.812,-0.250,0.75,0,-20.0,-21.0,2 3,41.23,35.00,8,24,1.500,4.062,-14.0,-1.1");
}

// An empty field means the value was not measured or does not apply, while a zero means it was
// measured and nothing was found.
TEST(MeasurementCSV, MissingStreamsAndMeasurementsLeaveFieldsEmpty) {
    struct Case {
        const char* what;
        MediaInfo media;
        std::vector<int> empty; // 1-based column numbers expected empty
        std::vector<std::pair<int, std::string>> values;
    };
    MediaInfo noVideo = probedLike("sound.wav");
    noVideo.video.reset();
    noVideo.signal = measured();
    MediaInfo noSignal = probedLike("plain.mp4");
    MediaInfo quiet = probedLike("quiet.mp4");
    // The records stay present but report nothing, so the duplicate and flash counts print 0 while
    // the period and the largest flash ratio are empty. With a single channel, column 29 is empty
    // as well.
    quiet.signal = measured();
    quiet.signal->levels->yRejectRuns.clear();
    quiet.signal->levels->rgbRejectRuns.clear();
    quiet.signal->levels->strictRuns.clear();
    quiet.signal->cadence = FrameCadence{};
    quiet.signal->channelLevels = std::vector<ChannelLevel>{{-20.0, -3.0, std::nullopt}};
    MediaInfo partial = probedLike("partial.mp4");
    // A signal with no records inside must give empty counts, not zeros.
    partial.signal = SignalInfo{};

    std::vector<int> signalColumns;
    // Columns 35 and 36 are left out because block and blur do not come from the signal; the loop
    // below checks them for every case.
    for (int c = 11; c <= 34; ++c)
        signalColumns.push_back(c);
    signalColumns.push_back(37);
    signalColumns.push_back(38);

    const Case cases[] = {
        {"no video", noVideo, {3, 4, 5, 6, 8, 9, 10}, {{7, "30.00"}, {11, "1"}}},
        {"no signal", noSignal, signalColumns, {{3, "h264"}, {6, "29.970"}}},
        {"nothing to report",
         quiet,
         {14, 15, 17, 19, 22, 29, 30, 34},
         {{16, "0.0000"}, {18, "0"}, {20, "0.000"}, {21, "0"}, {23, "0"}, {28, "-20.0"}}},
        {"signal without records", partial, {11, 16, 18, 20, 24, 27, 28, 31, 33, 34, 37}, {}},
    };
    for (const auto& c : cases) {
        auto f = fields(MeasurementCSV::line(c.media, std::nullopt, std::nullopt));
        // Must stop the test on a wrong count, since the indexing below would otherwise run past
        // the end of the vector.
        ASSERT_EQ(f.size(), 38u) << c.what;
        for (int column : c.empty)
            EXPECT_EQ(f[column - 1], "") << c.what << " column " << column;
        for (const auto& [column, value] : c.values)
            EXPECT_EQ(f[column - 1], value) << c.what << " column " << column;
        EXPECT_EQ(f[34], "") << c.what;
        EXPECT_EQ(f[35], "") << c.what;
    }
}

TEST(MeasurementCSV, NamesWithCommasOrQuotesAreQuoted) {
    struct Case {
        std::string name;
        std::string container;
        std::string start;
    };
    const Case cases[] = {
        {"plain.mp4", "mp4", "plain.mp4,mp4,"},
        {"a,b.mp4", "mp4", "\"a,b.mp4\",mp4,"},
        {"say \"hi\".mov", "mov,mp4,m4a,3gp,3g2,mj2", "\"say \"\"hi\"\".mov\",\"mov,mp4,m4a,3gp,3g2,mj2\","},
    };
    for (const auto& c : cases) {
        MediaInfo media = probedLike(c.name);
        media.containerKind = c.container;
        std::string line = MeasurementCSV::line(media, std::nullopt, std::nullopt);
        EXPECT_TRUE(Text::startsWith(line, c.start)) << line;
        EXPECT_EQ(fields(line).size(), 38u) << line;
    }
}

// A file name may hold a line break, which would split the row, or begin like a formula, which a
// spreadsheet would run.
TEST(MeasurementCSV, FileNamesCannotBreakTheRowOrRunAsFormulas) {
    const auto spot = test::plainSpot(2);
    ASSERT_FALSE(spot.empty());
    const auto folder = test::scratchFolder("csv-names");
    struct Case {
        std::string name;
        std::string field;
    } cases[] = {
        {"line\nbreak.mp4", "\"line\nbreak.mp4\""},
        {"=HYPERLINK(1).mp4", "\"'=HYPERLINK(1).mp4\""},
        {"+1.mp4", "\"'+1.mp4\""},
        {"-rf.mp4", "\"'-rf.mp4\""},
        {"@cmd.mp4", "\"'@cmd.mp4\""},
        {"=a,b.mp4", "\"'=a,b.mp4\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        // Without options copy_file throws if the target exists, so the folder must not already
        // hold these names.
        std::filesystem::copy_file(spot, file);
        const std::string row = MeasurementCSV::row(file, {});
        EXPECT_TRUE(Text::startsWith(row, c.field + ",mp4,h264,")) << row;
        EXPECT_EQ(fields(row).size(), 38u) << row;
        // Outside the quoted name the row is one line.
        EXPECT_EQ(row.find('\n', c.field.size()), std::string::npos) << row;
    }
}

TEST(MeasurementCSV, BlockAndBlurMeansFromTheLog) {
    const std::string log = "[Parsed_metadata_4 @ 0x1] frame:0 pts:0 pts_time:0\n"
                            "[Parsed_metadata_4 @ 0x1] lavfi.block=1.5\n"
                            "[Parsed_metadata_5 @ 0x1] lavfi.blur=3\n"
                            "[Parsed_metadata_4 @ 0x1] lavfi.block=2.5\n";
    auto [block, blur] = MeasurementCSV::readBlockAndBlur(log);
    // Two block values average to (1.5 + 2.5) / 2 = 2.000; the fallback of -1 turns a missing mean
    // into a plain mismatch.
    EXPECT_EQ(Text::format("%.3f", block.value_or(-1)), "2.000");
    EXPECT_EQ(blur, 3.0);
    auto none = MeasurementCSV::readBlockAndBlur("nothing here\n");
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
    // Bytes that are not valid UTF-8 leave the block mean unset, even though a readable value
    // comes before them.
    EXPECT_FALSE(MeasurementCSV::readBlockAndBlur("lavfi.block=1.5\n\xff\xfe").first);
}

TEST(MeasurementCSV, RowWithoutMeasuringProfilesHasProbeColumnsAndBlockAndBlur) {
    auto spot = test::plainSpot(2);
    auto sound = test::makeMedia("csv-sound.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-c:a",
                                               "pcm_s16le"});
    ASSERT_FALSE(spot.empty());
    ASSERT_FALSE(sound.empty());

    auto f = fields(MeasurementCSV::row(spot, {}));
    ASSERT_EQ(f.size(), 38u);
    EXPECT_EQ(f[3], "320");
    EXPECT_EQ(f[5], "25.000");
    for (int column = 11; column <= 34; ++column)
        EXPECT_EQ(f[column - 1], "") << column;
    EXPECT_EQ(f[36], "");
    EXPECT_EQ(f[37], "");
    // Block and blur are filled even with an empty second argument, unlike the signal columns
    // above.
    EXPECT_NE(f[34], "");
    EXPECT_NE(f[35], "");

    auto g = fields(MeasurementCSV::row(sound, {}));
    ASSERT_EQ(g.size(), 38u);
    // The codec column describes video only, so a sound file leaves it empty although it has an
    // audio codec; block and blur have no picture to measure.
    EXPECT_EQ(g[2], "");
    EXPECT_EQ(g[34], "");
    EXPECT_EQ(g[35], "");
}
