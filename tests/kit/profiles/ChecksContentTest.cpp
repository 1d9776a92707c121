/*
 * Holds the checker to the exact rows it gives for a file's content, size and name, and to its
 * percentage text. Most tests build a bare profile, switch on one rule, set the matching
 * measurements on a plain file, and compare the whole list of rows, so an extra or missing row
 * fails just as a changed word does. The content tests share one case runner, which hands each
 * case a fresh rule and record to edit. The percentage text and the broken name pattern are tested
 * on the checker directly.
 */
#include "ChecksTestSupport.h"

#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// One situation and the complete list of rows it must give; an empty list means that no row may
// appear.
struct ContentCase {
    const char* name;
    // Gets the profile's own rule and the file itself by reference, so what it sets is what gets
    // evaluated.
    std::function<void(ContentRule&, MediaInfo&)> setup;
    std::vector<Row> rows;
};

// Each case starts from an empty content rule and a file with an empty measuring-pass record.
void expectContentCases(const std::vector<ContentCase>& cases) {
    for (const ContentCase& c : cases) {
        // Built inside the loop, so nothing one case sets reaches the next.
        Profile profile = bareProfile();
        // Must be engaged before it is dereferenced for the setup call below.
        profile.content = ContentRule{};
        MediaInfo media = plainMedia();
        // The setups write through this optional, so it has to hold a record. An empty record also
        // differs from none: without one, required content checks collapse into a single "signal
        // pass skipped" row.
        media.signal = SignalInfo{};
        c.setup(*profile.content, media);
        EXPECT_EQ(rowsOf(profile, media), c.rows) << c.name;
    }
}

// These texts are compared word for word, so a change to the checker's wording has to be made here
// as well.
const std::string paddingExpected = "commercial only; no slate, black, or freezes";
const std::string slatedFix = "This looks like a slated broadcast master. Digital serving takes the bare ad "
                              "with no leader. Deliver a clean "
                              "version here, and check the slated master against Extreme Reach Broadcast, "
                              "which verifies the slate layout.";
// The advice for plain black at an end, where nothing suggests a slate.
const std::string trimFix = "Trim the file to first-frame-of-picture through last-frame-of-picture.";
const std::string letterboxFix =
    "Deliver the full-frame master instead of a letterboxed one. If the source is a "
    "different aspect, reframe it rather than padding.";

} // namespace

TEST(ChecksContent, PercentText) {
    struct Case {
        double fraction;
        const char* text;
    };
    // Percentages carry at most one decimal, and a zero decimal is dropped: 0.9004 is 90.04%,
    // which rounds to 90.0 and reads "90%", while 0.903 keeps its "90.3%".
    for (const Case& c : std::vector<Case>{
             {0.9, "90%"}, {0.925, "92.5%"}, {0.9004, "90%"}, {0.0, "0%"}, {1.0, "100%"}, {0.903, "90.3%"}}) {
        EXPECT_EQ(Checker::pct(c.fraction), c.text) << c.fraction;
    }
}

TEST(ChecksContent, WithoutMeasurementsOneInfoRowStandsForTheContentChecks) {
    Profile profile = bareProfile();
    profile.content = ContentRule{};
    // Two separate demands, a full frame and a slate, that must still come out as one row when
    // nothing was measured.
    profile.content->letterboxForbidden = true;
    profile.content->slate = SlatePolicy::required;
    MediaInfo media = plainMedia();
    EXPECT_EQ(rowsOf(profile, media), (std::vector<Row>{{"content", Verdict::info, "signal pass skipped",
                                                         "letterbox/slate/black-padding analysis"}}));

    // A rule that only describes the layout produces nothing, with or without measurements.
    profile.content = ContentRule{};
    // The layout is wording for other rows to quote. With no slate policy beside it there is
    // nothing to judge.
    profile.content->slateLayout = "5 s slate, 2 s black";
    EXPECT_TRUE(rowsOf(profile, media).empty());
    media.signal = SignalInfo{};
    EXPECT_TRUE(rowsOf(profile, media).empty());
}

// The picture may fall a little short of the frame before it counts as barred: 1072 of 1080 lines
// passes, 1070 fails. Missing height reads as letterbox and missing width as pillarbox; when both
// are missing, as in 1800x1000, the row says letterbox.
TEST(ChecksContent, LetterboxRows) {
    struct Active {
        // Width, height, then the left and top offsets. The cases centre the picture: 1800 of 1920
        // leaves 60 at each side, 1000 of 1080 leaves 40 above and below. No rectangle at all
        // counts as a full frame.
        std::optional<CropRect> active;
        Row row;
    };
    const Row fills{"letterbox", Verdict::pass, "picture fills the frame", "picture fills the frame"};
    const auto bars = [&](const char* measured) {
        return Row{"letterbox", Verdict::fail, measured, "picture fills the frame", letterboxFix};
    };
    for (const Active& c : std::vector<Active>{
             {std::nullopt, fills},
             {CropRect{1920, 1072, 0, 4}, fills},
             {CropRect{1920, 1070, 0, 5},
              bars("active picture is 1920x1070 inside a 1920x1080 frame (letterbox bars)")},
             {CropRect{1900, 1080, 10, 0},
              bars("active picture is 1900x1080 inside a 1920x1080 frame (pillarbox bars)")},
             {CropRect{1800, 1000, 60, 40},
              bars("active picture is 1800x1000 inside a 1920x1080 frame (letterbox bars)")},
         }) {
        Profile profile = bareProfile();
        profile.content = ContentRule{};
        profile.content->letterboxForbidden = true;
        MediaInfo media = plainMedia();
        media.signal = SignalInfo{};
        media.signal->activePicture = c.active;
        EXPECT_EQ(rowsOf(profile, media), std::vector<Row>{c.row}) << c.row.measured;
    }
}

// Checking a slate against its layout takes both lengths and a constant frame rate. Where one is
// missing, a single row asks just whether the head holds anything like a leader, and a bare head
// is a warning, not a failure.
TEST(ChecksContent, RequiredSlateThatCannotBeLaidOut) {
    expectContentCases({
        {"slate black length missing: the fallback row, never the layout rows",
         [](ContentRule& r, MediaInfo& m) {
             // The black from 5 to 7 s is where a 5 s slate would put it, but the rule gives no
             // length for the black, so there is no layout to hold it to. With no black or hold
             // measured at the head itself, the row warns.
             r.slate = SlatePolicy::required;
             r.slateSeconds = 5;
             m.signal->blackRuns = std::vector<TimeSpan>{{5, 7}};
         },
         {{"slate", Verdict::warn, "program appears to start immediately",
           "a slate and black leader before the programme",
           "Add the leader the destination requires: slate, then black, then the ad."}}},
        {"variable frame rate with black leading",
         [](ContentRule& r, MediaInfo& m) {
             // Both lengths are given here, so the variable frame rate is what rules out the
             // layout rows. The 0.6 s of black at the head is enough to count as a leader.
             r.slate = SlatePolicy::required;
             r.slateSeconds = 5;
             r.slateBlackSeconds = 2;
             r.slateLayout = "5 s slate, 2 s black";
             m.video->isVFR = true;
             m.signal->blackRuns = std::vector<TimeSpan>{{0, 0.6}};
             m.signal->headBlackSeconds = 0.6;
         },
         {{"slate", Verdict::pass, "leader material detected at the head", "5 s slate, 2 s black"}}},
        {"a held head counts as leader material",
         [](ContentRule& r, MediaInfo& m) {
             r.slate = SlatePolicy::required;
             r.slateLayout = "5 s slate, 2 s black";
             m.signal->headFreezeSeconds = 2.1;
         },
         {{"slate", Verdict::pass, "leader material detected at the head", "5 s slate, 2 s black"}}},
        {"no leader, with the destination's wording",
         [](ContentRule& r, MediaInfo&) {
             // The layout text appears twice, as the expectation and inside the advice. The first
             // case has no such text and gets the general wording in both places.
             r.slate = SlatePolicy::required;
             r.slateLayout = "5 s slate, 2 s black";
         },
         {{"slate", Verdict::warn, "program appears to start immediately", "5 s slate, 2 s black",
           "Add the leader the destination requires: 5 s slate, 2 s black."}}},
    });
}

// The head and tail findings share one row, joined by semicolons, and the worst of them sets the
// verdict. Black of 1.0 s still warns as a possible fade, 1.2 s fails; a held head of 1.5 s warns,
// 5.0 s fails as a likely slate.
TEST(ChecksContent, PaddingRows) {
    expectContentCases({
        {"clean head and tail; 0.15 s of black at the head and 0.25 s at the tail are nothing",
         [](ContentRule& r, MediaInfo& m) {
             // The two black lengths sit exactly on what each end allows, so this case breaks if
             // either comparison becomes strict. A 1.0 s hold passes as well.
             r.headTailBlackForbidden = true;
             m.signal->headBlackSeconds = 0.15;
             m.signal->tailBlackSeconds = 0.25;
             m.signal->headFreezeSeconds = 1.0;
         },
         {{"padding", Verdict::pass, "starts and ends on content", paddingExpected}}},
        {"exactly 1.0 s of head black is a warning",
         [](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             m.signal->headBlackSeconds = 1.0;
             m.signal->headFreezeSeconds = 1.5;
         },
         {{"padding", Verdict::warn,
           "1.0 s of black at the head (fade-in, or padding?); 1.5 s held frame at the head", paddingExpected,
           "Scrub the head and tail in the preview. A creative fade is fine. Black padding is not."}}},
        {"failures come before warnings",
         [](ContentRule& r, MediaInfo& m) {
             // Forbidding a slate brings up the padding row by itself, without the black flag. The
             // failing 1.2 s loses its "fade-in" question, the 0.3 s at the tail keeps its own,
             // and the advice is the one for the failure.
             r.slate = SlatePolicy::forbidden;
             m.signal->headBlackSeconds = 1.2;
             m.signal->tailBlackSeconds = 0.3;
         },
         {{"padding", Verdict::fail,
           "1.2 s of black at the head; 0.3 s of black at the tail (fade-out, or padding?)", paddingExpected,
           trimFix}}},
        {"optional slate, frozen head, layout not ready: slated-master advice",
         [](ContentRule& r, MediaInfo& m) {
             // An optional slate asks for no padding row, as the last case shows, so the flag is
             // what brings this one up.
             r.slate = SlatePolicy::optional;
             r.headTailBlackForbidden = true;
             m.signal->headFreezeSeconds = 5.0;
         },
         {{"padding", Verdict::fail, "5.0 s frozen frame at the head (slate?)", paddingExpected, slatedFix}}},
        {"black where a leader sits looks slated too",
         [](ContentRule& r, MediaInfo& m) {
             // The run from 5 to 7 s is not reported, being at neither end, yet it changes the
             // advice from trimming to the slated-master text.
             r.headTailBlackForbidden = true;
             m.signal->tailBlackSeconds = 1.5;
             m.signal->blackRuns = std::vector<TimeSpan>{{5.0, 7.0}};
         },
         {{"padding", Verdict::fail, "1.5 s of black at the tail", paddingExpected, slatedFix}}},
        {"no policy and no padding rule: no row",
         [](ContentRule& r, MediaInfo& m) {
             r.slate = SlatePolicy::optional;
             m.signal->headBlackSeconds = 3;
         },
         {}},
    });
}

// Where the sound runs on without picture the screen is black: that stretch joins the black the picture
// itself starts or ends with, found where the picture starts or ends.
TEST(ChecksContent, SoundWithoutPictureCountsAsBlackAtThatEnd) {
    // Replaces both the trimming and the fade advice: this black comes from streams of unequal
    // length, not from black frames in the picture.
    const std::string unevenFix = "Re-export so picture and sound start and end together.";
    // The picture runs from `first` to `last` of a 30 s file whose sound runs from 0 to 30.
    const auto placed = [](MediaInfo& m, double first, double last) {
        m.video->startSeconds = first;
        m.video->endSeconds = last;
        m.audio->startSeconds = 0;
        m.audio->endSeconds = 30;
        // An empty list means measured, with no black found. Cases with black of their own must
        // set it after this call, or it is wiped.
        m.signal->blackRuns = std::vector<TimeSpan>{};
    };
    expectContentCases({
        {"picture from 2 s: the sound before it is black at the head",
         [&](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             placed(m, 2, 30);
         },
         {{"padding", Verdict::fail, "2.0 s of black at the head (sound before the first frame)",
           paddingExpected, unevenFix}}},
        {"the picture's own opening black adds to it; black elsewhere does not",
         [&](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             placed(m, 2, 30);
             // The first run begins where the picture does, so 2.0 s without picture and 1.0 s of
             // black make 3.0 s. The run at 10 s touches neither end and is left out.
             m.signal->blackRuns = std::vector<TimeSpan>{{2.0, 3.0}, {10, 11}};
         },
         {{"padding", Verdict::fail, "3.0 s of black at the head (sound before the first frame)",
           paddingExpected, unevenFix}}},
        {"a short stretch warns, without calling it a fade",
         [&](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             // 30 less 29.6 leaves 0.4 s, more than the tail allows but short enough to warn.
             placed(m, 0, 29.6);
         },
         {{"padding", Verdict::warn, "0.4 s of black at the tail (sound after the last frame)",
           paddingExpected, unevenFix}}},
        {"the picture's closing black adds to the stretch after it",
         [&](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             placed(m, 0, 28);
             // The run stops 0.05 s before the picture ends at 28 and still counts as its closing
             // black, so the stretch reads 3.0 s, from 27 to 30.
             m.signal->blackRuns = std::vector<TimeSpan>{{27.0, 27.95}};
         },
         {{"padding", Verdict::fail, "3.0 s of black at the tail (sound after the last frame)",
           paddingExpected, unevenFix}}},
        {"a picture within a frame of the sound reads as measured",
         [&](ContentRule& r, MediaInfo& m) {
             r.headTailBlackForbidden = true;
             // Gaps of 0.04 s are too small to count as missing picture. The measured 0.3 s is
             // reported as it stands, with the usual fade wording.
             placed(m, 0.04, 29.96);
             m.signal->headBlackSeconds = 0.3;
         },
         {{"padding", Verdict::warn, "0.3 s of black at the head (fade-in, or padding?)", paddingExpected,
           "Scrub the head and tail in the preview. A creative fade is fine. Black padding is not."}}},
    });
}

TEST(ChecksContent, FileSizeRows) {
    struct Case {
        std::optional<std::int64_t> max, recommended;
        std::int64_t size;
        std::optional<Row> row;
    };
    const std::string overFix =
        "Lower the bitrate or shorten the spot. The platform rejects files over the limit.";
    // Sizes are in decimal megabytes and the limit itself is allowed. One byte over 500,000,000
    // still prints as 500 MB, and the expectation then reads "under" in place of "≤". With both
    // limits set, a pass names the recommendation alone, and a file between the two warns and
    // names both.
    for (const Case& c : std::vector<Case>{
             {500'000'000, std::nullopt, 500'000'000, Row{"file-size", Verdict::pass, "500 MB", "≤ 500 MB"}},
             {500'000'000, std::nullopt, 500'000'001,
              Row{"file-size", Verdict::fail, "500 MB", "under 500 MB", overFix}},
             {std::nullopt, 100'000'000, 123'400'000,
              Row{"file-size", Verdict::warn, "123.4 MB (over the 100 MB recommendation)",
                  "≤ 100 MB recommended"}},
             {4'000'000'000, 100'000'000, 123'400'000,
              Row{"file-size", Verdict::warn, "123.4 MB (over the 100 MB recommendation)",
                  "≤ 100 MB recommended, 4 GB hard limit"}},
             {4'000'000'000, 100'000'000, 40'000'000, Row{"file-size", Verdict::pass, "40 MB", "≤ 100 MB"}},
             {std::nullopt, std::nullopt, 40'000'000, std::nullopt},
         }) {
        Profile profile = bareProfile();
        // With neither limit nor pattern the rule is present but asks nothing, so the last case
        // expects no row.
        profile.file = FileRule{c.max, c.recommended, std::nullopt, std::nullopt};
        MediaInfo media = plainMedia();
        media.fileSizeBytes = c.size;
        std::vector<Row> expected;
        if (c.row)
            expected.push_back(*c.row);
        EXPECT_EQ(rowsOf(profile, media), expected) << c.size;
    }
}

// The pattern is searched for within the name, case-sensitively, and need not cover all of it:
// "[0-9]{4}H" is found in the middle of "spot_ABCD1234H_v2". A miss is a warning.
TEST(ChecksContent, FileNameRows) {
    struct Case {
        std::string pattern;
        // Shown as the expectation when given; otherwise the row shows the pattern itself.
        std::optional<std::string> note;
        std::string file;
        Row row;
    };
    const std::string renameFix = "Rename to the platform's convention before upload.";
    for (const Case& c : std::vector<Case>{
             {"^[A-Z]{4}[0-9]{4}",
              "Ad-ID, then anything",
              "ABCD1234_final.mov",
              {"file-name", Verdict::pass, "ABCD1234_final", "Ad-ID, then anything"}},
             {"^[A-Z]{4}[0-9]{4}",
              std::nullopt,
              "abcd1234.mov",
              {"file-name", Verdict::warn, "abcd1234", "^[A-Z]{4}[0-9]{4}", renameFix}},
             {"[0-9]{4}H",
              std::nullopt,
              "spot_ABCD1234H_v2.mp4",
              {"file-name", Verdict::pass, "spot_ABCD1234H_v2", "[0-9]{4}H"}},
             // Look-behind works, as profile authors write it.
             {"(?<=_)v[0-9]+$",
              std::nullopt,
              "spot_v12.mp4",
              {"file-name", Verdict::pass, "spot_v12", "(?<=_)v[0-9]+$"}},
             // The extension is not part of the name.
             {"mp4", std::nullopt, "spot.mp4", {"file-name", Verdict::warn, "spot", "mp4", renameFix}},
         }) {
        Profile profile = bareProfile();
        profile.file = FileRule{std::nullopt, std::nullopt, c.pattern, c.note};
        EXPECT_EQ(rowsOf(profile, plainMedia(c.file)), std::vector<Row>{c.row}) << c.pattern;
    }
}

TEST(ChecksContent, InvalidNamePatternFailsTheRowInsteadOfThrowing) {
    Profile profile = bareProfile();
    profile.file = FileRule{std::nullopt, std::nullopt, "[A-Z{4", std::nullopt};
    // Declared outside the macro so that the rows outlive the statement that must not throw.
    std::vector<CheckResult> checks;
    ASSERT_NO_THROW(checks = Checker::evaluate(profile, plainMedia("ABCD1234.mp4")).checks);
    // Stops the test here if there is no row, since the lines below index the first one.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].id, "file-name");
    // Harsher than for a valid pattern that does not match, which just warns.
    EXPECT_EQ(checks[0].verdict, Verdict::fail);
    EXPECT_EQ(checks[0].measured, "ABCD1234");
    EXPECT_EQ(checks[0].expected, "[A-Z{4");
    ASSERT_TRUE(checks[0].fix);
    // Only this phrase of the advice is held, so the words around it are free to change.
    EXPECT_NE(checks[0].fix->find("not a valid regular expression"), std::string::npos) << *checks[0].fix;
}
