/*
 * Checks the rows that Checker makes for frame rate, bitrate, recommended bitrate and cadence, on
 * MediaInfo values built by hand instead of probed files. The larger tests are tables: a loop
 * builds a profile holding the rule under test, takes a fresh plainMedia(), overwrites the fields
 * the case is about and compares the resulting rows, fix texts included. Fields a case leaves
 * alone keep plainMedia()'s values, and the expected texts depend on them, such as the 10000k,
 * high profile and yuv420p in the ffmpeg commands. Changing those defaults changes the texts
 * expected here.
 */
#include "ChecksTestSupport.h"

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// Leaving preferred out and passing an empty list are different rules: without a list an allowed
// rate passes as "25 fps", while an empty list prefers nothing, so the same rate reads "25 fps
// (accepted)".
FrameRateRule rates(std::vector<double> allowed,
                    std::optional<std::vector<double>> preferred = std::nullopt) {
    FrameRateRule rule;
    rule.allowed = std::move(allowed);
    rule.preferred = std::move(preferred);
    return rule;
}

// The option is the rule's whole codec list, so a stream in another codec has no option to take
// its bitrate limits from.
Profile withCodecOption(const CodecOption& option) {
    Profile profile = bareProfile();
    profile.video = VideoRule{};
    profile.video->codecs = {option};
    return profile;
}

// Limits are in kbps, and nullopt means no limit on that side. A minimum is what brings in the
// bitrate row; a maximum alone adds none.
CodecOption h264(std::optional<std::int64_t> min, std::optional<std::int64_t> max = std::nullopt,
                 bool cbr = false) {
    CodecOption option;
    option.codec = "h264";
    option.minBitrateKbps = min;
    option.maxBitrateKbps = max;
    // Written on request alone, so that other options keep CodecOption's own default instead of an
    // explicit false.
    if (cbr)
        option.cbrRequired = true;
    return option;
}

// At the 10 Mbps the stream has, in its own profile and pixel format, the sound copied.
const std::string shortCBRFix =
    "Export with CBR rate control. In ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 -profile:v high "
    "-pix_fmt yuv420p -b:v "
    "10000k -minrate 10000k -maxrate 10000k -bufsize 5000k -x264-params nal-hrd=cbr -movflags +faststart. In "
    "Adobe Media Encoder, "
    "set Bitrate Encoding to CBR.";
// Expected where the per-second rates were long enough to judge, steady or not. A stream that
// declares VBR, or one too short to measure, gets the short text.
const std::string longCBRFix = shortCBRFix +
                               " Without HRD parameters the file carries no CBR claim for a QC tool to "
                               "read, even when the rate is steady.";

} // namespace

// Both formatters round first and then drop zeros after the point: 59.9995 becomes 60.00 and reads
// "60", and 7950 kbps becomes 8.0 and reads "8 Mbps", while 7949 stays at "7.9 Mbps".
TEST(ChecksRates, RateAndMegabitTexts) {
    EXPECT_EQ(Checker::trimRate(25), "25");
    EXPECT_EQ(Checker::trimRate(30000.0 / 1001), "29.97");
    EXPECT_EQ(Checker::trimRate(24000.0 / 1001), "23.98");
    EXPECT_EQ(Checker::trimRate(59.9995), "60");
    EXPECT_EQ(Checker::fmtMbps(8000), "8 Mbps");
    EXPECT_EQ(Checker::fmtMbps(7950), "8 Mbps");
    EXPECT_EQ(Checker::fmtMbps(7500), "7.5 Mbps");
    EXPECT_EQ(Checker::fmtMbps(7949), "7.9 Mbps");
}

TEST(ChecksRates, FrameRateAndConstancyRows) {
    // Starts with the unit because each case puts its own rate in front, as in "Re-export at
    // 29.97" + rateFix.
    const std::string rateFix =
        " fps from the original master. Convert the frame rate in the NLE, never in the "
        "delivery file.";
    struct Case {
        const char* name;
        FrameRateRule rule;
        double fps;
        bool vfr;
        std::optional<std::string> vfrDetail;
        std::vector<Row> rows;
        std::optional<double> declared; // the rate the stream declares, where its average differs
    };
    // An empty allowed list makes no frame-rate row, so these cases see the cfr row alone.
    FrameRateRule cfrOnly = rates({});
    cfrOnly.constantRequired = true;
    // Both parts of the rule are set, so its cases expect two rows, frame-rate before cfr, and
    // both fixes must name the same rate.
    FrameRateRule broadcastCFR = rates({23.98, 25, 29.97});
    broadcastCFR.constantRequired = true;
    // A rate matches within 0.02 fps: 30.01 is 0.01 from 30 and passes, 29.9 is 0.07 from 29.97
    // and fails. The cfr command writes NTSC rates as fractions, so 28.6, nearest to 29.97, gives
    // -r 30000/1001. With a list of allowed rates, a declared rate on that list wins over the
    // average: at an average of 21.5, a declared 25 gives 25, but a declared 90000 is not allowed
    // and the nearest allowed rate, 23.98, is used.
    for (
        const Case& c : std::vector<Case>{
            {"NTSC rate shows the allowed value",
             rates({29.97, 25}),
             30000.0 / 1001,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::pass, "29.97 fps", "29.97, 25 fps"}}},
            {"a near rate shows the allowed value",
             rates({30}),
             30.01,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::pass, "30 fps", "30 fps"}}},
            {"off by more than 0.02 fails",
             rates({29.97, 25}),
             29.9,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::fail, "29.900 fps", "29.97, 25 fps", "Re-export at 29.97" + rateFix}}},
            {"the fix names the first preferred rate",
             rates({25, 50}, std::vector<double>{50}),
             24,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::fail, "24.000 fps", "25, 50 fps", "Re-export at 50" + rateFix}}},
            {"a rate that is not preferred is accepted",
             rates({25, 50}, std::vector<double>{50}),
             25,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::pass, "25 fps (accepted)", "25, 50 fps"}}},
            {"an empty preferred list marks every rate accepted",
             rates({25}, std::vector<double>{}),
             25,
             false,
             std::nullopt,
             {{"frame-rate", Verdict::pass, "25 fps (accepted)", "25 fps"}}},
            {"variable rate without detail",
             cfrOnly,
             25,
             true,
             std::nullopt,
             {{"cfr", Verdict::fail, "variable frame rate detected", "constant frame rate",
               "Re-encode with a forced constant rate (in ffmpeg: -c:a copy -fps_mode cfr -r 25 -c:v libx264 "
               "-profile:v high -pix_fmt yuv420p -b:v 10000k -movflags +faststart). Screen recordings and "
               "phone footage are the "
               "usual "
               "culprits."}}},
            {"variable rate with detail",
             cfrOnly,
             28.6, // held at the nearest broadcast rate, exactly
             true,
             "frame durations vary from 33 ms to 50 ms",
             {{"cfr", Verdict::fail, "frame durations vary from 33 ms to 50 ms", "constant frame rate",
               "Re-encode with a forced constant rate (in ffmpeg: -c:a copy -fps_mode cfr -r 30000/1001 -c:v "
               "libx264 -profile:v high -pix_fmt yuv420p -b:v 10000k -movflags +faststart). Screen "
               "recordings and phone footage are the usual culprits."}}},
            // A 25 fps master that dropped frames averages 21.5: it keeps the rate it declares.
            {"dropped frames: the declared rate, where the profile allows it",
             broadcastCFR,
             21.5,
             true,
             std::nullopt,
             {{"frame-rate", Verdict::fail, "21.500 fps", "23.98, 25, 29.97 fps",
               "Re-export at 25" + rateFix},
              {"cfr", Verdict::fail, "variable frame rate detected", "constant frame rate",
               "Re-encode with a forced constant rate (in ffmpeg: -c:a copy -fps_mode cfr -r 25 -c:v libx264 "
               "-profile:v high -pix_fmt yuv420p -b:v 10000k -movflags +faststart). Screen recordings and "
               "phone footage are the usual culprits."}},
             25},
            {"a declared rate the profile does not allow: the allowed rate nearest the average",
             broadcastCFR,
             21.5,
             true,
             std::nullopt,
             {{"frame-rate", Verdict::fail, "21.500 fps", "23.98, 25, 29.97 fps",
               "Re-export at 23.98" + rateFix},
              {"cfr", Verdict::fail, "variable frame rate detected", "constant frame rate",
               "Re-encode with a forced constant rate (in ffmpeg: -c:a copy -fps_mode cfr -r 24000/1001 -c:v "
               "libx264 -profile:v high -pix_fmt yuv420p -b:v 10000k -movflags +faststart). Screen "
               "recordings and phone footage are the usual culprits."}},
             90000},
            {"constant rate",
             cfrOnly,
             25,
             false,
             std::nullopt,
             {{"cfr", Verdict::pass, "constant", "constant frame rate"}}},
        }) {
        Profile profile = bareProfile();
        profile.frameRate = c.rule;
        MediaInfo media = plainMedia();
        // This is the rate the frame-rate row judges and prints; the declared rate set below
        // affects the fixes alone.
        media.video->nominalFrameRate = c.fps;
        media.video->isVFR = c.vfr;
        media.video->vfrDetail = c.vfrDetail;
        // Most cases write nullopt here, which leaves the fix to work from the rate above.
        media.video->declaredFrameRate = c.declared;
        // The whole list is compared, so a surplus row, a missing one or a changed order fails the
        // case too. EXPECT lets the remaining cases run, and the name tells which one failed.
        EXPECT_EQ(rowsOf(profile, media), c.rows) << c.name;
    }
}

// Verdicts come from the unrounded rate and texts from the rounded one, so equal texts can carry
// different verdicts. The minimum has a 2% tolerance: 8000 × 0.98 = 7840, so 7850 passes and 7830
// fails, though both read "7.8 Mbps". The maximum has none: 12000.5 fails against 12000 while
// reading "12 Mbps".
TEST(ChecksRates, VideoBitrateRows) {
    struct Case {
        const char* name;
        CodecOption option;
        std::optional<double> kbps;
        std::vector<Row> rows;
        // The default lets progressive cases leave this out; they then keep the field order of
        // plainMedia().
        std::optional<std::string> fieldOrder = std::nullopt;
    };
    // Held at the minimum with filler, which an encoder left to itself undershoots on a simple picture.
    const std::string lowFix =
        "Re-export at 8 Mbps or higher (in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 -profile:v "
        "high -pix_fmt yuv420p "
        "-b:v "
        "8000k -minrate 8000k -maxrate 8000k -bufsize 4000k -x264-params nal-hrd=cbr -movflags +faststart).";
    // In the commands the buffer is half the rate in whole kbps, so 7501 gives 3750k. In the
    // unmeasured case the option also requires CBR, and the expected list has no cbr row, which
    // pins down that the check stops at the warning.
    for (const Case& c : std::vector<Case>{
             {"within the 2% tolerance",
              h264(8000),
              7850,
              {{"bitrate", Verdict::pass, "7.8 Mbps", "≥ 8 Mbps"}}},
             {"below the tolerance",
              h264(8000),
              7830,
              {{"bitrate", Verdict::fail, "7.8 Mbps", "≥ 8 Mbps", lowFix}}},
             {"over the maximum, no tolerance",
              h264(8000, 12000),
              12000.5,
              {{"bitrate", Verdict::fail, "12 Mbps", "8 Mbps–12 Mbps", "Re-export at or below 12 Mbps."}}},
             {"odd minimum halves toward zero",
              h264(7501),
              1000,
              {{"bitrate", Verdict::fail, "1 Mbps", "≥ 7.5 Mbps",
                "Re-export at 7.5 Mbps or higher (in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 "
                "-profile:v high -pix_fmt "
                "yuv420p -b:v 7501k -minrate 7501k -maxrate 7501k -bufsize 3750k -x264-params "
                "nal-hrd=cbr -movflags +faststart)."}}},
             {"unmeasured rate ends the check before the CBR row",
              h264(8000, std::nullopt, true),
              std::nullopt,
              {{"bitrate", Verdict::warn, "could not be measured", "≥ 8 Mbps"}}},
             {"a maximum alone adds no bitrate row", h264(std::nullopt, 12000), 20000, {}},
             // libx264 keeps the fields only through its own parameters, which one option carries.
             {"lower field first (coded upper first), held constant",
              h264(8000),
              7830,
              {{"bitrate", Verdict::fail, "7.8 Mbps", "≥ 8 Mbps",
                "Re-export at 8 Mbps or higher (in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 "
                "-profile:v high -pix_fmt "
                "yuv420p -flags +ildct+ilme -b:v 8000k -minrate 8000k -maxrate 8000k -bufsize 4000k "
                "-x264-params nal-hrd=cbr:bff=1 -movflags +faststart)."}},
              "tb"},
         }) {
        Profile profile = withCodecOption(c.option);
        MediaInfo media = plainMedia();
        // Assigned even when it is nullopt: that clears the rate plainMedia() brings and produces
        // the "could not be measured" row.
        media.video->bitrateKbps = c.kbps;
        if (c.fieldOrder)
            media.video->fieldOrder = c.fieldOrder;
        // The stream's codec matches the option in every case, so the codec row comes first each
        // time and the table lists just what follows it. An empty list there means the codec row
        // stands alone.
        std::vector<Row> expected{{"video-codec", Verdict::pass, "h264", "h264"}};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(rowsOf(profile, media), expected) << c.name;
    }

    // A stream in a codec the rule does not list makes no bitrate rows at all.
    Profile profile = withCodecOption(h264(8000, std::nullopt, true));
    MediaInfo media = plainMedia();
    // The option asks for a minimum and for CBR, so both a bitrate and a cbr row would appear if
    // its limits were applied to this stream.
    media.video->codec = "hevc";
    EXPECT_EQ(idsOf(profile, media), std::vector<std::string>{"video-codec"});
}

// A CBR flag in the HRD settles the verdict: true passes, false fails. Without a flag the
// per-second rates are described, but the verdict is a warning even when they are steady, because
// steadiness is no declaration.
TEST(ChecksRates, ConstantBitrateRows) {
    // Builds an HRD that is present but may lack its flag. That differs from a nullopt HRD, yet
    // both fall through to the measured rates.
    const auto hrd = [](std::optional<bool> cbr, std::optional<double> declared) {
        HRDInfo info;
        info.present = true;
        info.cbrFlag = cbr;
        info.declaredBitrateKbps = declared;
        return std::optional<HRDInfo>(info);
    };
    struct Case {
        const char* name;
        std::optional<HRDInfo> hrd;
        std::vector<double> perSecond;
        Row row;
    };
    // The first second is left out of the measurement: 20000, 8000, 8000, 8000 reads as 8.0–8.0
    // with a mean of 8.0, where counting it would give a mean of 11.0. Three seconds leave two to
    // judge, which is too short; four leave three, which is enough.
    for (const Case& c : std::vector<Case>{
             {"declared CBR with its rate",
              hrd(true, 4000),
              {},
              {"cbr", Verdict::pass, "CBR declared in the bitstream at 4.0 Mbps", "CBR encoding"}},
             {"declared CBR without a rate",
              hrd(true, std::nullopt),
              {},
              {"cbr", Verdict::pass, "CBR declared in the bitstream", "CBR encoding"}},
             {"declared VBR",
              hrd(false, 4000),
              {},
              {"cbr", Verdict::fail, "the bitstream declares VBR (HRD cbr_flag = 0)", "CBR encoding",
               shortCBRFix}},
             {"three seconds are too short",
              std::nullopt,
              {8000, 8000, 8000},
              {"cbr", Verdict::warn, "not declared in the bitstream; clip is too short to measure",
               "CBR encoding", shortCBRFix}},
             {"HRD without a flag is judged from the rate; the first second is dropped",
              hrd(std::nullopt, 4000),
              {20000, 8000, 8000, 8000},
              {"cbr", Verdict::warn,
               "not declared in the bitstream; measures steady (8.0–8.0 Mbps per second, mean 8.0)",
               "CBR encoding", longCBRFix}},
             {"an unsteady rate measures as VBR",
              std::nullopt,
              {8000, 4000, 12000, 8000},
              {"cbr", Verdict::warn,
               "not declared in the bitstream; measures as VBR (4.0–12.0 Mbps per second, mean 8.0)",
               "CBR encoding", longCBRFix}},
         }) {
        Profile profile = withCodecOption(h264(std::nullopt, std::nullopt, true));
        MediaInfo media = plainMedia();
        media.video->hrd = c.hrd;
        // These figures shape the verdict text but not the fix: its command stays at 10000k, the
        // stream's overall rate, even where the seconds average 8000.
        media.video->bitratePerSecondKbps = c.perSecond;
        // The profile also yields a video-codec row, so the row is picked by its id instead of
        // comparing the whole list.
        EXPECT_EQ(onlyRow(profile, media, "cbr"), c.row) << c.name;
    }
}

TEST(ChecksRates, RecommendedBitrateRows) {
    BitrateLadderRule ladder;
    // The steps are filled by position, so a field added to or moved within the step type shifts
    // these values. The 1080p step asks for 8 Mbps, or 10 at a high frame rate; the 720p step for
    // 5, or 7.5.
    ladder.steps = {
        {"1080p", 1080, 8, std::nullopt, 10, std::nullopt, 10, std::nullopt, std::nullopt, std::nullopt},
        {"720p", 720, 5, std::nullopt, 7.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt}};
    // Used by the warnings, which put their own figure in front. A rate under half the
    // recommendation has a different text, written out in its case.
    const std::string warnFix =
        " Mbps or higher. The platform re-encodes every upload and can only keep the detail it is given.";
    struct Case {
        const char* name;
        std::int64_t width, height;
        double fps;
        std::optional<std::string> transfer;
        std::optional<double> kbps;
        Row row;
    };
    // The step follows the shorter side, so 1080x1920 is 1080p and 1280x719 lies below the 720
    // step. High frame rate starts above 40 fps. Against 8 Mbps, 7900 still passes, so a small
    // shortfall is tolerated. The failing limit is 0.49 of the recommendation: 3750 of 7500 is 0.5
    // and warns, 3900 of 8000 is 0.4875 and fails.
    for (const Case& c : std::vector<Case>{
             {"at the rate",
              1920,
              1080,
              25,
              std::nullopt,
              8000,
              {"recommended-bitrate", Verdict::pass, "8.0 Mbps", "≥ 8 Mbps for 1080p"}},
             {"exactly 40 fps is not a high rate",
              1920,
              1080,
              40,
              std::nullopt,
              7900,
              {"recommended-bitrate", Verdict::pass, "7.9 Mbps", "≥ 8 Mbps for 1080p"}},
             {"a high frame rate takes its own column",
              1080,
              1920,
              50,
              std::nullopt,
              9000,
              {"recommended-bitrate", Verdict::warn, "9.0 Mbps", "≥ 10 Mbps for 1080p, high frame rate",
               "Re-export at 10" + warnFix}},
             {"HDR falls back to the standard column",
              1920,
              1080,
              25,
              "smpte2084",
              8000,
              {"recommended-bitrate", Verdict::pass, "8.0 Mbps", "≥ 8 Mbps for 1080p HDR"}},
             {"HDR column when present",
              1920,
              1080,
              25,
              "arib-std-b67",
              8000,
              {"recommended-bitrate", Verdict::warn, "8.0 Mbps", "≥ 10 Mbps for 1080p HDR",
               "Re-export at 10" + warnFix}},
             {"exactly half the recommendation warns",
              1280,
              720,
              60,
              std::nullopt,
              3750,
              {"recommended-bitrate", Verdict::warn, "3.8 Mbps", "≥ 7.50 Mbps for 720p, high frame rate",
               "Re-export at 7.50" + warnFix}},
             {"under 0.49 of the recommendation fails",
              1920,
              1080,
              25,
              std::nullopt,
              3900,
              {"recommended-bitrate", Verdict::fail, "3.9 Mbps (under half the recommendation)",
               "≥ 8 Mbps for 1080p",
               "Re-export at 8 Mbps or higher from the master. At this rate the re-encode will look soft."}},
             {"unmeasured",
              1920,
              1080,
              25,
              std::nullopt,
              std::nullopt,
              {"recommended-bitrate", Verdict::warn, "could not be measured", "≥ 8 Mbps for 1080p"}},
             {"smaller than every step",
              1280,
              719,
              25,
              std::nullopt,
              8000,
              {"recommended-bitrate", Verdict::info, "1280x719",
               "no published recommendation below 720 lines"}},
         }) {
        Profile profile = bareProfile();
        profile.recommendedBitrate = ladder;
        // The HDR figure is set for the arib-std-b67 case and cleared for the others, so the
        // smpte2084 case must fall back to the standard 8 Mbps. The change is made on the
        // profile's copy and leaves the shared ladder as it was.
        profile.recommendedBitrate->steps.front().hdrMbps =
            c.transfer == "arib-std-b67" ? std::optional(10.0) : std::nullopt;
        MediaInfo media = plainMedia();
        media.video->width = c.width;
        media.video->height = c.height;
        media.video->nominalFrameRate = c.fps;
        media.video->colorTransfer = c.transfer;
        media.video->bitrateKbps = c.kbps;
        // Comparing with a one-row list also proves that this rule adds no second row.
        EXPECT_EQ(rowsOf(profile, media), std::vector<Row>{c.row}) << c.name;
    }
}

// A rate the container does not declare was measured from the stream's packets, and the rows say so.
TEST(ChecksRates, MeasuredBitratesAreMarked) {
    // One profile holds three rules, so a single stream shows the mark in the video, recommended
    // and audio rows.
    Profile profile = withCodecOption(h264(8000));
    profile.recommendedBitrate = BitrateLadderRule{};
    profile.recommendedBitrate->steps = {{"1080p", 1080, 8, std::nullopt, 10, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt}};
    profile.audio = AudioRule{};
    profile.audio->codecs = {"aac"};
    profile.audio->minBitrateKbps = 192;
    MediaInfo media = plainMedia();
    // Low enough to fall under half of 8 Mbps (0.4875), which makes the recommended row join two
    // remarks in one pair of brackets.
    media.video->bitrateKbps = 3900;
    media.video->bitrateMeasured = true;
    media.audio->bitrateMeasured = true;
    EXPECT_EQ(onlyRow(profile, media, "bitrate").measured, "3.9 Mbps (measured from packets)");
    EXPECT_EQ(onlyRow(profile, media, "recommended-bitrate").measured,
              "3.9 Mbps (measured from packets; under half the recommendation)");
    EXPECT_EQ(onlyRow(profile, media, "audio-bitrate").measured, "192 kbps (measured from packets)");
    // A declared rate reads as it always did.
    media.video->bitrateMeasured.reset();
    // The video flag was reset and this one is set to false, so unset and false are both shown to
    // read as a declared rate.
    media.audio->bitrateMeasured = false;
    EXPECT_EQ(onlyRow(profile, media, "bitrate").measured, "3.9 Mbps");
    EXPECT_EQ(onlyRow(profile, media, "audio-bitrate").measured, "192 kbps");
}

TEST(ChecksRates, CadenceRowOnlyWhenTheProfileForbidsDuplicatesOrTelecine) {
    // 30 frames with a repeated top field and 70 without any add up to the 100 seen, a share high
    // enough to fail once telecine is forbidden.
    FrameCadence telecine;
    telecine.frameCountSeen = 100;
    telecine.repeatedFieldsTop = 30;
    telecine.repeatedFieldsNeither = 70;
    MediaInfo measured = plainMedia();
    // The signal has to exist before its cadence can be written through it.
    measured.signal = SignalInfo{};
    measured.signal->cadence = telecine;

    Profile profile = bareProfile();
    // With no allowed rates and neither flag set the rule asks for nothing, so the empty result
    // below shows that a measured cadence adds no row by itself.
    profile.frameRate = rates({});
    EXPECT_TRUE(rowsOf(profile, measured).empty());

    profile.frameRate->telecineForbidden = true;
    // Both flags report under the id duplicate-frames. Forbidding telecine alone already puts both
    // demands in the expected text.
    const Row gated = onlyRow(profile, measured, "duplicate-frames");
    EXPECT_EQ(gated.verdict, Verdict::fail) << gated.measured;
    EXPECT_EQ(gated.expected, "no duplicate frames, no telecine cadence");

    // Cleared so that the next row comes from the duplicates flag alone, whose expected text
    // leaves telecine out.
    profile.frameRate->telecineForbidden.reset();
    profile.frameRate->duplicateFramesForbidden = true;
    // Takes a fresh plainMedia(), which carries no signal: a rule that could not be checked gives
    // an info row, not a failure and not silence.
    EXPECT_EQ(onlyRow(profile, plainMedia(), "duplicate-frames"),
              (Row{"duplicate-frames", Verdict::info, "signal pass skipped", "no duplicate frames"}));
}
