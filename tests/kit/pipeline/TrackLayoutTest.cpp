// Masters whose sound is separate mono tracks, end to end: the programme chosen from what the tracks
// carry, its loudness as ffmpeg's own meter reads the tracks the row names, the other mix scored in rows
// of its own, and audio fixes that run and give a file that passes.

#include "kit/pipeline/Analyzer.h"

#include "PipelineProfiles.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "support/FixCommand.h"
#include "support/Media.h"
#include "support/TrackMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace trellmoor;
using test::bare;
using test::concat;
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

// The sound of each of `maps` (an output's -map, of the file's streams or of `graph`'s outputs) as raw
// 24-bit PCM, all from one run of ffmpeg; nothing when it fails.
std::vector<std::string> rawSound(const std::filesystem::path& file, const std::string& graph,
                                  const std::vector<std::string>& maps) {
    const std::filesystem::path folder = test::scratchFolder("sound");
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string()};
    if (!graph.empty())
        command.insert(command.end(), {"-filter_complex", graph});
    for (std::size_t i = 0; i < maps.size(); ++i)
        command.insert(command.end(), {"-map", maps[i], "-c:a", "pcm_s24le", "-f", "s24le",
                                       (folder / (std::to_string(i) + ".raw")).string()});
    if (test::runProgram(command) != 0)
        return {};
    std::vector<std::string> sounds;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        std::ifstream in(folder / (std::to_string(i) + ".raw"), std::ios::binary);
        sounds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return sounds;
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
    std::vector<std::string> silentLfe = surround();
    silentLfe[3] = "0";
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
        {"5.1 with a silent LFE",
         silentLfe,
         "5.1 on tracks 1–6; silent LFE on track 4",
         {{1, 6, test::joinTracks(1, 6, "5.1")}},
         {{"us-atsc-a85", "loudness", Verdict::pass, "-24.0 LKFS, 5.1 on tracks 1–6; silent LFE on track 4"},
          {"surround", "channels", Verdict::pass,
           "5.1 on tracks 1–6 of 6 mono tracks; silent LFE on track 4"}}},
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
        // Silent tracks that no mix uses are not missing channels (a silent LFE is one the 5.1 misses).
        ASSERT_TRUE(result.report.sections);
        for (const auto& check : result.report.sections->front().checks) {
            if (check.id == "channel-levels") {
                EXPECT_EQ(check.verdict, c.waves == silentLfe ? Verdict::warn : Verdict::pass)
                    << check.measured;
            }
        }
    }
}

// Where the file has a stereo mix, the fixes deliver it; only without one do they fold down; a 5.1
// delivered as one stream has each track in its place. Each fix that quotes ffmpeg runs as a user would
// run it, and its output passes the row it mends and fails no row that passed.
TEST(TrackLayout, AudioFixesRunAndTheirOutputPasses) {
    Profile stereo = bare("stereo");
    stereo.audio = AudioRule{};
    stereo.audio->codecs = {"pcm"};
    stereo.audio->channels = 2;
    Profile scoredStereo = stereo; // one that scores loudness: no fold-down in the encoder
    scoredStereo.id = "scored-stereo";
    scoredStereo.loudness = shipped("us-atsc-a85").loudness;
    Profile surround51 = bare("surround");
    surround51.audio = AudioRule{};
    surround51.audio->codecs = {"pcm"};
    surround51.audio->channels = 6;
    surround51.loudness = shipped("us-atsc-a85").loudness;

    const auto usMaster =
        test::makeMedia("master-8.mov", test::monoTracks(concat({surround(), {tone(-21), tone(-21)}}), 3));
    const auto sixTracks = test::makeMedia("master-6.mov", test::monoTracks(surround(), 3));
    // Stereo on 1–2, then 5.1 on 3–8.
    const auto laterSurround = test::makeMedia(
        "master-stereo-then-surround.mov", test::monoTracks(concat({{tone(-23), tone(-23)}, surround()}), 3));
    const auto streams =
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
                         "-c:a",     "pcm_s24le"});

    struct Case {
        std::string name;
        std::filesystem::path file;
        Profile profile;
        std::string row;
        int surroundFrom = 0; // the 5.1 the output's one stream carries, by its first track
    };
    const std::vector<Case> cases = {
        {"US master for stereo: its stereo on tracks 7–8", usMaster, stereo, "audio-streams"},
        {"US master for stereo: the stereo's loudness, on its tracks alone", usMaster, scoredStereo,
         "loudness"},
        {"US master for 5.1: the 5.1 on tracks 1–6", usMaster, surround51, "audio-streams", 1},
        {"stereo then 5.1, for 5.1: the 5.1 on tracks 3–8", laterSurround, surround51, "audio-streams", 3},
        {"5.1 on six tracks without a stereo: folded down", sixTracks, stereo, "channels"},
        {"5.1 on six tracks without a stereo: folded down to one stream", sixTracks, stereo, "audio-streams"},
        {"a 5.1 stream and a stereo stream: the stereo stream", streams, stereo, "channels"},
    };
    std::vector<test::FixCase> followed;
    for (const auto& c : cases)
        followed.push_back({c.name, c.file, c.profile, c.profile.id, c.row});
    const std::vector<test::FixOutcome> outcomes = test::followAll(followed);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const test::FixOutcome& outcome = outcomes[i];
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(outcome.fix);
        EXPECT_TRUE(outcome.problems.empty()) << Text::join(outcome.problems, "\n");
        if (!c.surroundFrom || !outcome.problems.empty())
            continue;
        // Bit for bit: channel k of the delivered 5.1 is the source's track surroundFrom + k.
        std::string split = "[0:a:0]asplit=6", channels;
        std::vector<std::string> deliveredMaps, trackMaps;
        for (int k = 0; k < 6; ++k) {
            const std::string n = std::to_string(k);
            split += "[s" + n + "]";
            channels += ";[s" + n + "]pan=mono|c0=c" + n + "[c" + n + "]";
            deliveredMaps.push_back("[c" + n + "]");
            trackMaps.push_back("0:a:" + std::to_string(c.surroundFrom - 1 + k));
        }
        const std::vector<std::string> delivered = rawSound(outcome.output, split + channels, deliveredMaps);
        const std::vector<std::string> tracks = rawSound(c.file, "", trackMaps);
        ASSERT_EQ(delivered.size(), 6u);
        ASSERT_EQ(tracks.size(), 6u);
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FALSE(tracks[k].empty());
            EXPECT_TRUE(delivered[k] == tracks[k]);
        }
    }

    // Where the profile scores loudness, an encoder's fold-down is no fix: it is left to the mix session.
    const FileReport scored = test::score(sixTracks, {scoredStereo});
    for (const char* id : {"channels", "audio-streams"}) {
        const CheckResult* row = test::reportRow(scored, "scored-stereo", id);
        ASSERT_TRUE(row && row->fix) << id;
        EXPECT_FALSE(test::fixOptions(*row->fix)) << *row->fix;
        EXPECT_NE(row->fix->find("in your mix session"), std::string::npos) << *row->fix;
    }
}
