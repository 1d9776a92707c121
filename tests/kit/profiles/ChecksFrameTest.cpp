/*
 * Tests what surrounds the single rules: the identity a report carries, the order its rows come
 * in, and which files a profile applies to. Each test adds rules to a bare profile and either
 * evaluates it in full, reads just the row ids, or asks whether it applies. Row order is part of
 * the contract here, so a new check has to take its place in the expected lists.
 */
#include "ChecksTestSupport.h"

using namespace trellmoor;
using namespace trellmoor::test;

TEST(ChecksFrame, ReportCarriesTheProfileIdentity) {
    Profile profile = bareProfile();
    ProfileReport report = Checker::evaluate(profile, plainMedia());
    EXPECT_EQ(report.profileID, "test");
    EXPECT_EQ(report.profileName, "Test Platform");
    // The bare profile sets no short name, so the report falls back to the full one.
    EXPECT_EQ(report.profileShortName, "Test Platform");
    EXPECT_FALSE(report.inferred);
    EXPECT_EQ(report.sourceURL, "https://example.com/delivery");
    EXPECT_EQ(report.verifiedDate, "2026-09-01");
    EXPECT_EQ(report.advisory, std::nullopt);
    // A profile without rules gives no rows, and the tag and the summary then stay unset instead
    // of becoming empty text.
    EXPECT_TRUE(report.checks.empty());
    EXPECT_EQ(report.tag, std::nullopt);
    EXPECT_EQ(report.passedSummary, std::nullopt);

    profile.shortName = "Test";
    profile.inferred = true;
    profile.group = ProfileGroup::broadcast;
    report = Checker::evaluate(profile, plainMedia());
    EXPECT_EQ(report.profileShortName, "Test");
    EXPECT_TRUE(report.inferred);
    // Neither being inferred nor belonging to the broadcast group makes a report advisory, and the
    // field is absent, not false.
    EXPECT_EQ(report.advisory, std::nullopt);

    profile.group = ProfileGroup::recommendation;
    EXPECT_EQ(Checker::evaluate(profile, plainMedia()).advisory, std::optional<bool>(true));
}

// One profile asks for something from each family and one file satisfies it all, so the list shows
// how the families follow each other and how rows follow within them.
TEST(ChecksFrame, FamiliesRunInTheirFixedOrderAndRepeatIdentically) {
    Profile profile = bareProfile();
    // These rules are filled by position: a field inserted in the middle of one would shift the
    // values after it.
    profile.container = ContainerRule{{"mp4"}, std::nullopt, std::nullopt, true};
    profile.video = VideoRule{};
    // This one option feeds rows in two places: the encoder profile and codec come before the
    // resolution, while its bitrate comes after the frame rate rows.
    profile.video->codecs = {CodecOption{"h264", std::vector<std::string>{"High"}, std::nullopt, std::nullopt,
                                         8000, std::nullopt, true, std::nullopt}};
    profile.video->resolutions = {{1920, 1080, std::nullopt}};
    profile.video->squarePixelsRequired = true;
    profile.video->progressiveRequired = true;
    profile.video->chromaPreferred = "420";
    profile.frameRate = FrameRateRule{{25}, std::nullopt, true, std::nullopt, std::nullopt};
    BitrateLadderRule ladder;
    ladder.steps = {{"1080p", 1080, 8, std::nullopt, 10, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt}};
    profile.recommendedBitrate = ladder;
    profile.audio = AudioRule{{"aac"}, std::nullopt, 128, {48000}, std::nullopt, 2, std::nullopt, 1};
    profile.loudness = LoudnessRule{-23, 1, std::nullopt, -1, std::nullopt, 2, std::nullopt, std::nullopt};
    profile.duration = DurationRule{true, 5, 60};
    profile.content = ContentRule{};
    profile.content->letterboxForbidden = true;
    profile.content->headTailBlackForbidden = true;
    profile.content->textSafeFraction = 0.9;
    profile.file = FileRule{1'000'000'000, std::nullopt, "^[A-Z]{4}", std::nullopt};

    MediaInfo media = plainMedia();
    media.video->hrd = HRDInfo{true, true, 10000};
    media.signal = SignalInfo{};
    // On the rule's target of -23, with a true peak of -2 under the -1 limit, so both rows can
    // pass.
    media.signal->integratedLKFS = -23;
    media.signal->truePeakDb = -2;
    // An attempted scan with an empty list means that no text was found, which passes. The list
    // has to be set for that to differ from a scan that gave no answer.
    media.signal->textScanAttempted = true;
    media.signal->textRegions = std::vector<TextRegion>{};

    const std::vector<std::string> order{"container",
                                         "fast-start",
                                         "encoder-profile",
                                         "video-codec",
                                         "resolution",
                                         "pixel-aspect",
                                         "scan-type",
                                         "chroma",
                                         "frame-rate",
                                         "cfr",
                                         "bitrate",
                                         "cbr",
                                         "recommended-bitrate",
                                         "audio-codec",
                                         "sample-rate",
                                         "channels",
                                         "audio-bitrate",
                                         "audio-streams",
                                         "audio-coverage",
                                         "loudness",
                                         "true-peak",
                                         "silence",
                                         "frame-accuracy",
                                         "letterbox",
                                         "padding",
                                         "text-safe",
                                         "file-size",
                                         "file-name"};
    EXPECT_EQ(idsOf(profile, media), order);

    const ProfileReport first = Checker::evaluate(profile, media);
    const ProfileReport second = Checker::evaluate(profile, media);
    // Comparing the serialised reports covers each field they write out, not just ids and
    // verdicts.
    EXPECT_EQ(Json(first), Json(second));
    for (const CheckResult& row : first.checks)
        EXPECT_EQ(row.verdict, Verdict::pass) << row.id << ": " << row.measured;
}

TEST(ChecksFrame, LevelsRowSitsBetweenTheCadenceAndBitrateRows) {
    Profile profile = bareProfile();
    profile.video = VideoRule{};
    profile.video->codecs = {CodecOption{"h264", std::nullopt, std::nullopt, std::nullopt, 8000, std::nullopt,
                                         std::nullopt, std::nullopt}};
    profile.frameRate = FrameRateRule{{25}, std::nullopt, std::nullopt, true, std::nullopt};
    MediaInfo media = plainMedia();
    // The order without a levels rule comes first, so the second list shows that adding the rule
    // inserts one row and moves nothing else.
    EXPECT_EQ(idsOf(profile, media),
              (std::vector<std::string>{"video-codec", "frame-rate", "duplicate-frames", "bitrate"}));

    profile.video->levels = LevelsRule{"EBU R 103", 5, 1, 4};
    EXPECT_EQ(idsOf(profile, media),
              (std::vector<std::string>{"video-codec", "frame-rate", "duplicate-frames", "video-levels",
                                        "bitrate"}));
    // This file has no measuring-pass record, so the row is stated without being graded; it is not
    // left out.
    EXPECT_EQ(onlyRow(profile, media, "video-levels").verdict, Verdict::info);
}

// A profile that asks for nothing but text clear of certain zones is of use just for frames those
// zones are drawn for. Any further rule lifts that restriction.
TEST(ChecksFrame, ZonesOnlyProfileAppliesToTheFrameShapesItsZonesServe) {
    const auto zonesOnly = [](std::vector<std::string> zones) {
        Profile profile = bareProfile();
        profile.content = ContentRule{};
        profile.content->textClearOfZones = std::move(zones);
        return profile;
    };
    const auto sized = [](std::int64_t width, std::int64_t height) {
        MediaInfo media = plainMedia();
        media.video->width = width;
        media.video->height = height;
        return media;
    };
    MediaInfo noVideo = plainMedia();
    // With no picture there is no shape to match, so a zones-only profile does not apply.
    noVideo.video.reset();

    // The shape decides: 1080x1920 is 9:16 and is served, 1080x1350 is 4:5 and is not.
    const Profile tiktok = zonesOnly({"tiktok"});
    EXPECT_TRUE(Checker::applies(tiktok, sized(1080, 1920)));
    EXPECT_FALSE(Checker::applies(tiktok, sized(1920, 1080)));
    EXPECT_FALSE(Checker::applies(tiktok, sized(1080, 1350)));
    EXPECT_FALSE(Checker::applies(tiktok, noVideo));
    // An unknown id does no harm beside a known one, and 720x1280 is served because it too is
    // 9:16. With unknown ids alone, as on the next line, no frame is served.
    EXPECT_TRUE(Checker::applies(zonesOnly({"nowhere", "meta-reels-stories"}), sized(720, 1280)));
    EXPECT_FALSE(Checker::applies(zonesOnly({"nowhere"}), sized(1080, 1920)));
    // Ids match exactly.
    EXPECT_FALSE(Checker::applies(zonesOnly({"TikTok"}), sized(1080, 1920)));

    // Layout details without a slate policy keep it zones-only.
    Profile withSlateLength = tiktok;
    withSlateLength.content->slateSeconds = 5;
    EXPECT_FALSE(Checker::applies(withSlateLength, sized(1920, 1080)));

    // Any other rule, or a content flag that is present even when false, makes it apply to every file.
    Profile withFlag = tiktok;
    // The flag is optional, and it is its presence that counts, not its value.
    withFlag.content->letterboxForbidden = false;
    EXPECT_TRUE(Checker::applies(withFlag, sized(1920, 1080)));
    Profile withFile = tiktok;
    // Even a file rule with nothing in it counts as another rule, so a file without video is
    // accepted too.
    withFile.file = FileRule{};
    EXPECT_TRUE(Checker::applies(withFile, noVideo));
    // An empty zone list restricts nothing, so the profile is treated like the bare one below and
    // applies to every file.
    EXPECT_TRUE(Checker::applies(zonesOnly({}), sized(1920, 1080)));
    EXPECT_TRUE(Checker::applies(bareProfile(), noVideo));
}
