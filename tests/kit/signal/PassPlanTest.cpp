/*
 * Checks the ffmpeg command planned for the measuring pass, as text and without running it. plan
 * takes the file's MediaInfo, the options, a scratch directory and a flag that allows the preview,
 * and returns a filter graph, the argument list and the rates and sizes derived on the way. Graph
 * and arguments must agree: an output label made in the graph has to be mapped in the arguments.
 * Most tests look for fragments, while one pins a complete command. The text frame helper is
 * tested apart, since its steps, file names and times must match what the planned command writes.
 */
#include "kit/signal/PassPlan.h"
#include "kit/signal/PassFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

TEST(SignalAnalyzerTextFrames, StepSelectNamesAndTimes) {
    // The step is the source rate divided by the wanted rate, rounded down but at least 1: 25 / 2
    // = 12.5 gives 12, and 5 / 10 gives 1. A rate of zero or less acts as 2, so 50 gives 25, and
    // with both rates 0 the result is the same 12 as for 2 from 25.
    struct Case {
        double rate, sourceRate;
        std::int64_t step;
    } cases[] = {{2, 25, 12}, {1, 23.976, 23}, {10, 5, 1}, {0, 0, 12}, {-1, 50, 25}};
    for (const auto& c : cases) {
        SA::TextFrameRequest request{"/tmp/t", c.rate, c.sourceRate, 640};
        EXPECT_EQ(request.step(), c.step) << c.rate << " " << c.sourceRate;
    }
    SA::TextFrameRequest request{"/tmp/t", 2, 25, 640};
    // The filter keeps frames 0, 12, 24 and so on. The doubled backslash in the literal is a
    // single one in the filter text.
    EXPECT_EQ(request.selectFilter(), "select='not(mod(n\\,12))'");
    // Numbers start at 1 and are padded to five digits, matching the %05d.png pattern of the
    // planned text output.
    EXPECT_EQ(request.path(1), std::filesystem::path("/tmp/t/00001.png"));
    EXPECT_EQ(request.path(123), std::filesystem::path("/tmp/t/00123.png"));
    EXPECT_DOUBLE_EQ(request.time(1), 0);
    // Image 3 is source frame 24, at 24 / 25 = 0.96 s. Times follow the rounded step; the
    // requested rate of 2 would put it at 1.0 s.
    EXPECT_DOUBLE_EQ(request.time(3), 2 * 12 / 25.0);
}

TEST(SignalAnalyzerPlan, LevelsRateFollowsTheDuration) {
    // The rate falls by halves as the file gets longer, which limits the number of frames: 360 s
    // at 4 is 1440 frames and 7200 s at 0.25 is 1800, where a fixed 4 would give 28800. An unknown
    // duration of 0 gets the highest rate.
    struct Case {
        double duration, rate;
    } cases[] = {{0, 4}, {360, 4}, {400, 2}, {1500, 1}, {3000, 0.5}, {7200, 0.25}};
    for (const auto& c : cases)
        EXPECT_EQ(SA::levelsSampleRate(c.duration), c.rate) << c.duration;
}

// Matches whole arguments, so "[levels]" is not found in "[levelsout]". The graph is one string
// and is searched for fragments instead.
bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SignalAnalyzerPlan, GraphAndOutputsFollowTheStreams) {
    const std::filesystem::path scratch = "/tmp/signal-X";
    // The cases sit on the limits of each branch. Width 640 is measured unscaled and 641 is scaled
    // to 480; one channel drops the phase branch; 8 bits have no bits output, 10 use gray10le, and
    // 16 share gray12le with 12. The count in split or asplit must rise and fall with its labels,
    // since ffmpeg rejects a graph with an unconnected output.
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
        // The graph is printed on failure because a missing fragment alone doesn't show which
        // branch was planned instead.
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

// Leading mono tracks are merged, every track a channel. The per-channel summary and the silence
// detector see every track, the windows and the phase meter the leading tracks, and every mix the
// tracks may carry has a loudness meter of its own; untagged tracks that may carry a 5.1 are also
// measured above 200 Hz, where an LFE has next to nothing.
TEST(SignalAnalyzerPlan, MonoTracksAreMergedAndEveryMixMeasured) {
    const AudioTrack mono{1, std::nullopt, 30.0};
    // Windows of 4800 samples last a tenth of a second at 48 kHz, and reset=1 starts the
    // statistics afresh for each, so a printed value describes its own window only.
    const std::string windows = ",asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
                                "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]";
    // The instance name astats@tracks is how the log reader tells this block from the windows'
    // statistics. mono=1 makes silencedetect report each channel by itself, which the programme's
    // common silence is worked out from.
    const std::string tracks = "[amain]astats@tracks=measure_overall=none:measure_perchannel=RMS_level+"
                               "Peak_level+Bit_depth,silencedetect=mono=1:n=-50dB:d=0.5[aout]";
    const std::string phase = "[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
                              "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]";
    // Ends just before the mix number so that each expected chain can add its own.
    const std::string meter = ",ebur128@mix";
    // The asplit count is three fixed branches plus one for each mix, plus the high band where it
    // is measured: 3 + 1 = 4 for four tracks, 3 + 1 + 4 = 8 for eight untagged ones. The 29.5 s
    // track is padded to 30 first because amerge stops with its shortest input, which would cut
    // the other tracks short. Pan channels count from 0, so c6 and c7 are tracks 7 and 8.
    struct Case {
        const char* name;
        MediaInfo media;
        std::vector<std::string> soundChains;
    } cases[] = {
        {"four mono tracks, stereo on 1 and 2",
         withTracks(media(true, 1), std::vector<AudioTrack>(4, mono)),
         {"[0:a:0][0:a:1][0:a:2][0:a:3]amerge=inputs=4,asplit=4[amain][alevels][aphase][mix0]",
          "[alevels]pan=stereo|c0=c0|c1=c1" + windows, tracks,
          "[mix0]pan=stereo|c0=c0|c1=c1,ebur128@mix0=peak=true:framelog=verbose[mix0out]", phase}},
        {"six mono tracks tagged 5.1 with side surrounds, an M&E track ending early",
         withTracks(media(false, 1), {{1, "1 channels (FL)", 30.0},
                                      {1, "1 channels (FR)", 30.0},
                                      {1, "mono", 30.0},
                                      {1, "1 channels (LFE)", 30.0},
                                      {1, "1 channels (SL)", 30.0},
                                      {1, "1 channels (SR)", 30.0},
                                      {1, std::nullopt, 29.5}}),
         {"[0:a:6]apad=whole_dur=30.000000[atrack6]",
          "[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5][atrack6]amerge=inputs=7,asplit=4[amain][alevels]["
          "aphase]["
          "mix0]",
          "[alevels]pan=5.1(side)|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5" + windows, tracks,
          "[mix0]pan=5.1(side)|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5,ebur128@mix0=peak=true:framelog=verbose["
          "mix0out]",
          phase}},
        {"eight untagged mono tracks: stereo, 5.1 and its fold-down, or stereo and 5.1",
         withTracks(media(true, 1), std::vector<AudioTrack>(8, mono)),
         {"[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5][0:a:6][0:a:7]amerge=inputs=8,asplit=8[amain][alevels]["
          "aphase][aband][mix0][mix1][mix2][mix3]",
          "[alevels]pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5" + windows, tracks,
          "[aband]highpass=f=200,highpass=f=200,astats@band=measure_overall=none:measure_perchannel=RMS_"
          "level["
          "bandout]",
          "[mix0]pan=stereo|c0=c0|c1=c1" + meter + "0=peak=true:framelog=verbose[mix0out]",
          "[mix1]pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5" + meter +
              "1=peak=true:framelog=verbose[mix1out]",
          "[mix2]pan=stereo|c0=c6|c1=c7" + meter + "2=peak=true:framelog=verbose[mix2out]",
          "[mix3]pan=5.1|c0=c2|c1=c3|c2=c4|c3=c5|c4=c6|c5=c7" + meter +
              "3=peak=true:framelog=verbose[mix3out]",
          phase}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = SA::plan("/media/spot.mxf", c.media, {}, "/tmp/s", false);
        // Compares the whole list, so a chain that is extra, missing or out of order fails, which
        // a search for fragments would not show.
        EXPECT_EQ(p.soundChains, c.soundChains);
        // The chains must also stand in the graph side by side, joined by semicolons in this same
        // order.
        EXPECT_NE(p.graph.find(Text::join(c.soundChains, ";")), std::string::npos) << p.graph;
        // Every chain's output is mapped, so that it runs.
        for (const std::string& chain : c.soundChains) {
            // The last bracket in a chain opens its final output label.
            const std::string label = chain.substr(chain.rfind('['));
            // Only labels ending in "out]" leave the graph. Others, such as [atrack6] or the
            // closing [mix0] of the split, feed another chain and can't be mapped. The length test
            // comes first so that size() - 4 can't wrap around on a short label.
            if (label.size() > 5 && label.compare(label.size() - 4, 4, "out]") == 0) {
                EXPECT_NE(std::find(p.arguments.begin(), p.arguments.end(), label), p.arguments.end())
                    << label;
            }
        }
    }

    // A stereo stream and a stereo M&E: the first stream, as one stream alone is measured.
    const auto single = SA::plan("/media/spot.mxf", media(true, 2), {}, "/tmp/s", false);
    // Tracks with two channels each are not merged: the second stream changes nothing, and the
    // graph must equal that of a file with one stream.
    const auto pair =
        SA::plan("/media/spot.mxf", withTracks(media(true, 2), {{2, "stereo", 30.0}, {2, "stereo", 30.0}}),
                 {}, "/tmp/s", false);
    EXPECT_EQ(pair.graph, single.graph);
    EXPECT_EQ(pair.graph.find("amerge"), std::string::npos);
}

TEST(SignalAnalyzerPlan, FullCommandOfAStereoVideoFile) {
    const auto p = SA::plan("/media/spot.mp4", media(true, 2, 1920, 1080, 8, 25, 30), {}, "/tmp/s", false);
    // The crop, black and freeze detectors come before the split and so see full-size frames,
    // while idet and signalstats work on the branch scaled to 480. The levels branch gives 192x108
    // frames in yuv444p, the layout the log reader's picture test builds by hand.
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
    // Order matters here: ffmpeg applies the options given before an output to that output, so
    // each map and its format must stand directly ahead of their target.
    const std::vector<std::string> expected = {
        "-hide_banner", "-nostats", "-y", "-i", "/media/spot.mp4", "-filter_complex", p.graph,
        "-map", "[levels]", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv444p", "pipe:1",
        "-map", "[vmain]", "-f", "null", "-",
        "-map", "[levelsout]", "-f", "null", "-",
        "-map", "[aout]", "-f", "null", "-",
        "-map", "[phaseout]", "-f", "null", "-"};
    EXPECT_EQ(p.arguments, expected);
    EXPECT_EQ(p.levelsStep, 6);
    // The stored rate is the real one after rounding the step, 25 / 6 or about 4.17 frames a
    // second, not the wanted 4. Times worked out from 4 would drift.
    EXPECT_DOUBLE_EQ(p.levelsRate, 25.0 / 6);
}

TEST(SignalAnalyzerPlan, LevelsStepAndPreviewSize) {
    // This step is rounded to the nearest frame, unlike the text step, which is rounded down:
    // 23.976 / 0.25 = 95.9 gives 96, and 29.97 / 4 = 7.49 gives 7. A frame rate of 0 gives the
    // same 6 as 25 fps.
    struct StepCase {
        double fps, duration;
        std::int64_t step;
    } steps[] = {{29.97, 60, 7}, {23.976, 7200, 96}, {0, 60, 6}};
    for (const auto& c : steps) {
        const auto p = SA::plan("/m.mp4", media(true, 2, 1920, 1080, 8, c.fps, c.duration), {}, "/tmp/s", false);
        EXPECT_EQ(p.levelsStep, c.step) << c.fps;
    }

    // The preview keeps the picture's shape, is never wider than the source, so 720 stays 720 when
    // 960 is wanted, and has an even height: 1920 x 960 / 1080 = 1706.7 becomes 1706.
    struct PreviewCase {
        std::int64_t width, height, wanted, previewWidth, previewHeight;
    } previews[] = {{1920, 1080, 960, 960, 540}, {720, 576, 960, 720, 576}, {1080, 1920, 960, 960, 1706}};
    for (const auto& c : previews) {
        SA::Options options;
        options.previewWidth = c.wanted;
        // The final true allows the preview; the same options with false, further down, must leave
        // it out.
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
    // Two branches are present for any video here, the 10-bit depth adds the bits, and the two
    // options add detail and text, which makes five.
    EXPECT_NE(p.graph.find("split=5[vfull][vlv][vbits][vq][vtext]"), std::string::npos);
    // The picture is halved and enlarged again so that psnr compares frames of equal size; the
    // difference shows how much detail half the resolution loses.
    EXPECT_NE(p.graph.find("[db]scale=iw/2:ih/2:flags=bicubic,scale=1280:720:flags=bicubic[db2]"), std::string::npos);
    EXPECT_NE(p.graph.find("[da1][db2]psnr=stats_file=/tmp/s/half.txt[phalf]"), std::string::npos);
    // min(640,iw) keeps a narrower picture at its own width, and -2 has ffmpeg choose an even
    // height that keeps the shape.
    EXPECT_NE(p.graph.find("[vtext]select='not(mod(n\\,12))',scale='min(640,iw)':-2[text]"), std::string::npos)
        << p.graph;
    const std::vector<std::string> bits = {"-map", "[bitsout]", "-fps_mode", "passthrough", "-f", "rawvideo",
                                           "/tmp/s/bits.raw"};
    // Searching for the run as a whole proves that the arguments are adjacent and in order, which
    // separate lookups would not.
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), bits.begin(), bits.end()), p.arguments.end());
    const std::vector<std::string> text = {"-map", "[text]", "-pix_fmt", "rgb24", "-compression_level", "1",
                                           "-fps_mode", "passthrough", "-f", "image2", "/tmp/text/%05d.png"};
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), text.begin(), text.end()), p.arguments.end());
    // The half-size comparison is followed at once by the quarter-size one, each with its own null
    // output; the PSNR values themselves go to the stats file.
    const std::vector<std::string> nulls = {"-map", "[phalf]", "-f", "null", "-", "-map", "[pquarter]"};
    EXPECT_NE(std::search(p.arguments.begin(), p.arguments.end(), nulls.begin(), nulls.end()), p.arguments.end());

    // A text request for a file without video adds nothing.
    const auto audio = SA::plan("/m.wav", media(false, 2), options, "/tmp/s", false);
    // The same options as above are passed, so both the text and the detail request must be
    // dropped when there is no picture.
    EXPECT_FALSE(has(audio.arguments, "[text]"));
    EXPECT_EQ(audio.graph.find("psnr"), std::string::npos);
}

TEST(SignalAnalyzerPlan, ScratchPathsAreQuotedForTheGraph) {
    SA::Options options;
    options.includeDetail = true;
    const auto p = SA::plan("/m.mp4", media(true, 0, 320, 180), options, "/tmp/a'b:c,d;e[f]g\\h", false);
    // The path is unescaped twice by ffmpeg, first as part of the graph and then as a filter
    // option. Characters special to both therefore need more: a quote gets three backslashes
    // before it, a colon two, and a backslash becomes four. A comma, semicolon or bracket matters
    // only to the graph and gets one. The literal doubles each of these again.
    EXPECT_NE(p.graph.find("stats_file=/tmp/a\\\\\\'b\\\\:c\\,d\\;e\\[f\\]g\\\\\\\\h/half.txt[phalf]"),
              std::string::npos)
        << p.graph;
}

} // namespace
} // namespace trellmoor
