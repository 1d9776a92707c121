#include "kit/signal/SignalAnalyzer.h"
#include "kit/base/Regex.h"
#include "kit/base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

using Groups = std::vector<std::vector<std::string>>;
namespace SA = SignalAnalyzer;

TEST(SignalAnalyzerMatches, CapturesEveryMatchAndLeavesOutGroupsThatTookNoPart) {
    struct Case {
        std::string pattern, text;
        Groups groups;
        std::optional<std::string> first;
    } cases[] = {
        {"crop=(\\d+):(\\d+)", "crop=320:180 x crop=1920:800", {{"320", "180"}, {"1920", "800"}}, "320"},
        {"(a)?(b)", "b ab", {{"b"}, {"a", "b"}}, std::nullopt}, // group 1 missing from the first match
        {"silence_end", "silence_end silence_end", {{}, {}}, std::nullopt},
        {"I:\\s+(-?[\\d.]+|-inf)\\s+LUFS", "  I:   -inf LUFS", {{"-inf"}}, "-inf"},
        {"(\\d+", "12", {}, std::nullopt}, // invalid pattern
        {"(x)", "", {}, std::nullopt},
        {"caf(\\S)", "caf\xC3\xA9", {{"\xC3\xA9"}}, "\xC3\xA9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Regex::matches(c.pattern, c.text), c.groups) << c.pattern;
        EXPECT_EQ(Regex::firstMatch(c.pattern, c.text), c.first) << c.pattern;
    }
}

TEST(SignalAnalyzerTextFrames, StepSelectNamesAndTimes) {
    struct Case {
        double rate, sourceRate;
        std::int64_t step;
    } cases[] = {{2, 25, 12}, {1, 23.976, 23}, {10, 5, 1}, {0, 0, 12}, {-1, 50, 25}};
    for (const auto& c : cases) {
        SA::TextFrameRequest request{"/tmp/t", c.rate, c.sourceRate, 640};
        EXPECT_EQ(request.step(), c.step) << c.rate << " " << c.sourceRate;
    }
    SA::TextFrameRequest request{"/tmp/t", 2, 25, 640};
    EXPECT_EQ(request.selectFilter(), "select='not(mod(n\\,12))'");
    EXPECT_EQ(request.path(1), std::filesystem::path("/tmp/t/00001.png"));
    EXPECT_EQ(request.path(123), std::filesystem::path("/tmp/t/00123.png"));
    EXPECT_DOUBLE_EQ(request.time(1), 0);
    EXPECT_DOUBLE_EQ(request.time(3), 2 * 12 / 25.0);
}

TEST(SignalAnalyzerPlan, LevelsRateFollowsTheDuration) {
    struct Case {
        double duration, rate;
    } cases[] = {{0, 4}, {360, 4}, {400, 2}, {1500, 1}, {3000, 0.5}, {7200, 0.25}};
    for (const auto& c : cases)
        EXPECT_EQ(SA::levelsSampleRate(c.duration), c.rate) << c.duration;
}

MediaInfo media(bool withVideo, std::int64_t channels, std::int64_t width = 1920, std::int64_t height = 1080,
                std::optional<std::int64_t> bitDepth = 8, double fps = 25, double duration = 30) {
    MediaInfo m;
    m.url = "/media/spot.mp4";
    m.durationSeconds = duration;
    if (withVideo) {
        VideoStreamInfo v;
        v.width = width;
        v.height = height;
        v.pixFmt = "yuv420p";
        v.nominalFrameRate = fps;
        v.bitDepth = bitDepth;
        m.video = v;
    }
    if (channels > 0) {
        AudioStreamInfo a;
        a.codec = "aac";
        a.sampleRate = 48000;
        a.channels = channels;
        m.audio = a;
    }
    return m;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SignalAnalyzerPlan, GraphAndOutputsFollowTheStreams) {
    const std::filesystem::path scratch = "/tmp/signal-X";
    struct Case {
        const char* name;
        MediaInfo media;
        std::vector<std::string> inGraph, notInGraph, inArguments, notInArguments;
    } cases[] = {
        {"audio only, stereo",
         media(false, 2),
         {"[0:a:0]asplit=3[amain][alevels][aphase]", "[phaseout]"},
         {"[0:v:0]", "[vmain]"},
         {"[levelsout]", "[aout]", "[phaseout]"},
         {"[levels]", "pipe:1"}},
        {"video only",
         media(true, 0),
         {"split=2[vfull][vlv]", "scale=480:ih:flags=fast_bilinear,format=yuv420p,idet,signalstats"},
         {"[0:a:0]", "gray10le"},
         {"[levels]", "[vmain]"},
         {"[levelsout]", "[aout]", "[phaseout]", "[bitsout]"}},
        {"mono", media(true, 1), {"[0:a:0]asplit=2[amain][alevels];"}, {"[aphase]"}, {"[aout]"}, {"[phaseout]"}},
        {"640 wide", media(true, 2, 640, 360), {"[vfull]format=yuv420p,idet"}, {"scale=480:ih"}, {}, {}},
        {"641 wide", media(true, 2, 641, 360), {"[vfull]scale=480:ih:flags=fast_bilinear,"}, {}, {}, {}},
        {"10 bits",
         media(true, 2, 1920, 1080, 10),
         {"split=3[vfull][vlv][vbits]", "format=gray10le[bitsout]"},
         {},
         {"[bitsout]", "/tmp/signal-X/bits.raw"},
         {}},
        {"12 bits", media(true, 2, 1920, 1080, 12), {"format=gray12le[bitsout]"}, {}, {}, {}},
        {"16 bits", media(true, 2, 1920, 1080, 16), {"format=gray12le[bitsout]"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = SA::plan("/media/spot.mp4", c.media, {}, scratch, false);
        for (const auto& text : c.inGraph)
            EXPECT_NE(p.graph.find(text), std::string::npos) << text << "\n" << p.graph;
        for (const auto& text : c.notInGraph)
            EXPECT_EQ(p.graph.find(text), std::string::npos) << text << "\n" << p.graph;
        for (const auto& text : c.inArguments)
            EXPECT_TRUE(has(p.arguments, text)) << text;
        for (const auto& text : c.notInArguments)
            EXPECT_FALSE(has(p.arguments, text)) << text;
    }
}

MediaInfo withTracks(MediaInfo m, std::vector<AudioTrack> tracks) {
    m.audio->channels = tracks.front().channels;
    m.audio->channelLayout = tracks.front().channelLayout;
    m.audio->streamCount = std::int64_t(tracks.size());
    m.audio->tracks = std::move(tracks);
    return m;
}

// Leading mono tracks are merged, every track a channel, and the programme taken out of the merge for
// the loudness meter, the windows and the phase meter; the per-channel summary sees every track.
TEST(SignalAnalyzerPlan, MonoTracksAreMergedAndTheProgrammeTakenOut) {
    const AudioTrack mono{1, std::nullopt, 30.0};
    struct Case {
        const char* name;
        MediaInfo media;
        std::vector<std::string> soundChains;
    } cases[] = {
        {"four mono tracks, stereo on 1 and 2",
         withTracks(media(true, 1), std::vector<AudioTrack>(4, mono)),
         {"[0:a:0][0:a:1][0:a:2][0:a:3]amerge=inputs=4,asplit=3[amain][alevels][aphase]",
          "[alevels]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall="
          "none:"
          "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]",
          "[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+Bit_depth,"
          "pan=stereo|c0=c0|c1=c1,ebur128=peak=true,silencedetect=n=-50dB:d=0.5[aout]",
          "[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
          "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]"}},
        {"six mono tracks tagged 5.1 with side surrounds, an M&E track ending early",
         withTracks(media(false, 1), {{1, "1 channels (FL)", 30.0},
                                      {1, "1 channels (FR)", 30.0},
                                      {1, "mono", 30.0},
                                      {1, "1 channels (LFE)", 30.0},
                                      {1, "1 channels (SL)", 30.0},
                                      {1, "1 channels (SR)", 30.0},
                                      {1, std::nullopt, 29.5}}),
         {"[0:a:6]apad=whole_dur=30.000000[atrack6]",
          "[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5][atrack6]amerge=inputs=7,asplit=3[amain][alevels]["
          "aphase]",
          "[alevels]pan=5.1(side)|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5,asetnsamples=n=4800,astats=metadata=1:"
          "reset=1:measure_overall=none:measure_perchannel=RMS_level+Peak_level,ametadata=mode=print["
          "levelsout]",
          "[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+Bit_depth,"
          "pan=5.1(side)|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5,ebur128=peak=true,silencedetect=n=-50dB:d=0.5["
          "aout]",
          "[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
          "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = SA::plan("/media/spot.mxf", c.media, {}, "/tmp/s", false);
        EXPECT_EQ(p.soundChains, c.soundChains);
        EXPECT_NE(p.graph.find(Text::join(c.soundChains, ";")), std::string::npos) << p.graph;
    }

    // A stereo stream and a stereo M&E: the first stream, as one stream alone is measured.
    const auto single = SA::plan("/media/spot.mxf", media(true, 2), {}, "/tmp/s", false);
    const auto pair =
        SA::plan("/media/spot.mxf", withTracks(media(true, 2), {{2, "stereo", 30.0}, {2, "stereo", 30.0}}),
                 {}, "/tmp/s", false);
    EXPECT_EQ(pair.graph, single.graph);
    EXPECT_EQ(pair.graph.find("amerge"), std::string::npos);
}

TEST(SignalAnalyzerPlan, ProgrammeLoudnessAfterALeaderJoinsTheSameTracks) {
    AudioStreamInfo audio;
    audio.channels = 1;
    audio.streamCount = 4;
    audio.tracks = std::vector<AudioTrack>(4, AudioTrack{1, std::nullopt, 20.0});
    EXPECT_EQ(SA::loudnessArguments("/m.mxf", 10, audio.programme()),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "10.000", "-i", "/m.mxf",
                                        "-filter_complex",
                                        "[0:a:0][0:a:1]amerge=inputs=2,pan=stereo|c0=c0|c1=c1,"
                                        "ebur128=framelog=verbose[loudness]",
                                        "-map", "[loudness]", "-f", "null", "-"}));
    EXPECT_EQ(SA::loudnessArguments("/m.mxf", 10),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "10.000", "-i", "/m.mxf", "-map",
                                        "0:a:0", "-af", "ebur128=framelog=verbose", "-f", "null", "-"}));
}

TEST(SignalAnalyzerPlan, FullCommandOfAStereoVideoFile) {
    const auto p = SA::plan("/media/spot.mp4", media(true, 2, 1920, 1080, 8, 25, 30), {}, "/tmp/s", false);
    EXPECT_EQ(p.graph,
              "[0:v:0]cropdetect=limit=24:round=2:reset=0,blackdetect=d=0.02:pix_th=0.10,freezedetect=n=-60dB:d=1.0,"
              "split=2[vfull][vlv];"
              "[vlv]select='not(mod(n\\,6))',scale=192:108:flags=area:out_range=limited,format=yuv444p[levels];"
              "[vfull]scale=480:ih:flags=fast_bilinear,format=yuv420p,idet,signalstats,"
              "metadata=mode=print:key=lavfi.signalstats.YMIN,metadata=mode=print:key=lavfi.signalstats.YMAX,"
              "metadata=mode=print:key=lavfi.signalstats.YDIF,metadata=mode=print:key=lavfi.signalstats.YBITDEPTH"
              "[vmain];"
              "[0:a:0]asplit=3[amain][alevels][aphase];"
              "[alevels]asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
              "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout];"
              "[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+Bit_depth,"
              "ebur128=peak=true,silencedetect=n=-50dB:d=0.5[aout];"
              "[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
              "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]");
    const std::vector<std::string> expected = {
        "-hide_banner", "-nostats", "-y", "-i", "/media/spot.mp4", "-filter_complex", p.graph,
        "-map", "[levels]", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv444p", "pipe:1",
        "-map", "[vmain]", "-f", "null", "-",
        "-map", "[levelsout]", "-f", "null", "-",
        "-map", "[aout]", "-f", "null", "-",
        "-map", "[phaseout]", "-f", "null", "-"};
    EXPECT_EQ(p.arguments, expected);
    EXPECT_EQ(p.levelsStep, 6);
    EXPECT_DOUBLE_EQ(p.levelsRate, 25.0 / 6);
}

TEST(SignalAnalyzerPlan, LevelsStepAndPreviewSize) {
    struct StepCase {
        double fps, duration;
        std::int64_t step;
    } steps[] = {{29.97, 60, 7}, {23.976, 7200, 96}, {0, 60, 6}};
    for (const auto& c : steps) {
        const auto p = SA::plan("/m.mp4", media(true, 2, 1920, 1080, 8, c.fps, c.duration), {}, "/tmp/s", false);
        EXPECT_EQ(p.levelsStep, c.step) << c.fps;
    }

    struct PreviewCase {
        std::int64_t width, height, wanted, previewWidth, previewHeight;
    } previews[] = {{1920, 1080, 960, 960, 540}, {720, 576, 960, 720, 576}, {1080, 1920, 960, 960, 1706}};
    for (const auto& c : previews) {
        SA::Options options;
        options.previewWidth = c.wanted;
        const auto p = SA::plan("/m.mp4", media(true, 2, c.width, c.height), options, "/tmp/s", true);
        EXPECT_EQ(p.previewWidth, c.previewWidth);
        EXPECT_EQ(p.previewHeight, c.previewHeight);
        const std::string chain = "scale=" + std::to_string(c.previewWidth) + ":" +
                                  std::to_string(c.previewHeight) +
                                  ":flags=area:out_range=limited,format=yuv444p[preview]";
        EXPECT_NE(p.graph.find(chain), std::string::npos);
        EXPECT_TRUE(has(p.arguments, "/tmp/s/preview.yuv"));
        // Without the pipe there is no preview at all.
        const auto none = SA::plan("/m.mp4", media(true, 2, c.width, c.height), options, "/tmp/s", false);
        EXPECT_EQ(none.graph.find("[vprev]"), std::string::npos);
    }
}

TEST(SignalAnalyzerPlan, DetailTextAndBitsOutputs) {
    SA::Options options;
    options.includeDetail = true;
    options.textFrames = SA::TextFrameRequest{"/tmp/text", 2, 25, 640};
    const auto p = SA::plan("/m.mp4", media(true, 2, 1280, 720, 10), options, "/tmp/s", false);
    EXPECT_NE(p.graph.find("split=5[vfull][vlv][vbits][vq][vtext]"), std::string::npos);
    EXPECT_NE(p.graph.find("[db]scale=iw/2:ih/2:flags=bicubic,scale=1280:720:flags=bicubic[db2]"), std::string::npos);
    EXPECT_NE(p.graph.find("[da1][db2]psnr=stats_file=/tmp/s/half.txt[phalf]"), std::string::npos);
    EXPECT_NE(p.graph.find("[vtext]select='not(mod(n\\,12))',scale='min(640,iw)':-2[text]"), std::string::npos)
        << p.graph;
    const std::vector<std::string> bits = {"-map", "[bitsout]", "-fps_mode", "passthrough", "-f", "rawvideo",
                                           "/tmp/s/bits.raw"};
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), bits.begin(), bits.end()), p.arguments.end());
    const std::vector<std::string> text = {"-map", "[text]", "-pix_fmt", "rgb24", "-compression_level", "1",
                                           "-fps_mode", "passthrough", "-f", "image2", "/tmp/text/%05d.png"};
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), text.begin(), text.end()), p.arguments.end());
    const std::vector<std::string> nulls = {"-map", "[phalf]", "-f", "null", "-", "-map", "[pquarter]"};
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), nulls.begin(), nulls.end()), p.arguments.end());

    // A text request for a file without video adds nothing.
    const auto audio = SA::plan("/m.wav", media(false, 2), options, "/tmp/s", false);
    EXPECT_FALSE(has(audio.arguments, "[text]"));
    EXPECT_EQ(audio.graph.find("psnr"), std::string::npos);
}

TEST(SignalAnalyzerPlan, ScratchPathsAreQuotedForTheGraph) {
    SA::Options options;
    options.includeDetail = true;
    const auto p = SA::plan("/m.mp4", media(true, 0, 320, 180), options, "/tmp/a'b:c,d;e[f]g\\h", false);
    EXPECT_NE(p.graph.find("stats_file=/tmp/a\\\\\\'b\\\\:c\\,d\\;e\\[f\\]g\\\\\\\\h/half.txt[phalf]"),
              std::string::npos)
        << p.graph;
}


// The head and tail of a real ffmpeg 5.1 log: a placeholder summary when the graph is built, the real
// one when the filters close.
const std::string placeholderSummary = R"(  Stream #0:1[0x2]: Audio: pcm_s16le
[Parsed_ebur128_18 @ 0x55acedc06ec0] Summary:

  Integrated loudness:
    I:         -70.0 LUFS
    Threshold:   0.0 LUFS

  Loudness range:
    LRA:         0.0 LU
    Threshold:   0.0 LUFS
    LRA low:     0.0 LUFS
    LRA high:    0.0 LUFS

  True peak:
    Peak:       -inf dBFS
[Parsed_idet_7 @ 0x55acedbfde80] Multi frame detection: TFF:     0 BFF:     0 Progressive:     0 Undetermined:     0
Stream mapping:
  Stream #0:0 (h264) -> cropdetect:default
)";

std::string finalSummary(const std::string& integrated, const std::string& range, const std::string& peak) {
    return "[Parsed_ebur128_18 @ 0x55acee4a8640] Summary:\n\n  Integrated loudness:\n    I:         " + integrated +
           " LUFS\n    Threshold: -43.0 LUFS\n\n  Loudness range:\n    LRA:        " + range +
           " LU\n    Threshold: -53.0 LUFS\n\n  True peak:\n    Peak:      " + peak + " dBFS\n";
}

TEST(SignalAnalyzerParse, LoudnessComesFromTheLastSummary) {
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
        EXPECT_EQ(s.integratedLKFS, c.integrated);
        EXPECT_EQ(s.loudnessRangeLU, c.range);
        EXPECT_EQ(s.truePeakDb, c.peak);
    }
}

TEST(SignalAnalyzerParse, SilencesHeadSilenceAndIslands) {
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
    log += "[blackdetect @ 0x1] black_start:0 black_end:1.04 black_duration:1.04\n";
    log += "[blackdetect @ 0x1] black_start:12.5 black_end:13 black_duration:0.5\n";
    log += "[blackdetect @ 0x1] black_start:29.5 black_end:29.95 black_duration:0.45\n";
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 0.04\n";
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_duration: 2.5\n";
    log += "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 10\n";
    for (int i = 0; i < 2; ++i)
        log += "[cropdetect @ 0x3] x1:0 x2:1919 y1:0 y2:1079 w:1920 h:1080 x:0 y:0 crop=1920:1080:0:0\n";
    for (int i = 0; i < 5; ++i)
        log += "[cropdetect @ 0x3] x1:0 x2:1919 y1:140 y2:939 w:1920 h:800 x:0 y:140 crop=1920:800:0:140\n";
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
    EXPECT_EQ(frozen.blackRuns, std::vector<TimeSpan>{});
    EXPECT_FALSE(frozen.activePicture);
    EXPECT_FALSE(frozen.interlacedRatio);
}

TEST(SignalAnalyzerParse, TrailingRun) {
    const std::string start = R"(start:\s*(-?[\d.]+))";
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 5", 30), 25);
    EXPECT_EQ(SA::trailingRun(start, 0, "start: -1", 30), 30);
    EXPECT_EQ(SA::trailingRun(start, 1, "start: 5", 30), std::nullopt);
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 5", 0), std::nullopt);
    EXPECT_EQ(SA::trailingRun(start, 0, "start: 31", 30), std::nullopt);
    EXPECT_EQ(SA::trailingRun(start, 0, "", 30), std::nullopt);
}

FFTool::Result output(std::size_t bytes, std::int32_t status) {
    return FFTool::Result{std::string(bytes, '\0'), "", status};
}

// A video frame as the metadata printer logs it.
std::string frameLine(int frame, double seconds) {
    return Text::format("[Parsed_metadata_9 @ 0x5566] frame:%d    pts:%d   pts_time:%g\n", frame, frame * 512,
                        seconds);
}

TEST(SignalAnalyzerValidate, AcceptsOnlyOutputThatCoversTheFile) {
    const std::size_t frames100 = 62208 * 100;
    const std::string ranToTheEnd =
        placeholderSummary + frameLine(749, 29.96) + finalSummary("-18.0", "1.0", "-17.0");
    const std::string diedHalfWay =
        placeholderSummary + frameLine(300, 12) + finalSummary("-18.0", "1.0", "-17.0");
    const std::string placeholderOnly = placeholderSummary + frameLine(749, 29.96);
    // ffmpeg echoes a file's tags, indented, in the stream listing: they are no media time.
    const std::string taggedHalfWay = placeholderSummary + "    comment         : pts_time:29.96\n" +
                                      frameLine(300, 12) + finalSummary("-18.0", "1.0", "-17.0");
    struct Case {
        const char* name;
        MediaInfo media;
        FFTool::Result result;
        std::string log;
        const char* outcome; // "accepted", "failed" (FFToolError) or "damaged"
    } cases[] = {
        {"whole levels frames", media(true, 2), output(frames100, 0), ranToTheEnd, "accepted"},
        {"a byte too many", media(true, 2), output(frames100 + 1, 0), ranToTheEnd, "failed"},
        {"no levels frames", media(true, 2), output(0, 0), ranToTheEnd, "failed"},
        {"sound only without summary", media(false, 2), output(0, 0), frameLine(1, 29.9), "failed"},
        {"sound only with summary", media(false, 2), output(0, 0), ranToTheEnd, "accepted"},
        {"failed exit after the whole file", media(true, 2), output(frames100, 1), ranToTheEnd, "accepted"},
        {"failed exit half way", media(true, 2), output(frames100, 1), diedHalfWay, "damaged"},
        {"clean exit half way (a truncated file)", media(true, 2), output(frames100, 0), diedHalfWay,
         "damaged"},
        {"a tag is no media time", media(true, 2), output(frames100, 0), taggedHalfWay, "damaged"},
        {"failed exit with only the early summary", media(true, 2), output(frames100, 1), placeholderOnly,
         "failed"},
        {"failed exit, picture only, to the end", media(true, 0), output(frames100, 1), frameLine(749, 29.2),
         "accepted"},
        {"failed exit, picture only, half way", media(true, 0), output(frames100, 1), frameLine(300, 12),
         "damaged"},
        {"failed exit with nothing", media(true, 2), output(frames100, 1), "Conversion failed!\n", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SA::validate(c.media, c.result, c.log);
            EXPECT_STREQ(c.outcome, "accepted");
        } catch (const FFToolError& e) {
            EXPECT_STREQ(c.outcome, "failed");
            EXPECT_EQ(e.kind, FFToolError::Kind::failed);
            EXPECT_EQ(e.status, c.result.status);
            EXPECT_EQ(e.stderrText, c.log);
        } catch (const SA::DamagedMediaError& e) {
            EXPECT_STREQ(c.outcome, "damaged");
            EXPECT_EQ(e.stoppedAtSeconds, 12);
            EXPECT_STREQ(e.what(),
                         "Decoding stopped at 12.00 s of 30.00 s: the file looks truncated or damaged.");
        }
    }
}

TEST(SignalAnalyzerValidate, DecodeErrorsFailTheAnalysisWithTheirCountAndFirstPlace) {
    std::string log = placeholderSummary + frameLine(100, 4);
    log += "[h264 @ 0x77] Invalid NAL unit size (-259158988 > 845).\n";
    log += "Error while decoding stream #0:0: Invalid data found when processing input\n";
    log += "    Last message repeated 2 times\n";
    log += frameLine(110, 4.4);
    log += "/tmp/signal-X/input.mp4: corrupt decoded frame in stream 0\n";
    log += "Error while decoding stream #0:1: Invalid data found when processing input\n";
    log += "    comment         : Error while decoding stream #0:1: a tag\n"; // indented: a tag, not an error
    log += frameLine(749, 29.96) + finalSummary("-18.0", "1.0", "-17.0");

    const auto found = SA::inspectDecode(log);
    EXPECT_EQ(found.errors, 5);
    EXPECT_EQ(found.firstErrorSeconds, 4);
    EXPECT_EQ(found.reachedSeconds, 29.96);
    try {
        SA::validate(media(true, 2), output(62208 * 100, 0), log);
        ADD_FAILURE() << "accepted";
    } catch (const SA::DamagedMediaError& e) {
        EXPECT_FALSE(e.stoppedAtSeconds);
        EXPECT_EQ(e.decodeErrors, 5);
        EXPECT_STREQ(e.what(),
                     "ffmpeg reported 5 decode errors, the first at about 4.00 s: the file looks damaged.");
    }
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
    const std::string findings = SA::filterOutput(log);
    EXPECT_EQ(findings.find("comment"), std::string::npos);
    EXPECT_EQ(findings.find("Input #0"), std::string::npos);

    SignalInfo s = SA::parse(findings, 4);
    EXPECT_EQ(s.blackRuns, (std::vector<TimeSpan>{{0, 0.5}}));
    EXPECT_EQ(s.integratedLKFS, -21);
    EXPECT_EQ(s.loudnessRangeLU, 0);
    EXPECT_EQ(s.truePeakDb, -18);
    EXPECT_EQ(s.interlacedRatio, 0);

    // Two channels expected, one printed: the second is not taken from the next filter's block.
    SA::extend(s, findings, media(false, 2), std::nullopt, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.channelLevels);
    EXPECT_EQ(*s.channelLevels, (std::vector<ChannelLevel>{{-21.0, std::nullopt, std::nullopt}}));
}

TEST(SignalAnalyzerExtend, ChannelLevelsSeriesAndPhase) {
    MediaInfo stereo = media(false, 2);
    stereo.audio->codec = "pcm";
    std::string log = "[Parsed_astats_17 @ 0x1] Channel: 1\n[Parsed_astats_17 @ 0x1] Peak level dB: -18.0\n"
                      "[Parsed_astats_17 @ 0x1] RMS level dB: -21.0\n[Parsed_astats_17 @ 0x1] Bit depth: 16/16\n"
                      "[Parsed_astats_17 @ 0x1] Channel: 2\n[Parsed_astats_17 @ 0x1] Peak level dB: -inf\n"
                      "[Parsed_astats_17 @ 0x1] RMS level dB: -inf\n[Parsed_astats_17 @ 0x1] Bit depth: 0/0\n"
                      "[Parsed_astats_15 @ 0x2] Channel: 1\n[Parsed_astats_15 @ 0x2] Peak level dB: -1.0\n";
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
    EXPECT_EQ(s.channelSeries->sampleHz, 10);
    EXPECT_EQ(s.channelSeries->rms, (std::vector<std::vector<float>>{{-21, -21, -21, -21}, {-99, -99, -99, -99}}));
    EXPECT_EQ(s.channelSeries->peak[0], (std::vector<float>{-18.1f, -18.1f, -18.1f, -18.1f}));
    ASSERT_TRUE(s.phase);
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
    EXPECT_EQ(m.channelSeries->sampleHz, 5);
    EXPECT_EQ(m.channelSeries->rms[0].size(), 3000u);
    EXPECT_EQ(m.channelSeries->rms[0][1], -20); // even positions kept

    // Three mono tracks with the programme on the first two: a level per track, windows and phase for
    // the programme's two channels.
    MediaInfo tracks =
        withTracks(media(false, 1), std::vector<AudioTrack>(3, AudioTrack{1, std::nullopt, 1.0}));
    std::string trackLog;
    for (int channel = 1; channel <= 3; ++channel)
        trackLog +=
            Text::format("[Parsed_astats_9 @ 0x1] Channel: %d\n[Parsed_astats_9 @ 0x1] Peak level dB: "
                         "-%d.0\n[Parsed_astats_9 @ 0x1] RMS level dB: -%d.0\n",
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

TEST(SignalAnalyzerExtend, PictureMeasurementsUseThePixelFormatDepth) {
    // A 10-bit file whose frames use 8 bits: codes are in 10-bit units, so 940 is white, not overshoot.
    MediaInfo video = media(true, 0, 1920, 1080, 10);
    std::string log;
    for (int i = 0; i < 8; ++i)
        log += "lavfi.signalstats.YMIN=64\nlavfi.signalstats.YMAX=940\nlavfi.signalstats.YDIF=2.08333e+01\n"
               "lavfi.signalstats.YBITDEPTH=8\n";
    std::string frames;
    for (int i = 0; i < 4; ++i)
        frames += std::string(20736, char(16 + 50 * i)) + std::string(2 * 20736, char(128));
    SignalInfo s;
    SA::extend(s, log, video, frames, 4, "", "", std::nullopt);
    ASSERT_TRUE(s.levels);
    EXPECT_NEAR(s.levels->yMinPercent, 0, 0.01);
    EXPECT_NEAR(s.levels->yMaxPercent, 100, 0.01);
    ASSERT_TRUE(s.cadence);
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
    EXPECT_NEAR(u.levels->yMaxPercent, 100, 0.01);

    // Levels frames that are not whole leave the levels out.
    SignalInfo broken;
    SA::extend(broken, log, video, std::string(100, '\0'), 4, "", "", std::nullopt);
    EXPECT_FALSE(broken.levels);
}

TEST(SignalAnalyzerPop, ArgumentsAndReadings) {
    auto arguments = SA::popArguments("/m.mov", -0.2, 0.04);
    EXPECT_EQ(arguments, (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "0.000", "-t", "0.040", "-i",
                                                   "/m.mov", "-af",
                                                   "volumedetect,aspectralstats,ametadata=mode=print:file=-", "-f",
                                                   "null", "-"}));
    EXPECT_EQ(SA::popArguments("/m.mov", 1.23456, 1)[3], "1.235");

    const std::string silentFrame = "frame:0    pts:0       pts_time:0\nlavfi.aspectralstats.1.mean=0\n"
                                    "lavfi.aspectralstats.1.centroid=1\n";
    struct Case {
        const char* name;
        std::string output, log;
        SA::PopMeasurement expected;
    } cases[] = {
        {"smallest centroid",
         "frame:0 pts:0 pts_time:0\nlavfi.aspectralstats.1.mean=0.5\nlavfi.aspectralstats.1.centroid=1012.5\n"
         "lavfi.aspectralstats.2.centroid=998.1\nframe:1 pts:1 pts_time:0.02\nlavfi.aspectralstats.1.centroid=1003.0\n",
         "[Parsed_volumedetect_0 @ 0x1] max_volume: -6.0 dB\n", {998.1, -6.0}},
        {"silent frames do not count", silentFrame + "frame:1 pts:1024 pts_time:0.02\nlavfi.aspectralstats.1.mean=2\n"
         "lavfi.aspectralstats.1.centroid=1026.4\n", "max_volume: -6.1 dB\n", {1026.4, -6.1}},
        {"only silence", silentFrame, "", {}},
        {"not a number", "lavfi.aspectralstats.1.centroid=nan\n", "max_volume: -inf dB\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SA::readPop(c.output, c.log), c.expected);
    }
    EXPECT_EQ(SA::measurePop("/m.mov", 1, 0), SA::PopMeasurement{});
}

} // namespace
} // namespace trellmoor
