/*
 * Checks how a profile document is decoded, written back and rejected, and how a bitrate ladder
 * picks a step and a rate. The decoding tests start from one full document, change a copy of it
 * and send it through Profile::decode as text. The ladder tests build their rules directly and
 * need no JSON. Together they fix the line between what is tolerated, such as unknown keys and
 * null optionals, and what fails the whole document.
 */
#include "kit/profiles/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trellmoor;

namespace {

// A document that sets every rule record, with the required keys of each.
Json fullProfile() {
    // The failure test below addresses places in this document by JSON pointer, so a renamed key
    // or a shortened list here must be followed there. Some optional keys are left out on purpose:
    // the codec has no maxBitrateKbps and the audio record has no channels, and the full-document
    // test relies on both gaps.
    return parseJson(R"({
        "id": "full", "name": "Full", "shortName": "F", "group": "broadcast",
        "sourceURL": "https://example.org/delivery", "verifiedDate": "2026-12-14", "inferred": true, "notes": "n",
        "container": {"allowed": ["mxf"], "preferred": "mxf", "lowercaseExtensionRequired": true},
        "video": {"codecs": [{"codec": "h264", "encoderProfiles": ["High"], "minBitrateKbps": 8000,
                              "cbrRequired": false, "preferred": true}],
                  "resolutions": [{"width": 1920, "height": 1080, "preferred": true}],
                  "interlacedAllowedRates": [25, 29.97], "chromaAccepted": ["4:2:2"],
                  "levels": {"standard": "EBU R 103", "tolerancePercent": 5, "areaPercent": 1, "rejectSeconds": 4}},
        "frameRate": {"allowed": [25], "preferred": [25], "constantRequired": true, "telecineForbidden": true},
        "audio": {"codecs": ["pcm"], "sampleRates": [48000], "bitDepths": [16, 24], "channelOptions": [2]},
        "loudness": {"targetLKFS": -23, "toleranceLU": 0.5, "maxTruePeakDb": -1},
        "duration": {"frameAccurateSeconds": true, "maxSeconds": 60},
        "content": {"slate": "required", "slateSeconds": 7, "slateBlackSeconds": 3, "maxTailFadeFrames": 4,
                    "textClearOfZones": ["tiktok"]},
        "file": {"maxBytes": 500000000, "namePattern": "^[A-Z]+$"},
        "recommendedBitrate": {"steps": [{"name": "1080p", "minLines": 1080, "sdrMbps": 8, "sdrHighMbps": 12}]}
    })");
}

Profile decode(const Json& document) {
    // Goes through text, so a changed document meets the same parser as a profile file. The number
    // form survives the trip: 8000.0 is dumped with its decimal point and is still not an integer
    // when read.
    return Profile::decode(document.dump());
}

} // namespace

TEST(Profile, MinimalDocumentHasNoRulesAndOnlyRecommendationsAreAdvisory) {
    // The element type is deduced from the first entry, which is why that one alone spells out
    // std::pair.
    for (auto [group, advisory] :
         {std::pair{"digital", false}, {"broadcast", false}, {"recommendation", true}}) {
        Json doc = {
            {"id", "p"}, {"name", "P"}, {"group", group}, {"sourceURL", "u"}, {"verifiedDate", "2026-01-02"}};
        Profile p = decode(doc);
        EXPECT_EQ(p.isAdvisory(), advisory) << group;
        EXPECT_EQ(toString(p.group), group);
        // Absent optional keys stay absent and get no default, so a caller can tell "no rule" from
        // a rule with a zero or false value.
        EXPECT_FALSE(p.shortName || p.inferred || p.notes || p.container || p.video || p.frameRate ||
                     p.audio || p.loudness || p.duration || p.content || p.file || p.recommendedBitrate);
    }
}

TEST(Profile, FullDocumentDecodesEveryRecordAndWritesBackTheSameKeys) {
    Profile p = decode(fullProfile());
    EXPECT_EQ(p.shortName, "F");
    EXPECT_EQ(p.group, ProfileGroup::broadcast);
    ASSERT_TRUE(p.video && p.video->levels);
    EXPECT_EQ(p.video->levels->tolerancePercent, 5.0); // a whole number is accepted for a number
    EXPECT_EQ(p.video->interlacedAllowedRates, (std::vector<double>{25, 29.97}));
    EXPECT_EQ(p.video->codecs.at(0).minBitrateKbps, 8000);
    EXPECT_EQ(p.audio->bitDepths, (std::vector<std::int64_t>{16, 24}));
    // A key missing inside a present record leaves just that field empty.
    EXPECT_FALSE(p.audio->channels);
    EXPECT_EQ(p.loudness->toleranceLU, 0.5);
    EXPECT_EQ(p.content->slate, SlatePolicy::required);
    EXPECT_EQ(p.content->textClearOfZones, std::vector<std::string>{"tiktok"});
    EXPECT_EQ(p.recommendedBitrate->steps.at(0).minLines, 1080);
    // The written form reads back to the same document.
    EXPECT_EQ(JsonIO::write(p), JsonIO::write(decode(JsonIO::write(p))));
    // An empty optional is written as no key at all, not as null.
    EXPECT_EQ(JsonIO::write(p)["video"]["codecs"][0].contains("maxBitrateKbps"), false);
}

TEST(Profile, UnknownKeysNullOptionalsAndEmptyRecordsAreAccepted) {
    Json doc = fullProfile();
    // Unknown keys are added at three depths, the root, a codec and a ladder step, because each
    // record is decoded on its own and must ignore them itself.
    doc["extra"] = {{"anything", 1}};
    doc["video"]["codecs"][0]["bogus"] = "x";
    doc["recommendedBitrate"]["steps"][0]["future"] = true;
    // For an optional key null means the same as absent; the next test shows that null in a
    // required key fails.
    doc["shortName"] = nullptr;
    // Replaces the whole record, so content has no value left in it and yet must still count as
    // present.
    doc["content"] = {{"slate", nullptr}};
    doc["loudness"] = Json::object();
    Profile p = decode(doc);
    EXPECT_FALSE(p.shortName);
    ASSERT_TRUE(p.content);
    EXPECT_FALSE(p.content->slate);
    ASSERT_TRUE(p.loudness); // present though empty: it still asks for the measuring pass
    EXPECT_FALSE(p.loudness->targetLKFS);
    // The empty record is written as {} and not dropped, so its presence survives a write and a
    // read.
    EXPECT_EQ(JsonIO::write(p)["loudness"], Json::object());
}

TEST(Profile, DecodingFailsOnAnyMissingRequiredKeyWrongKindOrUnknownEnumText) {
    struct Case {
        const char* pointer;
        Json replacement; // null removes the key
    };
    // Enum texts are matched by case, so "Digital" fails where "digital" passes. Integer fields
    // refuse any floating-point number, even the whole 8000.0, while the reverse is allowed:
    // tolerancePercent is a double and accepts 5. A record that may be absent still has required
    // keys once it is there, as the levels and ladder step cases show.
    const Case cases[] = {
        {"/group", "Digital"},
        {"/group", "streaming"},
        {"/verifiedDate", nullptr},
        {"/id", 7},
        {"/inferred", "yes"},
        {"/video/codecs", nullptr},
        {"/video/resolutions", nullptr},
        {"/video/resolutions/0/width", 1920.5},
        {"/video/codecs/0/minBitrateKbps", 8000.0},
        {"/audio/sampleRates", nullptr},
        {"/audio/sampleRates", 48000},
        {"/frameRate/allowed", nullptr},
        {"/frameRate/allowed/0", "25"},
        {"/video/levels/standard", nullptr},
        {"/video/levels/tolerancePercent", nullptr},
        {"/video/levels/areaPercent", nullptr},
        {"/video/levels/rejectSeconds", nullptr},
        {"/recommendedBitrate/steps", nullptr},
        {"/recommendedBitrate/steps/0/name", nullptr},
        {"/recommendedBitrate/steps/0/minLines", nullptr},
        {"/recommendedBitrate/steps/0/sdrMbps", nullptr},
        {"/recommendedBitrate/steps/0/sdrHighMbps", nullptr},
        {"/content/slate", "Required"},
        {"/content", Json::array()},
        {"/loudness/targetLKFS", "-23"},
    };
    // Without this check a broken base document would make every case below throw, and the test
    // would pass for the wrong reason.
    ASSERT_NO_THROW(decode(fullProfile()));
    for (const auto& c : cases) {
        Json doc = fullProfile();
        Json::json_pointer pointer(c.pointer);
        // Removal goes through the parent: for "/video/codecs" the key "codecs" is erased from the
        // object at "/video". Null is taken as the removal mark here, so a required key that holds
        // null needs its own check after the loop.
        if (c.replacement.is_null())
            doc[pointer.parent_pointer()].erase(pointer.back());
        else
            doc[pointer] = c.replacement;
        EXPECT_THROW(decode(doc), JsonError) << c.pointer << " = " << c.replacement.dump();
    }
    // A null required key is as bad as a missing one.
    Json doc = fullProfile();
    doc["name"] = nullptr;
    EXPECT_THROW(decode(doc), JsonError);
    // Two valid JSON values that are not objects, one cut-off document and an empty text: all must
    // end in the same error type, so a caller needs one handler.
    for (const char* text : {"[]", "\"profile\"", "{", ""})
        EXPECT_THROW(Profile::decode(text), JsonError) << text;
}

TEST(Profile, EnumerationsMatchTheirTextExactly) {
    EXPECT_EQ(fromString<SlatePolicy>("optional"), SlatePolicy::optional);
    EXPECT_EQ(toString(SlatePolicy::forbidden), "forbidden");
    // An unknown text gives an empty result instead of throwing; turning that into a JsonError is
    // left to decoding.
    EXPECT_FALSE(fromString<SlatePolicy>("Forbidden"));
    EXPECT_FALSE(fromString<ProfileGroup>("recommendations"));
    // The enumerators compare in the order digital, broadcast, recommendation, the same order in
    // which the store's list is expected to be grouped, so they can't be rearranged freely.
    EXPECT_LT(ProfileGroup::digital, ProfileGroup::broadcast);
    EXPECT_LT(ProfileGroup::broadcast, ProfileGroup::recommendation);
}

namespace {
// The HDR rates are optional and absent by default, which makes a ladder step for SDR alone the
// short form.
BitrateLadderStep ladderStep(const char* name, std::int64_t minLines, double sdr, double sdrHigh,
                             std::optional<double> hdr = {}, std::optional<double> hdrHigh = {}) {
    BitrateLadderStep s;
    s.name = name;
    s.minLines = minLines;
    s.sdrMbps = sdr;
    s.sdrHighMbps = sdrHigh;
    s.hdrMbps = hdr;
    s.hdrHighMbps = hdrHigh;
    return s;
}
} // namespace

TEST(BitrateLadder, StepIsChosenByTheShorterSide) {
    // Listed out of order: the choice must not depend on the order except for ties.
    BitrateLadderRule ladder{{ladderStep("2160p", 2160, 35, 53), ladderStep("720p", 720, 5, 7.5),
                              ladderStep("1080p", 1080, 8, 12)}};
    struct Case {
        std::int64_t width, height;
        const char* step; // nullptr: no step
    };
    // The step chosen is the one with the highest minLines that the shorter side reaches, so
    // portrait and landscape agree. 7680x4320 has 4320 lines and takes the top step, 2160p;
    // 1280x719 misses the lowest step by one line and gets none. For -1920x1080 the shorter side
    // is -1920, which reaches nothing.
    for (auto c : {Case{1920, 1080, "1080p"}, Case{1080, 1920, "1080p"}, Case{3840, 2160, "2160p"},
                   Case{7680, 4320, "2160p"}, Case{1280, 720, "720p"}, Case{1280, 719, nullptr},
                   Case{0, 0, nullptr}, Case{-1920, 1080, nullptr}}) {
        auto step = ladder.step(c.width, c.height);
        // Has to agree with step(): no step means no rate, and a rate carries the step it came
        // from.
        auto rate = ladder.recommendedMbps(c.width, c.height, 25, false);
        if (!c.step) {
            EXPECT_FALSE(step) << c.width << "x" << c.height;
            EXPECT_FALSE(rate);
        } else {
            ASSERT_TRUE(step && rate) << c.width << "x" << c.height;
            EXPECT_EQ(step->name, c.step);
            EXPECT_EQ(rate->step.name, c.step);
        }
    }
    // Both steps need 720 lines, and the one listed first wins.
    BitrateLadderRule ties{{ladderStep("first", 720, 1, 1), ladderStep("second", 720, 2, 2)}};
    EXPECT_EQ(ties.step(1280, 720)->name, "first");
    EXPECT_FALSE(BitrateLadderRule{}.step(3840, 2160));
}

TEST(BitrateLadder, RateColumnFollowsFrameRateAndDynamicRange) {
    // The four rates are SDR 8 and 12, then HDR 10 and 15, the second of each pair being for high
    // frame rates. All four differ, so a wrong column shows up in the result.
    BitrateLadderRule full{{ladderStep("1080p", 1080, 8, 12, 10, 15)}};
    // Without HDR rates an HDR request falls back to the SDR rate for the same speed: 60 fps gives
    // 12 and 25 fps gives 8, not an empty result.
    BitrateLadderRule sdrOnly{{ladderStep("1080p", 1080, 8, 12)}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const BitrateLadderRule* ladder;
        double fps;
        bool hdr;
        double mbps;
    };
    // 40 fps still takes the lower rate and 50 fps the higher one, so the switch lies between
    // them. An unknown frame rate, given as NaN, must land on the lower rate.
    for (auto c : {Case{&full, 40, false, 8}, Case{&full, 50, false, 12}, Case{&full, 59.94, false, 12},
                   Case{&full, nan, false, 8}, Case{&full, 25, true, 10}, Case{&full, 60, true, 15},
                   Case{&sdrOnly, 60, true, 12}, Case{&sdrOnly, 25, true, 8}}) {
        auto rate = c.ladder->recommendedMbps(1920, 1080, c.fps, c.hdr);
        ASSERT_TRUE(rate);
        EXPECT_EQ(rate->mbps, c.mbps) << c.fps << (c.hdr ? " hdr" : " sdr");
    }
}
