/*
 * Checks how text boxes on a picture are measured and when they turn into findings. The first
 * tests call the geometry and sampling functions directly with normalized numbers. The later ones
 * build a MediaInfo and a list of Profile values with small helpers, pass both to
 * TextEvents::events and compare the result as flat strings, so a change in order, verdict, frame
 * number or wording fails the comparison. Everything is built in memory; no media is decoded.
 */
#include "kit/profiles/TextPlacement.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cctype>

using namespace trellmoor;

// Reach is twice the largest distance from the picture centre to an edge of the box, on whichever
// axis is worse. For {0.1, 0.86, 0.2, 0.1} the bottom edge is at 0.96, so 2 * 0.46 = 0.92 beats
// the 0.8 from the left edge.
TEST(TextPlacement, ReachIsTheSmallestCentredAreaHoldingTheBox) {
    struct Case {
        NormalizedRect rect;
        double reach;
    };
    const std::vector<Case> cases = {
        {{0.45, 0.45, 0.1, 0.1}, 0.1},   {{0.1, 0.8, 0.2, 0.1}, 0.8},
        {{0.1, 0.86, 0.2, 0.1}, 0.92},   {{0, 0, 1, 1}, 1},
        {{0.02, 0.4, 0.28, 0.05}, 0.96}, {{0.5, 0.5, 0, 0}, 0},
        {{0.5, 0.5, -0.2, 0.1}, 0.4}, // a flipped box is measured by its real edges
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TextPlacement::reach(c.rect), c.reach, 1e-12)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
}

// Shares are summed per region without merging overlaps, then limited to 1. The overlapping zone
// gives 0.7 + 0.7 = 1.4 for a full-width box, reported as 1 although only 0.9 of it is really
// covered. A box without area must give 0, not the result of a division by zero.
TEST(TextPlacement, CoverageIsTheHiddenShareCappedAtOne) {
    PlatformZone topHalf;
    topHalf.regions = {PlatformZone::Region(0, 0, 1, 0.5)};
    PlatformZone overlapping; // x 0..0.9 covered, 0.2..0.7 twice
    overlapping.regions = {PlatformZone::Region(0, 0, 0.7, 1), PlatformZone::Region(0.2, 0, 0.7, 1)};
    PlatformZone empty;
    struct Case {
        std::string name;
        NormalizedRect rect;
        // Points at the local zones above, which therefore have to outlive the table.
        const PlatformZone* zone;
        double coverage;
    };
    const std::vector<Case> cases = {
        {"inside one region", {0.2, 0.1, 0.3, 0.1}, &topHalf, 1},
        {"half inside", {0.2, 0.45, 0.3, 0.1}, &topHalf, 0.5},
        {"touching along an edge", {0.2, 0.5, 0.3, 0.1}, &topHalf, 0},
        {"zero width", {0.2, 0.1, 0, 0.1}, &topHalf, 0},
        {"overlap counted twice, capped", {0, 0, 1, 0.1}, &overlapping, 1},
        {"zone without regions", {0.2, 0.1, 0.3, 0.1}, &empty, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TextPlacement::coverage(c.rect, *c.zone), c.coverage, 1e-12) << c.name;
}

// The limit is inclusive: 120 still gets the higher rate, and anything just above it drops to 1.0.
TEST(TextPlacementReader, SamplingRate) {
    EXPECT_EQ(TextPlacementReader::sampleRate(30), 2.0);
    EXPECT_EQ(TextPlacementReader::sampleRate(120), 2.0);
    EXPECT_EQ(TextPlacementReader::sampleRate(120.01), 1.0);
}

namespace {

MediaInfo textFile(std::int64_t width, std::int64_t height, std::vector<TextRegion> regions) {
    MediaInfo media;
    VideoStreamInfo video;
    video.width = width;
    video.height = height;
    // Event ids and end frames in the expectations depend on this rate: a start at 17.0 s becomes
    // frame 425.
    video.nominalFrameRate = 25;
    media.video = video;
    SignalInfo signal;
    signal.textRegions = std::move(regions);
    media.signal = signal;
    return media;
}

TextRegion region(double start, double end, NormalizedRect box, std::string text) {
    return TextRegion{start, end, box.x, box.y, box.width, box.height, std::move(text)};
}

// An empty rejectFraction leaves the safe-area rule out, and empty zones leave the zone rule out,
// so a test can switch on one rule at a time.
Profile profile(std::string name, ProfileGroup group, std::optional<double> rejectFraction,
                std::optional<std::vector<std::string>> zones = std::nullopt) {
    Profile p;
    // The id must be copied before the next line moves the string away.
    p.id = name;
    p.name = std::move(name);
    p.group = group;
    ContentRule content;
    content.textRejectFraction = rejectFraction;
    content.textClearOfZones = std::move(zones);
    p.content = content;
    return p;
}

// Joins id, verdict and message so that one vector comparison also checks the order of events.
// Kind, end frame and box are not included and need their own assertions.
std::vector<std::string> texts(const std::vector<SignalEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.id + " " + toString(e.verdict) + " " + e.text);
    return out;
}

} // namespace

TEST(TextEvents, SafeAreaThenSafeZoneEventsPerRegion) {
    const NormalizedRect leftEdge{0.02, 0.4, 0.28, 0.05};       // reach 0.96, partly under both side strips
    // Slightly more than the 0.9 gate used below, yet no safe-area event is expected, so the
    // comparison has to tolerate a small excess such as 0.003.
    const NormalizedRect justInside{0.0485, 0.45, 0.903, 0.05}; // reach 0.903
    const NormalizedRect leftStrip{0.0, 0.3, 0.1, 0.05}; // wholly under TikTok's strip, 0.6 under Reels
    // Both leftEdge regions begin before the black run ends at 12.0 s, but only the first is
    // dropped. The second keeps its own start, 11.5 * 25 = 287.5, rounded to frame 288, and its
    // message shows the text without the surrounding whitespace.
    MediaInfo media =
        textFile(1080, 1920,
                 {region(11.0, 13.0, leftEdge, "Too early, inside the leader"),
                  region(11.5, 14.0, leftEdge, "  \n Sale ends Sunday \n"),
                  region(15.0, 16.0, justInside, "Wide but inside"), region(17.0, 18.0, leftStrip, "Side")});
    media.signal->blackRuns = std::vector<TimeSpan>{{10.0, 12.0}};

    Profile leader =
        profile("Stream Gate", ProfileGroup::digital, 0.9, std::vector<std::string>{"meta-reels-stories"});
    leader.content->slateSeconds = 10;
    leader.content->slateBlackSeconds = 2;
    // The 0.5 from Advice must not tighten the gate, because a recommendation rejects nothing, but
    // its TikTok zone still counts for warnings. The two 0.9 gates tie, so the first is named.
    std::vector<Profile> profiles = {
        profile("Advice", ProfileGroup::recommendation, 0.5, std::vector<std::string>{"tiktok"}),
        leader,
        profile("Second Gate", ProfileGroup::broadcast, 0.9),
    };
    auto events = TextEvents::events(media, profiles);
    // Safe-area failures come before zone warnings, in region order within both groups. Zones from
    // different profiles merge into one warning, and one fully covering zone is enough to drop
    // "partly": "Side" is wholly under TikTok but only 0.6 under Reels.
    EXPECT_EQ(
        texts(events),
        (std::vector<std::string>{
            "safeArea-288 fail \"Sale ends Sunday\" reaches past the 90% content-safe area. Stream Gate will "
            "reject it.",
            "safeArea-425 fail \"Side\" reaches past the 90% content-safe area. Stream Gate will reject it.",
            "safeZone-288 warn \"Sale ends Sunday\" sits partly under the Reels / Stories and TikTok "
            "controls.",
            "safeZone-375 warn \"Wide but inside\" sits partly under the TikTok controls.",
            "safeZone-425 warn \"Side\" sits under the Reels / Stories and TikTok controls.",
        }));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, SignalEvent::Kind::safeArea);
    // The text shows up to 14.0 s, frame 350; its finding ends, as every event, on the frame after.
    EXPECT_EQ(events[0].endFrame, 351);
    EXPECT_EQ(events[0].box, leftEdge);
    EXPECT_EQ(events[4].box, leftStrip);
}

// The box reaches 0.96, beyond even the loosest gate here, so the outcome depends on the profiles
// and the picture shape alone.
TEST(TextEvents, ProfilesAndPictureShapeDecideWhatIsTested) {
    const NormalizedRect nearEdge{0.02, 0.4, 0.28, 0.05};
    auto events = [&](std::int64_t width, std::int64_t height, std::vector<Profile> profiles) {
        return texts(
            TextEvents::events(textFile(width, height, {region(1, 2, nearEdge, "Offer")}), profiles));
    };
    // The strictest gate profile speaks; among equals the earliest.
    EXPECT_EQ(
        events(1920, 1080,
               {profile("Loose", ProfileGroup::digital, 0.95),
                profile("Strict", ProfileGroup::broadcast, 0.8),
                profile("Also strict", ProfileGroup::digital, 0.8)}),
        (std::vector<std::string>{
            "safeArea-25 fail \"Offer\" reaches past the 80% content-safe area. Strict will reject it."}));
    // A fractional percentage must keep its decimal in the message instead of being rounded to 93%
    // or 92%.
    EXPECT_EQ(
        events(1920, 1080, {profile("Odd", ProfileGroup::digital, 0.925)}),
        (std::vector<std::string>{
            "safeArea-25 fail \"Offer\" reaches past the 92.5% content-safe area. Odd will reject it."}));
    // Advisory text rules reject nothing; a wide picture never meets the vertical zones.
    EXPECT_TRUE(events(1080, 1920, {profile("Advice", ProfileGroup::recommendation, 0.5)}).empty());
    EXPECT_TRUE(events(1920, 1080,
                       {profile("Zones", ProfileGroup::digital, std::nullopt,
                                std::vector<std::string>{"tiktok", "meta-reels-stories"})})
                    .empty());
    // Covered to about 0.04 by Reels only.
    const NormalizedRect barelyUnder{0.04, 0.3, 0.5, 0.05};
    // Such a small share must not raise a warning, so the zone test needs a threshold above 0.04
    // rather than a plain check for any overlap.
    EXPECT_TRUE(texts(TextEvents::events(textFile(1080, 1920, {region(1, 2, barelyUnder, "Offer")}),
                                         {profile("Zones", ProfileGroup::digital, std::nullopt,
                                                  std::vector<std::string>{"meta-reels-stories"})}))
                    .empty());

    MediaInfo unmeasured = textFile(1080, 1920, {});
    // Without signal data the call has to return an empty list, even under a strict gate.
    unmeasured.signal.reset();
    EXPECT_TRUE(TextEvents::events(unmeasured, {profile("Strict", ProfileGroup::digital, 0.5)}).empty());
}

// Quotes hold at most 40 characters; longer text keeps 38 and ends in two dots. The 45-letter case
// is cut after "l". 39 x plus one combined letter is exactly 40 and stays whole despite its 42
// bytes. 37 x plus two combined letters plus "yz" is 41, so it is cut after the first combined
// letter, with its accent intact.
TEST(TextEvents, QuotedTextCountsUserPerceivedCharacters) {
    const std::string combinedE = "e\xCC\x81"; // e + combining acute: one character
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs", "\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl..\""},
        {std::string(39, 'x') + combinedE, "\"" + std::string(39, 'x') + combinedE + "\""},
        {std::string(37, 'x') + combinedE + combinedE + "yz",
         "\"" + std::string(37, 'x') + combinedE + "..\""},
    };
    for (const auto& c : cases) {
        // The full-width box reaches 1, past the 0.9 gate, which guarantees one event to carry the
        // quote.
        auto events = TextEvents::events(textFile(1920, 1080, {region(0, 1, {0, 0, 1, 0.1}, c.text)}),
                                         {profile("Gate", ProfileGroup::digital, 0.9)});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, c.quoted + " reaches past the 90% content-safe area. Gate will reject it.");
    }
}
