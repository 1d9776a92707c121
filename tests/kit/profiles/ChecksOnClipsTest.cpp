// Loudness and duration rows of small generated files, probed (and measured where the row needs it)
// the way the pipeline does.

#include "kit/media/Prober.h"
#include "kit/profiles/Checks.h"
#include "kit/profiles/SignalReport.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/Media.h"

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
        const char* normalizeTo;
    };
    const Case cases[] = {
        {-23, 0.5, "-23 LKFS ± 0.5 LU", "loudnorm=I=-23:"},
        {-23, 1, "-23 LKFS ± 1 LU", "loudnorm=I=-23:"},
        {-23, 0.2, "-23 LKFS ± 0.2 LU", "loudnorm=I=-23:"},
        {-24.5, std::nullopt, "-24.5 LKFS ± 2 LU", "loudnorm=I=-24.5:"},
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
        EXPECT_NE(row->fix->find(c.normalizeTo), std::string::npos) << *row->fix;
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

// Events of a run that lasts to the file's end stop at its last frame, and a luma minimum just under
// black reads 0%, not -0%.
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
        EXPECT_LE(event.endFrame.value_or(0), 99);
        reachesTheEnd = reachesTheEnd || (event.kind == SignalEvent::Kind::phase && event.endFrame == 99);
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
