// The measuring pass spread over runs: the same findings as the single graph, the luma figures of
// LumaMeter equal to those of signalstats, and the layouts chosen per file and per machine.

#include "kit/signal/SpreadPass.h"
#include "kit/media/FFTool.h"
#include "kit/media/Prober.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/LumaMeter.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/Environment.h"
#include "support/Media.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <sys/stat.h>
#include <thread>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;
namespace SA = SignalAnalyzer;

// 720 x 576 (wide enough for the fields branch to narrow it), 25 fps, 6.5 s: black, a picture held
// still for 1.5 s, an interlaced stretch, and a stretch whose left third is far above white; stereo
// tones with a second of silence.
fs::path findingsClip() {
    return test::makeMedia(
        "spread-findings.mp4",
        {"-f",
         "lavfi",
         "-i",
         "color=black:size=720x576:rate=25:duration=1",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=720x576:rate=25:duration=1",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=720x576:rate=50:duration=2",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=720x576:rate=25:duration=1",
         "-f",
         "lavfi",
         "-i",
         "aevalsrc='if(between(t,2,3),0,0.3*sin(2*PI*440*t))|if(between(t,2,3),0,0.3*sin(2*PI*660*t))':s="
         "48000:d=6.5",
         "-filter_complex",
         "[0:v]format=yuv420p,setsar=1[a];[1:v]tpad=stop_mode=clone:stop_duration=1.5,format=yuv420p,setsar="
         "1[b];"
         "[2:v]tinterlace=interleave_top,setfield=tff,format=yuv420p,setsar=1[c];"
         "[3:v]geq=lum='if(lt(X,W/3),250,lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)',format=yuv420p,setsar=1[d];"
         "[a][b][c][d]concat=n=4:v=1:a=0[v]",
         "-map",
         "[v]",
         "-map",
         "4:a",
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-crf",
         "30",
         "-flags",
         "+ildct+ilme",
         "-x264-params",
         "tff=1",
         "-c:a",
         "aac",
         "-b:a",
         "96k"});
}

// Deep codes take the 16-bit ways of signalstats and of the meter, and the bits branch.
fs::path deepClip() {
    return test::makeMedia("spread-10bit.mkv",
                           {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-f", "lavfi",
                            "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-pix_fmt",
                            "yuv422p10le", "-c:v", "ffv1", "-c:a", "pcm_s24le"});
}

std::string describe(const SignalInfo& signal) {
    return nlohmann::json(signal).dump(1);
}

// What the live analysis page draws from, in an order that does not depend on which run came first.
struct Live {
    std::vector<AnalysisProgress::LiveEvent> events;
    std::vector<AnalysisProgress::AudioSample> audio;
    std::vector<double> frameTimes;
    std::vector<std::uint8_t> lastFrame;
    bool preview = false;
    double mediaSeconds = 0;
    AnalysisProgress::Stage stage = AnalysisProgress::Stage::queued;
};

Live live(AnalysisProgress& progress) {
    const auto s = progress.snapshot();
    Live l;
    l.events = s.events.toVector();
    std::sort(l.events.begin(), l.events.end(), [](const auto& a, const auto& b) {
        return std::pair(a.time, a.kind) < std::pair(b.time, b.kind);
    });
    l.audio = s.audio.toVector();
    for (const auto& frame : s.frames)
        l.frameTimes.push_back(frame.time);
    if (!s.frames.empty())
        l.lastFrame = s.frames.back().frame.y;
    l.preview = s.preview != nullptr;
    l.mediaSeconds = s.mediaSeconds;
    l.stage = s.stage;
    return l;
}

// Stands in for ffmpeg while it lives: runs the real one, holds the run that measures the fields before it
// starts until release() (or a minute), and marks every other run's end.
class HeldFieldsRun {
public:
    HeldFieldsRun() {
        std::ofstream(folder_ / "ffmpeg")
            << "#!/bin/sh\n"
            << "case \"$*\" in *]idet,*)\n"
            << "  i=0\n"
            << "  while [ ! -e '" << go_.string() << "' ] && [ $i -lt 6000 ]; do\n"
            << "    sleep 0.01; i=$((i + 1))\n"
            << "  done;;\n"
            << "esac\n"
            << "'" << real_.string() << "' \"$@\"\n"
            << "status=$?\n"
            << "case \"$*\" in *]idet,*) ;; *) touch '" << ended_.string() << "/'$$;; esac\n"
            << "exit $status\n";
        ::chmod((folder_ / "ffmpeg").c_str(), 0755);
        fs::create_directory(ended_);
    }
    ~HeldFieldsRun() { release(); }

    void release() { std::ofstream(go_.string()); }
    int endedRuns() const {
        return static_cast<int>(std::distance(fs::directory_iterator(ended_), fs::directory_iterator()));
    }

private:
    const fs::path real_ = FFTool::find("ffmpeg").value_or("ffmpeg");
    const fs::path folder_ = test::scratchFolder("held-fields");
    const fs::path go_ = folder_ / "go";
    const fs::path ended_ = folder_ / "ended";
    test::ScopedEnv tools_{"TRELLMOOR_FFMPEG_DIR", folder_.c_str()};
};

TEST(SpreadPass, EveryLayoutFindsAndShowsWhatTheSingleGraphDoes) {
    for (const fs::path& file : {findingsClip(), deepClip()}) {
        SCOPED_TRACE(file.filename().string());
        const MediaInfo media = Prober::probe(file);
        ASSERT_TRUE(SA::canSpread(media));
        SA::Options options;
        options.includeDetail = true;
        options.previewWidth = 160;
        options.layout = SA::Layout::singleGraph;
        AnalysisProgress singleProgress;
        const SignalInfo single = SA::analyze(file, media, options, &singleProgress);
        const Live shown = live(singleProgress);
        // The clip shows what it was made to show, so that the comparison means something.
        if (file == findingsClip()) {
            EXPECT_NEAR(single.headBlackSeconds, 1.0, 0.05);
            ASSERT_TRUE(single.interlacedRatio);
            EXPECT_GT(*single.interlacedRatio, 0.3);
            ASSERT_TRUE(single.longestSilenceSeconds);
            EXPECT_NEAR(*single.longestSilenceSeconds, 1.0, 0.1);
            ASSERT_TRUE(single.levels);
            EXPECT_TRUE(single.levels->hasRejectRun());
            EXPECT_TRUE(std::any_of(shown.events.begin(), shown.events.end(), [](const auto& e) {
                return e.kind == AnalysisProgress::LiveEvent::Kind::freezeStart && e.time > 0.5;
            }));
        }
        for (SA::Layout layout : {SA::Layout::oneRun, SA::Layout::twoRuns, SA::Layout::threeRuns}) {
            SCOPED_TRACE(int(layout));
            options.layout = layout;
            AnalysisProgress progress;
            if (layout == SA::Layout::oneRun) {
                EXPECT_EQ(describe(SA::analyze(file, media, options, &progress)), describe(single));
            } else {
                // The sound, quick to decode alone, never runs ahead of the picture on the live page: while
                // the run of the fields is held before it starts, its log has reached no time, and the
                // other runs end with none of the sound shown.
                HeldFieldsRun held;
                std::string spread, failure;
                std::thread analysis([&] {
                    try {
                        spread = describe(SA::analyze(file, media, options, &progress));
                    } catch (const std::exception& e) {
                        failure = e.what();
                    }
                });
                const int others = layout == SA::Layout::twoRuns ? 1 : 2;
                EXPECT_TRUE(
                    test::waitFor([&] { return held.endedRuns() == others; }, std::chrono::seconds(60)));
                EXPECT_TRUE(progress.snapshot().audio.empty())
                    << "the sound showed before the picture reached it";
                held.release();
                analysis.join();
                EXPECT_EQ(failure, "");
                EXPECT_EQ(spread, describe(single));
            }
            const Live l = live(progress);
            EXPECT_EQ(l.events, shown.events);
            EXPECT_EQ(l.audio, shown.audio);
            EXPECT_EQ(l.frameTimes, shown.frameTimes);
            EXPECT_EQ(l.lastFrame, shown.lastFrame);
            EXPECT_TRUE(l.preview);
            EXPECT_EQ(l.stage, shown.stage);
            EXPECT_NEAR(l.mediaSeconds, shown.mediaSeconds, 0.1);
        }
    }
}

TEST(SpreadPass, StoppingEndsEveryRun) {
    const fs::path file = findingsClip();
    const MediaInfo media = Prober::probe(file);
    // A stand-in ffmpeg that would run for long: each run is one shell waiting on a sleep, and leaving
    // its mark when the sleep ends.
    const fs::path tools = test::scratchFolder("tools");
    const fs::path mark = tools / "slept";
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nsleep 41.7\ntouch '" << mark.string() << "'\n";
    ::chmod((tools / "ffmpeg").c_str(), 0755);
    test::ScopedEnv dir("TRELLMOOR_FFMPEG_DIR", tools.c_str());

    std::stop_source stop;
    SA::Options options;
    options.layout = SA::Layout::threeRuns;
    options.previewWidth = 64;
    options.stop = stop.get_token();
    AnalysisProgress progress;
    // Each run is a process group of this process's own, led by its stand-in; the stop comes once every
    // stand-in waits on its sleep. Only those groups are looked at, never another test's stand-ins.
    std::vector<pid_t> runs;
    std::thread stopper([&] {
        test::waitFor(
            [&] {
                runs = test::childGroups("ffmpeg");
                return runs.size() == 3 && std::all_of(runs.begin(), runs.end(), [](pid_t run) {
                           return test::groupProcessCount(run, "sleep") == 1;
                       });
            },
            std::chrono::seconds(60));
        EXPECT_EQ(runs.size(), 3u);
        stop.request_stop();
    });
    EXPECT_THROW(SA::analyze(file, media, options, &progress), Stopped);
    stopper.join();
    EXPECT_FALSE(fs::exists(mark)) << "the analysis waited for its runs to end";
    for (pid_t run : runs)
        EXPECT_FALSE(test::groupRuns(run)) << "a process of run " << run << " lives on";
}

TEST(SpreadPass, LumaMeterGivesTheFiguresSignalstatsPrints) {
    const fs::path file = findingsClip();
    const MediaInfo media = Prober::probe(file);
    std::string graph = "[0:v:0]scale=480:ih:flags=fast_bilinear,format=yuv420p,split=2[a][b];[a]signalstats";
    for (const char* key : {"YMIN", "YMAX", "YDIF", "YBITDEPTH"})
        graph += std::string(",metadata=mode=print:key=lavfi.signalstats.") + key;
    graph += "[c];[b]extractplanes=y[d]";
    std::string luma, log;
    ASSERT_EQ(test::runProgram(
                  {"ffmpeg",   "-hide_banner", "-nostats",  "-i",          file.string(), "-filter_complex",
                   graph,      "-map",         "[c]",       "-f",          "null",        "-",
                   "-map",     "[d]",          "-fps_mode", "passthrough", "-f",          "yuv4mpegpipe",
                   "-pix_fmt", "gray",         "pipe:1"},
                  &luma, &log),
              0);
    LumaMeter meter;
    // In uneven pieces, as a pipe hands them over.
    for (std::size_t at = 0; at < luma.size(); at += 65521)
        meter.feed(std::string_view(luma).substr(at, 65521));
    EXPECT_TRUE(meter.sound());
    const LumaSeries printed = SA::lumaSeries(log);
    ASSERT_EQ(printed.minimum.size(), std::size_t(media.video->frameCount.value_or(0)));
    EXPECT_EQ(meter.series(), printed);
}

TEST(SpreadPass, LumaMeterReadsGreyStreams) {
    // Two 2 x 2 frames of 8-bit codes, then a frame of a stream of 10-bit codes.
    LumaMeter narrow;
    narrow.feed("YUV4MPEG2 W2 H2 F25:1 Ip A1:1 Cmono XCOLORRANGE=LIMITED\nFRAME\n");
    narrow.feed(std::string("\x10\xEB\x14\x28", 4) + "FRAME\n" + std::string("\x11\xEB\x14\x29", 4));
    EXPECT_TRUE(narrow.sound());
    const LumaSeries expected{
        {16, 17},
        {235, 235},
        {0, 0.5},
        {__builtin_popcount(16 | 235 | 20 | 40), __builtin_popcount(17 | 235 | 20 | 41)}};
    EXPECT_EQ(narrow.series(), expected);

    LumaMeter deep;
    deep.feed("YUV4MPEG2 W3 H1 F25:1 Ip A1:1 Cmono10\nFRAME\n" + std::string("\x40\x00\xAC\x03\x00\x02", 6));
    EXPECT_EQ(deep.series().minimum, std::vector<std::int64_t>{64});
    EXPECT_EQ(deep.series().maximum, std::vector<std::int64_t>{940});

    // Differences are kept to six significant digits, as signalstats prints them.
    LumaMeter third;
    third.feed("YUV4MPEG2 W3 H1 Cmono\nFRAME\n" + std::string(3, '\x10') + "FRAME\n" +
               std::string("\x11\x10\x10", 3));
    EXPECT_EQ(third.series().difference, (std::vector<double>{0, 0.333333}));

    struct Broken {
        const char* name;
        std::string stream;
    } broken[] = {
        {"colour frames", "YUV4MPEG2 W2 H2 C420jpeg\nFRAME\n" + std::string(6, '\0')},
        {"no size", "YUV4MPEG2 Cmono\nFRAME\n"},
        {"ends inside a frame", "YUV4MPEG2 W2 H2 Cmono\nFRAME\n\x10\x10"},
        {"lost its frame marks", "YUV4MPEG2 W1 H1 Cmono\nFRAME\n\x10"
                                 "FRAMX\n\x10"},
    };
    for (const auto& b : broken) {
        LumaMeter meter;
        meter.feed(b.stream);
        EXPECT_FALSE(meter.sound()) << b.name;
    }

    // A read of the pipe that was stopped, not ended by its writer, did not see the whole picture.
    const fs::path fifo = test::scratchFolder("luma-stop") / "luma.y4m";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LumaMeter stopped;
    stopped.feed("YUV4MPEG2 W1 H1 Cmono\nFRAME\n\x10");
    ASSERT_TRUE(stopped.sound());
    stopped.stop();
    stopped.read(fifo);
    EXPECT_FALSE(stopped.sound());
}

TEST(SpreadPass, LayoutFollowsTheCoresAndTheFile) {
    MediaInfo media;
    media.video = VideoStreamInfo{};
    media.video->width = 1920;
    media.video->height = 1080;
    media.video->pixFmt = "yuv420p";
    struct Case {
        SA::Layout wanted;
        int cores;
        SA::Layout used;
    } cases[] = {
        {SA::Layout::automatic, 8, SA::Layout::threeRuns},
        {SA::Layout::automatic, 4, SA::Layout::threeRuns},
        {SA::Layout::automatic, 3, SA::Layout::twoRuns},
        {SA::Layout::automatic, 1, SA::Layout::twoRuns},
        {SA::Layout::oneRun, 8, SA::Layout::oneRun},
        {SA::Layout::singleGraph, 8, SA::Layout::singleGraph},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SA::resolveLayout(c.wanted, media, c.cores), c.used) << int(c.wanted) << " " << c.cores;
    // The free cores are some of the usable ones, never none.
    EXPECT_GE(SA::freeCores(), 1);
    EXPECT_LE(SA::freeCores(), SA::usableCores());

    // Formats that a filter of the graph would convert first, and files without a picture, keep the
    // single graph.
    for (const char* format : {"nv12", "rgb24", "gray", "yuva420p", "unknown"}) {
        media.video->pixFmt = format;
        EXPECT_EQ(SA::resolveLayout(SA::Layout::automatic, media, 8), SA::Layout::singleGraph) << format;
    }
    media.video.reset();
    media.audio = AudioStreamInfo{};
    EXPECT_EQ(SA::resolveLayout(SA::Layout::twoRuns, media, 8), SA::Layout::singleGraph);
}

// A 30 s 1080p25 file with stereo sound, as the probe would describe it, in `pixFmt`.
MediaInfo describedHd(const std::string& pixFmt, std::optional<std::int64_t> bitDepth = std::nullopt) {
    MediaInfo media;
    media.durationSeconds = 30;
    media.video = VideoStreamInfo{};
    media.video->width = 1920;
    media.video->height = 1080;
    media.video->pixFmt = pixFmt;
    media.video->bitDepth = bitDepth;
    media.video->nominalFrameRate = 25;
    media.audio = AudioStreamInfo{};
    media.audio->channels = 2;
    return media;
}

TEST(SpreadPass, RunsShareTheSingleGraphsParts) {
    const MediaInfo media = describedHd("yuv420p10le", 10);
    SA::Options options;
    options.includeDetail = true;
    const SA::PassPlan p = SA::plan("/m.mov", media, options, "/tmp/s", false);
    const auto runs = SA::runs(p, "/m.mov", media, SA::Layout::threeRuns, "/tmp/s/luma.y4m");
    ASSERT_EQ(runs.size(), 3u);

    auto maps = [](const SA::Run& run) {
        std::vector<std::string> labels;
        for (std::size_t i = 0; i + 1 < run.arguments.size(); ++i)
            if (run.arguments[i] == "-map")
                labels.push_back(run.arguments[i + 1]);
        return labels;
    };
    EXPECT_TRUE(runs[0].picture);
    EXPECT_EQ(maps(runs[0]), (std::vector<std::string>{"[levels]", "[bitsout]", "[phalf]", "[pquarter]"}));
    EXPECT_EQ(runs[0].graph.rfind("[0:v:0]" + p.detectors +
                                      ",metadata=mode=print:key=lavfi.cropdetect.w,split=3" + p.copyLabels +
                                      ";",
                                  0),
              0u);
    for (const auto& chain : p.copyChains)
        EXPECT_NE(runs[0].graph.find(chain), std::string::npos) << chain;

    EXPECT_TRUE(runs[1].fields);
    EXPECT_EQ(maps(runs[1]), (std::vector<std::string>{"[vmain]", "[luma]"}));
    EXPECT_EQ(runs[1].graph,
              "[0:v:0]scale=480:ih:flags=fast_bilinear,format=yuv420p10le,split=2[vfields][vluma];"
              "[vfields]idet,metadata=mode=print:key=lavfi.idet.multiple.current_frame[vmain];"
              "[vluma]extractplanes=y[luma]");
    const auto& a = runs[1].arguments;
    const auto format = std::find(a.begin(), a.end(), "-pix_fmt");
    ASSERT_NE(format, a.end());
    EXPECT_EQ(*std::next(format), "gray10le");
    EXPECT_EQ(a.back(), "/tmp/s/luma.y4m");

    EXPECT_TRUE(runs[2].sound);
    EXPECT_EQ(maps(runs[2]), (std::vector<std::string>{"[levelsout]", "[aout]", "[phaseout]"}));
    EXPECT_EQ(runs[2].graph.find("[0:v"), std::string::npos);

    // One run: the fields hang off the detectors' split, as in the single graph.
    const auto one = SA::runs(p, "/m.mov", media, SA::Layout::oneRun, "/tmp/s/luma.y4m");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(one[0].graph.find(",split=4[vfull]" + p.copyLabels + ";"), std::string::npos);
    EXPECT_NE(one[0].graph.find("[vfull]scale=480:ih"), std::string::npos);
    EXPECT_EQ(one[0].graph.find("signalstats"), std::string::npos);

    // Filters work in one thread in the runs that decode the picture side by side, and only there.
    auto oneFilterThread = [](const SA::Run& run) {
        const auto& a = run.arguments;
        const auto option = std::find(a.begin(), a.end(), "-filter_complex_threads");
        return option != a.end() && std::next(option) != a.end() && *std::next(option) == "1";
    };
    EXPECT_TRUE(oneFilterThread(runs[0]));
    EXPECT_TRUE(oneFilterThread(runs[1]));
    EXPECT_FALSE(oneFilterThread(runs[2]));
    EXPECT_FALSE(oneFilterThread(one[0]));
    const auto two = SA::runs(p, "/m.mov", media, SA::Layout::twoRuns, "/tmp/s/luma.y4m");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(oneFilterThread(two[0]));
}

} // namespace
} // namespace trellmoor

// Every picture for the text scan comes from the run that measures the fields, never from the
// picture run, whose one filter thread carries the most; where the fields share a run with the
// picture, the stream hangs off the detectors' split as in the single graph.
TEST(SpreadPass, EveryPictureStreamsFromTheRunOfTheFields) {
    struct HalfRows : SA::FrameStreamReader {
        void read(const fs::path&) override {}
        void stop() override {}
        std::int64_t rowStep() const override { return 2; }
    };
    const MediaInfo media = describedHd("yuv420p");
    SA::Options options;
    options.everyFrame = std::make_shared<HalfRows>();
    const SA::PassPlan p = SA::plan("/m.mov", media, options, "/tmp/s", false, true);
    ASSERT_TRUE(p.everyFrame);
    EXPECT_EQ(p.copyLabels.find("[vevery]"), std::string::npos);
    EXPECT_NE(p.graph.find("[vevery]field=top[every]"), std::string::npos);

    auto streams = [](const SA::Run& run) {
        const auto& a = run.arguments;
        return std::count(a.begin(), a.end(), "/tmp/s/frames.y4m") == 1 &&
               std::count(a.begin(), a.end(), "[every]") == 1 &&
               run.graph.find("[vevery]field=top[every]") != std::string::npos;
    };
    const auto three = SA::runs(p, "/m.mov", media, SA::Layout::threeRuns, "/tmp/s/luma.y4m");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_FALSE(streams(three[0]));
    EXPECT_EQ(three[0].graph.find("[vevery]"), std::string::npos);
    EXPECT_TRUE(streams(three[1]));
    EXPECT_EQ(three[1].graph.rfind("[0:v:0]split=2[vfieldsin][vevery];[vfieldsin]scale=480:ih", 0), 0u);
    EXPECT_FALSE(streams(three[2]));

    for (SA::Layout layout : {SA::Layout::oneRun, SA::Layout::twoRuns}) {
        const auto runs = SA::runs(p, "/m.mov", media, layout, "/tmp/s/luma.y4m");
        ASSERT_FALSE(runs.empty());
        EXPECT_TRUE(streams(runs[0]));
        EXPECT_NE(runs[0].graph.find("[vfull]" + p.copyLabels + "[vevery];"), std::string::npos);
    }
}
