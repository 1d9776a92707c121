/*
 * Checks the verdicts and the exact wording the checker reports for on-screen text: how far it
 * reaches towards the picture edge, and how much of it lies under the controls a platform draws.
 * The tests build a profile with text limits and a media file whose scan result is a hand-made
 * list of boxes. Both go through the support header's row helpers, and the rows that come back are
 * compared as values. Box positions are fractions of the frame, so one box serves several pixel
 * sizes.
 */
#include "ChecksTestSupport.h"

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// A one-line title centred on the picture whose box reaches `reach` of the width.
TextRegion title(std::string text, double start, double reach) {
    // The box is centred both ways, so its reach equals its width: a reach of 0.93 gives x = 0.035
    // and a right edge at 0.965. The height of 0.1 is smaller than the reaches used here, so the
    // horizontal extent decides. Two seconds on screen exceed the one second named in the "no
    // text" rows.
    return {start, start + 2, 0.5 - reach / 2, 0.45, reach, 0.1, std::move(text)};
}

// For tests where the position matters and not just the reach; x and y are the top left corner.
TextRegion box(std::string text, double start, double x, double y, double width, double height) {
    return {start, start + 2, x, y, width, height, std::move(text)};
}

// An unset argument leaves that rule out of the profile. Fractions bring up the "text-safe" row
// and known zone ids the "text-zones" row, so the arguments choose which rows a test gets.
Profile textProfile(std::optional<double> safe, std::optional<double> reject,
                    std::optional<std::vector<std::string>> zones = std::nullopt) {
    Profile profile = bareProfile();
    profile.content = ContentRule{};
    profile.content->textSafeFraction = safe;
    profile.content->textRejectFraction = reject;
    profile.content->textClearOfZones = std::move(zones);
    return profile;
}

// Null and empty regions differ: null is a scan that was attempted but gave no result, an empty
// list is a scan that found no text. The default frame is landscape, so tests of the zones pass a
// 9:16 size.
MediaInfo scanned(std::optional<std::vector<TextRegion>> regions, std::int64_t width = 1920,
                  std::int64_t height = 1080) {
    MediaInfo media = plainMedia();
    media.video->width = width;
    media.video->height = height;
    media.signal = SignalInfo{};
    media.signal->textScanAttempted = true;
    media.signal->textRegions = std::move(regions);
    return media;
}

// The percentages come from limits of 0.9 and 0.95; cases with other limits spell out their own
// text.
const std::string bothExpected = "text and graphics inside 90%, rejected past 95%";

} // namespace

TEST(ChecksText, SafeAreaRows) {
    // Hides the support header's Case inside this test, because the inputs here are limits and
    // regions rather than a setup function.
    struct Case {
        const char* name;
        std::optional<double> safe, reject;
        std::vector<TextRegion> regions;
        Row row;
    };
    // Shared by the two cases in which "B" goes furthest. The advice names the safe 90%, not the
    // 95% that was passed.
    const std::string rejectFix = "Test Platform will reject this. Move \"B\" inside 90% and re-export.";
    // Passing the reject limit fails, passing the safe area below it warns, and passing a safe
    // area without a reject limit only informs. A small margin applies: 0.903 passes against 0.9,
    // while 0.92 warns. On equal reach the first region is named, so "B" at second 8 is chosen
    // over "A" at second 9. Long text is trimmed, then cut to 38 characters plus two dots, 40 in
    // total, so a text of exactly 40 stays whole.
    for (const Case& c : std::vector<Case>{
             {"past the safe area, inside the reject limit",
              0.9,
              0.95,
              {title("SALE", 12, 0.93)},
              {"text-safe", Verdict::warn,
               "Accepted. \"SALE\" reaches 93% at 00:00:12:00, past the 90% title-safe area.", bothExpected,
               "This is inside 95%, so it will not be rejected for placement. On a TV that overscans, the "
               "edge of "
               "\"SALE\" may be cut."}},
             {"within the margin of the safe area",
              0.9,
              0.95,
              {title("SALE", 12, 0.903)},
              {"text-safe", Verdict::pass, "The text reaches 90.3%, inside 90%.", bothExpected}},
             {"a recommendation alone never fails",
              0.9,
              std::nullopt,
              {title("SALE", 12, 0.97)},
              {"text-safe", Verdict::info,
               "Accepted. \"SALE\" reaches 97% at 00:00:12:00, past the 90% Test Platform "
               "recommends.",
               "text and graphics inside 90%, and anything up to 100% is accepted"}},
             {"a reject limit alone is also the safe area",
              std::nullopt,
              0.95,
              {title("SALE", 12, 0.96)},
              {"text-safe", Verdict::fail, "\"SALE\" reaches 96% at 00:00:12:00, past 95%.",
               "text and graphics inside 95%",
               "Test Platform will reject this. Move \"SALE\" inside 95% and re-export."}},
             {"inside a reject limit alone",
              std::nullopt,
              0.95,
              {title("SALE", 12, 0.93)},
              {"text-safe", Verdict::pass, "The text reaches 93%, inside 95%.",
               "text and graphics inside 95%"}},
             {"both regions past the reject limit",
              0.9,
              0.95,
              {title("A", 3, 0.97), title("B", 8, 0.98)},
              {"text-safe", Verdict::fail,
               "Both text elements are past 95%. \"B\" goes furthest, reaching 98% at 00:00:08:00.",
               bothExpected, rejectFix}},
             {"two of three past the reject limit; ties keep the first",
              0.9,
              0.95,
              {title("C", 1, 0.5), title("B", 8, 0.98), title("A", 9, 0.98)},
              {"text-safe", Verdict::fail,
               "2 of 3 text elements are past 95%. \"B\" goes furthest, reaching 98% at 00:00:08:00.",
               bothExpected, rejectFix}},
             {"all three past the safe area",
              0.9,
              0.95,
              {title("A", 1, 0.92), title("B", 8, 0.93), title("C", 9, 0.92)},
              {"text-safe", Verdict::warn,
               "Accepted. All 3 text elements are past the 90% title-safe area. \"B\" goes furthest, "
               "reaching 93% at "
               "00:00:08:00.",
               bothExpected,
               "This is inside 95%, so it will not be rejected for placement. On a TV that overscans, the "
               "edge of "
               "\"B\" may be cut."}},
             {"all inside",
              0.9,
              0.95,
              {title("A", 1, 0.6), title("B", 8, 0.8), title("C", 9, 0.7)},
              {"text-safe", Verdict::pass, "All 3 text elements are inside 90%. The furthest reaches 80%.",
               bothExpected}},
             {"long texts are cut, white space trimmed",
              0.9,
              0.95,
              {title("  ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghi\n", 1, 0.97)},
              {"text-safe", Verdict::fail,
               "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab..\" reaches 97% at 00:00:01:00, past 95%.",
               bothExpected,
               "Test Platform will reject this. Move \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab..\" inside 90% "
               "and "
               "re-export."}},
             {"forty characters stay whole",
              0.9,
              0.95,
              {title("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", 1, 0.97)},
              {"text-safe", Verdict::fail,
               "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\" reaches 97% at 00:00:01:00, past 95%.",
               bothExpected,
               "Test Platform will reject this. Move \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\" inside 90% "
               "and "
               "re-export."}},
             {"no text",
              0.9,
              0.95,
              {},
              {"text-safe", Verdict::pass, "no text held on screen for a second or longer", bothExpected}},
         }) {
        // Comparing the whole report with a one-element list also catches an unwanted extra row.
        EXPECT_EQ(rowsOf(textProfile(c.safe, c.reject), scanned(c.regions)), std::vector<Row>{c.row})
            << c.name;
    }
}

TEST(ChecksText, TextOnTheLeaderIsLeftOut) {
    Profile profile = textProfile(0.9, 0.95);
    // Slate and black together make a leader of 5 + 2 = 7 seconds.
    profile.content->slateSeconds = 5;
    profile.content->slateBlackSeconds = 2;
    // The start times lie on either side of the cut-off: text from 6.4 is dropped and text from
    // 6.6 counts, although both begin before second 7. If the slate text counted, its 99% would be
    // reported instead of 50%.
    MediaInfo media = scanned(std::vector<TextRegion>{title("SLATE", 6.4, 0.99), title("SALE", 6.6, 0.5)});
    // The black run found in the file covers the two seconds after the slate that the profile asks
    // for.
    media.signal->blackRuns = std::vector<TimeSpan>{{5, 7}};
    EXPECT_EQ(onlyRow(profile, media, "text-safe").measured, "The text reaches 50%, inside 90%.");
}

TEST(ChecksText, RowsWhenTheTextWasNotScannedOrTheScanFailed) {
    // Limits and zones are both set, so two rows are expected; the vector comparison also fixes
    // their order.
    const Profile profile = textProfile(0.9, 0.95, std::vector<std::string>{"tiktok"});
    const std::string zonesExpected = "text clear of the TikTok controls";
    const std::vector<Row> notScanned{{"text-safe", Verdict::info, "text not scanned", bothExpected},
                                      {"text-zones", Verdict::info, "text not scanned", zonesExpected}};
    // The plain file carries no signal data at all.
    EXPECT_EQ(rowsOf(profile, plainMedia()), notScanned);
    // The list is empty but the flag is off. The flag has to win, or the rows would claim that no
    // text was found.
    MediaInfo notAttempted = scanned(std::vector<TextRegion>{});
    notAttempted.signal->textScanAttempted = false;
    EXPECT_EQ(rowsOf(profile, notAttempted), notScanned);

    const std::string fix = "The frames could not be read. Check the placement yourself with the guides on.";
    // A failed scan warns and tells the user what to do, while a scan that was not run is plain
    // information without a fix.
    EXPECT_EQ(
        rowsOf(profile, scanned(std::nullopt)),
        (std::vector<Row>{{"text-safe", Verdict::warn, "the text scan could not run", bothExpected, fix},
                          {"text-zones", Verdict::warn, "the text scan could not run", zonesExpected, fix}}));

    // Unknown zone ids and no fractions: nothing to say.
    EXPECT_TRUE(rowsOf(textProfile(std::nullopt, std::nullopt, std::vector<std::string>{"nowhere"}),
                       scanned(std::vector<TextRegion>{title("SALE", 1, 0.99)}))
                    .empty());
}

TEST(ChecksText, ZoneRows) {
    // The expected text names the zones in this order.
    const std::vector<std::string> both{"tiktok", "meta-reels-stories"};
    const std::string bothZones = "text clear of the TikTok and Reels / Stories controls";
    // The fix names them the other way round, Reels / Stories before TikTok.
    const std::string bothFix =
        "Move the text clear of where Reels / Stories and TikTok draw their controls. Turn the "
        "zone guides on to see where they sit.";
    // Covers 0.8 to 0.9 of the height, wholly below 0.65625, where the TikTok bottom band starts.
    const TextRegion caption = box("Shop now", 2, 0.2, 0.8, 0.6, 0.1);
    // Ends at 0.07 of the height, inside the TikTok top band, which reaches down to 240 / 1920 =
    // 0.125.
    const TextRegion headline = box("NEW", 5, 0.3, 0.02, 0.4, 0.05);
    // Spans 0.3 to 0.7 across and 0.4 to 0.5 down, between the side strips and above the bottom
    // band.
    const TextRegion centre = box("Fresh", 7, 0.3, 0.4, 0.4, 0.1);
    // Straddles the edge of the bottom band: 0.04375 of its 0.1 height lies under it. That is less
    // than the headline's 100%, so the headline is the one named even though it comes second in
    // the list.
    const TextRegion lowCaption = box("Shop now", 2, 0.2, 0.6, 0.6, 0.1);
    struct Case {
        const char* name;
        std::vector<std::string> zones;
        std::vector<TextRegion> regions;
        std::int64_t width, height;
        Row row;
    };
    // The count of affected texts appears when more than one is hit: the caption case has one hit
    // among two texts and gives no count. A landscape frame gets an information row even though
    // its caption would lie in the band. The same box listed twice counts as two elements.
    for (const Case& c : std::vector<Case>{
             {"a landscape cut",
              {"tiktok"},
              {caption},
              1920,
              1080,
              {"text-zones", Verdict::info, "This is a 1920x1080 frame. The TikTok zones apply to 9:16 cuts.",
               "text clear of the TikTok controls"}},
             {"a caption over the bottom band",
              both,
              {centre, caption},
              1080,
              1920,
              {"text-zones", Verdict::fail,
               "\"Shop now\" sits 100% under the TikTok controls at 00:00:02:00.", bothZones, bothFix}},
             {"two texts affected",
              both,
              {lowCaption, headline, centre},
              1080,
              1920,
              {"text-zones", Verdict::fail,
               "\"NEW\" sits 100% under the TikTok controls at 00:00:05:00. 2 of 3 text elements are "
               "affected.",
               bothZones, bothFix}},
             {"clear of the controls",
              {"tiktok"},
              {centre},
              1080,
              1920,
              {"text-zones", Verdict::pass, "The text is clear of the TikTok controls.",
               "text clear of the TikTok controls"}},
             {"all clear",
              both,
              {centre, centre},
              720,
              1280,
              {"text-zones", Verdict::pass,
               "All 2 text elements are clear of the TikTok and Reels / Stories controls.", bothZones}},
             {"no text",
              {"tiktok"},
              {},
              1080,
              1920,
              {"text-zones", Verdict::pass, "no text held on screen for a second or longer",
               "text clear of the TikTok controls"}},
         }) {
        EXPECT_EQ(
            rowsOf(textProfile(std::nullopt, std::nullopt, c.zones), scanned(c.regions, c.width, c.height)),
            std::vector<Row>{c.row})
            << c.name;
    }

    // Without a picture there is no zones row, but the safe area is still judged.
    MediaInfo sound = scanned(std::vector<TextRegion>{});
    // Has to follow scanned, which writes the frame size through the video stream.
    sound.video.reset();
    EXPECT_EQ(idsOf(textProfile(0.9, std::nullopt, both), sound), std::vector<std::string>{"text-safe"});
}

TEST(ChecksText, ZoneHitNeedsFivePercentOfTheBoxUnderTheControls) {
    // A box 0.3125 high whose bottom edge dips into the TikTok bottom band, which starts at 0.65625 of the
    // height; the 5 % case is exact in binary fractions.
    struct Case {
        // The share is the part of the height below 0.65625. With y = 0.35625 the bottom edge is
        // at 0.66875, so 0.0125 / 0.3125 = 4% is covered; 0.359375 gives 0.015625 / 0.3125,
        // exactly 5%.
        double y;
        const char* share;
        Verdict verdict;
    };
    // The limit is inclusive: 5% already fails.
    for (const Case& c : std::vector<Case>{{0.35625, "4%", Verdict::pass},
                                           {0.359375, "5%", Verdict::fail},
                                           {0.3625, "6%", Verdict::fail}}) {
        // From 0.25 to 0.5 across, the box misses both side strips, so the bottom band alone makes
        // up the share.
        const MediaInfo media =
            scanned(std::vector<TextRegion>{box("Fresh", 3, 0.25, c.y, 0.25, 0.3125)}, 1080, 1920);
        const Row zones = onlyRow(textProfile(std::nullopt, std::nullopt, std::vector<std::string>{"tiktok"}),
                                  media, "text-zones");
        EXPECT_EQ(zones.verdict, c.verdict) << c.share << ": " << zones.measured;
    }
    // The boundary box again, this time for the wording of the measured text.
    const MediaInfo media =
        scanned(std::vector<TextRegion>{box("Fresh", 3, 0.25, 0.359375, 0.25, 0.3125)}, 1080, 1920);
    EXPECT_EQ(onlyRow(textProfile(std::nullopt, std::nullopt, std::vector<std::string>{"tiktok"}), media,
                      "text-zones")
                  .measured,
              "\"Fresh\" sits 5% under the TikTok controls at 00:00:03:00.");
}
