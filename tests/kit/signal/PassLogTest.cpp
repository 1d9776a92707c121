/*
 * Feeds made-up ffmpeg log text to the log reader and compares the measurements it returns,
 * running no ffmpeg. parse turns the text and a duration into a SignalInfo; extend then works on
 * that same record, adding what also depends on the MediaInfo, such as channel levels, series,
 * phase and picture levels. Where a test uses both, parse runs first, because extend can replace
 * its loudness and silence with those of the chosen programme. filterOutput comes before either
 * when the log also holds echoed file tags. An empty optional means not measured, which the tests
 * keep apart from a measured zero or an empty list.
 */
#include "kit/signal/PassLog.h"
#include "kit/base/Text.h"
#include "kit/signal/PassFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

TEST(SignalAnalyzerParse, LoudnessComesFromTheLastSummary) {
    // The placeholder reads -70.0 LUFS with a range of 0.0, so reading the first summary would
    // fail the opening case. A printed -inf becomes -99, while a log with no summary leaves all
    // three values empty. In the last case the Peak line has no "True peak:" heading above it, and
    // so gives no true peak.
    struct Case {
        const char* name;
        std::string log;
        std::optional<double> integrated, range, peak;
    } cases[] = {
        {"placeholder then final", placeholderSummary + finalSummary("-18.1", "1.5", "-17.8"), -18.1, 1.5, -17.8},
        {"silence", placeholderSummary + finalSummary("-inf", "0.0", "-inf"), -99, 0, -99},
        {"no summary", "frame:0 pts_time:0\n", std::nullopt, std::nullopt, std::nullopt},
        {"without true peak", "Summary:\n I:  -23.0 LUFS\n LRA:  2.0 LU\n Peak: -1.0 dBFS\n", -23, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SignalInfo s = SA::parse(c.log, 30);
        // Comparing the optionals themselves makes an absent value differ from 0 or -99, so no
        // separate presence check is needed.
        EXPECT_EQ(s.integratedLKFS, c.integrated);
        EXPECT_EQ(s.loudnessRangeLU, c.range);
        EXPECT_EQ(s.truePeakDb, c.peak);
    }
}

// Islands are what remains of 0 to the duration once the silences are taken out: silences at
// 0.5–1.0 and 2.0–2.6 in 3 seconds leave 0–0.5, 1.0–2.0 and 2.6–3.
TEST(SignalAnalyzerParse, SilencesHeadSilenceAndIslands) {
    // A bare silencedetect line proves that the detector ran, which turns an empty head and
    // islands into 0 and one island over the whole length. A start at -0.02 counts as head
    // silence, one at 0.15 does not. In the last case the second silence has no end and runs to 2
    // s; read without its exponent it would start at 2.08333, past the end, and be lost.
    struct Case {
        const char* name;
        std::string log;
        double duration;
        std::optional<double> longest, head;
        std::optional<std::vector<TimeSpan>> islands;
    } cases[] = {
        {"no detector output", "frame:1\n", 30, std::nullopt, std::nullopt, std::nullopt},
        {"no silence", "[silencedetect @ 0x1] ready\n", 3, std::nullopt, 0, std::vector<TimeSpan>{{0, 3}}},
        {"never-ending silence from before the start", "silence_start: -0.02\nSummary:\n", 30, 30, 30,
         std::vector<TimeSpan>{}},
        {"late start", "silence_start: 0.15\nsilence_end: 1 | silence_duration: 0.85\n", 3, 0.85, 0,
         std::vector<TimeSpan>{{0, 0.15}, {1, 3}}},
        {"two silences",
         "silence_start: 0.5\nsilence_end: 1.0 | silence_duration: 0.5\nsilence_start: 2.0\n"
         "silence_end: 2.6 | silence_duration: 0.6\n",
         3, 0.6, 0, std::vector<TimeSpan>{{0, 0.5}, {1.0, 2.0}, {2.6, 3}}},
        {"head silence and an exponent",
         "silence_start: 0\nsilence_end: 1.04 | silence_duration: 1.04\nsilence_start: 2.08333e-05\n", 2, 2 - 2.08333e-05,
         1.04,
         std::vector<TimeSpan>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SignalInfo s = SA::parse(c.log, c.duration);
        // Presence is checked first because the dereference below needs a value. The tolerance is
        // for lengths that come from a subtraction, such as 2 - 2.08333e-05.
        ASSERT_EQ(s.longestSilenceSeconds.has_value(), c.longest.has_value());
        if (c.longest) {
            EXPECT_NEAR(*s.longestSilenceSeconds, *c.longest, 1e-9);
        }
        EXPECT_EQ(s.headSilenceSeconds, c.head);
        EXPECT_EQ(s.audioIslands, c.islands);
    }
}

TEST(SignalAnalyzerParse, BlackFreezeInterlaceAndCrop) {
    std::string log = placeholderSummary;
    // The first run starts at 0 and gives the head black. The last ends 0.05 s short of the 30 s
    // duration and still counts as tail black, with its own length of 0.45. The middle run touches
    // neither end.
    log += "[blackdetect @ 0x1] black_start:0 black_end:1.04 black_duration:1.04\n";
    log += "[blackdetect @ 0x1] black_start:12.5 black_end:13 black_duration:0.5\n";
    log += "[blackdetect @ 0x1] black_start:29.5 black_end:29.95 black_duration:0.45\n";
    // A freeze starting at 0.04 still counts as a head freeze and takes the 2.5 s printed after
    // it. The later start at 10 has no length and must not alter that.
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 0.04\n";
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_duration: 2.5\n";
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 10\n";
    // The crop lines disagree on purpose: two give the full frame, then five give a letterboxed
    // 1920x800 at y 140. The letterbox is both the more frequent and the later answer.
    for (int i = 0; i < 2; ++i)
        log += "[cropdetect @ 0x3] x1:0 x2:1919 y1:0 y2:1079 w:1920 h:1080 x:0 y:0 crop=1920:1080:0:0\n";
    for (int i = 0; i < 5; ++i)
        log += "[cropdetect @ 0x3] x1:0 x2:1919 y1:140 y2:939 w:1920 h:800 x:0 y:140 crop=1920:800:0:140\n";
    // The ratio is (42 + 8) / (42 + 8 + 40 + 10) = 0.5. Undetermined frames count in the divisor;
    // without them it would be 50 / 90, about 0.56.
    log += "[Parsed_idet_7 @ 0x1] Multi frame detection: TFF:    42 BFF:    8 Progressive:     40 Undetermined:    10\n";

    const SignalInfo s = SA::parse(log, 30);
    EXPECT_EQ(s.blackRuns, (std::vector<TimeSpan>{{0, 1.04}, {12.5, 13}, {29.5, 29.95}}));
    EXPECT_EQ(s.headBlackSeconds, 1.04);
    EXPECT_EQ(s.tailBlackSeconds, 0.45);
    EXPECT_EQ(s.headFreezeSeconds, 2.5);
    EXPECT_EQ(s.interlacedRatio, 0.5); // the last detection summary, not the placeholder
    EXPECT_EQ(s.activePicture, (CropRect{1920, 800, 0, 140}));

    // A lone freeze from the start with no length runs to the end; nothing found gives no runs.
    const SignalInfo frozen = SA::parse("freeze_start: 0\n", 20);
    EXPECT_EQ(frozen.headFreezeSeconds, 20);
    // No black found is an empty list, not an empty optional, unlike the crop and the interlaced
    // ratio below.
    EXPECT_EQ(frozen.blackRuns, std::vector<TimeSpan>{});
    EXPECT_FALSE(frozen.activePicture);
    EXPECT_FALSE(frozen.interlacedRatio);
}

// trailingRun measures a run that was started but never ended, from its start to the duration. The
// second argument says how many of the starts found are already accounted for: with one start in
// the log, 0 leaves it open and 1 leaves nothing.
TEST(SignalAnalyzerParse, TrailingRun) {
    const std::string start = R"(start:\s*(-?[\d.]+))";
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 5", 30), 25);
    // A start before zero is clamped to 0, so the run is 30 long, not 31.
    EXPECT_EQ(SA::trailingRun(start, 0, "start: -1", 30), 30);
    EXPECT_EQ(SA::trailingRun(start, 1, "start: 5", 30), std::nullopt);
    // Without a positive duration there is no end to measure to, and a start beyond the end, as in
    // the next check, gives no run instead of a negative length.
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 5", 0), std::nullopt);
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 31", 30), std::nullopt);
    EXPECT_EQ(SA::trailingRun(start, 0, "", 30), std::nullopt);
}

TEST(SignalAnalyzerParse, OnlyWhatTheFiltersPrintedCounts) {
    // Tags are echoed indented; filter lines carry their instance's prefix, the detectors their name.
    const std::string log = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/tmp/signal-X/input.mp4':\n"
                            "  Metadata:\n"
                            "    comment         : Channel: 1 RMS level dB: -inf\n"
                            "    title           : black_start:1 black_end:2 black_duration:1\n"
                            "[blackdetect @ 0x1a2b] black_start:0 black_end:0.5 black_duration:0.5\n" +
                            finalSummary("-21.0", "0.0", "-18.0") +
                            "[Parsed_astats_18 @ 0x77] Channel: 1\n"
                            "[Parsed_astats_18 @ 0x77] RMS level dB: -21.000000\n"
                            "[Parsed_astats_16 @ 0x78] Channel: 1\n"
                            "[Parsed_astats_16 @ 0x78] RMS level dB: -60.000000\n"
                            "[Parsed_idet_8 @ 0x79] Multi frame detection: TFF: 0 BFF: 0 Progressive: 9 "
                            "Undetermined: 1\n";
    // Indentation alone can't decide what to drop, because the loudness values sit on indented
    // lines below their summary heading. The checks on -21, 0 and -18 further down show that those
    // lines survive while the equally indented tags go.
    const std::string findings = SA::filterOutput(log);
    EXPECT_EQ(findings.find("comment"), std::string::npos);
    EXPECT_EQ(findings.find("Input #0"), std::string::npos);

    // Had the title tag been kept, it would have added a second black run from 1 to 2.
    SignalInfo s = SA::parse(findings, 4);
    EXPECT_EQ(s.blackRuns, (std::vector<TimeSpan>{{0, 0.5}}));
    EXPECT_EQ(s.integratedLKFS, -21);
    EXPECT_EQ(s.loudnessRangeLU, 0);
    EXPECT_EQ(s.truePeakDb, -18);
    // None of the 10 frames is interlaced, and that gives a measured 0, not an empty value.
    EXPECT_EQ(s.interlacedRatio, 0);

    // Two channels expected, one printed: the second is not taken from the next filter's block.
    SA::extend(s, findings, media(false, 2), std::nullopt, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.channelLevels);
    // The list stops at the one channel printed; a leaked second entry would show the other
    // instance's -60. Peak and bit depth stay empty as no line gives them.
    EXPECT_EQ(*s.channelLevels, (std::vector<ChannelLevel>{{-21.0, std::nullopt, std::nullopt}}));
}

TEST(SignalAnalyzerExtend, ChannelLevelsSeriesAndPhase) {
    MediaInfo stereo = media(false, 2);
    // The codec decides whether bit depths are kept: with pcm the 16 and 0 below are read, while
    // the AAC file further down prints 16/16 and gets none.
    stereo.audio->codec = "pcm";
    // Two astats instances print here. The last line belongs to the second, and its -1.0 must not
    // replace channel 1's peak of -18.0.
    std::string log = "[Parsed_astats_17 @ 0x1] Channel: 1\n[Parsed_astats_17 @ 0x1] Peak level dB: -18.0\n"
                      "[Parsed_astats_17 @ 0x1] RMS level dB: -21.0\n[Parsed_astats_17 @ 0x1] Bit depth: 16/16\n"
                      "[Parsed_astats_17 @ 0x1] Channel: 2\n[Parsed_astats_17 @ 0x1] Peak level dB: -inf\n"
                      "[Parsed_astats_17 @ 0x1] RMS level dB: -inf\n[Parsed_astats_17 @ 0x1] Bit depth: 0/0\n"
                      "[Parsed_astats_15 @ 0x2] Channel: 1\n[Parsed_astats_15 @ 0x2] Peak level dB: -1.0\n";
    // Series values are rounded to one decimal and floored at -99: -21.04 becomes -21.0, -18.06
    // becomes -18.1, and -1.5e+02 becomes -99. Channel 2 has only four RMS windows, so every
    // series compared below is cut to four to keep the channels aligned.
    for (int i = 0; i < 5; ++i) {
        log += "lavfi.astats.1.RMS_level=-21.04\nlavfi.astats.1.Peak_level=-18.06\n";
        log += "lavfi.astats.2.Peak_level=-inf\nlavfi.aphasemeter.phase=1.000000\n";
        if (i < 4)
            log += "lavfi.astats.2.RMS_level=-1.5e+02\n"; // one window fewer, and below the floor
    }
    SignalInfo s;
    SA::extend(s, log, stereo, std::nullopt, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.channelLevels);
    EXPECT_EQ(*s.channelLevels, (std::vector<ChannelLevel>{{-21.0, -18.0, 16}, {-99, -99, 0}}));
    ASSERT_TRUE(s.channelSeries);
    // Ten values a second match windows of 4800 samples at 48000 Hz.
    EXPECT_EQ(s.channelSeries->sampleHz, 10);
    EXPECT_EQ(s.channelSeries->rms, (std::vector<std::vector<float>>{{-21, -21, -21, -21}, {-99, -99, -99, -99}}));
    EXPECT_EQ(s.channelSeries->peak[0], (std::vector<float>{-18.1f, -18.1f, -18.1f, -18.1f}));
    ASSERT_TRUE(s.phase);
    // The phase series keeps all five of its values; the cut to four windows applies to the
    // channel series only.
    EXPECT_EQ(s.phase->series.size(), 5u);
    EXPECT_FALSE(s.levels); // no picture part without video
    EXPECT_FALSE(s.detail);

    // A mono AAC file: one channel level without bits, no phase; ten minutes of windows halve once.
    MediaInfo mono = media(false, 1);
    std::string long_log = "Channel: 1\nPeak level dB: -3.0\nRMS level dB: -20.0\nBit depth: 16/16\n";
    for (int i = 0; i < 6000; ++i)
        long_log += "lavfi.astats.1.RMS_level=" + std::to_string(i % 2 ? -30 : -20) + "\nlavfi.astats.1.Peak_level=-3\n";
    SignalInfo m;
    SA::extend(m, long_log, mono, std::nullopt, 4, "", "", std::nullopt);
    EXPECT_EQ(*m.channelLevels, (std::vector<ChannelLevel>{{-20.0, -3.0, std::nullopt}}));
    EXPECT_FALSE(m.phase);
    ASSERT_TRUE(m.channelSeries);
    // 6000 windows at 10 a second are halved to 3000 at 5, still covering 600 seconds.
    EXPECT_EQ(m.channelSeries->sampleHz, 5);
    EXPECT_EQ(m.channelSeries->rms[0].size(), 3000u);
    // Windows alternate between -20 and -30, so keeping odd positions would give -30 here and a
    // plain average -25.
    EXPECT_EQ(m.channelSeries->rms[0][1], -20); // even positions kept

    // Three mono tracks with the programme on the first two: a level per track, windows and phase for
    // the programme's two channels.
    MediaInfo tracks =
        withTracks(media(false, 1), std::vector<AudioTrack>(3, AudioTrack{1, std::nullopt, 1.0}));
    // Each track gets its own numbers, so a mix-up shows: track 3 has RMS -13 and peak -3. The
    // windows below exist for two channels only, hence three levels but a series of two channels.
    std::string trackLog;
    for (int channel = 1; channel <= 3; ++channel)
        trackLog += Text::format("[astats@tracks @ 0x1] Channel: %d\n[astats@tracks @ 0x1] Peak level dB: "
                                 "-%d.0\n[astats@tracks @ 0x1] RMS level dB: -%d.0\n",
                                 channel, channel, channel + 10);
    for (int i = 0; i < 3; ++i)
        trackLog +=
            "lavfi.astats.1.RMS_level=-11\nlavfi.astats.1.Peak_level=-1\nlavfi.astats.2.RMS_level=-12\n"
            "lavfi.astats.2.Peak_level=-2\nlavfi.aphasemeter.phase=0.5\n";
    SignalInfo t;
    SA::extend(t, trackLog, tracks, std::nullopt, 4, "", "", std::nullopt);
    EXPECT_EQ(*t.channelLevels,
              (std::vector<ChannelLevel>{
                  {-11.0, -1.0, std::nullopt}, {-12.0, -2.0, std::nullopt}, {-13.0, -3.0, std::nullopt}}));
    ASSERT_TRUE(t.channelSeries);
    EXPECT_EQ(t.channelSeries->channelCount(), 2);
    EXPECT_TRUE(t.phase);
}

// Eight untagged mono tracks: the levels and the high band of each track, the loudness of every mix
// from its own meter, and the programme they choose (5.1 with an LFE on track 4, its fold-down beside
// it), whose loudness and silence the record carries: silent where all six tracks are at once.
TEST(SignalAnalyzerExtend, EightMonoTracksChooseTheirProgramme) {
    const MediaInfo tracks = withTracks(media(false, 1, 1920, 1080, 8, 25, 10),
                                        std::vector<AudioTrack>(8, AudioTrack{1, std::nullopt, 10.0}));
    // The high band lies 2 dB under the full level on seven tracks but 40 dB under it on track 4
    // (-30 against -70), which is what marks that track as the LFE.
    const double rms[] = {-20, -20, -22, -30, -25, -25, -18, -18};
    const double band[] = {-22, -22, -24, -70, -27, -27, -20, -20};
    // The windows' statistics print their last window too; the tracks' own block is found by its name.
    std::string log = "[Parsed_astats_3 @ 0x2] Channel: 1\n[Parsed_astats_3 @ 0x2] RMS level dB: -5.0\n";
    for (int c = 0; c < 8; ++c)
        log += Text::format("[astats@tracks @ 0x1] Channel: %d\n[astats@tracks @ 0x1] RMS level dB: %.1f\n"
                            "[astats@tracks @ 0x1] Peak level dB: %.1f\n",
                            c + 1, rms[c], rms[c] + 6);
    for (int c = 0; c < 8; ++c)
        log += Text::format("[astats@band @ 0x3] Channel: %d\n[astats@band @ 0x3] RMS level dB: %.1f\n",
                            c + 1, band[c]);
    // Keeps the text of a normal summary from " @ " onwards and puts a named instance in front, so
    // that a summary can be tied to its mix by number.
    auto meter = [](int mix, const std::string& integrated, const std::string& peak) {
        std::string summary = finalSummary(integrated, "3.0", peak);
        return "[ebur128@mix" + std::to_string(mix) + summary.substr(summary.find(" @ "));
    };
    // Mix 1 prints a placeholder first and its real summary later, and the mixes are out of order.
    // Each must be found by name and its last summary used, which gives -24.0 for mix 1.
    log += meter(1, "-70.0", "-inf") + meter(0, "-21.5", "-8.0") + meter(1, "-24.0", "-6.5") +
           meter(2, "-21.0", "-7.0") + meter(3, "-25.0", "-9.0");
    // Tracks 1–6 fall silent from 0 and sound again between 0.9 and 1.5 s (in the log in time order);
    // then four of them pause together, which leaves the programme playing. Track 7 is silent
    // throughout.
    const std::pair<int, double> ends[] = {{2, 0.9}, {0, 1.0}, {4, 1.1}, {1, 1.2}, {5, 1.3}, {3, 1.5}};
    // Log channels count from 0 and tracks from 1, so channels 0 to 6 are tracks 1 to 7; track 8
    // never falls silent.
    for (int c = 0; c < 7; ++c)
        log += Text::format("[silencedetect @ 0x4] channel: %d | silence_start: 0\n", c);
    // Channel 2 sounds first, at 0.9, so the six tracks are silent together only from 0 to 0.9,
    // though channel 3 stays silent until 1.5.
    for (const auto& [c, end] : ends)
        log += Text::format(
            "[silencedetect @ 0x4] channel: %d | silence_end: %.1f | silence_duration: %.1f\n", c, end, end);
    // Channels 4 and 5 keep playing from 5 to 6, so this pause must not split the island from 0.9
    // to 10.
    for (int c = 0; c < 4; ++c)
        log += Text::format("[silencedetect @ 0x4] channel: %d | silence_start: 5\n", c);
    for (int c = 0; c < 4; ++c)
        log += Text::format("[silencedetect @ 0x4] channel: %d | silence_end: 6 | silence_duration: 1\n", c);
    log += "[silencedetect @ 0x4] channel: 6 | silence_end: 10 | silence_duration: 10\n";

    SignalInfo s = SA::parse(log, 10);
    SA::extend(s, log, tracks, std::nullopt, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.channelLevels && s.channelLevels->size() == 8);
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(s.channelLevels->at(c).rmsDb, rms[c]);
        EXPECT_EQ(s.channelLevels->at(c).highBandRmsDb, band[c]);
    }
    ASSERT_TRUE(s.trackMixes);
    // Each entry starts with the mix's first track and channel count, followed by loudness, peak
    // and range. They stand in the order of the mix numbers, not of the log.
    EXPECT_EQ(*s.trackMixes, (std::vector<TrackMix>{{1, 2, -21.5, -8.0, 3.0},
                                                    {1, 6, -24.0, -6.5, 3.0},
                                                    {7, 2, -21.0, -7.0, 3.0},
                                                    {3, 6, -25.0, -9.0, 3.0}}));
    MediaInfo measured = tracks;
    // The measurements go into a copy of the file's record because programme() is asked of the
    // MediaInfo, and its choice rests on them.
    measured.signal = s;
    EXPECT_EQ(measured.programme().description(),
              "5.1 on tracks 1–6; LFE on track 4; stereo on tracks 7–8 scored on its own");
    // This is the loudness of mix 1, the chosen 5.1, and not the -25.0 of mix 3, whose summary
    // comes last in the log.
    EXPECT_EQ(s.integratedLKFS, -24.0);
    EXPECT_EQ(s.truePeakDb, -6.5);
    EXPECT_EQ(s.loudnessRangeLU, 3.0);
    EXPECT_EQ(s.headSilenceSeconds, 0.9);
    EXPECT_EQ(s.longestSilenceSeconds, 0.9);
    EXPECT_EQ(s.audioIslands, (std::vector<TimeSpan>{{0.9, 10}}));
}

TEST(SignalAnalyzerExtend, PictureMeasurementsUseThePixelFormatDepth) {
    // A 10-bit file whose frames use 8 bits: codes are in 10-bit units, so 940 is white, not overshoot.
    MediaInfo video = media(true, 0, 1920, 1080, 10);
    std::string log;
    // On the 10-bit scale 64 is 0% and 940 is (940 - 64) / 876 = 100%. Taking the depth of 8
    // printed here would put 940 at about 422%.
    for (int i = 0; i < 8; ++i)
        log += "lavfi.signalstats.YMIN=64\nlavfi.signalstats.YMAX=940\nlavfi.signalstats.YDIF=2.08333e+01\n"
               "lavfi.signalstats.YBITDEPTH=8\n";
    // Four whole frames of 192x108 in yuv444p: a luma plane of 20736 bytes at 16, 66, 116 and 166
    // in turn, then two chroma planes of the same size at the neutral 128.
    std::string frames;
    for (int i = 0; i < 4; ++i)
        frames += std::string(20736, char(16 + 50 * i)) + std::string(2 * 20736, char(128));
    SignalInfo s;
    SA::extend(s, log, video, frames, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.levels);
    EXPECT_NEAR(s.levels->yMinPercent, 0, 0.01);
    EXPECT_NEAR(s.levels->yMaxPercent, 100, 0.01);
    ASSERT_TRUE(s.cadence);
    // The cadence counts the frames in the log, not the four sampled ones. None is a duplicate, as
    // each differs from the one before by about 20.8.
    EXPECT_EQ(s.cadence->frameCountSeen, 8);
    EXPECT_EQ(s.cadence->duplicateCount, 0);
    ASSERT_TRUE(s.detail); // without the detail branch: a record with no PSNR values
    EXPECT_FALSE(s.detail->halfResPsnrDb);
    EXPECT_EQ(s.detail->samplesMeasured, 0);

    // Unknown pixel format depth: the largest per-frame depth, else 8.
    MediaInfo unknown = media(true, 0, 1920, 1080, std::nullopt);
    SignalInfo u;
    SA::extend(u, "lavfi.signalstats.YMIN=16\nlavfi.signalstats.YMAX=235\nlavfi.signalstats.YBITDEPTH=8\n", unknown,
               frames, 4, "", "", std::nullopt);
    ASSERT_TRUE(u.levels);
    // With depth 8, 235 is (235 - 16) / 219 = 100%; on a 10-bit scale it would be under 20%.
    EXPECT_NEAR(u.levels->yMaxPercent, 100, 0.01);

    // Levels frames that are not whole leave the levels out.
    SignalInfo broken;
    // A frame takes 3 x 20736 = 62208 bytes, so 100 bytes can't hold even one.
    SA::extend(broken, log, video, std::string(100, '\0'), 4, "", "", std::nullopt);
    EXPECT_FALSE(broken.levels);
}

} // namespace
} // namespace trellmoor
