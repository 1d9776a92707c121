// The whole measuring pass on generated media: one ffmpeg decode through the real filter graph, the
// log parsing and the analyzers.

#include "kit/media/Prober.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/signal/SignalAnalyzer.h"

#include "kit/base/Text.h"

#include "support/Environment.h"
#include "support/Media.h"
#include "support/TrackMedia.h"
#include "support/Wait.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;
namespace SA = SignalAnalyzer;

struct Measured {
    fs::path file;
    MediaInfo media;
    SignalInfo signal;
};

Measured measure(const std::string& name, const std::vector<std::string>& recipe, const SA::Options& options = {},
                 AnalysisProgress* progress = nullptr) {
    Measured m;
    m.file = test::makeMedia(name, recipe);
    m.media = Prober::probe(m.file);
    m.signal = SA::analyze(m.file, m.media, options, progress);
    return m;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The single graph and the spread layouts; the checks of the pass hold in each.
constexpr SA::Layout everyLayout[] = {SA::Layout::singleGraph, SA::Layout::oneRun, SA::Layout::twoRuns,
                                      SA::Layout::threeRuns};

SA::Options laidOut(SA::Layout layout) {
    SA::Options options;
    options.layout = layout;
    return options;
}

bool holdsScratch(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("signal-", 0) == 0)
            return true;
    return false;
}

TEST(MeasuringPass, ToneAndPictureMeasureThroughTheWholePass) {
    AnalysisProgress progress;
    SA::Options options;
    options.previewWidth = 160;
    // A 1 kHz sine at -18 dBFS in both channels (dual mono) over a moving picture.
    const auto m = measure("tone.mov",
                           {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-f", "lavfi", "-i",
                            "sine=frequency=1000:sample_rate=48000:duration=4", "-af", "pan=stereo|c0=c0|c1=c0",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"},
                           options, &progress);
    const SignalInfo& s = m.signal;
    ASSERT_TRUE(s.integratedLKFS);
    EXPECT_NEAR(*s.integratedLKFS, -18.0, 0.3);
    ASSERT_TRUE(s.truePeakDb);
    EXPECT_NEAR(*s.truePeakDb, -18.1, 0.3);
    ASSERT_TRUE(s.channelLevels);
    ASSERT_EQ(s.channelLevels->size(), 2u);
    for (const auto& channel : *s.channelLevels) {
        EXPECT_NEAR(channel.rmsDb.value_or(0), -21.1, 0.2);
        EXPECT_NEAR(channel.peakDb.value_or(0), -18.1, 0.2);
        EXPECT_EQ(channel.bitsInUse, 16);
    }
    ASSERT_TRUE(s.phase);
    EXPECT_GT(s.phase->meanCorrelation, 0.98);
    EXPECT_TRUE(s.phase->dualMono);
    ASSERT_TRUE(s.channelSeries);
    EXPECT_EQ(s.channelSeries->channelCount(), 2);
    EXPECT_NEAR(double(s.channelSeries->windowCount()), 40, 1);
    EXPECT_EQ(s.longestSilenceSeconds, std::nullopt);
    EXPECT_EQ(s.audioIslands, (std::vector<TimeSpan>{{0, m.media.durationSeconds}}));
    ASSERT_TRUE(s.levels);
    EXPECT_EQ(s.levels->sampleWidth, 192);
    EXPECT_FALSE(s.levels->hasRejectRun());
    ASSERT_TRUE(s.cadence);
    EXPECT_EQ(s.cadence->duplicateCount, 0);
    EXPECT_EQ(s.activePicture, (CropRect{320, 180, 0, 0}));
    EXPECT_EQ(s.headBlackSeconds, 0);

    // Live progress saw the pass: frames, preview, audio windows and the media time.
    const auto snapshot = progress.snapshot();
    EXPECT_EQ(snapshot.stage, AnalysisProgress::Stage::decoding);
    EXPECT_EQ(snapshot.duration, m.media.durationSeconds);
    EXPECT_EQ(snapshot.frames.size(), 17u); // every 6th of 100 frames
    ASSERT_TRUE(snapshot.preview);
    EXPECT_EQ(snapshot.preview->width, 160);
    EXPECT_EQ(snapshot.preview->height, 90);
    EXPECT_NEAR(double(snapshot.audio.size()), 40, 1);
    EXPECT_GT(snapshot.mediaSeconds, 3.8);
}

TEST(MeasuringPass, PictureFindings) {
    // Black leader, then picture.
    {
        const auto m = measure("leader.mp4", {"-f", "lavfi", "-i", "color=black:size=320x180:rate=25:duration=1", "-f",
                                              "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2",
                                              "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p",
                                              "-c:v", "libx264"});
        EXPECT_NEAR(m.signal.headBlackSeconds, 1.0, 0.05);
        ASSERT_TRUE(m.signal.levels);
        // Levels in the picture's own depth, not in the few bits the black frames use: lossy coding
        // overshoots a little at testsrc2's edges, but nothing like a wrong scale.
        EXPECT_GT(m.signal.levels->yMinPercent, -10);
        EXPECT_LT(m.signal.levels->yMinPercent, 5);
        EXPECT_GT(m.signal.levels->yMaxPercent, 95);
        EXPECT_LT(m.signal.levels->yMaxPercent, 110);
        EXPECT_FALSE(m.signal.levels->hasRejectRun());
        EXPECT_FALSE(m.signal.integratedLKFS);
    }
    // Interlaced, top field first.
    {
        const auto m = measure("interlaced.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=50:duration=2", "-vf",
                                "tinterlace=interleave_top,setfield=tff", "-c:v", "libx264", "-flags", "+ildct+ilme",
                                "-x264-params", "tff=1"});
        ASSERT_TRUE(m.signal.interlacedRatio);
        EXPECT_GT(*m.signal.interlacedRatio, 0.8);
    }
    // 25 fps content delivered at 30 fps, coded losslessly: every 6th frame repeats.
    {
        const auto m = measure("pulldown.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
                                                "-vf", "fps=30", "-c:v", "libx264", "-qp", "0"});
        ASSERT_TRUE(m.signal.cadence);
        EXPECT_EQ(m.signal.cadence->duplicatePeriod, 6);
        EXPECT_EQ(m.signal.cadence->duplicateCause, DuplicateCause::conversion);
    }
    // A 1920 x 800 picture letterboxed into 1080 lines.
    {
        const auto m = measure("letterbox.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x800:rate=25:duration=1",
                                                 "-vf", "pad=1920:1080:0:140", "-c:v", "libx264", "-preset",
                                                 "ultrafast"});
        EXPECT_EQ(m.signal.activePicture, (CropRect{1920, 800, 0, 140}));
    }
    // A 10-bit file carrying 8-bit picture.
    {
        const auto m = measure("tenbit.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
                                              "-pix_fmt", "yuv420p10le", "-c:v", "ffv1"});
        ASSERT_EQ(m.media.video->bitDepth, 10);
        ASSERT_TRUE(m.signal.detail);
        EXPECT_EQ(m.signal.detail->lumaBitsInUse, 8);
        ASSERT_TRUE(m.signal.levels);
        EXPECT_GE(m.signal.levels->yMinPercent, -1);
        EXPECT_LE(m.signal.levels->yMaxPercent, 103);
    }
}

// Levels are read from every 6th frame of a short 25 fps file (4 samples a second asked, 25 / 4 rounded
// to 6), and a run can only begin and end on those samples: sample i is frame 6i, at i x 6 / 25 s. A
// bright box on frames 24 to 42 covers samples 4 to 7 exactly; the run is the span from the first
// sample holding the box to the first one past it (frame 48). Frames 23 and 43 are clean, so a sample
// grid slipped by one frame either way, or times taken at another rate, would move an end.
TEST(MeasuringPass, LevelRunsLieOnTheSampledFramesThatHoldThem) {
    const fs::path file = test::makeMedia(
        "hot-box.mkv",
        {"-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=25:duration=3,format=yuv420p", "-f", "lavfi", "-i",
         "color=c=gray:size=160x90:rate=25:duration=3,format=yuv420p,lutyuv=y=254:u=128:v=128", "-filter_complex",
         "[0][1]overlay=80:44:enable='between(n,24,42)',format=yuv420p", "-c:v", "ffv1"});
    const MediaInfo media = Prober::probe(file);
    const double sampleSeconds = 6.0 / 25;
    for (SA::Layout layout : everyLayout) {
        SCOPED_TRACE(int(layout));
        const SignalInfo s = SA::analyze(file, media, laidOut(layout));
        ASSERT_TRUE(s.levels);
        EXPECT_NEAR(s.levels->sampleRate, 25.0 / 6, 1e-9);
        ASSERT_EQ(s.levels->yRejectRuns.size(), 1u);
        const LevelRun& run = s.levels->yRejectRuns.front();
        EXPECT_NEAR(run.start, 4 * sampleSeconds, 1e-9);
        EXPECT_NEAR(run.end, 8 * sampleSeconds, 1e-9);
        EXPECT_NEAR(run.worstFraction, 0.25, 0.02); // a quarter of the picture
    }
}

TEST(MeasuringPass, UpscaledPictureIsSoftEvenFromAnAwkwardTemporaryFolder) {
    // The PSNR statistics files go into the graph by path: a temporary folder full of the graph's own
    // punctuation must neither break the graph nor send the files elsewhere.
    const fs::path odd = test::scratchFolder("odd") / "a'b:c,d;e[f]g\\h";
    fs::create_directories(odd);
    ScopedEnv tmp("TMPDIR", odd.string());
    SA::Options options;
    options.includeDetail = true;
    const auto m = measure("soft.mp4", {"-f", "lavfi", "-i", "testsrc2=size=480x270:rate=25:duration=2", "-vf",
                                        "scale=1920:1080:flags=bicubic", "-c:v", "libx264", "-crf", "12", "-preset",
                                        "ultrafast"},
                           options);
    ASSERT_TRUE(m.signal.detail);
    EXPECT_EQ(m.signal.detail->samplesMeasured, 5);
    ASSERT_TRUE(m.signal.detail->halfResPsnrDb);
    EXPECT_TRUE(m.signal.detail->wholeFileIsSoft(1080));
    EXPECT_FALSE(holdsScratch(odd));
}

TEST(MeasuringPass, SoundFindings) {
    // A 2-pop in the leader: the pass finds the lone island and the short run measures it.
    {
        const auto m = measure("pop.mov", {"-f", "lavfi", "-i", "color=black:size=320x180:rate=25:duration=4", "-f",
                                           "lavfi", "-i",
                                           "aevalsrc='if(between(t,1.0,1.04),0.5*sin(2*PI*1000*t),0)':s=48000:d=4",
                                           "-c:v", "libx264", "-c:a", "pcm_s16le"});
        ASSERT_TRUE(m.signal.audioIslands);
        ASSERT_EQ(m.signal.audioIslands->size(), 1u);
        const TimeSpan island = m.signal.audioIslands->front();
        EXPECT_NEAR(island.start, 1.0, 0.02);
        const auto pop = SA::measurePop(m.file, island.start, std::max(0.03, island.duration()));
        ASSERT_TRUE(pop.toneHz);
        EXPECT_NEAR(*pop.toneHz, 1000, 100);
        ASSERT_TRUE(pop.peakDb);
        EXPECT_NEAR(*pop.peakDb, -6.0, 0.2);
    }
    // Phase-inverted stereo.
    {
        const auto m = measure("inverted.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3",
                                                "-af", "aeval=val(0)|-val(0):c=stereo", "-c:a", "pcm_s16le"});
        ASSERT_TRUE(m.signal.phase);
        EXPECT_LT(m.signal.phase->meanCorrelation, -0.9);
        ASSERT_FALSE(m.signal.phase->outOfPhaseRuns.empty());
        EXPECT_GT(m.signal.phase->outOfPhaseRuns.front().duration(), 2.5);
        EXPECT_FALSE(m.signal.levels);
    }
}

TEST(MeasuringPass, BlackAtTheVeryEndCountsItsLastFrame) {
    // 50 frames of moving picture with black over the given frames. A black run still open when the
    // picture ends takes the last frame in; a last frame of picture after black stays out of it.
    struct Case {
        const char* name;
        const char* black;
        TimeSpan head, tail;
    } cases[] = {
        {"six frames at head and tail", "lt(n,6)+gte(n,44)", {0, 0.24}, {1.76, 2.0}},
        {"one frame of picture after the black", "lt(n,6)+between(n,43,48)", {0, 0.24}, {1.72, 1.96}},
    };
    for (const Case& c : cases) {
        const auto m = measure(std::string("black-ends-") + (c.name[0] == 's' ? "6" : "5") + ".mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2", "-vf",
                                std::string("drawbox=c=black:t=fill:enable='") + c.black + "'", "-c:v",
                                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        for (SA::Layout layout : everyLayout) {
            SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(int(layout)));
            const SignalInfo s = SA::analyze(m.file, m.media, laidOut(layout));
            ASSERT_TRUE(s.blackRuns);
            ASSERT_EQ(s.blackRuns->size(), 2u);
            EXPECT_NEAR(s.blackRuns->front().start, c.head.start, 1e-6);
            EXPECT_NEAR(s.blackRuns->front().end, c.head.end, 1e-6);
            EXPECT_NEAR(s.blackRuns->back().start, c.tail.start, 1e-6);
            EXPECT_NEAR(s.blackRuns->back().end, c.tail.end, 1e-6);
            EXPECT_NEAR(s.headBlackSeconds, 0.24, 1e-6);
            EXPECT_NEAR(s.tailBlackSeconds, 0.24, 1e-6);
        }
    }
}

TEST(MeasuringPass, APopReadsItsToneWhereverItStartsInAFrame) {
    // A one-frame 1 kHz pop, as the pipeline measures it: over the lone island the pass found. Its
    // start falls anywhere inside a 25 fps frame, and the coded sound may be lossy.
    struct Case {
        double start;
        const char* container;
        const char* codec;
    } cases[] = {{1.0, "wav", "pcm_s16le"},   {1.007, "wav", "pcm_s16le"}, {1.013, "wav", "pcm_s16le"},
                 {1.021, "wav", "pcm_s16le"}, {1.033, "wav", "pcm_s16le"}, {1.017, "m4a", "aac"}};
    for (const Case& c : cases) {
        const std::string start = Text::format("%.3f", c.start);
        SCOPED_TRACE(start + " " + c.codec);
        const auto m =
            measure("pop-" + start + "." + c.container,
                    {"-f", "lavfi", "-i",
                     "aevalsrc='if(between(t," + start + "," + Text::format("%.3f", c.start + 0.04) +
                         "),0.5*sin(2*PI*1000*t),0)':s=48000:d=2",
                     "-c:a", c.codec});
        ASSERT_TRUE(m.signal.audioIslands);
        ASSERT_EQ(m.signal.audioIslands->size(), 1u);
        const TimeSpan island = m.signal.audioIslands->front();
        const auto pop = SA::measurePop(m.file, island.start, std::max(0.03, island.duration()));
        ASSERT_TRUE(pop.toneHz);
        EXPECT_NEAR(*pop.toneHz, 1000, 20);
    }
}

// ffmpeg's own loudness meter over the given inputs joined in the given layout, as the reference a
// joined programme must read like.
SignalInfo referenceLoudness(const fs::path& file, const std::string& joined) {
    const auto reference = test::referenceLoudness(file, joined);
    EXPECT_TRUE(reference);
    return reference.value_or(SignalInfo{});
}

using test::monoTracks;

double dbfs(double amplitude) {
    return 20 * std::log10(amplitude);
}

// A broadcast master's sound on four mono tracks: the stereo programme on tracks 1 and 2, M&E on 3 and 4
// (louder than the programme, so that any of it in the loudness would show). The programme is measured
// as the pair ffmpeg's meter reads joined, every track is level-checked, and the meters follow the
// programme's two channels.
TEST(MeasuringPass, FourMonoTracksMeasureTheProgrammeOnTracksOneAndTwo) {
    const std::vector<double> amplitude = {0.1, 0.05, 0.3, 0.02};
    const fs::path file =
        test::makeMedia("four-mono.mov", monoTracks({"0.1*sin(2*PI*997*t)", "0.05*sin(2*PI*500*t)",
                                                     "0.3*sin(2*PI*2000*t)", "0.02*sin(2*PI*300*t)"},
                                                    3, {}));
    const MediaInfo media = Prober::probe(file);
    ASSERT_TRUE(media.audio);
    ASSERT_EQ(media.programme().joinedTracks, 2);
    const SignalInfo reference = referenceLoudness(file, "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo:"
                                                         "map=0.0-FL|1.0-FR");
    ASSERT_TRUE(reference.integratedLKFS && reference.truePeakDb && reference.loudnessRangeLU);
    for (SA::Layout layout : everyLayout) {
        SCOPED_TRACE(int(layout));
        AnalysisProgress progress;
        progress.setProbed(media);
        const SignalInfo s = SA::analyze(file, media, laidOut(layout), &progress);
        ASSERT_TRUE(s.integratedLKFS && s.truePeakDb && s.loudnessRangeLU);
        EXPECT_NEAR(*s.integratedLKFS, *reference.integratedLKFS, 0.1);
        EXPECT_NEAR(*s.truePeakDb, *reference.truePeakDb, 0.1);
        EXPECT_NEAR(*s.loudnessRangeLU, *reference.loudnessRangeLU, 0.1);

        ASSERT_TRUE(s.channelLevels);
        ASSERT_EQ(s.channelLevels->size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(s.channelLevels->at(i).rmsDb.value_or(0), dbfs(amplitude[i]) - 3.01, 0.1);
            EXPECT_NEAR(s.channelLevels->at(i).peakDb.value_or(0), dbfs(amplitude[i]), 0.1);
            EXPECT_EQ(s.channelLevels->at(i).bitsInUse, 24);
        }
        ASSERT_TRUE(s.channelSeries);
        EXPECT_EQ(s.channelSeries->channelCount(), 2);
        ASSERT_TRUE(s.phase); // two different tones: unrelated, neither inverted nor dual mono
        EXPECT_FALSE(s.phase->dualMono);

        const auto snapshot = progress.snapshot();
        EXPECT_EQ(snapshot.channelCount, 2);
        EXPECT_EQ(snapshot.channelLayout, "stereo");
        ASSERT_FALSE(snapshot.audio.empty());
        EXPECT_EQ(snapshot.audio.back().rms.size(), 2u);
    }
}

// A dead track is found like a dead channel: here the programme's right, with the other tracks playing.
TEST(MeasuringPass, ASilentTrackTwoIsADeadChannel) {
    const fs::path file = test::makeMedia(
        "four-mono-dead-right.mov",
        monoTracks({"0.1*sin(2*PI*997*t)", "0", "0.1*sin(2*PI*2000*t)", "0.1*sin(2*PI*300*t)"}, 3, {}));
    const MediaInfo media = Prober::probe(file);
    const SignalInfo s = SA::analyze(file, media, laidOut(SA::Layout::singleGraph));
    ASSERT_TRUE(s.channelLevels);
    ASSERT_EQ(s.channelLevels->size(), 4u);
    EXPECT_EQ(s.channelLevels->at(1).rmsDb, -99);
    EXPECT_EQ(ChannelAnalyzer::deadChannels(*s.channelLevels), std::vector<int>{1});
}

// A track that stops early does not cut the programme short: the merge would end with it.
TEST(MeasuringPass, AShortTrackIsPaddedNotTheEndOfTheProgramme) {
    const fs::path file = test::makeMedia(
        "four-mono-short-me.mkv", {"-f",   "lavfi", "-i",   "aevalsrc='0.1*sin(2*PI*997*t)':s=48000:d=4",
                                   "-f",   "lavfi", "-i",   "aevalsrc='0.1*sin(2*PI*500*t)':s=48000:d=4",
                                   "-f",   "lavfi", "-i",   "aevalsrc='0.1*sin(2*PI*2000*t)':s=48000:d=2",
                                   "-map", "0",     "-map", "1",
                                   "-map", "2",     "-c:a", "pcm_s16le"});
    MediaInfo media = Prober::probe(file);
    // Matroska states no stream durations; a master that does is padded by them.
    ASSERT_TRUE(media.audio && media.audio->tracks);
    media.audio->tracks->at(0).durationSeconds = 4;
    media.audio->tracks->at(1).durationSeconds = 4;
    media.audio->tracks->at(2).durationSeconds = 2;
    const SignalInfo s = SA::analyze(file, media, laidOut(SA::Layout::singleGraph));
    ASSERT_TRUE(s.channelSeries);
    EXPECT_NEAR(double(s.channelSeries->windowCount()), 40, 1);
    ASSERT_TRUE(s.channelLevels);
    EXPECT_NEAR(s.channelLevels->at(2).rmsDb.value_or(0), -23.01 - 3.01, 0.1); // half the time silent
}

// 5.1 carried as six mono tracks is measured as 5.1, the LFE left out and the surrounds weighted, as
// ffmpeg's meter reads the six joined; one 5.1 stream of the same sound is measured as it always was,
// on the stream itself. Both read alike, with a level per channel.
TEST(MeasuringPass, FivePointOneOnSixMonoTracksReadsAsOneFivePointOneStream) {
    const std::vector<std::string> waves = {"0.1*sin(2*PI*997*t)",   "0.08*sin(2*PI*700*t)",
                                            "0.12*sin(2*PI*400*t)",  "0.5*sin(2*PI*60*t)",
                                            "0.15*sin(2*PI*1500*t)", "0.15*sin(2*PI*2500*t)"};
    struct Case {
        const char* name;
        std::vector<std::string> recipe;
        std::int64_t joinedTracks;
        std::string reference;
    } cases[] = {
        {"six mono tracks", monoTracks(waves, 3, {}), 6,
         "[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5]join=inputs=6:channel_layout=5.1:"
         "map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-BL|5.0-BR"},
        {"one 5.1 stream",
         {"-f", "lavfi", "-i", "color=gray:size=160x90:rate=25:duration=3", "-f", "lavfi", "-i",
          "aevalsrc='" + Text::join(waves, "|") + "':c=5.1:s=48000:d=3", "-c:v", "libx264", "-preset",
          "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le"},
         0,
         "[0:a:0]anull"},
    };
    std::vector<double> readings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = test::makeMedia("surround.mov", c.recipe);
        MediaInfo media = Prober::probe(file);
        ASSERT_TRUE(media.audio);
        const SignalInfo reference = referenceLoudness(file, c.reference);
        ASSERT_TRUE(reference.integratedLKFS && reference.truePeakDb);
        const SignalInfo s = SA::analyze(file, media, laidOut(SA::Layout::singleGraph));
        media.signal = s; // the tracks are read by what they carry: an LFE on track 4
        ASSERT_EQ(media.programme().joinedTracks, c.joinedTracks);
        ASSERT_TRUE(s.integratedLKFS && s.truePeakDb);
        EXPECT_NEAR(*s.integratedLKFS, *reference.integratedLKFS, 0.1);
        EXPECT_NEAR(*s.truePeakDb, *reference.truePeakDb, 0.1);
        ASSERT_TRUE(s.channelLevels);
        EXPECT_EQ(s.channelLevels->size(), 6u);
        ASSERT_TRUE(s.channelSeries);
        EXPECT_EQ(s.channelSeries->channelCount(), 6);
        readings.push_back(*s.integratedLKFS);
    }
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_NEAR(readings[0], readings[1], 0.1);
}

// EBU Tech 3341 loudness references, stereo sine at 997 Hz, each expected at -23.0 +/- 0.1 LUFS except
// case 2 (-33.0).
TEST(MeasuringPass, LoudnessReferenceSignals) {
    struct Step {
        double dbfs, seconds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double expected;
    } cases[] = {
        {"case1", {{-23, 20}}, -23},
        {"case2", {{-33, 20}}, -33},
        {"case3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23},
        {"case4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23},
        {"case5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The amplitude as nested steps: if(lt(t,END1),A1,if(lt(t,END2),A2,...)).
        std::string amplitude;
        std::string closing;
        double end = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            end += c.steps[i].seconds;
            const std::string a = "pow(10,(" + std::to_string(c.steps[i].dbfs) + ")/20)";
            if (i + 1 < c.steps.size()) {
                amplitude += "if(lt(t," + std::to_string(end) + ")," + a + ",";
                closing += ")";
            } else {
                amplitude += a;
            }
        }
        amplitude += closing;
        const std::string wave = amplitude + "*sin(2*PI*997*t)";
        const auto m = measure(std::string("ebu3341-") + c.name + ".flac",
                               {"-f", "lavfi", "-i",
                                "aevalsrc=exprs='" + wave + "|" + wave + "':s=48000:d=" + std::to_string(end),
                                "-c:a", "flac", "-sample_fmt", "s32"});
        ASSERT_TRUE(m.signal.integratedLKFS);
        EXPECT_NEAR(*m.signal.integratedLKFS, c.expected, 0.1);
    }
}

TEST(MeasuringPass, ScratchFolderIsGoneAfterSuccessFailureAndTimeOut) {
    const fs::path tmp = test::scratchFolder("tmp");
    ScopedEnv tmpEnv("TMPDIR", tmp.string());
    const fs::path file = test::makeMedia("small.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=1",
                                                         "-c:v", "libx264"});
    const MediaInfo media = Prober::probe(file);
    SA::Options preview;
    preview.previewWidth = 64;

    {
        AnalysisProgress progress;
        EXPECT_NO_THROW(SA::analyze(file, media, preview, &progress));
        EXPECT_FALSE(holdsScratch(tmp));
    }
    {
        // Not a media file: ffmpeg fails and the failure carries its log.
        const fs::path text = tmp / "notes.mp4";
        std::ofstream(text) << "not media";
        try {
            SA::analyze(text, media, preview, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const FFToolError& e) {
            EXPECT_EQ(e.kind, FFToolError::Kind::failed);
            EXPECT_NE(e.stderrText.find("notes.mp4"), std::string::npos);
        }
        EXPECT_FALSE(holdsScratch(tmp));
    }

    // Stand-in programs: one that never finishes, one that cannot start. Neither opens the preview
    // pipe, so the preview reader has to be released by the pass itself.
    const fs::path tools = test::scratchFolder("tools");
    struct Case {
        const char* name;
        const char* script;
        double timeout;
    } cases[] = {{"never finishes", "#!/bin/sh\nsleep 30\n", 1}, {"cannot start", "#!/nonexistent/shell\n", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fake = tools / c.name / "ffmpeg";
        fs::create_directories(fake.parent_path());
        std::ofstream(fake) << c.script;
        ::chmod(fake.c_str(), 0755);
        ScopedEnv dir("TRELLMOOR_FFMPEG_DIR", fake.parent_path().string());
        AnalysisProgress progress;
        EXPECT_THROW(SA::analyze(file, media, preview, &progress, c.timeout), Error);
        EXPECT_FALSE(holdsScratch(tmp));
    }
}

// The pass writes the picture of one moment as the frame exporter would: the first picture at or after
// that second from the file's start, however its timestamps begin, at most the given width, from the
// single graph and from the picture run of a spread pass; a moment past the end writes nothing.
TEST(MeasuringPass, WritesThePictureOfOneMoment) {
    // Red for a second, then blue.
    const std::string picture = "color=c=red:size=160x90:rate=25:duration=2,"
                                "drawbox=c=blue:t=fill:enable='gte(t,1)',format=yuv420p";
    const fs::path zero = test::makeMedia("red-blue.mkv", {"-f", "lavfi", "-i", picture, "-c:v", "ffv1"});
    // A transport stream starts its clock at 1.4 s.
    const fs::path late =
        test::makeMedia("red-blue.ts", {"-f", "lavfi", "-i", picture, "-c:v", "mpeg2video", "-q:v", "2"});
    struct Case {
        const char* name;
        fs::path file;
        double seconds;
        std::int64_t maxWidth;
        std::optional<bool> blue; // absent: no picture written
        int width;
    } cases[] = {
        {"before the change", zero, 0.96, 1920, false, 160},
        {"at the change", zero, 1.0, 1920, true, 160},
        {"narrowed", zero, 1.0, 80, true, 80},
        {"clock from 1.4 s, before the change", late, 0.96, 1920, false, 160},
        {"clock from 1.4 s, at the change", late, 1.0, 1920, true, 160},
        {"past the end", zero, 5.0, 1920, std::nullopt, 0},
    };
    const fs::path folder = test::scratchFolder("still");
    int n = 0;
    for (const auto& c : cases) {
        const MediaInfo media = Prober::probe(c.file);
        for (SA::Layout layout : {SA::Layout::singleGraph, SA::Layout::threeRuns}) {
            SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(int(layout)));
            SA::Options options = laidOut(layout);
            options.still = SA::StillRequest{c.seconds, c.maxWidth, folder / (std::to_string(++n) + ".png")};
            SA::analyze(c.file, media, options);
            QImage image(QString::fromStdString(options.still->file.string()));
            if (!c.blue) {
                EXPECT_TRUE(image.isNull());
                continue;
            }
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), c.width);
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_EQ(middle.blue() > middle.red(), *c.blue) << middle.name().toStdString();
        }
    }
}

// A master may carry an alpha plane beside its picture (ProRes 4444, 12 bits as ffmpeg decodes it, or a
// 10-bit lossless file). No figure reads it: the file measures as the same picture without one, through
// every branch of the graph, the written text frames and still included.
TEST(MeasuringPass, AnAlphaPlaneChangesNoFigure) {
    struct Case {
        const char* name;
        const char* extension;
        std::string alphaFormat;
        std::vector<std::string> codec;
        int lumaBits; // in use: lossy coding fills in the low bits, lossless keeps the source's 8
    } cases[] = {
        // A fixed quantiser codes the picture alike whether an alpha plane goes with it or not.
        {"prores-4444", ".mov", "yuva444p12le", {"-c:v", "prores_ks", "-profile:v", "4", "-q:v", "4"}, 12},
        {"ffv1-10bit", ".mkv", "yuva422p10le", {"-c:v", "ffv1"}, 8},
    };
    const fs::path folder = test::scratchFolder("alpha");
    struct Pass {
        nlohmann::json signal;
        int textFrames = 0;
        QImage still;
    };
    auto pass = [&](const std::string& name, const std::string& filters, const std::string& pixFmt,
                    const Case& c) {
        std::vector<std::string> recipe = {"-f",  "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1",
                                           "-f",  "lavfi", "-i", "sine=sample_rate=48000:duration=1",
                                           "-vf", filters};
        recipe.insert(recipe.end(), c.codec.begin(), c.codec.end());
        recipe.insert(recipe.end(), {"-pix_fmt", pixFmt, "-c:a", "pcm_s24le"});
        const fs::path file = test::makeMedia(name + c.extension, recipe);
        const MediaInfo media = Prober::probe(file);
        SA::Options options = laidOut(SA::Layout::singleGraph);
        options.includeDetail = true;
        options.textFrames = SA::TextFrameRequest{folder / name, 2, 25, 160};
        options.still = SA::StillRequest{0.5, 1920, folder / (name + ".png")};
        options.previewWidth = 160;
        AnalysisProgress progress;
        Pass result;
        result.signal = SA::analyze(file, media, options, &progress);
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / name))
            ++result.textFrames;
        result.still = QImage(QString::fromStdString(options.still->file.string()));
        return result;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tagged limited range, as ProRes is: ffmpeg 5.1 widens untagged 10-bit grey by scaling, not
        // shifting, which fills in the low bits the bits branch counts.
        const std::string picture =
            "format=" + c.alphaFormat + ",lutyuv=y=val:u=val:v=val:a=maxval/3,setparams=range=tv";
        const Pass alpha = pass(std::string(c.name) + "-alpha", picture, c.alphaFormat, c);
        const std::string opaqueFormat = "yuv" + c.alphaFormat.substr(4);
        const Pass opaque =
            pass(std::string(c.name) + "-opaque", picture + ",format=" + opaqueFormat, opaqueFormat, c);

        EXPECT_EQ(alpha.signal, opaque.signal) << alpha.signal.dump() << "\n" << opaque.signal.dump();
        const nlohmann::json& detail = alpha.signal.at("detail");
        EXPECT_EQ(detail.value("lumaBitsInUse", 0), c.lumaBits);
        EXPECT_TRUE(detail.contains("halfResPsnrDb"));
        EXPECT_TRUE(alpha.signal.contains("levels"));
        EXPECT_EQ(alpha.textFrames, 3); // frames 0, 12 and 24
        EXPECT_EQ(alpha.textFrames, opaque.textFrames);
        ASSERT_FALSE(alpha.still.isNull());
        EXPECT_EQ(alpha.still, opaque.still);
    }
}

// ffmpeg echoes the file's tags (and would echo its name) in the log; only the filters' own lines
// are findings.
TEST(MeasuringPass, TagsAndFileNamesAreNotFindings) {
    const fs::path made =
        test::makeMedia("tagged-tone.mp4", {"-f",        "lavfi",
                                            "-i",        "color=gray:size=160x90:rate=25:duration=3",
                                            "-f",        "lavfi",
                                            "-i",        "sine=frequency=997:sample_rate=48000:duration=3",
                                            "-c:v",      "libx264",
                                            "-preset",   "ultrafast",
                                            "-pix_fmt",  "yuv420p",
                                            "-c:a",      "aac",
                                            "-b:a",      "192k",
                                            "-metadata", "comment=Channel: 1 RMS level dB: -inf",
                                            "-metadata", "title=black_start:1 black_end:2 black_duration:1"});
    // A name whose line break would start a line that reads like the black detector's.
    const fs::path file = test::scratchFolder("tagged") /
                          "spot black_start:0.5 black_end:1 black_duration:0.5\n[blackdetect @ 0x1] "
                          "black_start:1 black_end:2 black_duration:1.mp4";
    fs::copy_file(made, file);
    const MediaInfo media = Prober::probe(file);
    for (SA::Layout layout : everyLayout) {
        SCOPED_TRACE(int(layout));
        const SignalInfo s = SA::analyze(file, media, laidOut(layout));

        EXPECT_EQ(s.blackRuns, std::vector<TimeSpan>{});
        EXPECT_EQ(s.headBlackSeconds, 0);
        ASSERT_TRUE(s.channelLevels);
        ASSERT_EQ(s.channelLevels->size(), 1u);
        EXPECT_NEAR(s.channelLevels->front().rmsDb.value_or(-99), -21.1, 0.3); // the tone, not "silent"
        ASSERT_TRUE(s.integratedLKFS);
        EXPECT_NEAR(*s.integratedLKFS, -21, 1);
    }
}

// A file cut short still probes as whole (its index says so) and ffmpeg exits 0 after warning; the
// pass must not measure the first half as if it were the spot.
TEST(MeasuringPass, ATruncatedFileFailsSayingWhereItStopped) {
    const fs::path whole =
        test::makeMedia("whole-faststart.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=6", "-f", "lavfi", "-i",
                         "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
    const fs::path cut = test::scratchFolder("truncated") / "cut.mp4";
    const std::string bytes = test::readAll(whole);
    test::writeAll(cut, bytes.substr(0, bytes.size() / 2));
    const MediaInfo media = Prober::probe(cut);
    ASSERT_NEAR(media.durationSeconds, 6, 0.1);
    for (SA::Layout layout : everyLayout) {
        SCOPED_TRACE(int(layout));
        try {
            SA::analyze(cut, media, laidOut(layout));
            ADD_FAILURE() << "measured as whole";
        } catch (const SA::DamagedMediaError& e) {
            ASSERT_TRUE(e.stoppedAtSeconds);
            EXPECT_GT(*e.stoppedAtSeconds, 1);
            EXPECT_LT(*e.stoppedAtSeconds, 4.5);
            EXPECT_NE(std::string(e.what()).find("the file looks truncated or damaged"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(
                          Text::format("Decoding stopped at %.2f s of ", *e.stoppedAtSeconds)),
                      std::string::npos)
                << e.what();
        }
    }
}

// Random bytes over the middle of a file: ffmpeg conceals, complains and exits 0.
TEST(MeasuringPass, DecodeErrorsFailTheAnalysisWithTheirCountAndPlace) {
    const fs::path clean =
        test::makeMedia("to-corrupt.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=6", "-f", "lavfi", "-i",
                         "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
    std::string bytes = test::readAll(clean);
    std::uint32_t noise = 7;
    for (std::size_t i = bytes.size() * 45 / 100; i < bytes.size() * 55 / 100; ++i) {
        noise = noise * 1664525u + 1013904223u;
        bytes[i] = char(noise >> 24);
    }
    const fs::path damaged = test::scratchFolder("corrupt") / "damaged.mp4";
    test::writeAll(damaged, bytes);
    const MediaInfo media = Prober::probe(damaged);
    std::optional<std::int64_t> singleCount;
    for (SA::Layout layout : everyLayout) {
        SCOPED_TRACE(int(layout));
        try {
            SA::analyze(damaged, media, laidOut(layout));
            ADD_FAILURE() << "measured as sound";
        } catch (const SA::DamagedMediaError& e) {
            EXPECT_GT(e.decodeErrors, 0);
            // A picture decoded twice by a spread pass still counts each of its errors once.
            if (!singleCount)
                singleCount = e.decodeErrors;
            EXPECT_EQ(e.decodeErrors, *singleCount);
            ASSERT_TRUE(e.firstErrorSeconds);
            EXPECT_GT(*e.firstErrorSeconds, 1); // the damage sits in the middle
            EXPECT_LT(*e.firstErrorSeconds, 5);
            EXPECT_NE(std::string(e.what()).find("decode error"), std::string::npos) << e.what();
        }
    }
}

// Whatever else holds the preview pipe, or a spread pass's luma pipe, open, the pass waits for its
// reader a few seconds at most; a luma stream cut short is measured again by the single graph.
TEST(MeasuringPass, APipeHeldOpenElsewhereDoesNotHoldThePass) {
    test::TemporaryFolder temporary;
    const fs::path tmp = fs::path(std::getenv("TMPDIR"));
    const fs::path file =
        test::makeMedia("small-420.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=1",
                                          "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const MediaInfo media = Prober::probe(file);
    const SignalInfo expected = SA::analyze(file, media, laidOut(SA::Layout::singleGraph));
    struct Case {
        SA::Layout layout;
        const char* pipe;
    } cases[] = {{SA::Layout::singleGraph, "preview.yuv"},
                 {SA::Layout::threeRuns, "preview.yuv"},
                 {SA::Layout::threeRuns, "luma.y4m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.layout)) + " " + c.pipe);
        SA::Options options = laidOut(c.layout);
        options.previewWidth = 64;
        AnalysisProgress progress;
        auto pass =
            std::async(std::launch::async, [&] { return SA::analyze(file, media, options, &progress); });

        // Hold the pipe's write end open as a stray writer would, as soon as the reader has it open.
        int writer = -1;
        test::waitFor(
            [&] {
                if (pass.wait_for(std::chrono::seconds(0)) != std::future_status::timeout)
                    return true;
                for (const auto& entry : fs::directory_iterator(tmp))
                    if (entry.path().filename().string().rfind("signal-", 0) == 0)
                        writer = ::open((entry.path() / c.pipe).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer >= 0;
            },
            std::chrono::seconds(30));
        ASSERT_GE(writer, 0);
        // A held pipe would hold the pass for good; the bound only keeps a loaded machine from failing it.
        const bool ended = pass.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        ::close(writer);
        pass.wait();
        EXPECT_TRUE(ended);
        SignalInfo measured;
        ASSERT_NO_THROW(measured = pass.get());
        EXPECT_EQ(nlohmann::json(measured).dump(), nlohmann::json(expected).dump());
    }
}

} // namespace
} // namespace trellmoor
