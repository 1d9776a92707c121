// Real generated files, probed, scored against the shipped profiles.

#include "ChecksTestSupport.h"

#include "kit/media/Prober.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/profiles/SignalReport.h"
#include "kit/signal/SignalAnalyzer.h"
#include "support/FixCommand.h"
#include "support/Media.h"
#include "support/PipelineMedia.h"
#include "support/TextMedia.h"

#include <map>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

Profile shipped(const std::string& id) {
    static const std::vector<Profile> all = ProfileStore::loadAll();
    for (const Profile& profile : all)
        if (profile.id == id)
            return profile;
    ADD_FAILURE() << "no shipped profile " << id;
    return bareProfile();
}

std::map<std::string, CheckResult> byID(const ProfileReport& report) {
    std::map<std::string, CheckResult> rows;
    for (const CheckResult& row : report.checks)
        rows.emplace(row.id, row);
    return rows;
}

// A 2 s ProRes 422 HQ master with 24-bit PCM, movie header last, as an edit suite exports it.
std::filesystem::path proresMaster() {
    return makeMedia("master.mov",
                     {"-f", "lavfi", "-i", "smptebars=size=640x360:rate=30000/1001:duration=2", "-f", "lavfi",
                      "-i", "anullsrc=r=48000:cl=stereo:d=2", "-c:v", "prores_ks", "-profile:v", "3",
                      "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le", "-shortest"});
}

// `args` through the measuring pass, as the pipeline probes and measures a file.
MediaInfo measured(const std::string& name, const std::vector<std::string>& args) {
    MediaInfo media = Prober::probe(makeMedia(name, args));
    media.signal = SignalAnalyzer::analyze(media.url, media);
    return media;
}

// `slate` seconds of a 320x180 card naming the ad (with `counter` drawn over it, a countdown of the
// seconds, when given), then 3 s of moving picture.
MediaInfo slateThenAd(const std::string& name, int slate, const std::string& counter = {}) {
    std::string card = "[0]" + drawCard("ACM/FIZZ001/020", 20, 40, "gte(t,0)") + "," +
                       drawCard("FIZZ COLA", 20, 80, "gte(t,0)");
    if (!counter.empty())
        card += "," + counter;
    return measured(name, {"-f", "lavfi", "-i",
                           "color=c=0x1a2a6c:size=320x180:rate=25:duration=" + std::to_string(slate), "-f",
                           "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=3", "-filter_complex",
                           card + "[card];[card][1]concat=n=2:v=1", "-c:v", "libx264", "-preset", "ultrafast",
                           "-qp", "0", "-pix_fmt", "yuv420p"});
}

// A countdown of the seconds of a `slate`, its digits `height` pixels high, at (x, y).
std::string countdown(int slate, int height, const std::string& x, const std::string& y) {
    // DejaVu Sans draws its digits 0.73 of the font size high.
    return drawText("%{eif:" + std::to_string(slate) + "-t:d}", int(std::lround(height / 0.73)), "white", x, y);
}

// 4 s of moving picture whose first or last `frames` frames are black.
MediaInfo blackAtAnEnd(const std::string& name, bool head, int frames) {
    const std::string when =
        head ? "lt(n," + std::to_string(frames) + ")" : "gte(n," + std::to_string(100 - frames) + ")";
    return measured(name, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-vf",
                           "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='" + when + "'", "-c:v",
                           "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
}

std::optional<CheckResult> rowOf(const Profile& profile, const MediaInfo& media, const std::string& id) {
    const auto rows = byID(Checker::evaluate(profile, media));
    const auto found = rows.find(id);
    return found == rows.end() ? std::nullopt : std::optional<CheckResult>(found->second);
}

} // namespace

// A slate whose counter ticks down the seconds holds as the same slate without it: the platforms that
// take the bare ad see a slated master, not a file that starts on content, and a countdown straight
// into the ad is the leader it is, not a second's hold.
TEST(ChecksMedia, ACountingSlateHoldsAsAPlainSlateDoes) {
    struct Case {
        MediaInfo media;
        const char* padding;
    };
    const Case cases[] = {
        {slateThenAd("slate-plain.mp4", 7), "7.0 s frozen frame at the head (slate?)"},
        {slateThenAd("slate-counting.mp4", 7, countdown(7, 19, "(w-text_w)/2", "130")),
         "7.0 s frozen frame at the head (slate?)"},
        {slateThenAd("countdown-into-ad.mp4", 5, countdown(5, 19, "(w-text_w)/2", "130")),
         "5.0 s frozen frame at the head (slate?)"},
        // A clock's countdown a fifth of the picture high, in a corner, as slates often carry.
        {slateThenAd("slate-large-counter.mp4", 6, countdown(6, 36, "w-text_w-12", "h-text_h-12")),
         "6.0 s frozen frame at the head (slate?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media.url.filename().string());
        for (const char* platform : {"hulu", "de-rtl"}) {
            SCOPED_TRACE(platform);
            const auto padding = rowOf(shipped(platform), c.media, "padding");
            ASSERT_TRUE(padding);
            EXPECT_EQ(padding->verdict, Verdict::fail);
            EXPECT_EQ(padding->measured, c.padding);
            EXPECT_EQ(padding->fix.value_or("").rfind("This looks like a slated broadcast master.", 0), 0u);
        }
    }
}

// A fade-out over the last frames is usual, so the tail holds up to 0.25 s of black before the padding
// row asks, where the head holds 0.15 s; a profile's fade allowance in frames belongs to the slated
// layout, so a profile that forbids a slate judges the tail once, in the padding row.
TEST(ChecksMedia, TheTailAllowsAFadeOutAndIsJudgedOnce) {
    const Profile hulu = shipped("hulu");
    const Profile rtl = shipped("de-rtl");
    struct Case {
        MediaInfo media;
        std::vector<ExpectedRow> rows;
    };
    const Case cases[] = {
        {blackAtAnEnd("black-head-6.mp4", true, 6),
         {{&hulu, "padding", Verdict::warn, "0.2 s of black at the head (fade-in, or padding?)"},
          {&rtl, "padding", Verdict::warn, "0.2 s of black at the head (fade-in, or padding?)"},
          {&rtl, "tail-black", Verdict::pass, nullptr}}},
        {blackAtAnEnd("black-tail-5.mp4", false, 5),
         {{&hulu, "padding", Verdict::pass, "starts and ends on content"},
          {&rtl, "padding", Verdict::pass, "starts and ends on content"},
          {&rtl, "tail-black", Verdict::fail, nullptr}}},
        {blackAtAnEnd("black-tail-8.mp4", false, 8),
         {{&hulu, "padding", Verdict::warn, "0.3 s of black at the tail (fade-out, or padding?)"},
          {&rtl, "padding", Verdict::warn, "0.3 s of black at the tail (fade-out, or padding?)"},
          {&rtl, "tail-black", Verdict::fail, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media.url.filename().string());
        expectRows(c.media, c.rows);
    }
}

// A 5.1 mix whose LFE carries nothing: the timeline's event names the channel as the channel-levels row
// names it, with its place in the stream.
TEST(ChecksMedia, ASilentLFEIsNamedAsTheRowsNameIt) {
    const std::string tone = "0.1*sin(2*PI*440*t)";
    const MediaInfo media = measured(
        "silent-lfe.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                           "aevalsrc='" + tone + "|" + tone + "|" + tone + "|0|" + tone + "|" + tone +
                               "':c=5.1:s=48000:d=2",
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const auto section = SignalReport::section(media, 0);
    ASSERT_TRUE(section);
    std::optional<CheckResult> levels;
    for (const CheckResult& row : section->checks)
        if (row.id == "channel-levels")
            levels = row;
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->measured.rfind("LFE silent for the whole file while the rest play (", 0), 0u)
        << levels->measured;
    std::vector<std::string> dead;
    for (const SignalEvent& event : SignalEvents::events(media, 0))
        if (event.kind == SignalEvent::Kind::deadChannel)
            dead.push_back(event.text);
    EXPECT_EQ(dead, std::vector<std::string>{"LFE (channel 4) silent for the whole file"});
}

// A row that passes says why: a hot patch too small to count is no legal picture, and a file without
// a leader has no leader for its sound to be under.
TEST(ChecksMedia, PassingAndFailingRowsSayWhy) {
    // Luma 253 (108%) on 24x14 of 320x180 pixels, 0.6% of the picture, on mid grey.
    const MediaInfo patch =
        measured("hot-patch.mp4",
                 {"-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=25:duration=2", "-vf",
                  "format=yuv420p,geq=lum='if(between(X,40,63)*between(Y,40,53),253,128)':cb=128:cr=128",
                  "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    const auto levels = rowOf(shipped("uk-clearcast"), patch, "video-levels");
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->verdict, Verdict::pass);
    EXPECT_EQ(levels->measured,
              "luma 51–108% of range, beyond ±5% on no more than 1% of the picture at a time");

    // Sound from half a second in, and no leader at all.
    const MediaInfo bare = measured(
        "no-leader.mov", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-f", "lavfi",
                          "-i", "aevalsrc='if(gte(t,0.5),0.1*sin(2*PI*440*t),0)':s=48000:d=4", "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    const Profile clearcast = shipped("uk-clearcast");
    const auto slate = rowOf(clearcast, bare, "slate");
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->measured, "no leader; the ad appears to start on frame 0");
    const auto audio = rowOf(clearcast, bare, "slate-audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->verdict, Verdict::fail);
    EXPECT_EQ(audio->measured, "sound from 0.50 s; no leader");
}

TEST(ChecksMedia, ProResMasterAgainstAnMP4OnlyPlatformFailsContainerAndCodec) {
    const MediaInfo media = Prober::probe(proresMaster());
    const ProfileReport report = Checker::evaluate(shipped("youtube"), media);
    const auto rows = byID(report);
    EXPECT_EQ(report.verdict(), Verdict::fail);

    ASSERT_TRUE(rows.count("container"));
    EXPECT_EQ(rows.at("container").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("container").measured, "mov");
    EXPECT_EQ(rows.at("container").fix, std::optional<std::string>("Remux or re-export as .mp4."));

    ASSERT_TRUE(rows.count("fast-start"));
    EXPECT_EQ(rows.at("fast-start").verdict, Verdict::warn);

    ASSERT_TRUE(rows.count("video-codec"));
    EXPECT_EQ(rows.at("video-codec").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("video-codec").measured, "ProRes 422 HQ");
    EXPECT_EQ(rows.at("video-codec").fix, std::optional<std::string>("Re-export with h264."));

    ASSERT_TRUE(rows.count("audio-codec"));
    EXPECT_EQ(rows.at("audio-codec").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("audio-codec").measured, "pcm_s24le");

    // Not measured yet: stated, not graded.
    ASSERT_TRUE(rows.count("loudness"));
    EXPECT_EQ(rows.at("loudness").verdict, Verdict::info);
}

TEST(ChecksMedia, ProResMasterAgainstAPlatformThatTakesProRes) {
    const MediaInfo media = Prober::probe(proresMaster());
    const auto rows = byID(Checker::evaluate(shipped("hulu"), media));

    EXPECT_EQ(rows.at("container").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("container").measured, "mov");
    EXPECT_EQ(rows.at("video-codec").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("video-codec").measured, "ProRes 422 HQ");
    EXPECT_EQ(rows.at("resolution").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("resolution").fix, std::optional<std::string>("Re-export at 1920x1080."));
    EXPECT_EQ(rows.at("frame-rate").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("frame-rate").measured, "29.97 fps");
    EXPECT_EQ(rows.at("audio-codec").measured, "PCM");
    EXPECT_EQ(rows.at("bit-depth").measured, "24-bit");
    EXPECT_EQ(rows.at("channels").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("duration").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("duration").expected, "≥ 15 s");
    // 2 s at 29.97 is 60 frames: a whole number of seconds at 30 frames to the second.
    EXPECT_EQ(rows.at("frame-accuracy").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("frame-accuracy").measured, "exactly 2 s (60 frames)");
    // No measuring pass: the slate policy is stated, not graded.
    EXPECT_EQ(rows.at("content").verdict, Verdict::info);
}

TEST(ChecksMedia, PlainH264SpotAgainstAStreamingPlatform) {
    const MediaInfo media = Prober::probe(plainSpot(2));
    const ProfileReport report = Checker::evaluate(shipped("youtube"), media);
    const auto rows = byID(report);

    EXPECT_EQ(rows.at("container").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("fast-start").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("video-codec").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("scan-type").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("chroma").measured, "4:2:0");
    EXPECT_EQ(rows.at("audio-codec").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("sample-rate").verdict, Verdict::pass);
    EXPECT_EQ(rows.at("audio-coverage").verdict, Verdict::pass);
    // The test tone is mono; the platform takes stereo or 5.1.
    EXPECT_EQ(rows.at("channels").verdict, Verdict::fail);
    EXPECT_EQ(rows.at("channels").measured, "mono (1 ch)");
    // 320x180 is below every step of the ladder.
    EXPECT_EQ(rows.at("recommended-bitrate").verdict, Verdict::info);
    EXPECT_EQ(report.verdict(), Verdict::fail);
}

// The encoder-profile fix names options that ffmpeg takes: re-encoding a picture with them gives a
// stream of the profile the platform asked for.
TEST(ChecksMedia, TheEncoderProfileFixReencodesToTheProfileAsked) {
    struct Case {
        const char* codec;
        const char* asked;
        const char* source; // AVC-Intra 100 has fixed frame sizes and rates
        const char* probed; // what ffprobe names the result
    } cases[] = {
        {"h264", "High 4:2:2 Intra", "testsrc=size=1280x720:rate=50:duration=0.02", "High 4:2:2 Intra"},
        {"h264", "High 4:2:2", "testsrc=size=64x36:rate=25:duration=0.2", "High 4:2:2"},
        {"h264", "High 10", "testsrc=size=64x36:rate=25:duration=0.2", "High 10"},
        {"h264", "High", "testsrc=size=64x36:rate=25:duration=0.2,format=yuv420p", "High"},
        {"h264", "Main", "testsrc=size=64x36:rate=25:duration=0.2,format=yuv420p", "Main"},
        {"h264", "Baseline", "testsrc=size=64x36:rate=25:duration=0.2,format=yuv420p",
         "Constrained Baseline"},
        // The rate is held constant at the master's broadcast rate: a picture much smaller than the
        // rate is meant for needs more stuffing than a single-threaded encoder can put in one frame.
        {"mpeg2video", "4:2:2", "testsrc=size=1920x1080:rate=25:duration=0.2", "4:2:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Profile profile = bareProfile();
        profile.video = VideoRule{};
        CodecOption option;
        option.codec = c.codec;
        option.encoderProfiles = std::vector<std::string>{c.asked};
        profile.video->codecs = {option};
        MediaInfo media = plainMedia();
        media.video->codec = c.codec;
        media.video->encoderProfile = "Extended";
        const CheckResult row = byID(Checker::evaluate(profile, media)).at("encoder-profile");
        auto options = fixOptions(row.fix.value_or(""));
        ASSERT_TRUE(options) << row.fix.value_or("");
        if (namedOutput(*options))
            options->pop_back();

        std::vector<std::string> args = {"-f", "lavfi", "-i", c.source};
        args.insert(args.end(), options->begin(), options->end());
        const MediaInfo reencoded = Prober::probe(makeMedia("encoder-profile.mov", args));
        ASSERT_TRUE(reencoded.video);
        EXPECT_EQ(reencoded.video->encoderProfile, c.probed) << Text::join(*options, " ");
    }
}
