/*
 * Pins the report rows for the leader in front of an ad: where slate and black end, what sound
 * lies under them, what text the slate shows, and how much black trails the ad. Most tests build a
 * fresh profile and media from the two helpers, let a table case alter them, run the checks and
 * compare complete rows, so a change of wording fails as surely as a change of verdict. Others
 * call Checker directly to pin how a sync pop, a stated length or an Ad-ID is recognised. Inputs
 * are in seconds and most layout results in frames, so 5.0 s at 25 fps becomes frame 125.
 */
#include "ChecksTestSupport.h"
#include "ChecksInternal.h"

#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// A broadcast-style rule: 5 s slate, 2 s black, at 25 fps the ad starts on frame 175.
Profile slateProfile() {
    Profile profile = bareProfile();
    // The rule has to exist before the arrows below reach into it, and tests rely on that when
    // they dereference content.
    profile.content = ContentRule{};
    profile.content->slate = SlatePolicy::required;
    profile.content->slateSeconds = 5;
    profile.content->slateBlackSeconds = 2;
    return profile;
}

// The name's stem, ABCD1234000H, is what the slate-text rows look for on the slate, so renaming
// the file breaks those expectations.
MediaInfo slatedMedia(std::vector<TimeSpan> blackRuns) {
    MediaInfo media = plainMedia("ABCD1234000H.mov");
    // 5 s of slate, 2 s of black and a 30 s ad. The slate-text rows measure the ad as :30, which
    // is this length less the 7 s leader.
    media.durationSeconds = 37;
    // Starts with no measurements beyond the black runs. The cases that expect sound from the
    // first frame depend on headSilenceSeconds being left untouched here.
    media.signal = SignalInfo{};
    media.signal->blackRuns = std::move(blackRuns);
    return media;
}

// 5 s x 25 = 125 and 7 s x 25 = 175. Counting from zero, frame 175 is the 176th picture.
const std::string layoutExpected =
    "slate to frame 125, black to frame 175; the ad starts on frame 175 (frame zero counted)";
const std::string layoutFix =
    "Lay the file out as slate, black, then the ad, with the first active frame on frame 175.";

// A passing slate row carries "-" as its fix. Since the fix is part of the comparison, a pass that
// starts to offer advice fails the test.
Row slateRow(Verdict verdict, std::string measured, std::string fix = "-") {
    return {"slate", verdict, std::move(measured), layoutExpected, std::move(fix)};
}

} // namespace

// A black run's start is read as the slate's end and its own end as the ad's start. {5.0, 7.12}
// gives frames 125 and 178: three frames late, which warns as a possible fade but fails once the
// allowance is cut to 2. Two frames early (6.92 s, frame 173) fails under the same default
// allowance. A run that begins at 0 shows no slate of its own, so those cases turn on where it
// ends and what text was read.
TEST(ChecksSlate, LayoutOfSlateBlackAndFirstFrame) {
    // Black from 0 to 7.0 s may be a white-on-black slate or bare black, and the picture alone
    // cannot tell. The row therefore warns and asks for a look instead of failing.
    const std::string bareBlackFix =
        "A white-on-black slate can read as black here. Confirm it shows the Ad-ID, "
        "advertiser, title and duration. If the head really is bare black, add the slate.";
    struct Case {
        const char* name;
        std::vector<TimeSpan> runs;
        // Runs after the base profile and media are built, so a case states just what differs from
        // a correct leader.
        std::function<void(ContentRule&, SignalInfo&)> setup;
        Row row;
    };
    // Cases that change nothing still need a callable, because calling an empty std::function
    // throws.
    const auto none = [](ContentRule&, SignalInfo&) {};
    for (const Case& c : std::vector<Case>{
             {"laid out exactly",
              {{5.0, 7.0}},
              none,
              slateRow(Verdict::pass, "slate to frame 125, black to frame 175")},
             {"the closest gap to the leader's end wins",
              {{2.0, 3.0}, {5.0, 7.0}, {20, 21}},
              none,
              slateRow(Verdict::pass, "slate to frame 125, black to frame 175")},
             {"black that ends late reads as an opening fade",
              {{5.0, 7.12}},
              none,
              {"slate", Verdict::warn,
               "slate to frame 125, black to frame 178; first clearly active frame is 178", layoutExpected,
               "An opening fade from black can read late here. Confirm the ad's first frame sits on frame "
               "175."}},
             {"a late end past the fade allowance fails",
              {{5.0, 7.12}},
              [](ContentRule&r, SignalInfo&) { r.maxTailFadeFrames = 2; },
              slateRow(Verdict::fail, "slate to frame 125, black to frame 178", layoutFix)},
             {"black that ends two frames early fails",
              {{5.0, 6.92}},
              none,
              slateRow(Verdict::fail, "slate to frame 125, black to frame 173", layoutFix)},
             {"black from the head through the leader with a read slate",
              {{0, 7.0}},
              [](ContentRule&, SignalInfo&s) {
                  // Two lines of text are enough to take the black head for a slate. The next case
                  // has one line and stays a warning.
                  s.slateTextLines = std::vector<std::string>{"ABCD1234000H", "ACME - Spring"};
              },
              slateRow(Verdict::pass, "white-on-black slate; leader runs to frame 175")},
             {"black from the head with one line read",
              {{0, 7.0}},
              [](ContentRule&, SignalInfo&s) { s.slateTextLines = std::vector<std::string>{"ABCD1234000H"}; },
              {"slate", Verdict::warn, "head reads as black through frame 175; no slate picture detected",
               layoutExpected, bareBlackFix}},
             {"black from the head, slate not read",
              {{0, 7.0}},
              none,
              {"slate", Verdict::warn, "head reads as black through frame 175; no slate picture detected",
               layoutExpected, bareBlackFix}},
             {"head black to the slate's end plus a short gap: the gap decides",
              {{0, 5.0}, {5.5, 7.0}},
              none,
              slateRow(Verdict::fail, "slate to frame 138, black to frame 175", layoutFix)},
             {"black leads far past the ad's start",
              {{0, 9.0}},
              none,
              slateRow(Verdict::fail, "black leads through frame 225, then the ad; no slate", layoutFix)},
             {"a short head of black only",
              {{0, 1.0}},
              none,
              slateRow(Verdict::fail, "the head is 25 frames of black, then the ad; no slate", layoutFix)},
             {"no black, held frame at the head",
              {},
              [](ContentRule&, SignalInfo&s) { s.headFreezeSeconds = 5; },
              slateRow(Verdict::fail, "a slate-like held frame at the head, but no black before the ad",
                       layoutFix)},
             {"no black at all; tail black is not a gap",
              {{36.97, 37.0}},
              none,
              slateRow(Verdict::fail, "no leader; the ad appears to start on frame 0", layoutFix)},
         }) {
        // Built anew for each case, so a changed allowance or text list cannot leak into the next
        // one.
        Profile profile = slateProfile();
        MediaInfo media = slatedMedia(c.runs);
        c.setup(*profile.content, *media.signal);
        EXPECT_EQ(onlyRow(profile, media, "slate"), c.row) << c.name;
    }

    // The destination's wording replaces the generic layout in the fix.
    Profile profile = slateProfile();
    // No black is passed, so the row fails and carries a fix. The wording changes to 10 s of
    // slate, yet the frame stays 175: it follows from the numeric 5 s and 2 s, not from this text.
    profile.content->slateLayout = "10 s slate, 2 s black";
    EXPECT_EQ(onlyRow(profile, slatedMedia({}), "slate").fix,
              "Lay the file out as 10 s slate, 2 s black, with the first active frame on frame 175.");
}

// Under the optional policy, black ending at the expected 7.0 s marks the file as slated and it is
// graded as usual. Black ending at 3.0 s is too far off to suggest a leader, so there is no row at
// all, not even a failure.
TEST(ChecksSlate, OptionalSlateIsCheckedOnlyWhenTheFileLooksSlated) {
    Profile profile = slateProfile();
    profile.content->slate = SlatePolicy::optional;
    EXPECT_EQ(rowsOf(profile, slatedMedia({{5.0, 7.0}})),
              std::vector<Row>{slateRow(Verdict::pass, "slate to frame 125, black to frame 175")});
    EXPECT_TRUE(rowsOf(profile, slatedMedia({{2.0, 3.0}})).empty());
}

// A pop is one very short sound about two seconds before the leader's end: with the end at 7.0 s
// it belongs near 5.0 s. At 25 fps 0.04 s is one frame and is accepted, while 0.2 s is five frames
// and is not. Sound from 6.97 s on is taken as the ad's, but a second island at 6.0 s means the
// pop is not alone.
TEST(ChecksSlate, LonePopIsland) {
    struct Case {
        const char* name;
        std::vector<TimeSpan> islands;
        std::optional<TimeSpan> pop;
    };
    for (const Case& c : std::vector<Case>{
             {"a one-frame island two seconds before the end", {{5.0, 5.04}}, TimeSpan{5.0, 5.04}},
             {"the ad's own sound does not count", {{5.0, 5.04}, {6.97, 30}}, TimeSpan{5.0, 5.04}},
             {"a second island in the leader", {{5.0, 5.04}, {6.0, 6.1}}, std::nullopt},
             {"an island of five frames", {{5.0, 5.2}}, std::nullopt},
             {"an island far from two seconds before the end", {{4.0, 4.04}}, std::nullopt},
             {"no islands", {}, std::nullopt},
         }) {
        SignalInfo signal;
        signal.audioIslands = c.islands;
        EXPECT_EQ(Checker::lonePopIsland(signal, 7.0, 25), c.pop) << c.name;
    }
    SignalInfo signal;
    signal.audioIslands = std::vector<TimeSpan>{{5.0, 5.04}};
    // At 1 fps the same island covers 0.04 of a frame and is not reported as a pop.
    EXPECT_EQ(Checker::lonePopIsland(signal, 7.0, 1), std::nullopt);
    // Islands that were never measured give the same answer as the empty list in the table.
    signal.audioIslands.reset();
    EXPECT_EQ(Checker::lonePopIsland(signal, 7.0, 25), std::nullopt);

    // The band runs from 800 to 1300 Hz with both ends included, and an unmeasured tone is no
    // 2-pop. The islands were reset above, so the tone alone decides here.
    for (auto [tone, pop] : std::vector<std::pair<std::optional<double>, bool>>{
             {800, true}, {1300, true}, {1000, true}, {799, false}, {1301, false}, {std::nullopt, false}}) {
        signal.leaderToneHz = tone;
        // An unmeasured tone shows as -1 in a failure message.
        EXPECT_EQ(Checker::isTwoPop(signal), pop) << tone.value_or(-1);
    }
}

// The first sound is held against the leader's end at 7 s: 6.80 s is near enough to pass, 3.50 s
// fails. A lone pop with a 2-pop tone gets its own path: warn if the destination has not allowed
// it, pass if no ceiling is set, otherwise compare the peak with -20 dBFS. A peak of -20.0 passes,
// -19.7 is 0.3 dB over and gets the gentle warning, and -19.2 is told to come down 0.8 dB.
TEST(ChecksSlate, LeaderAudioRows) {
    const std::string muteExpected = "no audio on the slate or in the black before the ad";
    // Left open after the tone because the rest varies: the level appears only when it was
    // measured, then the length in frames. Frame 125 is the pop's start, 5.0 s x 25.
    const std::string popPrefix = "a 2-pop at frame 125 (1000 Hz";
    const std::string popCeiling = "a mute slate, or a 2-pop at its end no louder than -20 dBFS";
    struct Case {
        const char* name;
        std::function<void(ContentRule&, SignalInfo&)> setup;
        Row row;
    };
    // Makes a setup for an allowed one-frame pop with a ceiling. Cases that need a variation run
    // it first and then override one field; in the other order it would overwrite their change.
    const auto pop = [](std::optional<double> peak) {
        // Holds the peak by value because the returned function outlives the call that made it.
        return [peak](ContentRule& r, SignalInfo& s) {
            r.slateTwoPopAllowed = true;
            r.slateTwoPopMaxDbFS = -20;
            // Silence ends where the pop begins, so a pop that is not accepted as one is reported
            // as sound from 5.00 s.
            s.headSilenceSeconds = 5.0;
            // The first island is the pop; the second is the ad's own sound from the leader's end
            // to the end of the file.
            s.audioIslands = std::vector<TimeSpan>{{5.0, 5.04}, {7.0, 37.0}};
            s.leaderToneHz = 1000;
            s.leaderPopPeakDb = peak;
        };
    };
    for (const Case& c : std::vector<Case>{
             {"first sound within a quarter second of the ad",
              [](ContentRule&, SignalInfo&s) { s.headSilenceSeconds = 6.8; },
              {"slate-audio", Verdict::pass, "leader is mute (first sound at 6.80 s)", muteExpected}},
             {"sound from the first frame",
              [](ContentRule&, SignalInfo&) {},
              {"slate-audio", Verdict::fail, "sound from the first frame", muteExpected,
               "Mute the first 7 seconds, slate and black. The mix starts with the ad."}},
             {"sound under the leader",
              [](ContentRule&, SignalInfo&s) { s.headSilenceSeconds = 3.5; },
              {"slate-audio", Verdict::fail, "sound from 3.50 s, under the leader", muteExpected,
               "Mute the first 7 seconds, slate and black. The mix starts with the ad."}},
             {"a pop whose tone is no 2-pop is plain sound",
              [&](ContentRule&r, SignalInfo&s) {
                  pop(-21)(r, s);
                  // 400 Hz lies below the 2-pop band, so even with pops allowed the row falls back
                  // to the plain mute rule and fails.
                  s.leaderToneHz = 400;
              },
              {"slate-audio", Verdict::fail, "sound from 5.00 s, under the leader", muteExpected,
               "Mute the first 7 seconds, slate and black. The mix starts with the ad."}},
             {"a pop the destination does not allow",
              [&](ContentRule&r, SignalInfo&s) {
                  pop(-21)(r, s);
                  // An unset permission counts as not allowed, but it warns instead of failing and
                  // asks for confirmation from the destination.
                  r.slateTwoPopAllowed.reset();
              },
              {"slate-audio", Verdict::warn, popPrefix + ", -21.0 dBFS, 1 frame); silent otherwise",
               muteExpected,
               "The published page asks for silence on the slate and through the two seconds of black. "
               "Confirm this "
               "destination accepts a sync pop before you deliver."}},
             {"an allowed pop without a ceiling",
              [&](ContentRule&r, SignalInfo&s) {
                  pop(std::nullopt)(r, s);
                  // With no ceiling the unmeasured peak does not matter and the row passes. The
                  // next case keeps the ceiling, and the same gap in the measurements becomes a
                  // warning.
                  r.slateTwoPopMaxDbFS.reset();
              },
              {"slate-audio", Verdict::pass, popPrefix + ", 1 frame); silent otherwise",
               "a mute leader, or a 2-pop at the end of the slate"}},
             {"an unmeasured pop level",
              pop(std::nullopt),
              {"slate-audio", Verdict::warn, popPrefix + ", 1 frame); silent otherwise; level not measured",
               popCeiling, "Check the pop's peak by hand; it must not exceed the published ceiling."}},
             {"within half a decibel over the ceiling",
              pop(-19.7),
              {"slate-audio", Verdict::warn, popPrefix + ", -19.7 dBFS, 1 frame); silent otherwise",
               popCeiling,
               "The pop sits within half a decibel of the ceiling, close enough that an encode could put it "
               "over. "
               "Trim it a little."}},
             {"well over the ceiling",
              pop(-19.2),
              {"slate-audio", Verdict::warn, popPrefix + ", -19.2 dBFS, 1 frame); silent otherwise",
               popCeiling,
               "Extreme Reach might reject it. Bring the pop down 0.8 dB. The pop itself is right. Only its "
               "level is "
               "out."}},
             {"at the ceiling",
              pop(-20),
              {"slate-audio", Verdict::pass, popPrefix + ", -20.0 dBFS, 1 frame); silent otherwise",
               popCeiling}},
             {"under the ceiling",
              pop(-20.6),
              {"slate-audio", Verdict::pass, popPrefix + ", -20.6 dBFS, 1 frame); silent otherwise",
               popCeiling}},
         }) {
        Profile profile = slateProfile();
        // Asks for the slate-audio row, which is separate from the layout row that the same file
        // also gets.
        profile.content->slateMuteRequired = true;
        MediaInfo media = slatedMedia({{5.0, 7.0}});
        c.setup(*profile.content, *media.signal);
        EXPECT_EQ(onlyRow(profile, media, "slate-audio"), c.row) << c.name;
    }

    // A silent file has nothing to grade.
    Profile profile = slateProfile();
    profile.content->slateMuteRequired = true;
    MediaInfo media = slatedMedia({{5.0, 7.0}});
    // With no audio stream the mute rule adds no row, not even a pass, so the layout row stands
    // alone.
    media.audio.reset();
    EXPECT_EQ(idsOf(profile, media), std::vector<std::string>{"slate"});
}

// Where the slate row finds no leader, the sound at the head is the ad's own: the fix adds the leader
// in front and leaves that sound alone. A leader laid out wrongly is still a leader to mute.
TEST(ChecksSlate, LeaderAudioFixAddsAMissingLeader) {
    // The two lengths come from the profile's slate and black seconds, so they must change
    // together with slateProfile.
    const std::string addLeader =
        "Add the leader in front of the ad: 5 seconds of slate, then 2 seconds of black, "
        "both silent. Leave the ad's own sound as it is.";
    // The 7 seconds are the rule's 5 + 2, not the measured leader. The late case, whose black ends
    // at 8.0 s, still gets this wording.
    const std::string mute = "Mute the first 7 seconds, slate and black. The mix starts with the ad.";
    struct Case {
        const char* name;
        std::vector<TimeSpan> runs;
        double headFreeze;
        const char* slate; // the slate row's measured text
        std::string fix;
    } cases[] = {
        {"no leader", {}, 0, "no leader; the ad appears to start on frame 0", addLeader},
        {"a held frame but no black",
         {},
         5,
         "a slate-like held frame at the head, but no black before the ad",
         addLeader},
        {"a second of black",
         {{0, 1}},
         0,
         "the head is 25 frames of black, then the ad; no slate",
         addLeader},
        {"black through frame 300",
         {{0, 12}},
         0,
         "black leads through frame 300, then the ad; no slate",
         addLeader},
        {"a leader laid out late", {{6.0, 8.0}}, 0, "slate to frame 150, black to frame 200", mute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile = slateProfile();
        profile.content->slateMuteRequired = true;
        MediaInfo media = slatedMedia(c.runs);
        media.signal->headFreezeSeconds = c.headFreeze;
        // Checked beside the audio row because the two must agree: a measured text that finds no
        // leader goes with adding one, while a slate and black in the wrong place go with muting.
        EXPECT_EQ(onlyRow(profile, media, "slate").measured, c.slate);
        // Every case has sound from the first frame and the same verdict, so the fix is what tells
        // them apart.
        EXPECT_EQ(onlyRow(profile, media, "slate-audio"),
                  (Row{"slate-audio", Verdict::fail, "sound from the first frame",
                       "no audio on the slate or in the black before the ad", c.fix}));
    }
}

// Black at the tail is turned into frames and held against the allowance, with the limit itself
// included: 0.4 s x 25 = 10 frames passes an allowance of 10, while 0.04 s is one frame and fails
// an allowance of 0.
TEST(ChecksSlate, TailRows) {
    struct Case {
        std::int64_t allowance;
        double tail;
        Row row;
    };
    const auto expected = [](int max) {
        return "content to the last frame; fades up to " + std::to_string(max) + " frames";
    };
    for (const Case& c : std::vector<Case>{
             {0, 0.0, {"tail-black", Verdict::pass, "content runs to the last frame", expected(0)}},
             {0,
              0.04,
              {"tail-black", Verdict::fail, "1 frames of black after the content", expected(0),
               "Trim the tail so the last frame of content is the last frame of the file."}},
             {10,
              0.4,
              {"tail-black", Verdict::pass, "10 frames of black at the tail (within the fade allowance)",
               expected(10)}},
         }) {
        Profile profile = slateProfile();
        // Set even when it is 0, so the cases do not lean on the field's default.
        profile.content->maxTailFadeFrames = c.allowance;
        MediaInfo media = slatedMedia({{5.0, 7.0}});
        // The tail is graded from this measurement; the black runs hold just the leader's gap.
        media.signal->tailBlackSeconds = c.tail;
        EXPECT_EQ(onlyRow(profile, media, "tail-black"), c.row) << c.tail;
    }
}

// The verdict follows the worst finding. A wrong stated length fails; an unread Ad-ID, or two
// lines where four fields are due, warns; a frame that was not read is only information. Matching
// ignores case and spacing, so "ABCD 1234 000H" and "abcd1234000h" both match the file name.
TEST(ChecksSlate, SlateContentsAgainstFileNameAndLength) {
    const std::vector<std::string> fields{"Ad-ID", "advertiser", "title", "duration"};
    const std::string expected = "a slate showing Ad-ID, advertiser, title, duration";
    const std::string verifyFix =
        "Confirm the slate shows Ad-ID, advertiser, title, duration. The reader could not "
        "verify every field.";
    struct Case {
        const char* name;
        // Unset means the slate frame was not read. A list whose lines hold nothing legible is a
        // different result and warns.
        std::optional<std::vector<std::string>> lines;
        Row row;
    };
    for (const Case& c : std::vector<Case>{
             {"slate frame not read",
              std::nullopt,
              {"slate-text", Verdict::info, "slate frame not read", expected}},
             {"nothing legible",
              std::vector<std::string>{"-", "l.", ""},
              {"slate-text", Verdict::warn, "no legible text on the slate frame", expected,
               "Confirm the slate shows Ad-ID, advertiser, title, duration by eye. Stylized type can defeat "
               "the "
               "reader."}},
             {"every field read",
              std::vector<std::string>{"Ad-ID: ABCD 1234 000H", "Advertiser: Acme", "Title: Spring",
                                       "Duration: 30"},
              {"slate-text", Verdict::pass,
               "Ad-ID matches the file name (ABCD1234000H); stated duration matches the ad (:30); 4 lines of "
               "text",
               expected}},
             {"too few lines to show every field",
              std::vector<std::string>{"abcd1234000h", "acme spring :30"},
              {"slate-text", Verdict::warn,
               "Ad-ID matches the file name (ABCD1234000H); stated duration matches the ad (:30); 2 lines of "
               "text",
               expected, verifyFix}},
             {"a stated length that is not the ad's",
              std::vector<std::string>{"ABCD1234000H", "TRT 0:15"},
              {"slate-text", Verdict::fail,
               "Ad-ID matches the file name (ABCD1234000H); slate states :15 but the ad measures :30; 2 "
               "lines of text",
               expected,
               "Fix the slate, or deliver the right cut. The stated duration must match the ad's length."}},
             {"no Ad-ID and no length",
              std::vector<std::string>{"ACME SPRING", "Hello"},
              {"slate-text", Verdict::warn,
               "no Ad-ID matching the file name (ABCD1234000H) was read; no stated duration read; 2 lines of "
               "text",
               expected, verifyFix}},
         }) {
        Profile profile = slateProfile();
        profile.content->slateMustShow = fields;
        MediaInfo media = slatedMedia({{5.0, 7.0}});
        media.signal->slateTextLines = c.lines;
        EXPECT_EQ(onlyRow(profile, media, "slate-text"), c.row) << c.name;
    }

    // No slate, no contents row.
    Profile profile = slateProfile();
    profile.content->slateMustShow = fields;
    // One second of black at the head counts as no slate. The layout row already fails for that,
    // so the contents are not graded as well.
    EXPECT_EQ(idsOf(profile, slatedMedia({{0, 1.0}})), std::vector<std::string>{"slate"});
}

// Calls the contents check directly to pin its parsing. 29.6 s still matches a stated 30, and 60S
// is reported as 1:00. 1:75, 700 seconds and 12:30:15 are not taken as lengths at all. When a line
// states two lengths both are listed, and neither :45 nor 1:30 fits an ad of :30.
TEST(ChecksSlate, StatedDurationsAndAdIDKeys) {
    struct Case {
        std::string text;
        double adSeconds;
        std::string durationLine;
    };
    for (const Case& c : std::vector<Case>{
             {"DURATION: 30", 29.6, "stated duration matches the ad (:30)"},
             {"0:30", 30, "stated duration matches the ad (:30)"},
             {"Length :30", 30, "stated duration matches the ad (:30)"},
             {"30 sec", 30, "stated duration matches the ad (:30)"},
             {"60S", 60, "stated duration matches the ad (1:00)"},
             {"1:75", 30, "no stated duration read"},
             {"700 seconds", 30, "no stated duration read"},
             {"12:30:15", 30, "no stated duration read"},
             {"cutdown :45 of 1:30", 30, "slate states :45 / 1:30 but the ad measures :30"},
         }) {
        SignalInfo signal;
        // The first line satisfies the Ad-ID and states no length, so the duration wording depends
        // on the case's text alone.
        signal.slateTextLines = std::vector<std::string>{"ABCD1234000H", c.text};
        std::vector<CheckResult> rows;
        Checker::checkSlateContents({"Ad-ID", "duration"}, signal, "ABCD1234000H", c.adSeconds, rows);
        // Stops the test here if no row was added, since the next line indexes the first one.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].measured,
                  "Ad-ID matches the file name (ABCD1234000H); " + c.durationLine + "; 2 lines of text")
            << c.text;
    }

    // Every key, once its hyphen is dropped, occurs in the slate line below, so length decides the
    // match: 3 characters are too few, 4 and 16 are accepted, 17 are too many.
    struct Key {
        std::string fileName;
        std::string adIDLine;
    };
    for (const Key& k : std::vector<Key>{
             {"ABC", "no Ad-ID matching the file name (ABC) was read"},
             {"AB-CD", "Ad-ID matches the file name (ABCD)"},
             {"ABCDEFGHIJKLMNOP", "Ad-ID matches the file name (ABCDEFGHIJKLMNOP)"},
             {"ABCDEFGHIJKLMNOPQ", "no Ad-ID matching the file name (ABCDEFGHIJKLMNOPQ) was read"},
         }) {
        SignalInfo signal;
        // The second line adds to the line count without stating a length.
        signal.slateTextLines = std::vector<std::string>{"ID ABCDEFGHIJKLMNOPQ", "untimed"};
        std::vector<CheckResult> rows;
        // Duration is not among the required fields here, yet the measured text still reports on
        // it.
        Checker::checkSlateContents({"Ad-ID"}, signal, k.fileName, 30, rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].measured, k.adIDLine + "; no stated duration read; 2 lines of text") << k.fileName;
    }
}
