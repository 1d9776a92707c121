// Loudness and duration rows of small generated files, probed (and measured where the row needs it)
// the way the pipeline does.

#include "ChecksTestSupport.h"

#include "kit/base/Text.h"
#include "kit/media/Prober.h"
#include "kit/profiles/Checks.h"
#include "kit/profiles/SignalReport.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/Media.h"
#include "support/PipelineMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace trellmoor;

namespace {

Profile profileWith(const std::string& id) {
    Profile profile;
    profile.id = id;
    profile.name = id;
    profile.group = ProfileGroup::broadcast;
    return profile;
}

std::optional<CheckResult> rowOf(const ProfileReport& report, const std::string& id) {
    for (const auto& check : report.checks)
        if (check.id == id)
            return check;
    return std::nullopt;
}

std::filesystem::path pictureOnly() {
    return test::makeMedia("checks-picture-only.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=1", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::filesystem::path toneClip() {
    return test::makeMedia("checks-tone.mp4",
                           {"-f", "lavfi", "-i", "color=gray:size=160x90:rate=25:duration=1", "-f", "lavfi",
                            "-i", "sine=frequency=997:sample_rate=48000:duration=1", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

} // namespace

// Silence is not loudness: a file without any sound cannot meet a loudness target, measured or not.
TEST(ChecksOnClips, ALoudnessTargetFailsAFileWithoutSound) {
    MediaInfo media = Prober::probe(pictureOnly());
    ASSERT_FALSE(media.audio);
    Profile profile = profileWith("target");
    profile.loudness = LoudnessRule{};
    profile.loudness->targetLKFS = -23;
    profile.loudness->maxTruePeakDb = -1;
    profile.loudness->maxSilenceSeconds = 1;

    for (bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured" : "probed only");
        if (measured)
            media.signal = SignalAnalyzer::analyze(media.url, media);
        const ProfileReport report = Checker::evaluate(profile, media);
        ASSERT_EQ(report.checks.size(), 1u); // no true-peak or silence row either
        const CheckResult& row = report.checks[0];
        EXPECT_EQ(row.id, "loudness");
        EXPECT_EQ(row.verdict, Verdict::fail);
        EXPECT_EQ(row.measured, "no sound to measure");
        EXPECT_EQ(row.expected, "-23 LKFS ± 2 LU");
        EXPECT_EQ(report.verdict(), Verdict::fail);
    }

    // Without a target there is nothing to fail.
    profile.loudness->targetLKFS.reset();
    EXPECT_TRUE(Checker::evaluate(profile, media).checks.empty());
}

// Targets and tolerances read as written: 0.5 LU is not "± 0 LU".
TEST(ChecksOnClips, LoudnessTextsKeepTheDecimalsOfTargetAndTolerance) {
    MediaInfo media = Prober::probe(toneClip());
    media.signal = SignalAnalyzer::analyze(media.url, media);
    ASSERT_TRUE(media.signal->integratedLKFS);
    const double measured = *media.signal->integratedLKFS; // about -21 LUFS, off every target below

    struct Case {
        double target;
        std::optional<double> tolerance;
        const char* expected;
    };
    const Case cases[] = {
        {-23, 0.5, "-23 LKFS ± 0.5 LU"},
        {-23, 1, "-23 LKFS ± 1 LU"},
        {-23, 0.2, "-23 LKFS ± 0.2 LU"},
        {-24.5, std::nullopt, "-24.5 LKFS ± 2 LU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Profile profile = profileWith("tolerance");
        profile.loudness = LoudnessRule{};
        profile.loudness->targetLKFS = c.target;
        profile.loudness->toleranceLU = c.tolerance;
        const auto row = rowOf(Checker::evaluate(profile, media), "loudness");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->expected, c.expected);
        EXPECT_EQ(row->verdict, Verdict::fail) << measured;
        ASSERT_TRUE(row->fix);
        // The gain to the target as written, and the same gain as a command.
        const std::string gain = Text::format("%.1f", c.target - measured);
        EXPECT_TRUE(Text::startsWith(*row->fix, "Adjust the mix by " + gain + " dB")) << *row->fix;
        EXPECT_NE(row->fix->find("volume=" + gain + "dB"), std::string::npos) << *row->fix;
    }
}

// A :30 at 29.97 or 23.976 fps is 900 or 720 frames and lasts 30.03 s; it meets a 30 s limit by its
// frame count at the whole-number rate, while a frame too many still fails.
TEST(ChecksOnClips, DurationLimitsCountFramesAtTheWholeNumberRate) {
    struct Case {
        const char* rate;
        int frames;
        bool passes;
    };
    const Case cases[] = {
        {"30000/1001", 900, true},  {"24000/1001", 720, true}, {"30000/1001", 901, false},
        {"24000/1001", 719, false}, {"25", 750, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " fps, " + std::to_string(c.frames) + " frames");
        const auto clip = test::makeMedia(
            "checks-booked-" + std::to_string(c.frames) + ".mp4",
            {"-f", "lavfi", "-i", std::string("color=gray:size=64x36:rate=") + c.rate, "-frames:v",
             std::to_string(c.frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        const MediaInfo media = Prober::probe(clip);
        ASSERT_TRUE(media.video && media.video->frameCount);
        ASSERT_EQ(*media.video->frameCount, c.frames);

        Profile profile = profileWith("booked");
        profile.duration = DurationRule{};
        profile.duration->minSeconds = 30;
        profile.duration->maxSeconds = 30;
        profile.duration->frameAccurateSeconds = true;
        const ProfileReport report = Checker::evaluate(profile, media);
        EXPECT_EQ(!rowOf(report, "duration"), c.passes);
        EXPECT_EQ(report.verdict() == Verdict::pass, c.passes);
    }
}

// Events stay inside the file: one of a run that lasts to the file's end ends where the file does, one
// past its last frame, as every event ends on the first frame after it. A luma minimum just under black
// reads 0%, not -0%.
TEST(ChecksOnClips, EventsStayInsideTheFileAndPercentagesHaveNoNegativeZero) {
    // 100 frames: luma 15 (just under black) for the first second, then grey; the right channel
    // inverted over the last second.
    const auto clip =
        test::makeMedia("checks-events.mp4",
                        {"-f",
                         "lavfi",
                         "-i",
                         "color=gray:size=160x90:rate=25:duration=4,format=yuv420p,geq=lum='if(lt(T,1),15,"
                         "128)':cb=128:cr=128",
                         "-f",
                         "lavfi",
                         "-i",
                         "aevalsrc='0.1*sin(2*PI*440*t)|if(gte(t,3),-1,1)*0.1*sin(2*PI*440*t)':s=48000:d=4",
                         "-c:v",
                         "libx264",
                         "-preset",
                         "ultrafast",
                         "-qp",
                         "0",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:a",
                         "aac",
                         "-b:a",
                         "192k"});
    MediaInfo media = Prober::probe(clip);
    ASSERT_EQ(media.video->frameCount.value_or(0), 100);
    media.signal = SignalAnalyzer::analyze(media.url, media);

    const auto events = SignalEvents::events(media, 0);
    ASSERT_FALSE(events.empty());
    bool reachesTheEnd = false;
    for (const auto& event : events) {
        SCOPED_TRACE(event.text);
        EXPECT_GE(event.frame, 0);
        EXPECT_LE(event.frame, 99);
        EXPECT_LE(event.endFrame.value_or(0), 100);
        reachesTheEnd = reachesTheEnd || (event.kind == SignalEvent::Kind::phase && event.endFrame == 100);
    }
    EXPECT_TRUE(reachesTheEnd);

    ASSERT_TRUE(media.signal->levels);
    EXPECT_LT(media.signal->levels->yMinPercent, 0);
    EXPECT_GT(media.signal->levels->yMinPercent, -0.5);
    const auto section = SignalReport::section(media, 0);
    ASSERT_TRUE(section);
    const auto levels = rowOf(*section, "video-levels");
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->measured.rfind("luma 0–", 0), 0u) << levels->measured;
}

namespace {

// A 25 fps picture and a 48 kHz tone in Matroska, either placed later on the timeline (seconds).
std::filesystem::path unevenClip(const std::string& name, int pictureSeconds, double pictureAt, int soundSeconds,
                                 double soundAt, const std::string& soundCodec = "pcm_s16le") {
    std::vector<std::string> args;
    if (pictureAt > 0)
        args.insert(args.end(), {"-itsoffset", std::to_string(pictureAt)});
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=" + std::to_string(pictureSeconds)});
    if (soundAt > 0)
        args.insert(args.end(), {"-itsoffset", std::to_string(soundAt)});
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=" + std::to_string(soundSeconds),
                             "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                             "yuv420p", "-c:a", soundCodec});
    return test::makeMedia(name, args);
}

} // namespace

// A picture that starts after the sound, or ends before it, is measured where it is: its frames do not
// make the file frame-accurate, and the stretch of sound without picture is black at that end. Sound
// that starts late or ends early is placed the same way. Streams that agree read as they always did.
TEST(ChecksOnClips, PictureAndSoundAreMeasuredWhereTheySitOnTheTimeline) {
    Profile digital = profileWith("digital");
    digital.duration = DurationRule{};
    digital.duration->frameAccurateSeconds = true;
    digital.content = ContentRule{};
    digital.content->slate = SlatePolicy::forbidden;
    digital.audio = AudioRule{};
    digital.audio->codecs = {"pcm", "aac"};
    Profile slated = profileWith("slated");
    slated.content = ContentRule{};
    slated.content->slate = SlatePolicy::required;
    slated.content->slateSeconds = 1;
    slated.content->slateBlackSeconds = 1;
    slated.content->slateMuteRequired = true;

    struct Case {
        const char* name;
        std::filesystem::path clip;
        std::vector<test::ExpectedRow> rows;
        const char* event; // a timeline event's text, or nullptr for none about the picture's ends
    };
    const Case cases[] = {
        {"picture starts late",
         unevenClip("timeline-picture-late.mkv", 2, 2, 4, 0),
         {{&digital, "frame-accuracy", Verdict::fail,
           "50 frames = 2 s of picture in a 4.00 s file: no picture for the first 2.00 s"},
          {&digital, "padding", Verdict::fail, "2.0 s of black at the head (sound before the first frame)"},
          {&digital, "audio-coverage", Verdict::pass, "4.00s, full duration"},
          {&slated, "slate", Verdict::warn, "head reads as black through frame 50; no slate picture detected"}},
         "2.0 s of black at the head (sound before the first frame)"},
        {"picture ends early",
         unevenClip("timeline-picture-short.mkv", 2, 0, 4, 0),
         {{&digital, "frame-accuracy", Verdict::fail,
           "50 frames = 2 s of picture in a 4.00 s file: no picture for the last 2.00 s"},
          {&digital, "padding", Verdict::fail, "2.0 s of black at the tail (sound after the last frame)"},
          {&digital, "audio-coverage", Verdict::pass, "4.00s, full duration"}},
         "2.0 s of black at the tail (sound after the last frame)"},
        {"sound starts late",
         unevenClip("timeline-sound-late.mkv", 4, 0, 2, 2),
         {{&digital, "frame-accuracy", Verdict::pass, "exactly 4 s (100 frames)"},
          {&digital, "padding", Verdict::pass, "starts and ends on content"},
          {&digital, "audio-coverage", Verdict::fail, "audio starts 2.00s after the picture"},
          {&slated, "slate-audio", Verdict::pass, "leader is mute (first sound at 2.00 s)"}},
         nullptr},
        {"sound ends early",
         unevenClip("timeline-sound-short.mkv", 4, 0, 2, 0),
         {{&digital, "frame-accuracy", Verdict::pass, "exactly 4 s (100 frames)"},
          {&digital, "padding", Verdict::pass, "starts and ends on content"},
          {&digital, "audio-coverage", Verdict::fail, "audio ends at 2.00s of 4.00s"}},
         nullptr},
        // AAC's priming moves Matroska's picture 21 ms after the sound: within a frame, so as before.
        {"streams agree",
         unevenClip("timeline-agree.mkv", 4, 0, 4, 0, "aac"),
         {{&digital, "frame-accuracy", Verdict::pass, "exactly 4 s (100 frames)"},
          {&digital, "padding", Verdict::pass, "starts and ends on content"},
          {&digital, "audio-coverage", Verdict::pass, nullptr},
          {&slated, "slate", Verdict::fail, "no leader; the ad appears to start on frame 0"},
          {&slated, "slate-audio", Verdict::fail, "sound from the first frame"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaInfo media = Prober::probe(c.clip);
        media.signal = SignalAnalyzer::analyze(media.url, media);
        EXPECT_NEAR(media.durationSeconds, 4, 0.05);
        test::expectRows(media, c.rows);
        std::vector<std::string> ends;
        for (const auto& event : SignalEvents::events(media, 0))
            if (event.text.find("(sound ") != std::string::npos)
                ends.push_back(event.text);
        EXPECT_EQ(ends, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
    }
}

// Matroska and WebM declare no bit rate per stream: the rows read one measured from the packets, and
// say so; a declared rate reads as before.
TEST(ChecksOnClips, BitratesTheContainerDoesNotDeclareAreMeasuredFromPackets) {
    Profile profile = profileWith("rates");
    profile.video = VideoRule{};
    profile.video->codecs = {CodecOption{}};
    profile.video->codecs[0].codec = "h264";
    profile.video->codecs[0].minBitrateKbps = 100;
    profile.audio = AudioRule{};
    profile.audio->codecs = {"aac"};
    profile.audio->minBitrateKbps = 128;

    // The same streams in both containers: MP4 declares the rates that Matroska leaves out.
    const std::vector<std::string> streams = {
        "-f",  "lavfi",       "-i",  "testsrc2=size=320x180:rate=25:duration=3", "-f",   "lavfi", "-i",
        "sine=sample_rate=48000:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "400k",
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"};
    std::vector<double> kbps;
    for (const char* container : {"mp4", "mkv"}) {
        SCOPED_TRACE(container);
        const bool measured = std::string(container) == "mkv";
        const MediaInfo media = Prober::probe(test::makeMedia(std::string("rates.") + container, streams));
        const ProfileReport report = Checker::evaluate(profile, media);
        const auto audio = rowOf(report, "audio-bitrate");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->verdict, Verdict::pass) << audio->measured;
        EXPECT_EQ(Text::endsWith(audio->measured, " kbps (measured from packets)"), measured) << audio->measured;
        const auto video = rowOf(report, "bitrate");
        ASSERT_TRUE(video);
        EXPECT_EQ(Text::endsWith(video->measured, " Mbps (measured from packets)"), measured) << video->measured;
        ASSERT_TRUE(media.audio->bitrateKbps);
        kbps.push_back(*media.audio->bitrateKbps);
    }
    EXPECT_NEAR(kbps[1], kbps[0], kbps[0] * 0.03);
}

// A still image carries its container's nominal rate, but one picture has no frame rate to pass or fail.
TEST(ChecksOnClips, ASinglePictureHasNoFrameRateRows) {
    const auto still = test::makeMedia("checks-still.png", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25",
                                                            "-frames:v", "1"});
    Profile profile = profileWith("rate");
    profile.frameRate = FrameRateRule{};
    profile.frameRate->allowed = {25, 29.97};
    profile.frameRate->constantRequired = true;
    const ProfileReport report = Checker::evaluate(profile, Prober::probe(still));
    ASSERT_EQ(report.checks.size(), 2u);
    EXPECT_EQ(report.checks[0].id, "frame-rate");
    EXPECT_EQ(report.checks[0].verdict, Verdict::info);
    EXPECT_EQ(report.checks[0].measured, "a single picture has no frame rate");
    EXPECT_EQ(report.checks[0].expected, "25, 29.97 fps");
    EXPECT_EQ(report.checks[1].id, "cfr");
    EXPECT_EQ(report.checks[1].verdict, Verdict::info);
    EXPECT_EQ(report.checks[1].measured, "a single picture has no frame rate");
    EXPECT_EQ(report.verdict(), Verdict::pass);

    // A moving picture keeps its rows.
    const ProfileReport clip = Checker::evaluate(profile, Prober::probe(pictureOnly()));
    ASSERT_EQ(clip.checks.size(), 2u);
    EXPECT_EQ(clip.checks[0].measured, "25 fps");
    EXPECT_EQ(clip.checks[1].measured, "constant");
}

// A countdown slate that changes between two sampled frames ("10" on frame 0, "9" from frame 1) holds
// its picture from frame 1, though the still passage is only seen from the next sampled frame: the
// frames held before it are the same still, not dropped frames. A frame repeated inside the motion
// that follows is still found.
TEST(ChecksOnClips, AHeldSlateIsNoRunOfDuplicatesButARepeatInMotionIs) {
    const auto clip = test::makeMedia(
        "checks-countdown.mp4",
        {"-f", "lavfi", "-i", "color=c=0x303030:size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
         "testsrc2=size=320x180:rate=25:duration=2", "-filter_complex",
         "[0]" + test::drawCard("10", 80, 50, "eq(n,0)") + "," + test::drawCard("9", 80, 50, "gte(n,1)") +
             "[slate];[1]loop=loop=1:size=1:start=25,setpts=N/FRAME_RATE/"
             "TB[motion];[slate][motion]concat=n=2:v=1",
         "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    MediaInfo media = Prober::probe(clip);
    media.signal = SignalAnalyzer::analyze(media.url, media);
    ASSERT_TRUE(media.signal->cadence);
    // The looped frame of the motion, shown again as frame 75 of the file.
    EXPECT_EQ(media.signal->cadence->duplicateFrames, std::vector<std::int64_t>{75});

    const auto row = SignalChecks::duplicatesRow(media, std::nullopt, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->verdict, Verdict::warn);
    EXPECT_EQ(row->measured, "1 duplicated frame at 00:00:03:00");
    std::vector<std::int64_t> repeats;
    for (const auto& event : SignalEvents::events(media, 0))
        if (event.kind == SignalEvent::Kind::duplicateFrame)
            repeats.push_back(event.frame);
    EXPECT_EQ(repeats, std::vector<std::int64_t>{75});
}

// On a PQ picture EBU R 103 does not apply: the levels row says so, and the timeline carries no levels
// event for what the pass measured against it.
TEST(ChecksOnClips, AnHDRPictureHasNoLevelsEvents) {
    const auto clip = test::makeMedia(
        "checks-pq.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=128x72:rate=25:duration=1", "-c:v", "libx265", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084",
         "-colorspace", "bt2020nc", "-x265-params",
         "log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
         "L(10000000,1):max-cll=1000,400"});
    MediaInfo media = Prober::probe(clip);
    media.signal = SignalAnalyzer::analyze(media.url, media);
    ASSERT_TRUE(media.signal->levels);
    // The pass measures the picture against SDR's limits all the same.
    ASSERT_FALSE(media.signal->levels->rgbRejectRuns.empty());

    const auto row = SignalChecks::levelsRow(media, std::nullopt, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->verdict, Verdict::info);
    EXPECT_EQ(row->measured, "HDR picture; EBU R 103 limits apply to SDR and are not applied");
    for (const auto& event : SignalEvents::events(media, 0))
        EXPECT_NE(event.kind, SignalEvent::Kind::levels) << event.text;
}
