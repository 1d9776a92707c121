/*
 * Checks how stored picture and sound measurements become report rows, a report section, the end
 * of the leader and timeline events, by comparing verdicts, frame numbers and whole sentences. A
 * test builds a MediaInfo through the small builders, adds the measurements it needs through
 * signalOf, calls one function and compares the result through expectRow or expectEvents. A
 * wording change in the tested code therefore has to be made here too. What is left unset matters
 * as much as what is set: an absent stream, an absent signal and an absent measurement each lead
 * to a different outcome. Timecodes and frame numbers mostly follow from 25 frames per second.
 */
#include "kit/profiles/SignalReport.h"
#include "kit/profiles/SignalChecks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace trellmoor;

namespace {

// Builds a picture without sound, colour tags or signal, so a test adds just what its case is
// about. At the default 25 fps one second is 25 frames, which the expected timecodes rely on. The
// height matters to the colour tag row, which judges 1080 lines differently from 576.
MediaInfo videoFile(double rate = 25, std::int64_t height = 1080) {
    MediaInfo media;
    media.durationSeconds = 30;
    VideoStreamInfo video;
    video.codec = "h264";
    // Multiplying before dividing keeps the integer result exact: 1080 * 16 / 9 is 1920, whereas
    // 16 / 9 on its own would truncate to 1.
    video.width = height * 16 / 9;
    video.height = height;
    video.nominalFrameRate = rate;
    media.video = video;
    return media;
}

// The codec default matters for the bit depth row, which has a sound part for "pcm" and none for
// "aac". An absent layout stands for a stream that doesn't name its channels, as with separate
// mono tracks.
AudioStreamInfo audioStream(std::int64_t channels, std::optional<std::string> layout,
                            std::string codec = "aac") {
    AudioStreamInfo audio;
    audio.codec = std::move(codec);
    audio.channels = channels;
    audio.channelLayout = std::move(layout);
    return audio;
}

// Creates the signal on first use and keeps it afterwards, so successive calls add measurements to
// the same object. Some tests call it just for that side effect: it turns a file whose signal pass
// was skipped into one where the pass ran but measured nothing. The reference points into the
// media passed in and must not outlive it.
SignalInfo& signalOf(MediaInfo& media) {
    if (!media.signal)
        media.signal = SignalInfo{};
    return *media.signal;
}

// A passing starting point: luma from 2 to 98% with no runs of any kind and a known matrix. Cases
// add runs to it, so a verdict other than pass comes from what the case added.
PictureLevels cleanLevels() {
    PictureLevels levels;
    levels.yMinPercent = 2;
    levels.yMaxPercent = 98;
    levels.matrix = ColorMatrix::bt709;
    return levels;
}

// A passing starting point with both correlations positive and 20 audible seconds. Variants below
// change one or two fields, so each shows which value moves the row away from a pass.
StereoPhase coherentPhase() {
    StereoPhase phase;
    phase.series = {0.6f};
    phase.meanCorrelation = 0.62;
    phase.minWindowCorrelation = 0.1;
    phase.audibleSeconds = 20;
    return phase;
}

// Leaves the peak unset, so expected texts built from it carry an RMS figure alone. The mono track
// test uses its own builder where the peak should appear as well.
ChannelLevel rms(std::optional<double> db, std::optional<std::int64_t> bits = std::nullopt) {
    ChannelLevel level;
    level.rmsDb = db;
    level.bitsInUse = bits;
    return level;
}

// What a row case expects: verdict, measured text and fix (absent when the row has none).
struct Expect {
    Verdict verdict;
    std::string measured;
    std::optional<std::string> fix;
};

// Compares the exact text as well as the verdict, and treats an absent fix as a value to match.
// The ASSERT comes first because the lines after it dereference the row. It leaves just this
// helper, which must return void for it to compile, and the name tells which table entry failed.
void expectRow(const std::optional<CheckResult>& row, const Expect& expect, const std::string& name) {
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->verdict, expect.verdict) << name;
    EXPECT_EQ(row->measured, expect.measured) << name;
    EXPECT_EQ(row->fix, expect.fix) << name;
}

// Ends just before the timecode, so a case appends the moment and a full stop, for example
// 00:00:10:00 followed by a dot.
const std::string legaliseAt =
    "Legalise the picture: a broadcast-safe limiter on the timeline, or bring the offending "
    "graphic (usually a white card or a saturated brand colour) inside 0–100% and "
    "re-export. The worst moment is at ";
// The 4.0 s here is the window used when no rule is given, so this text fits cases without a rule.
const std::string shorterFix =
    "Shorter than the 4.0 s rejection window, but the same fix applies: a legaliser or a corrected graphic.";
// Carries the 5% and 1% that apply without a rule. The case with a strict rule spells out its own
// version with 3% and 2%.
const std::string insideFix =
    "Inside the tolerance (nothing beyond 5% on more than 1% of the image), but the "
    "same fix brings it into the preferred range: a legaliser or a corrected graphic.";

} // namespace

// The format is chosen from the unrounded value. 9.96 is below ten, so it keeps one decimal and
// prints as 10.0 s, while exactly 10 prints as 10 s. Rounding before choosing would make the two
// look alike.
TEST(SignalChecks, SecondsTextSwitchesToWholeSecondsFromTen) {
    EXPECT_EQ(SignalChecks::seconds(0.5), "0.5 s");
    EXPECT_EQ(SignalChecks::seconds(9.9), "9.9 s");
    EXPECT_EQ(SignalChecks::seconds(9.96), "10.0 s");
    EXPECT_EQ(SignalChecks::seconds(10), "10 s");
    EXPECT_EQ(SignalChecks::seconds(12.5), "12 s"); // printf rounds the tie to even
}

// Each case changes a clean set of levels and states the row it should give. The length of a run
// decides between a rejection and a note, the gate decides whether a rejection fails or warns, and
// a doubtful matrix or a merely strict excursion keeps the row at a warning.
TEST(SignalChecks, LevelsRowGradesRunsAgainstTheRejectionWindow) {
    struct Case {
        std::string name;
        std::function<void(PictureLevels&)> setup;
        // Without a rule the limits are 5% beyond range, on more than 1% of the image, for 4.0 s,
        // as the expected text at the end of this test spells out.
        std::optional<LevelsRule> rule;
        // The gate raises a rejection from warn to fail. It doesn't touch the milder outcomes:
        // short runs, excursions inside the tolerance and RGB judged with an assumed matrix still
        // warn when it is set.
        bool gate;
        Expect expect;
    };
    // All three numbers differ from those used without a rule, so a text or comparison that
    // ignored the rule would show up in the cases that use it.
    LevelsRule strictRule;
    strictRule.tolerancePercent = 3;
    strictRule.areaPercent = 2;
    strictRule.rejectSeconds = 10;
    const std::vector<Case> cases = {
        {"clean, matrix assumed",
         [](PictureLevels& l) { l.matrixAssumed = true; },
         std::nullopt,
         false,
         {Verdict::pass, "luma 2–98% of range, RGB legal (assuming Rec.709)", std::nullopt}},
        {"luma 4.0 s is a rejection, the longest run is named",
         [](PictureLevels& l) {
             // A run is start, end and share of the picture. 14.0 - 10.0 is exactly 4.0 s, which
             // shows that the window is inclusive. The longer run is named although the shorter
             // one covers more of the picture, 20% against 2.5%.
             l.yRejectRuns = {{1.0, 1.5, 0.2}, {10.0, 14.0, 0.025}};
         },
         std::nullopt,
         false,
         {Verdict::warn, "luma beyond ±5% on 2.5% of the picture at 00:00:10:00 for 4.0 s",
          legaliseAt + "00:00:10:00."}},
        {"luma rejection with gate fails",
         [](PictureLevels& l) {
             l.yRejectRuns = {{10.0, 14.0, 0.025}};
         },
         std::nullopt,
         true,
         {Verdict::fail, "luma beyond ±5% on 2.5% of the picture at 00:00:10:00 for 4.0 s",
          legaliseAt + "00:00:10:00."}},
        {"luma 3.9 s is a short note even with gate",
         [](PictureLevels& l) {
             // 13.9 - 10.0 is 3.9 s, just under the window, so this is no rejection and the gate
             // has nothing to raise. With the 4.0 s run above it pins the boundary from both
             // sides.
             l.yRejectRuns = {{10.0, 13.9, 0.025}};
         },
         std::nullopt,
         true,
         {Verdict::warn, "luma beyond ±5% on 2.5% of the picture at 00:00:10:00 for 3.9 s", shorterFix}},
        {"RGB with an assumed matrix never rejects",
         [](PictureLevels& l) {
             l.matrix = ColorMatrix::bt601;
             // RGB values are computed from the stored picture through the matrix, so a guessed
             // matrix makes the excursion itself uncertain. The run lasts 12 s, three times the
             // window, yet it warns with the gate set, and the advice asks for a tag before any
             // legalising.
             l.matrixAssumed = true;
             l.rgbRejectRuns = {{2.0, 14.0, 0.03}};
         },
         std::nullopt,
         true,
         {Verdict::warn,
          "RGB beyond ±5% on 3.0% of the picture at 00:00:02:00 for 12 s (RGB measured assuming Rec.601: the "
          "file "
          "carries no matrix tag)",
          "Tag the export with its colour matrix (Rec.709 for HD) so the gamut can be judged against what "
          "the file "
          "was made with, and check the moment at 00:00:02:00 on a scope."}},
        {"RGB rejection hides a short luma note but the fix names the luma run",
         [](PictureLevels& l) {
             l.yRejectRuns = {{1.0, 2.0, 0.5}};
             // 5.0 s reaches the window while the luma run lasts 1.0 s, so the measured text
             // carries the RGB run alone. The luma run covers half the picture, but area doesn't
             // make up for length.
             l.rgbRejectRuns = {{20.0, 25.0, 0.03}};
         },
         std::nullopt,
         false,
         {Verdict::warn, "RGB beyond ±5% on 3.0% of the picture at 00:00:20:00 for 5.0 s",
          legaliseAt + "00:00:01:00."}},
        {"strict excursions only",
         [](PictureLevels& l) {
             // These runs leave the preferred range without leaving the tolerance. Their share is
             // printed like the others, 0.015 as 1.5%, and the gate is set to show that they don't
             // fail.
             l.strictRuns = {{3.0, 5.0, 0.015}};
         },
         std::nullopt,
         true,
         {Verdict::warn,
          "beyond EBU R 103's preferred −1–103% on 1.5% of the picture at 00:00:03:00 for 2.0 s, inside its "
          "tolerance",
          insideFix}},
        // The reason is the tolerance, not the length: a strict excursion of 20 s is no shorter than
        // the window.
        {"strict excursions only, longer than the window",
         [](PictureLevels& l) {
             // 20 s is twice the 10 s window of the strict rule and still a warning, since the
             // length of a strict run isn't held against the window. The advice takes 3% and 2%
             // from the rule, while the preferred −1–103% stays as it is.
             l.strictRuns = {{3.0, 23.0, 0.4}};
         },
         strictRule,
         true,
         {Verdict::warn,
          "beyond EBU R 103's preferred −1–103% on 40.0% of the picture at 00:00:03:00 for 20 s, inside its "
          "tolerance",
          "Inside the tolerance (nothing beyond 3% on more than 2% of the image), but the same fix brings it "
          "into the preferred range: a legaliser or a corrected graphic."}},
        {"rule values enter texts and the window",
         [](PictureLevels& l) {
             // Exactly 10 s against a 10 s window: the inclusive limit holds for a window taken
             // from a rule too. The text says ±3% for the same reason, and the length loses its
             // decimal from ten seconds on.
             l.yRejectRuns = {{0.0, 10.0, 0.025}};
         },
         strictRule,
         true,
         {Verdict::fail, "luma beyond ±3% on 2.5% of the picture at 00:00:00:00 for 10 s",
          legaliseAt + "00:00:00:00."}},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile();
        PictureLevels levels = cleanLevels();
        c.setup(levels);
        // Stored after the setup has run, so the row sees the changed levels. Media and levels are
        // built anew for each case, and no run leaks into the next one.
        signalOf(media).levels = levels;
        auto row = SignalChecks::levelsRow(media, c.rule, c.gate);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->id, "video-levels");
        EXPECT_EQ(row->title, "Video levels");
    }
    MediaInfo media = videoFile();
    signalOf(media).levels = cleanLevels();
    // The expected column names EBU R 103 when no rule is given. With a rule it states the rule's
    // own numbers and leaves the standard's name out, as the next check shows.
    EXPECT_EQ(
        SignalChecks::levelsRow(media, std::nullopt, false)->expected,
        "luma and RGB within 0–100% (EBU R 103 rejects beyond 5% on more than 1% of the image for 4.0 s)");
    EXPECT_EQ(SignalChecks::levelsRow(media, strictRule, true)->expected,
              "luma and RGB within 0–100% (rejected beyond 3% on more than 2% of the image for 10 s)");
}

// Walks through the ways a levels row can lack a grade. The gate is set throughout, so the info
// verdicts also show that missing or inapplicable measurements don't fail a delivery.
TEST(SignalChecks, LevelsRowStatesWhatItCannotGrade) {
    // This file has no signal at all, yet the row speaks of HDR and not of a skipped pass, so the
    // transfer is looked at before the measurements. arib-std-b67 is the HLG transfer.
    MediaInfo hdr = videoFile();
    hdr.video->colorTransfer = "arib-std-b67";
    auto row = SignalChecks::levelsRow(hdr, std::nullopt, true);
    expectRow(row,
              {Verdict::info, "HDR picture; EBU R 103 limits apply to SDR and are not applied", std::nullopt},
              "HDR without measurements");
    EXPECT_EQ(row->expected, "an SDR picture within EBU R 103");

    MediaInfo unmeasured = videoFile();
    row = SignalChecks::levelsRow(unmeasured, std::nullopt, true);
    expectRow(row, {Verdict::info, "signal pass skipped", std::nullopt}, "no signal");
    EXPECT_EQ(row->expected, "picture levels within EBU R 103");
    // Called for its side effect: the signal now exists but holds no levels, and the wording
    // changes from skipped to not measured.
    signalOf(unmeasured);
    expectRow(SignalChecks::levelsRow(unmeasured, std::nullopt, true),
              {Verdict::info, "not measured", std::nullopt}, "no levels");

    MediaInfo audioOnly;
    audioOnly.audio = audioStream(2, "stereo");
    // Levels are present here, so it is the absent picture that suppresses the row.
    signalOf(audioOnly).levels = cleanLevels();
    EXPECT_FALSE(SignalChecks::levelsRow(audioOnly, std::nullopt, true));
}

// Tags are checked against the picture height and against each other. The advice depends on what
// is wrong: a range or matrix problem offers both a conversion and a retag, while wrong primaries
// alone need a retag. The commands follow the codec and pixel format, and both codec and format
// vary in the table to show it.
TEST(SignalChecks, ColorTagsRowNamesTagsAndProblems) {
    // A tagged full range or Rec.601 matrix is converted, with the sound and the rest copied, and the
    // result tagged on its frames; the picture is written again by its own encoder. A picture whose tags
    // alone are wrong is retagged with everything copied.
    const auto convert = [](const std::string& said, const std::string& right, const std::string& options,
                            const std::string& retag) {
        // Builds the two-way advice: convert if the tags are true, retag if they aren't. The
        // options and retag parts bring their own leading space and brackets, so an empty options
        // string still leaves a well-formed sentence, as the dnxhd case needs.
        return "The tags say " + said + ": convert the picture to " + right + " and tag it so" + options +
               ", which is right when the tags are true to the picture. If the picture was made in " + right +
               " and only its tags are wrong, retag it instead" + retag + ".";
    };
    // The filter part is shared between encoders and ends in a space, so the codec options can
    // follow directly. scale changes the pixel values and setparams marks the resulting frames;
    // either one alone would leave picture and tag in disagreement.
    const std::string toRec709 =
        "-vf scale=in_color_matrix=bt601:out_color_matrix=bt709,setparams=colorspace=bt709:color_primaries="
        "bt709:color_trc=bt709 -fps_mode passthrough ";
    struct Case {
        // Absent and set tags are told apart in the text: an absent range reads "range untagged",
        // while "tv" reads "video range". Aggregate initialisation follows this order, so new
        // fields belong at the end, after those with defaults.
        std::optional<std::string> range, space, primaries, transfer;
        std::int64_t height;
        Expect expect;
        std::string codec = "h264";
        std::string pixFmt = "yuv420p";
    };
    // smpte170m warns at 1080 lines and passes at 576, where Rec.601 is the expected matrix. A
    // space of "unknown" at 576 also reads as Rec.601. The full range case with PQ and bt709
    // primaries has two problems: they are joined by a semicolon, and one command both converts
    // the range and sets the primaries. In the h264 retag filter colours are numbers, 1 for bt709
    // and 9 for bt2020, where the prores filter takes names.
    const std::vector<Case> cases = {
        {{},
         {},
         {},
         {},
         1080,
         {Verdict::info, "untagged. Players assume Rec.709 video range for HD", std::nullopt}},
        {{},
         "smpte170m",
         {},
         {},
         1080,
         {Verdict::warn,
          "range untagged, Rec.601 matrix. Rec.601 matrix on an HD frame: colours shift when a player "
          "decodes it as "
          "Rec.709",
          convert("Rec.601", "Rec.709", " (in ffmpeg: " + toRec709 + "-c:v libx264 -pix_fmt yuv420p)",
                  " (in ffmpeg: -c copy -bsf:v "
                  "h264_metadata=matrix_coefficients=1:colour_primaries=1:transfer_characteristics=1)")}},
        {{},
         "smpte170m",
         {},
         {},
         1080,
         {Verdict::warn,
          "range untagged, Rec.601 matrix. Rec.601 matrix on an HD frame: colours shift when a player "
          "decodes "
          "it as Rec.709",
          convert("Rec.601", "Rec.709", " (in ffmpeg: " + toRec709 + "-c:v prores_ks -pix_fmt yuv422p10le)",
                  " (in ffmpeg: -c copy -bsf:v "
                  "prores_metadata=colorspace=bt709:color_primaries=bt709:color_trc=bt709)")},
         "prores",
         "yuv422p10le"},
        // No encoder is known for DNxHR, nor a filter that retags it: the advice stands in words.
        {{},
         "smpte170m",
         {},
         {},
         1080,
         {Verdict::warn,
          "range untagged, Rec.601 matrix. Rec.601 matrix on an HD frame: colours shift when a player "
          "decodes it as Rec.709",
          convert("Rec.601", "Rec.709", "", " on export")},
         "dnxhd",
         "yuv422p"},
        {{}, "smpte170m", {}, {}, 576, {Verdict::pass, "range untagged, Rec.601 matrix", std::nullopt}},
        {"tv",
         "bt709",
         "bt709",
         "bt709",
         1080,
         {Verdict::pass, "video range, Rec.709 matrix, bt709 primaries, bt709 transfer", std::nullopt}},
        {"pc",
         "bt2020nc",
         "bt709",
         "smpte2084",
         2160,
         {Verdict::warn,
          "full range, Rec.2020 matrix, bt709 primaries, smpte2084 transfer. tagged full range (0–255). "
          "Broadcast "
          "and ad delivery expect video range (16–235). A player that honours the tag shows a different "
          "picture "
          "from one that ignores it; HDR transfer (smpte2084) with bt709 primaries; HDR deliveries carry "
          "Rec.2020",
          "The tags say full range: convert the picture to video range and tag it so, with Rec.2020 "
          "primaries (in ffmpeg: -vf "
          "scale=in_range=pc:out_range=tv,setparams=range=tv:color_primaries=bt2020 "
          "-fps_mode passthrough -c:v libx264 -pix_fmt yuv420p10le), which is right when the tags are true "
          "to the picture. If the picture was made in video range and only its tags are wrong, retag it "
          "instead (in ffmpeg: -c copy -bsf:v h264_metadata=video_full_range_flag=0:colour_primaries=9)."},
         "h264",
         "yuv420p10le"},
        // HDR primaries alone are only a tag, set in the bitstream with the rest copied.
        {"tv",
         "bt2020nc",
         "bt709",
         "smpte2084",
         2160,
         {Verdict::warn,
          "video range, Rec.2020 matrix, bt709 primaries, smpte2084 transfer. HDR transfer (smpte2084) with "
          "bt709 primaries; HDR deliveries carry Rec.2020",
          "Tag the primaries as Rec.2020, which HDR deliveries carry (in ffmpeg: -c copy -bsf:v "
          "h264_metadata=colour_primaries=9)."}},
        {"tv",
         "bt2020nc",
         "bt2020",
         "smpte2084",
         2160,
         {Verdict::pass, "video range, Rec.2020 matrix, bt2020 primaries, smpte2084 transfer", std::nullopt}},
        {"tv", "unknown", {}, {}, 576, {Verdict::pass, "video range, Rec.601 matrix", std::nullopt}},
        // libx264 declares video range only beside colour tags, so the range alone is set in the stream.
        {"pc",
         {},
         {},
         {},
         1080,
         {Verdict::warn,
          "full range, matrix untagged. tagged full range (0–255). Broadcast and ad delivery expect video "
          "range "
          "(16–235). A player that honours the tag shows a different picture from one that ignores it",
          convert(
              "full range", "video range",
              " (in ffmpeg: -vf scale=in_range=pc:out_range=tv,setparams=range=tv -fps_mode passthrough -c:v "
              "libx264 -pix_fmt yuv420p -bsf:v h264_metadata=video_full_range_flag=0)",
              " (in ffmpeg: -c copy -bsf:v h264_metadata=video_full_range_flag=0)")}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        MediaInfo media = videoFile(25, c.height);
        media.video->colorRange = c.range;
        media.video->colorSpace = c.space;
        media.video->colorPrimaries = c.primaries;
        media.video->colorTransfer = c.transfer;
        media.video->codec = c.codec;
        media.video->pixFmt = c.pixFmt;
        auto row = SignalChecks::colorTagsRow(media);
        // The cases have no names, so the position in the table identifies a failure. Inserting a
        // case shifts the numbers after it.
        expectRow(row, c.expect, "case " + std::to_string(i));
        EXPECT_EQ(row->expected,
                  "tagged video range and Rec.709 for HD SDR, or PQ/HLG with Rec.2020 for HDR");
    }
    // With no video stream there is nothing to tag and no row, unlike a picture without tags,
    // which gets an info row.
    EXPECT_FALSE(SignalChecks::colorTagsRow(MediaInfo{}));
}

// One usable static value is enough for a pass, and it may be a light level or a named mastering
// display. What happens without any depends on the transfer: PQ warns, while HLG is merely
// informed, because there the metadata is optional.
TEST(SignalChecks, HdrRowAcceptsAnyStaticValue) {
    const std::string fix =
        "Export HDR10 with mastering display and content light level metadata (x265: "
        "master-display and max-cll; Compressor and Resolve write them from the project's HDR "
        "settings).";
    HDRMetadata fallOnly;
    fallOnly.maxFALL = 400;
    // A peak without a named display doesn't count as static metadata: on PQ this gives the same
    // warning as an empty HDRMetadata. In the full set, where the display is named, the same peak
    // is printed after it.
    HDRMetadata peakOnly;
    peakOnly.masteringPeakNits = 1000;
    HDRMetadata full;
    full.maxCLL = 1000;
    full.maxFALL = 400;
    full.masteringDisplay = "Display P3";
    full.masteringPeakNits = 1000;
    HDRMetadata displayOnly;
    displayOnly.masteringDisplay = "BT.2020";
    struct Case {
        std::string transfer;
        std::optional<HDRMetadata> hdr;
        Expect expect;
    };
    // An absent HDRMetadata and an empty one give the same warning, so the row looks at the values
    // and not at whether the object exists. Values that are missing are left out of the text:
    // fallOnly prints MaxFALL alone, and displayOnly names the display without nits.
    const std::vector<Case> cases = {
        {"arib-std-b67", {}, {Verdict::info, "HLG. Static metadata is optional for HLG", std::nullopt}},
        {"smpte2084", {}, {Verdict::warn, "PQ (HDR10), no static metadata", fix}},
        {"smpte2084", HDRMetadata{}, {Verdict::warn, "PQ (HDR10), no static metadata", fix}},
        {"smpte2084", peakOnly, {Verdict::warn, "PQ (HDR10), no static metadata", fix}},
        {"smpte2084", fallOnly, {Verdict::pass, "PQ (HDR10), MaxFALL 400 nits", std::nullopt}},
        {"smpte2084",
         full,
         {Verdict::pass,
          "PQ (HDR10), MaxCLL 1000 nits, MaxFALL 400 nits, mastered on Display P3 at 1000 nits",
          std::nullopt}},
        {"arib-std-b67", displayOnly, {Verdict::pass, "HLG, mastered on BT.2020", std::nullopt}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MediaInfo media = videoFile();
        media.video->colorTransfer = cases[i].transfer;
        media.video->hdr = cases[i].hdr;
        auto row = SignalChecks::hdrRow(media);
        expectRow(row, cases[i].expect, "case " + std::to_string(i));
        EXPECT_EQ(row->expected, "static metadata (MaxCLL, MaxFALL, mastering display) on a PQ stream");
    }
    MediaInfo sdr = videoFile();
    sdr.video->colorTransfer = "bt709";
    // Complete metadata on a bt709 picture gives no row, so the transfer decides whether the row
    // exists. The plain file after it shows the same for an absent transfer.
    sdr.video->hdr = full;
    EXPECT_FALSE(SignalChecks::hdrRow(sdr));
    EXPECT_FALSE(SignalChecks::hdrRow(videoFile()));
}

// Very short runs of black warn as likely mistakes, longer ones are listed as information, and
// runs that end with the leader are ignored. The table fixes the borders between these three
// outcomes and the way the lists are shortened.
TEST(SignalChecks, BlackFramesRowTellsDipsFromHolds) {
    const std::string fix =
        "A frame or two of black between shots is a gap on the timeline or a missing media frame. "
        "Step to each and close it.";
    struct Case {
        std::string name;
        // Lengths become frames by multiplying with 25 and rounding, with one frame as the
        // minimum. 0.12 s gives 3, and 0.1 s gives 2.5, which rounds up to 3. 0.01 s gives 0.25
        // and is raised to 1, and so is the negative length of the reversed run from 2.0 to 1.0.
        std::vector<TimeSpan> runs;
        // A run that ends no later than half a second after the leader belongs to it. With a
        // leader of 12 s, an end at 12.4 or 12.5 is ignored and one at 12.6 is reported, at its
        // own start of 12.2 s, which is frame 5 of that second.
        double leaderEnd;
        Expect expect;
    };
    // Three frames are still a dip and warn; 0.16 s, four frames, is a hold and informs. When both
    // occur, dips alone are reported: five dips and one hold give four entries and "1 more", so
    // the hold isn't counted. Holds on their own list three entries before the count.
    const std::vector<Case> cases = {
        {"none", {}, 0, {Verdict::pass, "none inside the picture", std::nullopt}},
        {"ends 0.4 s after the leader",
         {{12.2, 12.4}},
         12,
         {Verdict::pass, "none inside the picture", std::nullopt}},
        {"ends exactly 0.5 s after the leader",
         {{12.2, 12.5}},
         12,
         {Verdict::pass, "none inside the picture", std::nullopt}},
        {"ends 0.6 s after the leader",
         {{12.2, 12.6}},
         12,
         {Verdict::info, "dips to black at 00:00:12:05 for 0.4 s", std::nullopt}},
        {"three-frame dip", {{1.0, 1.12}}, 0, {Verdict::warn, "3 frames at 00:00:01:00", fix}},
        {"0.16 s is a hold",
         {{1.0, 1.16}},
         0,
         {Verdict::info, "dips to black at 00:00:01:00 for 0.2 s", std::nullopt}},
        {"a sliver counts one frame", {{1.0, 1.01}}, 0, {Verdict::warn, "1 frame at 00:00:01:00", fix}},
        {"half frames round away from zero",
         {{0.0, 0.1}},
         0,
         {Verdict::warn, "3 frames at 00:00:00:00", fix}},
        {"a reversed run is a one-frame dip",
         {{2.0, 1.0}},
         0,
         {Verdict::warn, "1 frame at 00:00:02:00", fix}},
        {"dips win over holds, four are listed",
         {{1.0, 1.04}, {2.0, 2.08}, {3.0, 3.04}, {4.0, 4.04}, {5.0, 5.04}, {6.0, 8.0}},
         0,
         {Verdict::warn,
          "1 frame at 00:00:01:00, 2 frames at 00:00:02:00, 1 frame at 00:00:03:00, 1 frame at 00:00:04:00 "
          "and 1 "
          "more",
          fix}},
        {"three holds are listed",
         {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}, {7.0, 19.0}},
         0,
         {Verdict::info,
          "dips to black at 00:00:01:00 for 1.0 s, 00:00:03:00 for 1.0 s, 00:00:05:00 for 1.0 s and 1 more",
          std::nullopt}},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile(25);
        FrameCadence cadence;
        cadence.interiorBlackRuns = c.runs;
        signalOf(media).cadence = cadence;
        auto row = SignalChecks::blackFramesRow(media, c.leaderEnd);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->expected, "no black frames inside the picture");
    }
    // Without a cadence the black and flash rows are left out altogether. The duplicates row
    // differs: it stays and says that nothing was measured.
    MediaInfo noCadence = videoFile();
    signalOf(noCadence);
    EXPECT_FALSE(SignalChecks::blackFramesRow(noCadence, 0));
    EXPECT_FALSE(SignalChecks::flashFramesRow(noCadence));
}

// A flash is reported as information however many there are, because a fast cut can look the same.
// Without any, the row is a pass.
TEST(SignalChecks, FlashFramesRowListsFourAndCountsTheRest) {
    MediaInfo media = videoFile(25);
    FrameCadence cadence;
    signalOf(media).cadence = cadence;
    auto row = SignalChecks::flashFramesRow(media);
    expectRow(row, {Verdict::pass, "none", std::nullopt}, "no flashes");
    EXPECT_EQ(row->expected, "no single frame that matches neither the one before it nor the one after");

    // Frame i * 25 lies exactly on second i, which keeps the timecodes easy to read. The ratio
    // 12.4 prints as 12×. Six flashes against a list of four leave "2 more".
    for (int i = 1; i <= 6; ++i)
        cadence.flashFrames.push_back({i * 25, 12.4});
    // Assigned again because the flashes were added to the local cadence after the first
    // assignment, which the empty case had used.
    signalOf(media).cadence = cadence;
    expectRow(
        SignalChecks::flashFramesRow(media),
        {Verdict::info,
         "00:00:01:00 (12×), 00:00:02:00 (12×), 00:00:03:00 (12×), 00:00:04:00 (12×) and 2 more, against the "
         "motion around them. A stray frame from another shot or a render glitch reads this way. A fast cut "
         "on "
         "a bright frame reads the same way, so look before acting",
         std::nullopt},
        "six flashes");
}

// The cause picks the sentence and the advice, the rule decides whether telecine is looked for,
// and the gate decides between fail and warn for conversion and telecine. Retimed and scattered
// duplicates warn with the gate set, since they may be intended or small.
TEST(SignalChecks, DuplicatesRowFollowsCauseRuleAndGate) {
    const std::string conversionFix =
        "Export at the content's native rate, or conform in the NLE from the original "
        "master. A delivery file that was converted by repeating frames stutters on "
        "every platform.";
    const std::string telecineFix =
        "Remove the pulldown (inverse telecine) and deliver progressive at the native rate.";
    const std::string retimeFix =
        "If the slow motion is intended, the file is fine, though the shot will judder. "
        "Optical-flow retiming, or higher-rate source footage, gives new frames instead of "
        "repeats.";
    const std::string scatteredFix =
        "A frame repeated inside motion is usually a dropped render frame or a hold left "
        "on the timeline. Step to each one and check the edit.";
    // The count is separate from the list: three frames are listed but the text says 30, which
    // fits one in five over 150 frames. The first listed frame, 4, gives the timecode 00:00:00:04.
    FrameCadence conversion;
    conversion.duplicateFrames = {4, 9, 14};
    conversion.duplicateCount = 30;
    conversion.duplicatePeriod = 5;
    conversion.duplicateCause = DuplicateCause::conversion;
    conversion.duplicateSpan = FrameSpan{4, 149};
    conversion.repeatedFieldsTop = 50; // the conversion is reported first
    conversion.frameCountSeen = 150;

    // The share is the repeated fields over all field verdicts: (2 + 3) / (2 + 3 + 15) is 25%. Ten
    // frames seen is just enough for the figure to be used.
    FrameCadence telecine;
    telecine.repeatedFieldsTop = 2;
    telecine.repeatedFieldsBottom = 3;
    telecine.repeatedFieldsNeither = 15;
    telecine.frameCountSeen = 10;
    // The same fields over 9 frames are too small a sample, so the row passes. With the case above
    // it pins the minimum at ten.
    FrameCadence telecineTooFewFrames = telecine;
    telecineTooFewFrames.frameCountSeen = 9;

    // The text takes its place from the span and not from the listed frames: 100 is 00:00:04:00,
    // and 160 is 6 * 25 + 10, so 00:00:06:10. Repeating one frame in four leaves three new ones,
    // hence a speed of about 75%.
    FrameCadence retimed;
    retimed.duplicateFrames = {103, 107};
    retimed.duplicateCount = 15;
    retimed.duplicatePeriod = 4;
    retimed.duplicateCause = DuplicateCause::retimedShot;
    retimed.duplicateSpan = FrameSpan{100, 160};

    // Four places are listed and the other three are counted. Frame 30 passes the 25 frame second,
    // so it reads 00:00:01:05.
    FrameCadence seven;
    seven.duplicateFrames = {10, 20, 30, 40, 50, 60, 70};
    seven.duplicateCount = 7;
    seven.duplicateCause = DuplicateCause::scattered;
    // No cause is set here, and the row still gives the scattered text and advice. A single
    // duplicate also shows the singular wording.
    FrameCadence one;
    one.duplicateFrames = {10};
    one.duplicateCount = 1;

    // A rule that doesn't mention telecine switches that check off, and the row then says nothing
    // of fields. Having no rule at all is different: the check runs, as it does in the general
    // section.
    FrameRateRule silentOnTelecine; // telecineForbidden absent
    FrameRateRule forbidsTelecine;
    forbidsTelecine.telecineForbidden = true;

    struct Case {
        std::string name;
        FrameCadence cadence;
        std::optional<FrameRateRule> rule;
        bool gate;
        Expect expect;
    };
    // Conversion and telecine appear with and without the conditions that let them fail. The
    // telecine fields under the silent rule pass as "no duplicate frames", although the same
    // fields fail under the forbidding rule with the gate set.
    const std::vector<Case> cases = {
        {"clean, section",
         FrameCadence{},
         std::nullopt,
         false,
         {Verdict::pass, "no duplicate frames, no repeated fields", std::nullopt}},
        {"clean, rule without telecine",
         FrameCadence{},
         silentOnTelecine,
         true,
         {Verdict::pass, "no duplicate frames", std::nullopt}},
        {"conversion gated",
         conversion,
         forbidsTelecine,
         true,
         {Verdict::fail,
          "30 duplicated frames, every 5th frame: 24 or 23.976 fps content delivered at 30 or 29.97; first "
          "at "
          "00:00:00:04",
          conversionFix}},
        {"conversion ungated",
         conversion,
         std::nullopt,
         false,
         {Verdict::warn,
          "30 duplicated frames, every 5th frame: 24 or 23.976 fps content delivered at 30 or 29.97; first "
          "at "
          "00:00:00:04",
          conversionFix}},
        {"telecine gated",
         telecine,
         forbidsTelecine,
         true,
         {Verdict::fail, "repeated fields on 25% of frames (telecine cadence)", telecineFix}},
        {"telecine over 9 frames",
         telecineTooFewFrames,
         std::nullopt,
         false,
         {Verdict::pass, "no duplicate frames, no repeated fields", std::nullopt}},
        {"telecine not looked for",
         telecine,
         silentOnTelecine,
         true,
         {Verdict::pass, "no duplicate frames", std::nullopt}},
        {"retimed shot warns whatever the gate",
         retimed,
         forbidsTelecine,
         true,
         {Verdict::warn,
          "15 duplicated frames between 00:00:04:00 and 00:00:06:10: a shot slowed to about 75% by repeating "
          "every "
          "4th frame",
          retimeFix}},
        {"seven scattered",
         seven,
         forbidsTelecine,
         true,
         {Verdict::warn,
          "7 duplicated frames at 00:00:00:10, 00:00:00:20, 00:00:01:05, 00:00:01:15 and 3 more",
          scatteredFix}},
        {"one scattered",
         one,
         std::nullopt,
         false,
         {Verdict::warn, "1 duplicated frame at 00:00:00:10", scatteredFix}},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile(25);
        signalOf(media).cadence = c.cadence;
        auto row = SignalChecks::duplicatesRow(media, c.rule, c.gate);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->id, "duplicate-frames");
        // The expected column follows the same condition as the check, so the row doesn't promise
        // a telecine test it didn't make.
        EXPECT_EQ(row->expected, c.rule && !c.rule->telecineForbidden
                                     ? "no duplicate frames"
                                     : "no duplicate frames, no telecine cadence")
            << c.name;
    }

    MediaInfo unmeasured = videoFile();
    expectRow(SignalChecks::duplicatesRow(unmeasured, std::nullopt, true),
              {Verdict::info, "signal pass skipped", std::nullopt}, "no signal");
    // As in the levels test, this creates an empty signal, which moves the text from skipped to
    // not measured.
    signalOf(unmeasured);
    expectRow(SignalChecks::duplicatesRow(unmeasured, silentOnTelecine, true),
              {Verdict::info, "not measured", std::nullopt}, "no cadence");
    MediaInfo audioOnly;
    audioOnly.audio = audioStream(2, "stereo");
    EXPECT_FALSE(SignalChecks::duplicatesRow(audioOnly, std::nullopt, false));
}

// A mean below zero or a single inverted run is enough to warn. Silence and dual mono are answered
// with information before correlation is judged, since it says nothing useful there.
TEST(SignalChecks, PhaseRowReportsInversion) {
    const std::string fix =
        "Inverted channels cancel on a TV or phone speaker summing to mono. Check the polarity of "
        "one channel (a flipped cable, an inverted stem) and listen to the mix in mono.";
    // The two numbers are those of the negative phase below, printed with a sign and two decimals,
    // so -0.4 reads -0.40.
    const std::string inverted =
        "left and right are inverted (correlation -0.05 average, lowest half-second -0.40). "
        "Summed to mono on a TV, phone or laptop speaker they cancel, and the mix drops or "
        "disappears";
    // 0.3 audible seconds count as silence although the correlation is still good, so this check
    // takes precedence over the correlation.
    StereoPhase silent = coherentPhase();
    silent.audibleSeconds = 0.3;
    // The correlations remain those of a coherent mix, so the flag alone decides. Identical
    // channels are information and not a pass.
    StereoPhase dual = coherentPhase();
    dual.dualMono = true;
    StereoPhase negative = coherentPhase();
    negative.meanCorrelation = -0.05;
    negative.minWindowCorrelation = -0.4;
    // Five runs of half a second each, of which the text lists three. Unlike the black and flash
    // rows, this one adds no count for the rest.
    StereoPhase runs = negative;
    for (int i = 1; i <= 5; ++i)
        runs.outOfPhaseRuns.push_back({double(i), i + 0.5});
    StereoPhase positiveWithRun = coherentPhase();
    // Reversed on purpose: the end lies before the start, and the text shows 0.0 s instead of a
    // negative length. The run still warns although the mean is +0.62.
    positiveWithRun.outOfPhaseRuns = {{3.0, 2.0}};
    struct Case {
        std::string name;
        std::optional<StereoPhase> phase;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"not measured", std::nullopt, {Verdict::info, "not measured", std::nullopt}},
        {"silent", silent, {Verdict::info, "mix is silent", std::nullopt}},
        {"dual mono", dual, {Verdict::info, "left and right are the same signal (dual mono)", std::nullopt}},
        {"coherent",
         coherentPhase(),
         {Verdict::pass,
          "left and right add up in mono (correlation +0.62 average, lowest half-second +0.10)",
          std::nullopt}},
        {"negative mean without runs", negative, {Verdict::warn, inverted, fix}},
        {"five runs, three listed",
         runs,
         {Verdict::warn,
          inverted + "; inverted at 00:00:01:00 for 0.5 s, 00:00:02:00 for 0.5 s, 00:00:03:00 for 0.5 s",
          fix}},
        {"a run warns even with a positive mean",
         positiveWithRun,
         {Verdict::warn,
          "left and right are inverted (correlation +0.62 average, lowest half-second +0.10). Summed to mono "
          "on a "
          "TV, phone or laptop speaker they cancel, and the mix drops or disappears; inverted at 00:00:03:00 "
          "for "
          "0.0 s",
          fix}},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile(25);
        media.audio = audioStream(2, "stereo");
        signalOf(media).phase = c.phase;
        auto row = SignalChecks::phaseRow(media);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->expected, "left and right add in mono (correlation above 0)");
    }
    MediaInfo mono = videoFile();
    mono.audio = audioStream(1, "mono");
    // A phase is present, so the missing row comes from the single channel: there is no pair to
    // compare.
    signalOf(mono).phase = coherentPhase();
    EXPECT_FALSE(SignalChecks::phaseRow(mono));
    // Here the signal itself is absent and the row is left out. In the first table entry the
    // signal exists without a phase, and the row says "not measured".
    MediaInfo unmeasured = videoFile();
    unmeasured.audio = audioStream(2, "stereo");
    EXPECT_FALSE(SignalChecks::phaseRow(unmeasured));
}

// A channel is dead when it is silent while others play. If all are silent, the row informs that
// there is no mix instead of naming each channel.
TEST(SignalChecks, ChannelLevelsRowNamesDeadChannels) {
    const std::string fix =
        "A silent channel in a stereo pair plays as one-sided audio. Check the export's channel "
        "mapping and the source stems.";
    struct Case {
        std::string name;
        AudioStreamInfo audio;
        std::vector<ChannelLevel> levels;
        Expect expect;
    };
    // -70 already counts as silent, as the pair of quiet channels shows. In the text a level of
    // -80 is still printed as a number, while -99 reads "silent". An unknown level prints a
    // question mark and counts as dead. Names come from the layout, and a level beyond the last
    // name gets its position, here 2 after M.
    const std::vector<Case> cases = {
        {"stereo playing",
         audioStream(2, "stereo"),
         {rms(-18.24), rms(-18.4)},
         {Verdict::pass, "L -18.2 dBFS RMS, R -18.4 dBFS RMS", std::nullopt}},
        {"5.1 with a silent rear pair",
         audioStream(6, "5.1"),
         {rms(-20), rms(-20), rms(-22), rms(-30), rms(-99), rms(-80)},
         {Verdict::warn,
          "Ls, Rs silent for the whole file while the rest play (L -20.0 dBFS RMS, R -20.0 dBFS RMS, C -22.0 "
          "dBFS "
          "RMS, LFE -30.0 dBFS RMS, Ls silent, Rs -80.0 dBFS RMS)",
          fix}},
        {"every channel quiet",
         audioStream(2, "stereo"),
         {rms(-70), rms(-70)},
         {Verdict::info, "every channel is silent: the file carries no mix", std::nullopt}},
        {"unknown level",
         audioStream(2, "stereo"),
         {rms(-18.2), rms(std::nullopt)},
         {Verdict::warn, "R silent for the whole file while the rest play (L -18.2 dBFS RMS, R ?)", fix}},
        {"more levels than labels",
         audioStream(1, "mono"),
         {rms(-20), rms(-21)},
         {Verdict::pass, "M -20.0 dBFS RMS, 2 -21.0 dBFS RMS", std::nullopt}},
    };
    for (const auto& c : cases) {
        MediaInfo media;
        media.audio = c.audio;
        signalOf(media).channelLevels = c.levels;
        auto row = SignalChecks::channelLevelsRow(media);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->expected, "signal on every channel the layout declares");
    }
    MediaInfo empty;
    empty.audio = audioStream(2, "stereo");
    // A list without entries is treated as nothing measured and gives no row, although the audio
    // stream exists.
    signalOf(empty).channelLevels = std::vector<ChannelLevel>{};
    EXPECT_FALSE(SignalChecks::channelLevelsRow(empty));
}

// Separate mono tracks: every track is level-checked and named as a track, with the programme's channel
// where it carries one; a silent track is a dead channel in the row and on the timeline.
TEST(SignalChecks, MonoTracksAreLevelCheckedTrackByTrack) {
    const auto tracks = [](std::vector<AudioTrack> list) {
        AudioStreamInfo audio = audioStream(1, std::nullopt, "pcm");
        // The size has to be read before the next line moves the list away; afterwards the list no
        // longer reliably holds its tracks.
        audio.streamCount = std::int64_t(list.size());
        audio.tracks = std::move(list);
        return audio;
    };
    // One channel, no layout and 30 seconds, matching the length of the picture. Without a layout,
    // the names L and R in the expected texts come from the track's place in the programme.
    const AudioTrack mono{1, std::nullopt, 30.0};
    // Sets the peak too, which the track texts print after the RMS value.
    const auto level = [](double rmsDb, double peakDb) {
        ChannelLevel l;
        l.rmsDb = rmsDb;
        l.peakDb = peakDb;
        return l;
    };
    // A track with next to nothing above 200 Hz, as an LFE.
    const auto lfe = [](double rmsDb, double peakDb) {
        // The last value is the level left above 200 Hz, set 40 dB under the RMS: for -30 that is
        // -70. The 5.1 case uses it for track 4, which is then named LFE.
        return ChannelLevel{rmsDb, peakDb, std::nullopt, rmsDb - 40};
    };
    const ChannelLevel silent{-99.0, -99.0, std::nullopt};
    const std::string fix =
        "A silent track leaves its channel out of the mix it belongs to. Check the export's "
        "track mapping and the source stems.";
    struct Case {
        std::string name;
        AudioStreamInfo audio;
        std::vector<ChannelLevel> levels;
        Expect expect;
        std::string event; // empty: no dead-channel event
    };
    // Levels run channel by channel across the tracks, so seven tracks can have eight levels: six
    // mono ones, then left and right of the stereo track. The eighth is silent and is named track
    // 7 (R). In the eight-track master, tracks 5 to 8 are listed as silent but carry no programme
    // channel, so the row passes.
    const std::vector<Case> cases = {
        {"UK master playing",
         tracks(std::vector<AudioTrack>(4, mono)),
         {level(-23.04, -20), level(-29, -26), level(-17, -14), level(-37, -34)},
         {Verdict::pass,
          "track 1 (L) -23.0 dBFS RMS, -20.0 dBFS peak; track 2 (R) -29.0 dBFS RMS, -26.0 dBFS peak; track 3 "
          "-17.0 dBFS RMS, -14.0 dBFS peak; track 4 -37.0 dBFS RMS, -34.0 dBFS peak",
          std::nullopt},
         ""},
        {"UK master with a dead track 2",
         tracks(std::vector<AudioTrack>(4, mono)),
         {level(-23, -20), silent, level(-17, -14), level(-37, -34)},
         {Verdict::warn,
          "track 2 (R) silent for the whole file while the rest play (track 1 (L) -23.0 dBFS RMS, -20.0 dBFS "
          "peak; track 2 (R) silent; track 3 -17.0 dBFS RMS, -14.0 dBFS peak; track 4 -37.0 dBFS RMS, -34.0 "
          "dBFS peak)",
          fix},
         "Silent track 2 (R) for the whole file"},
        {"5.1 on six tracks and a stereo fold-down with a dead right",
         tracks({mono, mono, mono, mono, mono, mono, {2, "stereo", 30.0}}),
         {level(-20, -10), level(-20, -10), level(-20, -10), lfe(-30, -20), level(-25, -15), level(-25, -15),
          level(-21, -11), silent},
         {Verdict::warn,
          "track 7 (R) silent for the whole file while the rest play (track 1 (L) -20.0 dBFS RMS, -10.0 dBFS "
          "peak; track 2 (R) -20.0 dBFS RMS, -10.0 dBFS peak; track 3 (C) -20.0 dBFS RMS, -10.0 dBFS peak; "
          "track 4 (LFE) -30.0 dBFS RMS, -20.0 dBFS peak; track 5 (Ls) -25.0 dBFS RMS, -15.0 dBFS peak; "
          "track 6 (Rs) -25.0 dBFS RMS, -15.0 dBFS peak; track 7 (L) -21.0 dBFS RMS, -11.0 dBFS peak; "
          "track 7 (R) silent)",
          fix},
         "Silent track 7 (R) for the whole file"},
        {"UK master: unused silent tracks are no dead channels",
         tracks(std::vector<AudioTrack>(8, mono)),
         {level(-23, -20), level(-29, -26), level(-17, -14), level(-37, -34), silent, silent, silent, silent},
         {Verdict::pass,
          "track 1 (L) -23.0 dBFS RMS, -20.0 dBFS peak; track 2 (R) -29.0 dBFS RMS, -26.0 dBFS peak; track 3 "
          "-17.0 dBFS RMS, -14.0 dBFS peak; track 4 -37.0 dBFS RMS, -34.0 dBFS peak; track 5 silent; track 6 "
          "silent; track 7 silent; track 8 silent",
          std::nullopt},
         ""},
        {"every track quiet",
         tracks(std::vector<AudioTrack>(2, mono)),
         {level(-70, -60), level(-70, -60)},
         {Verdict::info, "every track is silent: the file carries no mix", std::nullopt},
         ""},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile(25);
        media.audio = c.audio;
        signalOf(media).channelLevels = c.levels;
        auto row = SignalChecks::channelLevelsRow(media);
        expectRow(row, c.expect, c.name);
        EXPECT_EQ(row->expected, "signal on every track") << c.name;
        std::vector<std::string> dead;
        // Collects the dead channel events of the same media, so each case checks that row and
        // timeline agree on which track is dead and that a pass or an info row leaves no event.
        for (const auto& event : SignalEvents::events(media, 0))
            if (event.kind == SignalEvent::Kind::deadChannel)
                dead.push_back(event.text);
        EXPECT_EQ(dead, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event})
            << c.name;
    }

    // The programme of two mono tracks is stereo: it has a phase row, though its first stream is mono.
    MediaInfo pair = videoFile(25);
    pair.audio = tracks(std::vector<AudioTrack>(4, mono));
    signalOf(pair).phase = coherentPhase();
    EXPECT_TRUE(SignalChecks::phaseRow(pair));
}

// States how many bits the samples use against how many the file declares. It is information in
// all cases, and a part without data is left out; when both parts are missing there is no row.
TEST(SignalChecks, BitsRowStatesPictureAndSoundDepths) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> videoBits, lumaBits;
        std::string codec;
        std::optional<std::int64_t> audioBits;
        std::vector<ChannelLevel> levels;
        std::optional<std::string> measured;
    };
    // The sound figure is the highest among the channels: 16, 14 and unknown give 16 in a 24-bit
    // file. Reported bits of 0 count as unknown. Without a luma measurement the picture part still
    // states the declared depth. AAC has no sound part even with bits reported, since the depth of
    // decoded samples doesn't describe a lossy stream.
    const std::vector<Case> cases = {
        {"padded picture",
         10,
         8,
         "aac",
         {},
         {},
         "10-bit picture carrying 8-bit values (the source was 8-bit)"},
        {"full picture", 10, 10, "aac", {}, {}, "10-bit picture"},
        {"padded PCM",
         {},
         {},
         "pcm",
         24,
         {rms(-20, 16), rms(-20, 14), rms(-20)},
         "24-bit PCM carrying 16-bit audio"},
        {"full PCM beside a picture", 8, {}, "pcm", 16, {rms(-20, 16)}, "8-bit picture, 16-bit audio"},
        {"AAC has no sound part", {}, {}, "aac", 16, {rms(-20, 16)}, std::nullopt},
        {"PCM without reported bits", {}, {}, "pcm", 24, {rms(-20), rms(-20, 0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile();
        media.video->bitDepth = c.videoBits;
        media.audio = audioStream(static_cast<std::int64_t>(c.levels.size()), std::nullopt, c.codec);
        media.audio->bitDepth = c.audioBits;
        // The detail is created just for cases with a luma figure, so the others also cover a
        // signal without any detail estimate.
        if (c.lumaBits) {
            DetailEstimate detail;
            detail.lumaBitsInUse = c.lumaBits;
            signalOf(media).detail = detail;
        }
        signalOf(media).channelLevels = c.levels;
        auto row = SignalChecks::bitsRow(media);
        if (!c.measured) {
            EXPECT_FALSE(row) << c.name;
            continue;
        }
        expectRow(row, {Verdict::info, *c.measured, std::nullopt}, c.name);
        EXPECT_EQ(row->expected, "stated, not graded: which bits the samples actually vary in");
    }
}

// The section needs one of the measurements it reports on. The expected order of rows at the end
// is part of the contract here, since tests below reach rows by position.
TEST(SignalReport, SectionExistsOnlyWithMeasurementsAndRows) {
    MediaInfo media = videoFile();
    media.audio = audioStream(2, "stereo");
    EXPECT_FALSE(SignalReport::section(media, 0));
    // Loudness and black runs aren't what this section reports, so a signal holding just these
    // gives no section. The colour tag row could be made from the stream alone, but it isn't
    // enough by itself either.
    signalOf(media).integratedLKFS = -23;
    signalOf(media).blackRuns = std::vector<TimeSpan>{{0, 1}};
    EXPECT_FALSE(SignalReport::section(media, 0));

    signalOf(media).levels = cleanLevels();
    signalOf(media).cadence = FrameCadence{};
    signalOf(media).phase = coherentPhase();
    signalOf(media).channelLevels = std::vector<ChannelLevel>{rms(-20), rms(-20)};
    auto section = SignalReport::section(media, 0);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->profileID, "signal");
    EXPECT_EQ(section->profileName, "Picture and sound");
    EXPECT_EQ(section->profileShortName, "Picture and sound");
    EXPECT_FALSE(section->inferred);
    EXPECT_EQ(section->sourceURL, "");
    EXPECT_EQ(section->verifiedDate, "");
    EXPECT_EQ(section->advisory, true);
    EXPECT_EQ(section->tag, "measured");
    // One phrase each for levels, cadence and phase, in that order, with the first letter in upper
    // case. Channel levels are measured too but add no phrase.
    EXPECT_EQ(section->passedSummary, "Levels legal, cadence clean, stereo coherent");
    std::vector<std::string> ids;
    for (const auto& row : section->checks)
        ids.push_back(row.id);
    // No HDR row, because the transfer is unset, and no bit depth row, because no depth is set and
    // the sound is AAC.
    EXPECT_EQ(ids, (std::vector<std::string>{"video-levels", "color-tags", "black-frames", "flash-frames",
                                             "duplicate-frames", "stereo-phase", "channel-levels"}));
}

TEST(SignalReport, SummaryNamesMeasuredRowsWhateverTheirVerdict) {
    // An HDR picture: the levels row is the info row and still counts; the HDR row joins the list.
    MediaInfo hdr = videoFile();
    hdr.video->colorTransfer = "smpte2084";
    PictureLevels levels = cleanLevels();
    // On an SDR picture these 10 s over half the image would be a rejection. Here HDR keeps the
    // row at info, and the summary names the levels all the same.
    levels.yRejectRuns = {{0, 10, 0.5}};
    signalOf(hdr).levels = levels;
    auto section = SignalReport::section(hdr, 0);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->passedSummary, "Levels legal");
    // The HDR row comes straight after the colour tags, which moves the rows behind it by one
    // place.
    EXPECT_EQ(section->checks[2].id, "hdr-metadata");

    MediaInfo cadenceOnly = videoFile();
    signalOf(cadenceOnly).cadence = FrameCadence{};
    // The phrase stands first here, so it starts with a capital, where it was in lower case behind
    // the levels phrase above.
    EXPECT_EQ(SignalReport::section(cadenceOnly, 0)->passedSummary, "Cadence clean");

    // Mono PCM without a picture: channel levels and bits, nothing else.
    MediaInfo mono;
    mono.audio = audioStream(1, "mono", "pcm");
    mono.audio->bitDepth = 24;
    signalOf(mono).channelLevels = std::vector<ChannelLevel>{rms(-20, 24)};
    section = SignalReport::section(mono, 0);
    ASSERT_TRUE(section);
    ASSERT_EQ(section->checks.size(), 2u);
    EXPECT_EQ(section->checks[0].id, "channel-levels");
    EXPECT_EQ(section->checks[1].id, "bits-in-use");
    // Neither channel levels nor bit depth has a phrase of its own, so the summary falls back to
    // this general sentence.
    EXPECT_EQ(section->passedSummary, "Nothing to flag");
}

// The same run gives two results, depending on the leader end handed to the section. That shows
// the value reaches the black row and isn't dropped on the way.
TEST(SignalReport, SectionPassesTheLeaderEndToTheBlackRow) {
    MediaInfo media = videoFile(25);
    FrameCadence cadence;
    cadence.interiorBlackRuns = {{12.2, 12.4}};
    signalOf(media).cadence = cadence;
    // Position 2 holds for an SDR picture with a cadence: levels, colour tags, then black frames.
    // The levels row is present even without measured levels. at() throws if the list is shorter,
    // where an index would read past the end.
    auto black = [](const ProfileReport& report) { return report.checks.at(2); };
    // With a leader of 12 s, the end at 12.4 s falls inside the half second allowed. With 0 it
    // doesn't, and 0.2 s is five frames, long enough to be a hold and so information.
    EXPECT_EQ(black(*SignalReport::section(media, 12)).measured, "none inside the picture");
    EXPECT_EQ(black(*SignalReport::section(media, 0)).verdict, Verdict::info);
}

// A profile asks for a slate followed by black, and its leader ends at the sum of the two. It
// counts when a measured black run confirms it; the latest confirmed end wins, and 0 means there
// is no leader.
TEST(Leader, EndIsTheLatestConfirmedLeader) {
    // Always attaches a content rule, even when both values are absent. The case of a profile with
    // no content rule at all therefore uses a bare Profile.
    auto profile = [](std::optional<double> slate, std::optional<double> black) {
        Profile p;
        ContentRule content;
        content.slateSeconds = slate;
        content.slateBlackSeconds = black;
        p.content = content;
        return p;
    };
    struct Case {
        std::string name;
        std::vector<Profile> profiles;
        std::vector<TimeSpan> blackRuns;
        double expected;
    };
    // For slate 10 and black 2 the leader ends at 12. A run starting 0.3 s late and ending 0.4 s
    // early confirms it, while 0.6 s off at either end doesn't. An earlier start is accepted. With
    // two profiles the run from 6 to 12 confirms ends of 12 and 8, and 12 is returned; absent
    // black seconds count as none.
    const std::vector<Case> cases = {
        {"run inside both tolerances", {profile(10, 2)}, {{10.3, 11.6}}, 12},
        {"run starting too late", {profile(10, 2)}, {{10.6, 12}}, 0},
        {"run ending too early", {profile(10, 2)}, {{10, 11.4}}, 0},
        {"later runs confirm too", {profile(10, 2)}, {{0, 1}, {9.8, 12}}, 12},
        {"latest of two confirmed leaders", {profile(12, std::nullopt), profile(6, 2)}, {{6, 12}}, 12},
        {"without slate seconds a profile never counts", {profile(std::nullopt, 12)}, {{0, 30}}, 0},
        {"profile without content rule", {Profile{}}, {{0, 30}}, 0},
        {"no profiles", {}, {{0, 30}}, 0},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile();
        signalOf(media).blackRuns = c.blackRuns;
        EXPECT_DOUBLE_EQ(Leader::end(media, c.profiles), c.expected) << c.name;
    }
    // No signal means no black runs to confirm the slate, so the answer is 0 and not the 12 s the
    // profile asks for.
    EXPECT_EQ(Leader::end(videoFile(), {profile(10, 2)}), 0);
}

namespace {

struct EventExpect {
    SignalEvent::Kind kind;
    std::int64_t frame;
    // Absent for events that mark a single frame or the whole file, set for those that cover a
    // stretch of time.
    std::optional<std::int64_t> endFrame;
    Verdict verdict;
    std::string text;
};

// Compares in order, so the sorting of events is tested along with their content.
void expectEvents(const std::vector<SignalEvent>& events, const std::vector<EventExpect>& expected,
                  const std::string& name) {
    // Has to stop here on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(events.size(), expected.size()) << name;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << name << " #" << i;
        EXPECT_EQ(events[i].frame, expected[i].frame) << name << " #" << i;
        EXPECT_EQ(events[i].endFrame, expected[i].endFrame) << name << " #" << i;
        EXPECT_EQ(events[i].verdict, expected[i].verdict) << name << " #" << i;
        EXPECT_EQ(events[i].text, expected[i].text) << name << " #" << i;
        EXPECT_FALSE(events[i].box) << name << " #" << i;
        // The id joins kind, frame and place in the final list. The place keeps ids apart when two
        // events share kind and frame, and it shows that ids are given after sorting.
        EXPECT_EQ(events[i].id,
                  toString(events[i].kind) + "-" + std::to_string(events[i].frame) + "-" + std::to_string(i))
            << name;
    }
}

} // namespace

// Seconds turn into frames at 25 per second, so 10.0 to 14.0 becomes 250 to 350. There is no gate
// here: a run that reaches the 4.0 s window fails directly and a shorter one warns.
TEST(SignalEvents, EachMeasurementGivesItsEvents) {
    using K = SignalEvent::Kind;
    // One event stands for the whole pattern, placed at the first listed frame, 7, as no span is
    // given. Marking each of the 40 duplicates would hide everything else on the timeline.
    FrameCadence conversion;
    conversion.duplicateFrames = {7, 12};
    conversion.duplicateCount = 40;
    conversion.duplicatePeriod = 5;
    conversion.duplicateCause = DuplicateCause::conversion;
    FrameCadence retimed;
    retimed.duplicateFrames = {103};
    retimed.duplicateCount = 15;
    retimed.duplicatePeriod = 4;
    retimed.duplicateCause = DuplicateCause::retimedShot;
    // The span sets the place of the event: it lands on 100, where the slowed shot begins, and not
    // on 103, the first duplicate.
    retimed.duplicateSpan = FrameSpan{100, 160};
    FrameCadence scattered;
    // Given out of order on purpose, so the expected 9 before 30 proves the sorting. No cause is
    // set, and each frame gets its own event.
    scattered.duplicateFrames = {30, 9};
    scattered.duplicateCount = 2;
    FrameCadence frames;
    // With a leader end of 1.5 s, the first run ends at 1.9, inside the half second allowed, and
    // is dropped. The second ends at 2.08 and stays as two frames, 50 to 52. The last, one second
    // long, is a hold and therefore information.
    frames.interiorBlackRuns = {{1.0, 1.9}, {2.0, 2.08}, {5.0, 6.0}};
    // Lies between the two remaining black runs, so the expected order 50, 75, 125 shows that
    // kinds are mixed by frame. 8.6 is printed as 9×.
    frames.flashFrames = {{75, 8.6}};

    struct Case {
        std::string name;
        std::function<void(SignalInfo&)> setup;
        double leaderEnd;
        std::vector<EventExpect> expected;
    };
    const std::vector<Case> cases = {
        {"luma runs",
         [](SignalInfo& s) {
             PictureLevels l = cleanLevels();
             // 4.0 s fails and 3.0 s warns. The second share is 1.25%, a tie that prints as 1.2,
             // just as 12.5 seconds prints as 12.
             l.yRejectRuns = {{10.0, 14.0, 0.25}, {20.0, 23.0, 0.0125}};
             s.levels = l;
         },
         0,
         {{K::levels, 250, 350, Verdict::fail,
           "Luma beyond EBU R 103 tolerance on 25.0% of the picture for 4.0 s"},
          {K::levels, 500, 575, Verdict::warn,
           "Luma beyond EBU R 103 tolerance on 1.2% of the picture for 3.0 s"}}},
        {"RGB runs",
         [](SignalInfo& s) {
             PictureLevels l = cleanLevels();
             l.rgbRejectRuns = {{1.0, 6.0, 0.5}, {10.0, 13.0, 0.5}};
             s.levels = l;
         },
         0,
         {{K::levels, 25, 150, Verdict::fail, "RGB out of gamut on 50.0% of the picture for 5.0 s"},
          {K::levels, 250, 325, Verdict::warn, "RGB out of gamut on 50.0% of the picture for 3.0 s"}}},
        {"RGB run with an assumed matrix",
         [](SignalInfo& s) {
             PictureLevels l = cleanLevels();
             l.matrix = ColorMatrix::bt601;
             l.matrixAssumed = true;
             // Five seconds would fail with a known matrix. As in the levels row, an assumed one
             // holds the verdict at a warning, and the text says which matrix was assumed.
             l.rgbRejectRuns = {{1.0, 6.0, 0.5}};
             s.levels = l;
         },
         0,
         {{K::levels, 25, 150, Verdict::warn,
           "RGB out of gamut on 50.0% of the picture for 5.0 s (assuming Rec.601)"}}},
        {"black, flash and the leader",
         [&](SignalInfo& s) { s.cadence = frames; },
         1.5,
         {{K::blackFrame, 50, 52, Verdict::warn, "2 black frames inside the picture"},
          {K::flashFrame, 75, std::nullopt, Verdict::info,
           "Flash frame: it matches neither the frame before nor the one after, by 9× the motion around it"},
          {K::blackFrame, 125, 150, Verdict::info, "Dip to black for 1.0 s"}}},
        {"conversion gives one event",
         [&](SignalInfo& s) { s.cadence = conversion; },
         0,
         {{K::duplicateFrame, 7, std::nullopt, Verdict::warn,
           "Duplicate frames every 5th frame: 24 or 23.976 fps content delivered at 30 or 29.97"}}},
        {"retimed shot gives one event",
         [&](SignalInfo& s) { s.cadence = retimed; },
         0,
         {{K::duplicateFrame, 100, std::nullopt, Verdict::warn,
           "15 duplicated frames: a shot slowed to about 75% by repeating every 4th frame"}}},
        {"scattered duplicates, sorted",
         [&](SignalInfo& s) { s.cadence = scattered; },
         0,
         {{K::duplicateFrame, 9, std::nullopt, Verdict::warn, "Frame repeats the one before it"},
          {K::duplicateFrame, 30, std::nullopt, Verdict::warn, "Frame repeats the one before it"}}},
        {"phase",
         [](SignalInfo& s) {
             StereoPhase p = coherentPhase();
             // 5.5 * 25 is 137.5 and rounds up to frame 138.
             p.outOfPhaseRuns = {{4.0, 5.5}};
             s.phase = p;
         },
         0,
         {{K::phase, 100, 138, Verdict::warn, "Left and right inverted for 1.5 s: cancels in mono"}}},
        {"dead channels after a luma run at frame 0",
         [](SignalInfo& s) {
             PictureLevels l = cleanLevels();
             l.yRejectRuns = {{0.0, 1.0, 0.1}};
             s.levels = l;
             // -90, an unknown level and -99 count as dead, while -20 plays. One event names all
             // three, with words for the first two positions and a number for the fourth. It
             // shares frame 0 with the luma run and comes after it.
             s.channelLevels = std::vector<ChannelLevel>{rms(-90), rms(std::nullopt), rms(-20), rms(-99)};
         },
         0,
         {{K::levels, 0, 25, Verdict::warn,
           "Luma beyond EBU R 103 tolerance on 10.0% of the picture for 1.0 s"},
          {K::deadChannel, 0, std::nullopt, Verdict::warn,
           "Silent left, right, channel 4 channel for the whole file"}}},
    };
    for (const auto& c : cases) {
        MediaInfo media = videoFile(25);
        c.setup(signalOf(media));
        expectEvents(SignalEvents::events(media, c.leaderEnd), c.expected, c.name);
    }
    // Without a signal the list is empty, so callers get no events instead of an error.
    EXPECT_TRUE(SignalEvents::events(videoFile(), 0).empty());
}

// With no picture there is no frame rate to take, so 24 is used: the run from 1.0 to 2.0 s becomes
// frames 24 to 48.
TEST(SignalEvents, AudioOnlyFilesCountTwentyFourFrames) {
    MediaInfo media;
    media.audio = audioStream(2, "stereo");
    StereoPhase phase = coherentPhase();
    phase.outOfPhaseRuns = {{1.0, 2.0}};
    signalOf(media).phase = phase;
    auto events = SignalEvents::events(media, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 24);
    EXPECT_EQ(events[0].endFrame, 48);
}

TEST(SignalEvents, ListIsCappedWithOneOverflowEvent) {
    // 200 duplicates fill the list exactly and must not add an overflow event. 450 exceed it and
    // leave 250 to be counted.
    for (int count : {200, 450}) {
        MediaInfo media = videoFile(25);
        FrameCadence cadence;
        for (int i = 0; i < count; ++i)
            cadence.duplicateFrames.push_back(10 + 3 * i);
        cadence.duplicateCount = count;
        signalOf(media).cadence = cadence;
        auto events = SignalEvents::events(media, 0);
        if (count == 200) {
            ASSERT_EQ(events.size(), 200u);
            EXPECT_EQ(events.back().text, "Frame repeats the one before it");
            continue;
        }
        // The overflow event comes on top of the cap, so a full list has one entry more than the
        // cap.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(SignalEvents::cap + 1));
        const SignalEvent& overflow = events.back();
        EXPECT_EQ(overflow.kind, SignalEvent::Kind::duplicateFrame);
        // Takes the frame of the last event kept, 10 + 3 * 199, which is 607. That leaves the list
        // in frame order with the overflow at its end, and its id carries place 200.
        EXPECT_EQ(overflow.frame, events[199].frame);
        EXPECT_EQ(overflow.verdict, Verdict::info);
        EXPECT_EQ(overflow.text, "and 250 more");
        EXPECT_FALSE(overflow.endFrame);
        EXPECT_EQ(overflow.id, "duplicateFrame-" + std::to_string(events[199].frame) + "-200");
        EXPECT_EQ(events[0].id, "duplicateFrame-10-0");
    }
}
