// Masters whose sound is separate mono tracks, end to end: the programme chosen from what the tracks
// carry, its loudness as ffmpeg's own meter reads the tracks the row names, the other mix scored in rows
// of its own, and audio fixes that run and give a file that passes.

#include "kit/pipeline/Analyzer.h"

#include "PipelineProfiles.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "support/Media.h"
#include "support/TrackMedia.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trellmoor;
using test::bare;
using test::findCheck;
using test::shipped;

namespace {

// A sine of the given level in dBFS: a stereo pair of them at 997 Hz reads that many LUFS.
std::string tone(double dbfs, int hertz = 997) {
    return Text::format("%.6f*sin(2*PI*%d*t)", std::pow(10.0, dbfs / 20), hertz);
}

// 5.1 at about -24 LKFS: tones on the five full-range tracks and 50 Hz alone on the LFE.
std::vector<std::string> surround() {
    return {"0.036*sin(2*PI*997*t)", "0.036*sin(2*PI*1200*t)", "0.036*sin(2*PI*800*t)",
            "0.3*sin(2*PI*50*t)",    "0.036*sin(2*PI*1500*t)", "0.036*sin(2*PI*600*t)"};
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The ffmpeg options a fix quotes: the text of "(in ffmpeg: …)", split at blanks outside quotes.
std::vector<std::string> quotedOptions(const std::string& fix) {
    const std::string opening = "(in ffmpeg: ";
    const auto at = fix.find(opening);
    if (at == std::string::npos)
        return {};
    std::vector<std::string> options(1);
    bool quoted = false;
    int depth = 1;
    for (std::size_t i = at + opening.size(); i < fix.size(); ++i) {
        const char c = fix[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c == '(')
            ++depth;
        if (!quoted && c == ')' && --depth == 0)
            break;
        if (!quoted && c == ' ')
            options.emplace_back();
        else
            options.back() += c;
    }
    std::erase(options, std::string());
    return options;
}

} // namespace

// UK: the stereo programme on tracks 1–2 at -23, M&E on 3–4 at -25.5, tracks 5–8 silent. US: 5.1 on
// 1–6 at -24 with a real LFE on 4 and its fold-down on 7–8 at -21. Sixteen tracks: stereo on 1–2 and 5.1
// on 3–8, the rest silent. Each row names its tracks and why, and reads as ffmpeg's meter over them.
TEST(TrackLayout, MastersAreScoredByTheMixesTheirTracksCarry) {
    Profile uk = bare("uk");
    uk.loudness = shipped("uk-clearcast").loudness;
    const Profile ebu = shipped("ebu-r128");
    const Profile us = shipped("us-atsc-a85");
    Profile surroundRule = bare("surround");
    surroundRule.loudness = us.loudness;
    surroundRule.audio = AudioRule{};
    surroundRule.audio->codecs = {"pcm"};
    surroundRule.audio->channels = 6;
    const std::vector<std::string> silent = {"0", "0", "0", "0"};

    struct Row {
        std::string profile, id;
        Verdict verdict;
        std::string measured;
    };
    struct Mix {
        int firstTrack, channels;
        std::string joined; // the same tracks joined for ffmpeg's meter
    };
    struct Case {
        std::string name;
        std::vector<std::string> waves;
        std::string description;
        std::vector<Mix> mixes; // the programme first, then the other mix
        std::vector<Row> rows;
    };
    const std::string ukTracks =
        "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–8 silent";
    const std::string usTracks = "5.1 on tracks 1–6; LFE on track 4; stereo on tracks 7–8 scored on its own";
    const std::string sixteenTracks =
        "stereo on tracks 1–2; LFE on track 6; 5.1 on tracks 3–8 scored on its own; tracks 9–16 silent";
    const std::vector<Case> cases = {
        {"UK master",
         concat({{tone(-23), tone(-23), tone(-25.5), tone(-25.5)}, silent}),
         ukTracks,
         {{1, 2, test::joinTracks(1, 2, "stereo")}},
         {{"uk", "loudness", Verdict::pass, "-23.0 LKFS, " + ukTracks},
          {"ebu-r128", "loudness", Verdict::pass, "-23.0 LKFS, " + ukTracks},
          {"us-atsc-a85", "loudness", Verdict::pass, "-23.0 LKFS, " + ukTracks}}},
        {"US master",
         concat({surround(), {tone(-21), tone(-21)}}),
         usTracks,
         {{1, 6, test::joinTracks(1, 6, "5.1")}, {7, 2, test::joinTracks(7, 2, "stereo")}},
         {{"us-atsc-a85", "loudness", Verdict::pass, "-24.0 LKFS, " + usTracks},
          {"us-atsc-a85", "mix-loudness", Verdict::fail,
           "-21.0 LKFS (+3.0 LU off target), stereo on tracks 7–8"},
          {"uk", "loudness", Verdict::fail, "-24.0 LKFS (-1.0 LU off target), " + usTracks},
          {"uk", "mix-loudness", Verdict::fail, "-21.0 LKFS (+2.0 LU off target), stereo on tracks 7–8"}}},
        {"sixteen tracks",
         concat({{tone(-23), tone(-23)}, surround(), silent, silent}),
         sixteenTracks,
         {{1, 2, test::joinTracks(1, 2, "stereo")}, {3, 6, test::joinTracks(3, 6, "5.1")}},
         {{"ebu-r128", "loudness", Verdict::pass, "-23.0 LKFS, " + sixteenTracks},
          {"ebu-r128", "mix-loudness", Verdict::pass, "-24.0 LKFS, 5.1 on tracks 3–8"},
          {"surround", "loudness", Verdict::pass,
           "-24.0 LKFS, 5.1 on tracks 3–8; LFE on track 6; stereo on tracks 1–2 scored on its own; tracks "
           "9–16 "
           "silent"},
          {"surround", "channels", Verdict::pass,
           "5.1 on tracks 3–8 of 16 mono tracks; LFE on track 6; stereo on tracks 1–2 scored on its own; "
           "tracks "
           "9–16 silent"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = test::makeMedia("master-" + std::to_string(c.waves.size()) + ".mov",
                                          test::monoTracks(c.waves, 3));
        const Analyzer::Result result =
            Analyzer::analyze(file, {uk, ebu, us, surroundRule}, false, false, nullptr);
        ASSERT_TRUE(result.media.signal);
        const SignalInfo& signal = *result.media.signal;
        EXPECT_EQ(result.media.programme().description(), c.description);

        for (std::size_t i = 0; i < c.mixes.size(); ++i) {
            const Mix& mix = c.mixes[i];
            SCOPED_TRACE(mix.joined);
            const auto reference = test::referenceLoudness(file, mix.joined);
            ASSERT_TRUE(reference && reference->integratedLKFS && reference->truePeakDb);
            const TrackMix* measured = signal.trackMix(MixPlace{mix.firstTrack, mix.channels});
            ASSERT_TRUE(measured && measured->integratedLKFS && measured->truePeakDb);
            EXPECT_NEAR(*measured->integratedLKFS, *reference->integratedLKFS, 0.05);
            EXPECT_NEAR(*measured->truePeakDb, *reference->truePeakDb, 0.05);
            if (i == 0) { // the programme's own figures are the file's
                ASSERT_TRUE(signal.integratedLKFS);
                EXPECT_NEAR(*signal.integratedLKFS, *reference->integratedLKFS, 0.05);
            }
        }
        for (const auto& row : c.rows) {
            SCOPED_TRACE(row.profile + " " + row.id);
            const CheckResult* check = findCheck(result.report, row.profile, row.id);
            ASSERT_TRUE(check);
            EXPECT_EQ(check->verdict, row.verdict);
            EXPECT_EQ(check->measured, row.measured);
        }
        // Silent tracks that no mix uses are not missing channels.
        ASSERT_TRUE(result.report.sections);
        for (const auto& check : result.report.sections->front().checks) {
            if (check.id == "channel-levels") {
                EXPECT_EQ(check.verdict, Verdict::pass) << check.measured;
            }
        }
    }
}

// Where the file has a stereo mix, the fixes deliver it; only without one do they fold down. Each fix
// that quotes ffmpeg runs as it stands, and its output passes the same profile's channels row.
TEST(TrackLayout, AudioFixesRunAndTheirOutputPasses) {
    Profile stereoRule = bare("stereo");
    stereoRule.audio = AudioRule{};
    stereoRule.audio->codecs = {"pcm"};
    stereoRule.audio->channels = 2;
    stereoRule.loudness = shipped("us-atsc-a85").loudness;
    const auto ffmpeg = FFTool::find("ffmpeg");
    ASSERT_TRUE(ffmpeg);

    struct Case {
        std::string name;
        std::filesystem::path file;
        std::string deliveredLoudness; // the loudness row of the delivered file
    };
    const Case cases[] = {
        {"US master: its fold-down on tracks 7–8",
         test::makeMedia("master-8.mov", test::monoTracks(concat({surround(), {tone(-21), tone(-21)}}), 3)),
         "-21.0 LKFS (+3.0 LU off target)"},
        {"5.1 on six tracks without a stereo: folded down",
         test::makeMedia("master-6.mov", test::monoTracks(surround(), 3)), ""},
        {"a 5.1 stream and a stereo stream: the stereo stream",
         test::makeMedia("surround-and-stereo.mov",
                         {"-f",       "lavfi",
                          "-i",       "color=gray:size=160x90:rate=25:duration=3",
                          "-f",       "lavfi",
                          "-i",       "aevalsrc='" + Text::join(surround(), "|") + "':c=5.1:s=48000:d=3",
                          "-f",       "lavfi",
                          "-i",       "aevalsrc='" + tone(-21) + "|" + tone(-21) + "':c=stereo:s=48000:d=3",
                          "-map",     "0",
                          "-map",     "1",
                          "-map",     "2",
                          "-c:v",     "libx264",
                          "-preset",  "ultrafast",
                          "-pix_fmt", "yuv420p",
                          "-c:a",     "pcm_s24le"}),
         "-21.0 LKFS (+3.0 LU off target)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Analyzer::Result result = Analyzer::analyze(c.file, {stereoRule}, false, false, nullptr);
        int commands = 0;
        for (const char* id : {"channels", "audio-streams"}) {
            const CheckResult* check = findCheck(result.report, "stereo", id);
            if (!check || !check->fix || check->fix->find("(in ffmpeg: ") == std::string::npos)
                continue;
            SCOPED_TRACE(*check->fix);
            ++commands;
            const auto out = test::scratchFolder("fix") / "delivered.mov";
            std::vector<std::string> command = {ffmpeg->string(), "-y", "-v", "error", "-i", c.file.string()};
            for (const std::string& option : quotedOptions(*check->fix))
                command.push_back(option);
            command.insert(command.end(), {"-c:v", "copy", "-c:a", "pcm_s24le", out.string()});
            std::string err;
            ASSERT_EQ(test::runProgram(command, nullptr, &err), 0) << err;

            const Analyzer::Result delivered = Analyzer::analyze(out, {stereoRule}, false, false, nullptr);
            const CheckResult* channels = findCheck(delivered.report, "stereo", "channels");
            ASSERT_TRUE(channels);
            EXPECT_EQ(channels->verdict, Verdict::pass) << channels->measured;
            EXPECT_FALSE(findCheck(delivered.report, "stereo", "audio-streams"));
            if (!c.deliveredLoudness.empty()) {
                const CheckResult* loudness = findCheck(delivered.report, "stereo", "loudness");
                ASSERT_TRUE(loudness);
                EXPECT_EQ(loudness->measured, c.deliveredLoudness);
            }
        }
        EXPECT_GT(commands, 0);
    }
}
