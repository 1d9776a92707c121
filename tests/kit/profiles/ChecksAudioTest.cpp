/*
 * Pins the verdicts, wording and order of the report rows that a profile's audio, loudness and
 * duration rules produce for a described media file. Table cases start from a bare profile and a
 * plain media description, let a lambda change both, and list the rows expected back. The
 * unchanged media has AAC stereo at 48 kHz, one audio stream, and 30 seconds of picture at 25 fps,
 * so a lambda states just what differs. Expected texts are compared as whole strings, so a change
 * of wording in the checker has to be repeated here. Signal measurements are filled in by hand,
 * which lets the loudness cases run without decoding sound.
 */
#include "ChecksTestSupport.h"

#include <algorithm>
#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// Smallest rule the audio cases build on. The codec order matters, because it is the order in the
// expected text "AAC or PCM". Limits left unset here add no row while the file has one audio
// stream, so a case switches on just the check it is about.
AudioRule audioRule() {
    AudioRule rule;
    rule.codecs = {"aac", "pcm"};
    rule.sampleRates = {48000};
    return rule;
}

// Rows the unchanged media gives under audioRule(). The fields run id, verdict, what was found,
// what is wanted and the fix; a row without advice leaves the fix out.
const Row codecRow{"audio-codec", Verdict::pass, "AAC", "AAC or PCM"};
const Row rateRow{"sample-rate", Verdict::pass, "48 kHz", "48 kHz"};
// Follows the other audio rows and precedes the loudness rows. It needs no setting of its own, so
// it turns up even where a case empties the sample rates.
const Row coverageRow{"audio-coverage", Verdict::pass, "30.00s, full duration",
                      "audio running the full duration"};

} // namespace

TEST(ChecksAudio, KilohertzAndChannelTexts) {
    // A whole number of kilohertz drops its decimal here, while 44100 keeps one.
    EXPECT_EQ(Checker::fmtKHz(48000), "48 kHz");
    EXPECT_EQ(Checker::fmtKHz(44100), "44.1 kHz");
    EXPECT_EQ(Checker::channelName(1), "mono (1 ch)");
    EXPECT_EQ(Checker::channelName(2), "stereo (2 ch)");
    // Six channels are called 5.1 from the count alone, without a layout. Eight has no such name
    // and falls back to the plain count.
    EXPECT_EQ(Checker::channelName(6), "5.1 (6 ch)");
    EXPECT_EQ(Checker::channelName(8), "8 ch");
}

TEST(ChecksAudio, AudioFormatRows) {
    // The picture is copied and the sound is encoded again, because a fold-down to two channels
    // cannot be done on a copied stream.
    const std::string stereoFix = "Deliver a stereo mixdown (in ffmpeg: -c:v copy -ac 2 -c:a aac -b:a 192k "
                                  "-movflags +faststart). Fold down 5.1 in your mix "
                                  "session, not in the encoder, if levels matter.";
    const std::string depthFix =
        "Export PCM at 16- or 24-bit (in ffmpeg: -c:v copy -c:a pcm_s24le -movflags +faststart out.mov). MP4 "
        "cannot hold PCM sound, so the command writes a MOV file.";
    // Shared by the warning and the failing case. The command maps the first picture and first
    // audio stream and copies both, so nothing is encoded again; the last sentence tells the
    // reader that the other rows describe that first stream alone.
    const std::string streamsFix =
        "Strip the extra audio tracks (in ffmpeg: -map 0:v:0 -map 0:a:0 -c copy -movflags +faststart). "
        "Only the first stream was measured.";
    expectCases({
        {"a file without sound gives the one failing row, and no coverage row",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             // With no audio stream there is nothing for the codec, rate or coverage checks to
             // read, so a single failing row stands in for them.
             m.audio.reset();
         },
         {{"audio", Verdict::fail, "no audio stream", "AAC OR PCM",
           "Add a stereo mix. Even a silent spot needs an audio track."}}},
        {"accepted codec names the preferred one",
         [](Profile& p, MediaInfo&) {
             p.audio = audioRule();
             // A preference does not turn a listed codec into a warning: AAC still passes, and
             // just the found text mentions PCM.
             p.audio->preferredCodec = "pcm";
         },
         {{"audio-codec", Verdict::pass, "AAC (accepted; PCM preferred)", "AAC or PCM"},
          rateRow,
          coverageRow}},
        {"unlisted codec shows its raw name; 44.1 kHz is off the list",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             m.audio->codec = "mp3";
             // The codec off the list is reported by its raw name, mp3float, while the rate fix
             // speaks of MP3. That fix encodes to AAC, so it adds a sentence on the change of
             // codec; the next case starts from AAC and has no such sentence.
             m.audio->rawCodecName = "mp3float";
             m.audio->sampleRate = 44100;
         },
         {{"audio-codec", Verdict::fail, "mp3float", "AAC or PCM", "Re-export audio as AAC or PCM."},
          {"sample-rate", Verdict::fail, "44.1 kHz", "48 kHz",
           "Resample to 48 kHz on export (in ffmpeg: -c:v copy -ar 48000 -c:a aac -b:a 192k -movflags "
           "+faststart). The command writes AAC sound where the master has MP3."},
          coverageRow}},
        {"a whole kilohertz off the list still shows a decimal",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             // The wanted text lists both rates, but the fix has to settle on one. 48 kHz is both
             // the first in the list and the nearest to 32 kHz.
             p.audio->sampleRates = {48000, 96000};
             m.audio->sampleRate = 32000;
         },
         {codecRow,
          {"sample-rate", Verdict::fail, "32.0 kHz", "48 kHz or 96 kHz",
           "Resample to 48 kHz on export (in ffmpeg: -c:v copy -ar 48000 -c:a aac -b:a 192k -movflags "
           "+faststart)."},
          coverageRow}},
        {"5.1 against a stereo requirement",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             // An empty list means no demand on the rate, so the sample-rate row disappears. Many
             // later cases do this to keep their expected lists short.
             p.audio->sampleRates = {};
             p.audio->channels = 2;
             m.audio->channels = 6;
         },
         {codecRow, {"channels", Verdict::fail, "5.1 (6 ch)", "stereo (2 ch)", stereoFix}, coverageRow}},
        {"another channel count names the wanted count",
         [](Profile& p, MediaInfo&) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // The media stays stereo, so this asks for more channels than it has. A fold-down
             // command would be no help, and the advice is just the wanted count.
             p.audio->channels = 6;
         },
         {codecRow,
          {"channels", Verdict::fail, "stereo (2 ch)", "5.1 (6 ch)", "Deliver 6 channels."},
          coverageRow}},
        {"channel options decide instead of the channel count",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             p.audio->channels = 2;
             // Judged by the count of 2 alone, eight channels would fail. The options take over
             // both the verdict and the wanted text, which lists 2 and 8 in the given order.
             p.audio->channelOptions = std::vector<std::int64_t>{2, 8};
             m.audio->channels = 8;
         },
         {codecRow, {"channels", Verdict::pass, "8 ch", "stereo (2 ch), 8 ch"}, coverageRow}},
        {"PCM bit depth: absent depth shows the raw codec name",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // The media's bit depth is left unset, so there is no number to compare or print. The
             // row fails and shows pcm_f32le instead, and the fix warns that 24-bit output
             // replaces 32-bit float sound.
             p.audio->bitDepths = std::vector<std::int64_t>{16, 24};
             m.audio->codec = "pcm";
             m.audio->rawCodecName = "pcm_f32le";
         },
         {{"audio-codec", Verdict::pass, "PCM", "AAC or PCM"},
          {"bit-depth", Verdict::fail, "pcm_f32le", "16 or 24-bit",
           "Export PCM at 16- or 24-bit (in ffmpeg: -c:v copy -c:a pcm_s24le -movflags +faststart out.mov). "
           "The "
           "command writes 24-bit PCM sound where the master has 32-bit float PCM. MP4 cannot hold PCM "
           "sound, "
           "so the command writes a MOV file."},
          coverageRow}},
        {"PCM bit depth off the list; no bitrate row for PCM",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             p.audio->bitDepths = std::vector<std::int64_t>{24};
             // Set on purpose although the sound is PCM: the expected list has no audio-bitrate
             // row, which shows that the minimum is for compressed sound.
             p.audio->minBitrateKbps = 192;
             m.audio->codec = "pcm";
             m.audio->bitDepth = 16;
         },
         {{"audio-codec", Verdict::pass, "PCM", "AAC or PCM"},
          {"bit-depth", Verdict::fail, "16-bit", "24-bit", depthFix},
          coverageRow}},
        {"bit depths do not apply to compressed audio; 190.5 kbit/s passes 192",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // The reverse of the case above: with AAC the bit depths are passed over and the
             // bitrate minimum applies.
             p.audio->bitDepths = std::vector<std::int64_t>{24};
             p.audio->minBitrateKbps = 192;
             // A measured rate slightly under the nominal one is let through, so 190.5 passes a
             // minimum of 192. The next case sets the other side of that margin at 189.9.
             m.audio->bitrateKbps = 190.5;
         },
         {codecRow, {"audio-bitrate", Verdict::pass, "190 kbps", "≥ 192 kbps"}, coverageRow}},
        {"189.9 kbit/s fails 192",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             p.audio->minBitrateKbps = 192;
             // Shown as 189, so the figure is cut and not rounded. Rounding would print 190, the
             // same number the passing case shows.
             m.audio->bitrateKbps = 189.9;
         },
         {codecRow,
          {"audio-bitrate", Verdict::fail, "189 kbps", "≥ 192 kbps",
           "Re-export audio at 192 kbps or higher (in ffmpeg: -c:v copy -c:a aac -b:a 192k -movflags "
           "+faststart), or use PCM."},
          coverageRow}},
        {"unmeasured audio bitrate warns",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             p.audio->minBitrateKbps = 192;
             // An unknown bitrate is no proof of a fault, so the row warns instead of failing and
             // offers no fix.
             m.audio->bitrateKbps.reset();
         },
         {codecRow, {"audio-bitrate", Verdict::warn, "could not be measured", "≥ 192 kbps"}, coverageRow}},
        {"two streams without a limit warn",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // No maxStreams is set, so a second stream is worth a warning but breaks no stated
             // limit. With one stream and no limit there is no audio-streams row at all, as the
             // cases above show.
             m.audio->streamCount = 2;
         },
         {codecRow,
          {"audio-streams", Verdict::warn, "2 audio streams", "a single audio stream", streamsFix},
          coverageRow}},
        {"three streams over a set limit fail",
         [](Profile& p, MediaInfo& m) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // A stated limit turns the warning into a failure, since 3 is more than 2. The fix is
             // the same as without a limit and goes down to one stream.
             p.audio->maxStreams = 2;
             m.audio->streamCount = 3;
         },
         {codecRow,
          {"audio-streams", Verdict::fail, "3 audio streams", "at most 2 audio streams", streamsFix},
          coverageRow}},
        {"one stream under a set limit passes",
         [](Profile& p, MediaInfo&) {
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // Setting a limit makes the row appear even when the file meets it. A limit of 1
             // reads as "a single audio stream" and not as "at most 1".
             p.audio->maxStreams = 1;
         },
         {codecRow,
          {"audio-streams", Verdict::pass, "1 audio stream", "a single audio stream"},
          coverageRow}},
    });
}

TEST(ChecksAudio, AudioCoverageRows) {
    // An empty audioEnd is a stream whose end is unknown. An empty row means that the checker
    // should stay silent on coverage, which differs from expecting a pass.
    struct Case {
        std::optional<double> audioEnd;
        double pictureEnd;
        std::optional<Row> row;
    };
    // Sound may stop up to 0.25 s early: 30 - 29.75 = 0.25 passes, 30 - 29.74 = 0.26 fails. Sound
    // that runs past the picture, 31 against 30, passes too. A picture of 0.5 s gets no row
    // although its sound is 0.3 s short, and neither does an unknown audio end.
    for (const Case& c : std::vector<Case>{
             {29.75, 30,
              Row{"audio-coverage", Verdict::pass, "29.75s, full duration",
                  "audio running the full duration"}},
             {31, 30,
              Row{"audio-coverage", Verdict::pass, "31.00s, full duration",
                  "audio running the full duration"}},
             {29.74, 30,
              Row{"audio-coverage", Verdict::fail, "audio ends at 29.74s of 30.00s",
                  "audio running the full duration",
                  "The audio stream stops 0.26s before the picture. Re-export with the full mix. In ffmpeg, "
                  "-shortest "
                  "or a short bed is the usual cause."}},
             {0.2, 0.5, std::nullopt},
             {std::nullopt, 30, std::nullopt},
         }) {
        Profile profile = bareProfile();
        profile.audio = audioRule();
        profile.audio->sampleRates = {};
        MediaInfo media = plainMedia();
        media.audio->durationSeconds = c.audioEnd;
        media.video->durationSeconds = c.pictureEnd;
        // The codec row comes before coverage and stays the same in each case, because just the
        // two durations change.
        std::vector<Row> expected{codecRow};
        if (c.row)
            expected.push_back(*c.row);
        // The printed value tells which case failed, since the loop has no case names; -1 stands
        // for an unknown audio end.
        EXPECT_EQ(rowsOf(profile, media), expected) << c.audioEnd.value_or(-1);
    }

    // Without a picture stream the file's own length is the picture's end.
    Profile profile = bareProfile();
    profile.audio = audioRule();
    MediaInfo media = plainMedia();
    media.video.reset();
    // The sound still ends at 30 s, so it is 1 s short of the file's length, well over the 0.25 s
    // allowed. A file length of 30 would pass and prove nothing.
    media.durationSeconds = 31;
    EXPECT_EQ(onlyRow(profile, media, "audio-coverage").verdict, Verdict::fail);
}

TEST(ChecksAudio, LoudnessTruePeakAndSilenceRows) {
    // An empty target means that loudness itself is not judged, while peak and silence limits can
    // still be set on the same rule. The tolerance is left at its default, which the expected
    // texts show as 2 LU.
    const auto loudness = [](std::optional<double> target) {
        LoudnessRule rule;
        rule.targetLKFS = target;
        return rule;
    };
    // Replaces the whole signal record, so anything else a case puts there, such as a silence
    // length, has to be set after this call. Having a record at all marks the measuring pass as
    // done, even with both values empty.
    const auto measured = [](MediaInfo& m, std::optional<double> lkfs, std::optional<double> peak) {
        m.signal = SignalInfo{};
        m.signal->integratedLKFS = lkfs;
        m.signal->truePeakDb = peak;
    };
    // Made for a peak of -0.5 dBTP against a ceiling of -1. Lowering by 1.0 dB puts the peak at
    // -1.5, half a decibel under the ceiling, and the loudness at -24 LKFS, inside -23 ± 2.
    const std::string limiterFix =
        "Apply a true-peak limiter at -1 dBTP in your mix, or lower the mix by 1.0 dB, which keeps the "
        "loudness within tolerance (in ffmpeg: -c:v copy -af volume=-1.0dB -c:a aac -b:a 192k -movflags "
        "+faststart).";
    expectCases({
        {"no measuring pass: one info row when a target is set",
         [&](Profile& p, MediaInfo&) {
             // Three limits are set but one row is expected: without measurements the peak and
             // silence checks add nothing, and the loudness row speaks for the skipped pass.
             p.loudness = loudness(-23);
             p.loudness->maxTruePeakDb = -1;
             p.loudness->maxSilenceSeconds = 1;
         },
         {{"loudness", Verdict::info, "signal pass skipped", "-23 LKFS ± 2 LU"}}},
        {"no measuring pass and no target: no rows",
         [&](Profile& p, MediaInfo&) { p.loudness = loudness({}); },
         {}},
        {"2.0 LU off passes with the default tolerance",
         [&](Profile& p, MediaInfo& m) {
             // The tolerance includes its edge: -25.0 is exactly 2.0 LU under -23 and passes. The
             // next case, 2.1 LU over, fails.
             p.loudness = loudness(-23);
             measured(m, -25.0, std::nullopt);
         },
         {{"loudness", Verdict::pass, "-25.0 LKFS", "-23 LKFS ± 2 LU"}}},
        {"2.1 LU off fails; the fix applies the gain, the rest copied",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-23);
             // The offset is measured minus target, -20.9 + 23 = +2.1, and the gain is its
             // opposite, -2.1 dB. No peak limit is set, so nothing else bears on the gain.
             measured(m, -20.9, std::nullopt);
         },
         {{"loudness", Verdict::fail, "-20.9 LKFS (+2.1 LU off target)", "-23 LKFS ± 2 LU",
           "Adjust the mix by -2.1 dB, or apply that gain on export (in ffmpeg: -c:v copy -af volume=-2.1dB "
           "-c:a aac -b:a 192k -movflags +faststart)."}}},
        {"too loud with hot peaks: a gain that keeps them under the ceiling, within the tolerance",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-23);
             p.loudness->toleranceLU = 1;
             p.loudness->maxTruePeakDb = -1;
             // The plain correction of -1.5 dB would leave the peak at -1.2 dBTP, just 0.2 under
             // the ceiling. The gain becomes -1.8 dB, which gives a peak of -1.5 and a loudness of
             // -23.3, still within 1 LU of the target. Both rows quote this one gain, so following
             // either fix settles both.
             measured(m, -21.5, 0.3);
         },
         {{"loudness", Verdict::fail, "-21.5 LKFS (+1.5 LU off target)", "-23 LKFS ± 1 LU",
           "Adjust the mix by -1.8 dB, which keeps the true peak under -1 dBTP, or apply that gain on export "
           "(in ffmpeg: -c:v copy -af volume=-1.8dB -c:a aac -b:a 192k -movflags +faststart)."},
          {"true-peak", Verdict::fail, "0.3 dBTP (over the ceiling)", "≤ -1 dBTP",
           "Apply a true-peak limiter at -1 dBTP in your mix, or lower the mix by 1.8 dB, which keeps the "
           "loudness within tolerance (in ffmpeg: -c:v copy -af volume=-1.8dB -c:a aac -b:a 192k -movflags "
           "+faststart)."}}},
        {"too quiet with peaks near the ceiling: no gain alone lands, so no command",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-23);
             p.loudness->toleranceLU = 0.5;
             p.loudness->maxTruePeakDb = -1;
             // Reaching -23 takes +4.0 dB, which lifts the peak from -3.0 to +1.0. The ceiling
             // leaves room for +2.0 at the most, and that stops at -25, outside the 0.5 LU
             // tolerance. So the fix names a limiter and quotes no command.
             measured(m, -27.0, -3.0);
         },
         {{"loudness", Verdict::fail, "-27.0 LKFS (-4.0 LU off target)", "-23 LKFS ± 0.5 LU",
           "Adjust the mix by +4.0 dB under a true-peak limiter at -1 dBTP in your mix: the gain alone takes "
           "the true peak to +1.0 dBTP."},
          {"true-peak", Verdict::pass, "-3.0 dBTP", "≤ -1 dBTP"}}},
        {"on target with peaks over the ceiling and no room in the tolerance",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-23);
             p.loudness->toleranceLU = 0.2;
             p.loudness->maxTruePeakDb = -1;
             // The peak needs at least 1.5 dB off to reach the ceiling, which would put the
             // loudness at -24.5 with 0.2 LU of tolerance. A gain cannot meet both limits, so the
             // limiter is the one remedy given.
             measured(m, -23.0, 0.5);
         },
         {{"loudness", Verdict::pass, "-23.0 LKFS", "-23 LKFS ± 0.2 LU"},
          {"true-peak", Verdict::fail, "0.5 dBTP (over the ceiling)", "≤ -1 dBTP",
           "Apply a true-peak limiter at -1 dBTP in your mix: lowering the mix far enough would take the "
           "loudness out of tolerance."}}},
        {"a normalizing platform only warns",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-14);
             p.loudness->toleranceLU = 1;
             // Turns what would be a failure, 4 LU off with 1 LU allowed, into a warning. The gain
             // is still given, because the advice is to deliver on target.
             p.loudness->autoNormalized = true;
             // Both the level and the offset are rounded to one decimal when shown: -18.04 reads
             // -18.0, and -4.04 reads -4.0.
             measured(m, -18.04, std::nullopt);
         },
         {{"loudness", Verdict::warn, "-18.0 LKFS (-4.0 LU off target)", "-14 LKFS ± 1 LU",
           "Accepted: the platform normalizes it to -14 LKFS, which takes the result out of your hands. "
           "Adjust the mix "
           "by +4.0 dB to deliver it on target."}}},
        {"peak over the ceiling with a target",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-23);
             p.loudness->maxTruePeakDb = -1;
             measured(m, -23, -0.5);
         },
         {{"loudness", Verdict::pass, "-23.0 LKFS", "-23 LKFS ± 2 LU"},
          {"true-peak", Verdict::fail, "-0.5 dBTP (over the ceiling)", "≤ -1 dBTP", limiterFix}}},
        {"peak over the ceiling without a target",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxTruePeakDb = -1;
             // With no target and no measured loudness the fix cannot promise that a lower mix
             // stays in tolerance, so it gives the limiter alone and explains the risk of
             // clipping.
             measured(m, std::nullopt, -0.5);
         },
         {{"true-peak", Verdict::fail, "-0.5 dBTP (over the ceiling)", "≤ -1 dBTP",
           "Apply a true-peak limiter at -1 dBTP in your mix. Lossy encoders overshoot, so a file that peaks "
           "at the "
           "ceiling can clip after the platform re-encodes it."}}},
        {"peak at the ceiling passes",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxTruePeakDb = -1;
             // The ceiling is inclusive: a peak of exactly -1.0 passes.
             measured(m, std::nullopt, -1.0);
         },
         {{"true-peak", Verdict::pass, "-1.0 dBTP", "≤ -1 dBTP"}}},
        {"peak over the recommendation warns",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxTruePeakDb = -1;
             // The recommendation is stricter than the ceiling, which makes three zones. Here -1.5
             // lies between -2 and -1: allowed, but worth a warning.
             p.loudness->recommendedMaxTruePeakDb = -2;
             measured(m, std::nullopt, -1.5);
         },
         {{"true-peak", Verdict::warn, "-1.5 dBTP (within spec, above the recommendation)",
           "≤ -1 dBTP, -2 dBTP recommended",
           "Accepted under the -1 dBTP ceiling. The platform recommends -2 dBTP, which downstream digital "
           "destinations "
           "accept too."}}},
        {"peak under the floor of a window",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness(-24);
             p.loudness->maxTruePeakDb = -2;
             p.loudness->minTruePeakDb = -6;
             // A floor of -6 below the ceiling of -2 makes a window, and a peak can then fail for
             // being too low. The target of -24 gives no loudness row because no loudness was
             // measured, yet the fix still quotes it as the level to hold.
             measured(m, std::nullopt, -9.25);
         },
         {{"true-peak", Verdict::fail, "-9.2 dBTP (below the window)", "-2 to -6 dBTP",
           "Peaks sit below the required window. Raise the mix so peaks land between -6 and -2 dBTP while "
           "integrated "
           "loudness stays at -24 LKFS."}}},
        {"silence run equal to the maximum passes",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxSilenceSeconds = 2;
             // Has to run before the silence length is set, as it replaces the signal record. A
             // run of exactly 2.0 s equals the maximum and passes.
             measured(m, std::nullopt, std::nullopt);
             m.signal->longestSilenceSeconds = 2.0;
         },
         {{"silence", Verdict::pass, "longest silent run 2.0 s", "no silent run over 2.0 s"}}},
        {"longer silence fails; no silence reads as none",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxSilenceSeconds = 2;
             measured(m, std::nullopt, std::nullopt);
             // Half a second over the maximum. The found text of the failing row names the run
             // itself, where the passing row calls it the longest.
             m.signal->longestSilenceSeconds = 2.5;
         },
         {{"silence", Verdict::fail, "2.5 s of continuous silence", "no silent run over 2.0 s",
           "Check for a dropped audio region or a silent head/tail. Room tone under the gap is enough to "
           "clear "
           "this."}}},
        {"no silent runs",
         [&](Profile& p, MediaInfo& m) {
             p.loudness = loudness({});
             p.loudness->maxSilenceSeconds = 2;
             // The silence length stays unset after a finished pass, which reads as no silent runs
             // and passes. It is not taken for a missing measurement.
             measured(m, std::nullopt, std::nullopt);
         },
         {{"silence", Verdict::pass, "no silent runs", "no silent run over 2.0 s"}}},
    });
}

// A broadcast master's mono tracks carry the programme between them: the rows judge that programme, or
// the mix of the layout the profile names, say where it was measured and why, score the other mix the
// tracks carry in rows of its own, and the fixes deliver what the file has.
TEST(ChecksAudio, MonoTracksAreJudgedAsTheProgrammeTheyCarry) {
    // Describes a file with one mono PCM stream per channel. The channel count is that of a single
    // stream, so it is 1 however many tracks there are, and streamCount has to agree with the size
    // of the track list. Each track runs 30 seconds, which keeps the coverage row passing.
    const auto tracks = [](MediaInfo& m, int count) {
        m.audio->codec = "pcm";
        m.audio->rawCodecName = "pcm_s24le";
        m.audio->channels = 1;
        m.audio->streamCount = count;
        m.audio->tracks = std::vector<AudioTrack>(std::size_t(count), AudioTrack{1, std::nullopt, 30.0});
    };
    const auto measured = [](MediaInfo& m, double lkfs, double peak) {
        m.signal = SignalInfo{};
        m.signal->integratedLKFS = lkfs;
        m.signal->truePeakDb = peak;
    };
    // What the pass finds on eight tracks: 5.1 with an LFE on track 4 and its fold-down on 7–8, the
    // 5.1 at -24 LKFS and the fold-down 3 LU hotter.
    const auto usMaster = [&](MediaInfo& m, bool foldDown) {
        // The order counts: measured() creates the signal record that the lines below write into
        // through m.signal.
        tracks(m, 8);
        measured(m, -24.0, -6.0);
        // Builds the level of a full-range track from one figure, with the last value 2 dB under
        // the first. The LFE on track 4 has 40 dB between the same two values, -30 and -70, and
        // that gap sets it apart from the tracks around it.
        auto full = [](double rms) { return ChannelLevel{rms, rms + 6, std::nullopt, rms - 2}; };
        const ChannelLevel silent{-99.0, -99.0, std::nullopt, -99.0};
        m.signal->channelLevels = std::vector<ChannelLevel>{full(-20),
                                                            full(-20),
                                                            full(-22),
                                                            {-30.0, -24.0, std::nullopt, -70.0},
                                                            full(-25),
                                                            full(-25),
                                                            foldDown ? full(-18) : silent,
                                                            foldDown ? full(-18) : silent};
        // Each entry starts with its first track, counted from 1, and its number of channels, then
        // the loudness and peak of that mix. The entries for stereo on 1–2 and six channels from
        // track 3 are wrong readings of this layout: their -22.0 and -26.0 appear in none of the
        // expected rows, so picking one would show at once.
        m.signal->trackMixes = std::vector<TrackMix>{{1, 2, -22.0, -5.0, 3.0},
                                                     {1, 6, -24.0, -6.0, 3.0},
                                                     {7, 2, -21.0, -0.5, 3.0},
                                                     {3, 6, -26.0, -7.0, 3.0}};
    };
    // Asks for stereo with a tight 0.5 LU tolerance. Cases that need just one half of it call this
    // first and then reset p.audio or p.loudness.
    const auto rules = [](Profile& p) {
        p.audio = audioRule();
        p.audio->sampleRates = {};
        p.audio->channels = 2;
        p.loudness = LoudnessRule{};
        p.loudness->targetLKFS = -23;
        p.loudness->toleranceLU = 0.5;
        p.loudness->maxTruePeakDb = -1;
    };
    // Leaves p.audio alone, so by itself it states no wish for stereo and gives no audio rows.
    // That missing wish is what lets the 5.1 be the main programme.
    const auto usLoudness = [](Profile& p) {
        p.loudness = LoudnessRule{};
        p.loudness->targetLKFS = -24;
        p.loudness->toleranceLU = 2;
        p.loudness->maxTruePeakDb = -1;
    };
    const Row pcm{"audio-codec", Verdict::pass, "PCM", "AAC or PCM"};
    // The loudness row carries this full explanation, while the true-peak row names just the
    // tracks, so the reason is not repeated on each row.
    const std::string uk = "stereo on tracks 1–2; tracks 3–4 left out (M&E or description)";
    const std::string us = "5.1 on tracks 1–6; LFE on track 4; stereo on tracks 7–8 scored on its own";
    // Texts count tracks from 1, but ffmpeg counts streams from 0, so tracks 1–2 are 0:a:0 and
    // 0:a:1. The join filter makes one stereo stream of two mono inputs, and its map sends them to
    // left and right.
    const std::string mergeFix =
        "Deliver the programme as one stream without the other tracks (in ffmpeg: -filter_complex "
        "\"[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[a]\" -map 0:v:0 -map \"[a]\" "
        "-c:v copy -c:a pcm_s24le -movflags +faststart out.mov). MP4 cannot hold PCM sound, so the command "
        "writes a MOV file. Stereo on tracks 1–2 was measured.";
    // The fold-down on tracks 7–8 turned down alone, the other tracks copied.
    const std::string foldDownGain =
        "(in ffmpeg: -map 0 -map -0:d -c:v copy -filter:a:6 volume=-3.0dB -filter:a:7 volume=-3.0dB -c:a "
        "pcm_s24le -movflags +faststart out.mov)";
    // The 3.0 dB comes from the loudness, not the peak: -21 - 3 = -24 is on target and takes the
    // peak from -0.5 to -3.5. The loudness fix quotes the same gain, so one command answers both
    // rows.
    const std::string limiterFix =
        "Apply a true-peak limiter at -1 dBTP in your mix, or lower the mix by 3.0 dB, "
        "which keeps the loudness within tolerance " +
        foldDownGain + ". MP4 cannot hold PCM sound, so the command writes a MOV file.";
    expectCases({
        {"UK master: stereo on tracks 1 and 2 of 4, on target",
         [&](Profile& p, MediaInfo& m) {
             rules(p);
             tracks(m, 4);
             // On target and under the ceiling, so the one piece of advice left concerns the four
             // streams.
             measured(m, -23.0, -4.5);
         },
         {pcm,
          {"channels", Verdict::pass,
           "stereo on tracks 1–2 of 4 mono tracks; tracks 3–4 left out (M&E or description)",
           "stereo (2 ch)"},
          {"audio-streams", Verdict::warn, "4 audio streams", "a single audio stream", mergeFix},
          coverageRow,
          {"loudness", Verdict::pass, "-23.0 LKFS, " + uk, "-23 LKFS ± 0.5 LU"},
          {"true-peak", Verdict::pass, "-4.5 dBTP, stereo on tracks 1–2", "≤ -1 dBTP"}}},
        {"3 LU too loud fails with a fix that turns the programme down",
         [&](Profile& p, MediaInfo& m) {
             rules(p);
             // Drops the audio rows that rules() asked for and leaves the two loudness rows. Two
             // tracks are still taken as the programme, from the tracks themselves.
             p.audio.reset();
             tracks(m, 4);
             // The gain of -3.0 dB goes on filters 0 and 1 alone, so tracks 3 and 4 keep their
             // level. It also brings the peak down to -3.5, which is why the true-peak fix can
             // offer the same command.
             measured(m, -20.0, -0.5);
         },
         {{"loudness", Verdict::fail, "-20.0 LKFS (+3.0 LU off target), " + uk, "-23 LKFS ± 0.5 LU",
           "Adjust the mix by -3.0 dB, or apply that gain on export (in ffmpeg: -map 0 -map -0:d -c:v copy "
           "-filter:a:0 volume=-3.0dB -filter:a:1 volume=-3.0dB -c:a pcm_s24le -movflags +faststart "
           "out.mov). MP4 cannot hold PCM sound, so the command writes a MOV file."},
          {"true-peak", Verdict::fail, "-0.5 dBTP (over the ceiling), stereo on tracks 1–2", "≤ -1 dBTP",
           "Apply a true-peak limiter at -1 dBTP in your mix, or lower the mix by 3.0 dB, which keeps the "
           "loudness within tolerance (in ffmpeg: -map 0 -map -0:d -c:v copy -filter:a:0 volume=-3.0dB "
           "-filter:a:1 volume=-3.0dB -c:a pcm_s24le -movflags +faststart out.mov). MP4 cannot hold PCM "
           "sound, so the command writes a MOV file."}}},
        {"US master: the 5.1 on target, its fold-down scored on its own, 3 LU hot and over the ceiling",
         [&](Profile& p, MediaInfo& m) {
             usLoudness(p);
             // The 5.1 takes the plain rows and passes at -24. The fold-down is 3 LU over and gets
             // rows of its own, with ids that start with mix-, so its failure cannot be read as
             // one of the main programme.
             usMaster(m, true);
         },
         {{"loudness", Verdict::pass, "-24.0 LKFS, " + us, "-24 LKFS ± 2 LU"},
          {"true-peak", Verdict::pass, "-6.0 dBTP, 5.1 on tracks 1–6", "≤ -1 dBTP"},
          {"mix-loudness", Verdict::fail, "-21.0 LKFS (+3.0 LU off target), stereo on tracks 7–8",
           "-24 LKFS ± 2 LU",
           "Adjust the mix by -3.0 dB, or apply that gain on export " + foldDownGain +
               ". MP4 cannot hold PCM sound, so the command writes a MOV file."},
          {"mix-true-peak", Verdict::fail, "-0.5 dBTP (over the ceiling), stereo on tracks 7–8", "≤ -1 dBTP",
           limiterFix}}},
        {"US master against a stereo rule: the fold-down is the programme, and the only stream to keep",
         [&](Profile& p, MediaInfo& m) {
             usLoudness(p);
             p.audio = audioRule();
             p.audio->sampleRates = {};
             // This one setting swaps the roles of the case above for the same file: the stereo on
             // tracks 7–8 moves to the plain rows, and the 5.1 to the mix- rows.
             p.audio->channels = 2;
             usMaster(m, true);
         },
         {pcm,
          {"channels", Verdict::pass,
           "stereo on tracks 7–8 of 8 mono tracks; the profile asks for stereo; 5.1 on tracks 1–6 scored on "
           "its own",
           "stereo (2 ch)"},
          {"audio-streams", Verdict::warn, "8 audio streams", "a single audio stream",
           "Deliver the programme as one stream without the other tracks (in ffmpeg: -filter_complex "
           "\"[0:a:6][0:a:7]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[a]\" -map 0:v:0 -map "
           "\"[a]\" -c:v copy -c:a pcm_s24le -movflags +faststart out.mov). MP4 cannot hold PCM sound, so "
           "the command writes a MOV file. Stereo on tracks 7–8 was measured."},
          coverageRow,
          {"loudness", Verdict::fail,
           "-21.0 LKFS (+3.0 LU off target), stereo on tracks 7–8; the profile asks for stereo; 5.1 on "
           "tracks "
           "1–6 scored on its own",
           "-24 LKFS ± 2 LU",
           "Adjust the mix by -3.0 dB, or apply that gain on export " + foldDownGain +
               ". MP4 cannot hold PCM sound, so the command writes a MOV file."},
          {"true-peak", Verdict::fail, "-0.5 dBTP (over the ceiling), stereo on tracks 7–8", "≤ -1 dBTP",
           limiterFix},
          {"mix-loudness", Verdict::pass, "-24.0 LKFS, 5.1 on tracks 1–6", "-24 LKFS ± 2 LU"},
          {"mix-true-peak", Verdict::pass, "-6.0 dBTP, 5.1 on tracks 1–6", "≤ -1 dBTP"}}},
        {"5.1 without a stereo against a stereo rule: the fold-down is of the joined programme",
         [&](Profile& p, MediaInfo& m) {
             rules(p);
             p.loudness.reset();
             // Allows the eight streams, so the audio-streams row passes and the fold-down is the
             // one fix in the list.
             p.audio->maxStreams = 8;
             // With tracks 7–8 silent there is no stereo to choose, so the 5.1 is judged and
             // fails. The command has to join six mono streams into one 5.1 stream before -ac 2
             // can fold it down; on the first stream alone there would be just one channel.
             usMaster(m, false);
         },
         {pcm,
          {"channels", Verdict::fail, "5.1 on tracks 1–6 of 8 mono tracks; LFE on track 4; tracks 7–8 silent",
           "stereo (2 ch)",
           "Deliver a stereo mixdown (in ffmpeg: -filter_complex "
           "\"[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5]join=inputs=6:channel_layout=5.1:map=0.0-FL|1.0-FR|"
           "2.0-FC|3.0-LFE|4.0-BL|5.0-BR[a]\" -map 0:v:0 -map \"[a]\" -c:v copy -c:a pcm_s24le -ac 2 "
           "-movflags +faststart out.mov). MP4 cannot hold PCM sound, so the command writes a MOV file. Fold "
           "down "
           "5.1 in your mix session, not in the encoder, if levels matter."},
          {"audio-streams", Verdict::pass, "8 audio streams", "at most 8 audio streams"},
          coverageRow}},
        {"a 5.1 stream and a stereo stream against a stereo rule: the stereo stream is delivered",
         [&](Profile& p, MediaInfo& m) {
             rules(p);
             p.loudness.reset();
             m.audio->channels = 6;
             m.audio->channelLayout = "5.1";
             m.audio->streamCount = 2;
             // Here the tracks are whole streams and not single channels. The first one is judged
             // and fails as 5.1, but the fixes look through the list, find the stereo at index 1
             // and copy it, which beats a new fold-down. Both fixes must point to that same
             // stream, or following one would undo the other.
             m.audio->tracks = std::vector<AudioTrack>{{6, "5.1", 30.0}, {2, "stereo", 30.0}};
         },
         {{"audio-codec", Verdict::pass, "AAC", "AAC or PCM"},
          {"channels", Verdict::fail, "5.1 (6 ch)", "stereo (2 ch)",
           "Deliver the stereo on track 2 alone (in ffmpeg: -map 0:v:0 -map 0:a:1 -c copy -movflags "
           "+faststart). Only the first "
           "stream was measured."},
          {"audio-streams", Verdict::warn, "2 audio streams", "a single audio stream",
           "Strip the extra audio tracks, keeping the stereo on track 2 (in ffmpeg: -map 0:v:0 -map 0:a:1 "
           "-c copy -movflags +faststart). Only the first stream was measured."},
          coverageRow}},
    });
}

TEST(ChecksAudio, DurationAndFrameAccuracyRows) {
    // Turns on the frame check and leaves each length limit open when it is empty.
    const auto accurate = [](std::optional<double> min, std::optional<double> max) {
        DurationRule rule;
        rule.frameAccurateSeconds = true;
        rule.minSeconds = min;
        rule.maxSeconds = max;
        return rule;
    };
    // The first case changes no media: 750 frames / 25 = 30 s exactly. Its limits of 15 and 30 are
    // met and add no duration row beside the frame-accuracy one.
    expectCases({
        {"750 frames at 25 fps",
         [&](Profile& p, MediaInfo&) { p.duration = accurate(15, 30); },
         {{"frame-accuracy", Verdict::pass, "exactly 30 s (750 frames)", "a whole number of seconds"}}},
        {"752 frames at 25 fps",
         [&](Profile& p, MediaInfo& m) {
             p.duration = accurate({}, {});
             // 30 × 25 = 750, so 752 leaves 2 frames over. Trimming 2 goes back to 30 s; adding 25
             // - 2 = 23 reaches 31 s.
             m.video->frameCount = 752;
         },
         {{"frame-accuracy", Verdict::fail, "752 frames = 30 s + 2 extra frames",
           "a whole number of seconds (25 frames per second at this rate)",
           "Trim 2 frames (or add 23) so the spot is frame-accurate to its booked length."}}},
        {"one extra frame at 29.97 counts 30 to the second",
         [&](Profile& p, MediaInfo& m) {
             p.duration = accurate({}, {});
             // Written with 30000.0 because whole-number division would give 29. The check counts
             // 30 frames to the second at this rate, so 901 is 30 s and 1 frame.
             m.video->nominalFrameRate = 30000.0 / 1001;
             m.video->frameCount = 901;
         },
         {{"frame-accuracy", Verdict::fail, "901 frames = 30 s + 1 extra frame",
           "a whole number of seconds (30 frames per second at this rate)",
           "Trim 1 frame (or add 29) so the spot is frame-accurate to its booked length."}}},
        {"too long, with the limit cut to whole seconds",
         [&](Profile& p, MediaInfo& m) {
             // The values go in by position: frame accuracy, minimum, maximum. 31.4 is over 30.9,
             // and the limit is shown cut to 30, so the advised length is sure to be short enough.
             p.duration = DurationRule{std::nullopt, 5.0, 30.9};
             m.durationSeconds = 31.4;
         },
         {{"duration", Verdict::fail, "31.40 s", "≤ 30 s", "Trim to 30 seconds or shorter."}}},
        {"a :30 at 29.97 fps meets a 30 s maximum by its 900 frames",
         [&](Profile& p, MediaInfo& m) {
             p.duration = accurate(30, 30);
             m.video->nominalFrameRate = 30000.0 / 1001;
             // 900 frames at 30000/1001 last 30.03 s by the clock, over the 30 s maximum. The
             // booked length counts by frames, 900 / 30 = 30, so no duration row fails.
             m.video->frameCount = 900;
             m.durationSeconds = 30.03;
         },
         {{"frame-accuracy", Verdict::pass, "exactly 30 s (900 frames)", "a whole number of seconds"}}},
        {"sound running past the booked frames still counts",
         [&](Profile& p, MediaInfo& m) {
             p.duration = DurationRule{std::nullopt, std::nullopt, 30};
             m.video->nominalFrameRate = 30000.0 / 1001;
             m.video->frameCount = 900;
             // The frames end at 30.03 s but the file runs to 30.1 s. The frame count excuses the
             // first 0.03 s, not the rest, so the duration fails.
             m.durationSeconds = 30.1;
         },
         {{"duration", Verdict::fail, "30.10 s", "≤ 30 s", "Trim to 30 seconds or shorter."}}},
        {"too short has no fix",
         [&](Profile& p, MediaInfo& m) {
             p.duration = DurationRule{std::nullopt, 6.0, std::nullopt};
             // Two decimals keep the shortfall visible, as one decimal would print 6.0 against a
             // minimum of 6.
             m.durationSeconds = 5.96;
         },
         {{"duration", Verdict::fail, "5.96 s", "≥ 6 s"}}},
        {"variable frame rate or unknown frame count gives no accuracy row",
         [&](Profile& p, MediaInfo& m) {
             p.duration = accurate({}, {});
             // The frame count is still known here, but without a steady rate it does not convert
             // to whole seconds, so no row is given.
             m.video->isVFR = true;
         },
         {}},
        {"unknown frame count",
         [&](Profile& p, MediaInfo& m) {
             p.duration = accurate({}, {});
             // Nothing to divide, so the check stays silent instead of failing the file.
             m.video->frameCount.reset();
         },
         {}},
    });
}

// An MP4 with a picture-based subtitle track, which neither MP4 nor MOV holds: the sound fixes have no
// container to write, and say so in words instead of quoting a command.
TEST(ChecksAudio, FixesWithoutAContainerForTheCaptionTracksAreAdviceInWords) {
    Profile profile = bareProfile();
    profile.audio = audioRule();
    profile.loudness = LoudnessRule{};
    profile.loudness->targetLKFS = -23;
    profile.loudness->maxTruePeakDb = -1;
    MediaInfo media = plainMedia();
    // This one stream is what takes the commands away. The sound faults set below would otherwise
    // get one each, as the earlier cases show.
    media.subtitleStreams = std::vector<SubtitleStreamInfo>{{2, "hdmv_pgs_subtitle", "eng"}};
    media.audio->sampleRate = 44100;
    media.audio->streamCount = 2;
    media.signal = SignalInfo{};
    // 3 LU over the target of -23 and beyond the default 2 LU, so the loudness row fails and has a
    // fix to check.
    media.signal->integratedLKFS = -20;
    // Far enough under the ceiling to leave the gain at a plain -3.0 dB.
    media.signal->truePeakDb = -6;
    // Starts with a space because it follows the advice sentence directly. In the audio-streams
    // fix it stands before the remark on the first stream, in the place of the command.
    const std::string note =
        " MP4 cannot hold hdmv_pgs_subtitle caption tracks, nor can MOV or MXF, so there is no "
        "single ffmpeg command for this file.";
    const std::vector<Row> rows = rowsOf(profile, media);
    // Looks a fix up by row id. A missing row comes back as "no row", so the comparison fails with
    // a readable text instead of reading past the end of the list.
    const auto fixOf = [&](const std::string& id) {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
        return found == rows.end() ? std::string("no row") : found->fix;
    };
    EXPECT_EQ(fixOf("sample-rate"), "Resample to 48 kHz on export." + note);
    EXPECT_EQ(fixOf("audio-streams"),
              "Strip the extra audio tracks." + note + " Only the first stream was measured.");
    EXPECT_EQ(fixOf("loudness"), "Adjust the mix by -3.0 dB, or apply that gain on export." + note);
}
