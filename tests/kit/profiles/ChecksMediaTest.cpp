// Real generated files, probed, scored against the shipped profiles.

#include "ChecksTestSupport.h"

#include "kit/media/Prober.h"
#include "kit/profiles/ProfileStore.h"
#include "support/FixCommand.h"
#include "support/Media.h"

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

} // namespace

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
        {"mpeg2video", "4:2:2", "testsrc=size=64x36:rate=25:duration=0.2", "4:2:2"},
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
        const auto options = fixOptions(row.fix.value_or(""));
        ASSERT_TRUE(options) << row.fix.value_or("");

        std::vector<std::string> args = {"-f", "lavfi", "-i", c.source};
        args.insert(args.end(), options->begin(), options->end());
        const MediaInfo reencoded = Prober::probe(makeMedia("encoder-profile.mov", args));
        ASSERT_TRUE(reencoded.video);
        EXPECT_EQ(reencoded.video->encoderProfile, c.probed) << Text::join(*options, " ");
    }
}
