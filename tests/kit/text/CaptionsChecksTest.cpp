/*
 * Pins down the two checks on a caption track: health(), which counts timing and layout faults
 * against the picture's duration, and spelling(), which lists unknown and doubled words. cue() and
 * track() build small tracks in memory, so expected values can be worked out from the literals
 * beside them. notes() is tested mostly on hand-filled counts, apart from the tracks that produce
 * them. The unknown-word cases need an English dictionary installed, since a language without one
 * flags nothing.
 */
#include "kit/text/Captions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trellmoor;

namespace {

using Placement = CaptionCue::Placement;

CaptionCue cue(std::int64_t id, double start, double end, const std::string& text = "x") {
    return CaptionCue(id, start, end, text, Placement::bottom);
}

// `shift` is in seconds: 3600 is reported as one hour.
CaptionTrack track(std::vector<CaptionCue> cues, double shift = 0) {
    return CaptionTrack(CaptionTrack::Format::srt, std::move(cues), shift);
}

std::vector<std::string> words(const std::vector<CaptionSpelling::Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.word);
    return out;
}

} // namespace

TEST(CaptionsHealth, EmptyTrackCountsNothing) {
    auto health = track({}).health(30);
    EXPECT_EQ(health, CaptionTrack::Health{});
    EXPECT_TRUE(health.notes().empty());
    // The shift belongs to the track, not to its cues, so it is noted even when there are none.
    EXPECT_EQ(track({}, 3600).health(30).notes(),
              (std::vector<std::string>{"Timed from 01:00:00:00, shifted back an hour"}));
}

TEST(CaptionsHealth, CountsTimingFaultsWithAMillisecondTolerance) {
    struct Case {
        const char* what;
        std::vector<CaptionCue> cues;
        double duration;
        std::int64_t overlapping, beyond, zero;
    };
    // Overlap is measured against the latest end so far, not just the previous cue: in the
    // long-cue case the third cue starts at 4, after the second ends at 3, but the first runs to
    // 10, so two overlap. Only a cue's start decides whether it is beyond the picture: 29.9995 is
    // within a millisecond of 30 and counts, while 29.998 does not, although that cue ends at 31.
    const Case cases[] = {
        {"half a millisecond early is no overlap", {cue(1, 0, 2), cue(2, 1.9995, 3)}, 30, 0, 0, 0},
        {"two milliseconds early overlaps", {cue(1, 0, 2), cue(2, 1.998, 3)}, 30, 1, 0, 0},
        {"a long cue makes later cues overlap", {cue(1, 0, 10), cue(2, 2, 3), cue(3, 4, 5)}, 30, 2, 0, 0},
        {"at the end within a millisecond is beyond", {cue(1, 29.9995, 31)}, 30, 0, 1, 0},
        {"two milliseconds before the end is inside", {cue(1, 29.998, 31)}, 30, 0, 0, 0},
        {"no duration: nothing is beyond", {cue(1, 50, 51)}, 0, 0, 0, 0},
        {"NaN duration: nothing is beyond", {cue(1, 50, 51)}, std::nan(""), 0, 0, 0},
        {"equal and reversed times have no duration", {cue(1, 1, 1), cue(2, 5, 4)}, 30, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto health = track(c.cues).health(c.duration);
        EXPECT_EQ(health.cueCount, static_cast<std::int64_t>(c.cues.size()));
        EXPECT_EQ(health.overlapping, c.overlapping);
        EXPECT_EQ(health.beyondPicture, c.beyond);
        EXPECT_EQ(health.zeroLength, c.zero);
    }
}

TEST(CaptionsHealth, FirstLastLayoutAndShiftedHours) {
    auto health = track({cue(1, 0, 10), cue(2, 2, 3, "\n \n"), cue(3, 4, 5, "one\n\nthree"),
                         CaptionCue(4, 6, 7, std::vector<CaptionCue::Run>{}, Placement::top)},
                        5400)
                      .health(30);
    EXPECT_EQ(health.first, 0.0);
    // The latest end of any cue, here the first one's 10, not the 7 at which the last cue ends.
    EXPECT_EQ(health.last, 10.0);
    EXPECT_EQ(health.empty, 2);        // the blank lines and the cue without runs
    EXPECT_EQ(health.overTwoLines, 2); // the blank lines have three lines too
    // Shifts round to the nearest hour, with halves going up: 5400 s is 1.5 hours and gives 2,
    // 1800 s gives 1, and 1799 s gives 0.
    EXPECT_EQ(health.shiftedHours, 2);
    EXPECT_EQ(track({}, 1800).health(0).shiftedHours, 1);
    EXPECT_EQ(track({}, 1799).health(0).shiftedHours, 0);
}

TEST(CaptionsHealth, NotesInOrderWithSingularAndPlural) {
    // Filled by position, so reordering the fields of Health changes what these numbers mean.
    // After the cue count and the first and last times come overlapping, beyond the picture, no
    // duration, empty, over two lines and shifted hours.
    CaptionTrack::Health one{1, 0.0, 1.0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(one.notes(),
              (std::vector<std::string>{"Timed from 01:00:00:00, shifted back an hour",
                                        "1 cue after the picture ends", "1 cue overlaps the one before",
                                        "1 cue with no duration", "1 empty cue", "1 cue over two lines"}));
    // The counts all differ, so a note that took its number from the wrong field would show. The
    // notes also keep an order of their own: cues after the picture come before overlaps.
    CaptionTrack::Health many{9, 0.0, 1.0, 2, 3, 4, 5, 6, 10};
    EXPECT_EQ(many.notes(),
              (std::vector<std::string>{"Timed from 10:00:00:00, shifted back 10 hours",
                                        "3 cues after the picture ends", "2 cues overlap the one before",
                                        "4 cues with no duration", "5 empty cues", "6 cues over two lines"}));
}

TEST(CaptionsSpelling, UnknownWordsAreReportedOncePerWordAsFirstWritten) {
    auto spelling = track({cue(1, 1, 2, "The Colr of the sky"), cue(2, 3, 4, "colr again, and COLR"),
                           cue(3, 5, 6, "Shot in 4K at 30s, x a Qwzx"), cue(4, 7, 8, "Summer qwzx sale")})
                        .spelling(std::nullopt, {"Summer", "SALE"});
    // Repeats are matched without regard to case: "colr" in cue 2 and "qwzx" in cue 4 add nothing,
    // and the first sighting supplies the spelling, cue and time.
    EXPECT_EQ(words(spelling.unknownWords), (std::vector<std::string>{"Colr", "Qwzx"}));
    ASSERT_EQ(spelling.unknownWords.size(), 2u);
    EXPECT_EQ(spelling.unknownWords[0].cueID, 1);
    EXPECT_EQ(spelling.unknownWords[0].seconds, 1.0);
    EXPECT_EQ(spelling.unknownWords[0].id(), "1-Colr");
    EXPECT_EQ(spelling.unknownWords[1].cueID, 3);
    EXPECT_EQ(spelling.language, "en");
    EXPECT_TRUE(spelling.doubledWords.empty());
    // Unknown words alone are enough to make the result not clean.
    EXPECT_FALSE(spelling.isClean());
}

TEST(CaptionsSpelling, WordsSplitLikeASpellChecker) {
    // Apostrophes stay inside words; hyphens split; a digit inside keeps the word from being flagged;
    // the typographic apostrophe reads like the straight one.
    auto spelling =
        track({cue(1, 0, 1, "Don't stop: it\u2019s a well-known mp3 player, o'clock \u201Cquoted\u201D.")})
            .spelling(std::nullopt, {});
    EXPECT_TRUE(spelling.unknownWords.empty()) << testing::PrintToString(words(spelling.unknownWords));
    auto hyphen = track({cue(1, 0, 1, "blorp-wibble")}).spelling(std::nullopt, {});
    EXPECT_EQ(words(hyphen.unknownWords), (std::vector<std::string>{"blorp", "wibble"}));
}

TEST(CaptionsSpelling, DoubledWords) {
    struct Case {
        const char* text;
        std::vector<std::string> doubled;
    };
    // Each adjacent pair is a finding, so three in a row give two, unlike unknown words, which are
    // reported once. Case is ignored and the second word's spelling is reported, so "The the"
    // gives "the". Single letters are let through. A line break, hyphen or digit only separates
    // words, which is why "well2well" counts as doubled.
    const Case cases[] = {
        {"the the end", {"the"}}, {"the the the end", {"the", "the"}}, {"a a thing", {}},
        {"The the end", {"the"}}, {"don't don't", {"don't"}},          {"well-well", {"well"}},
        {"well2well", {"well"}},  {"line one\none more", {"one"}},     {"no repeats here", {}},
    };
    for (const auto& c : cases) {
        auto spelling = track({cue(5, 2.5, 4, c.text)}).spelling(std::nullopt, {});
        EXPECT_EQ(words(spelling.doubledWords), c.doubled) << c.text;
        for (const auto& finding : spelling.doubledWords) {
            EXPECT_EQ(finding.cueID, 5);
            EXPECT_EQ(finding.seconds, 2.5);
        }
    }
    // Words are never compared across cues.
    EXPECT_TRUE(track({cue(1, 0, 1, "the"), cue(2, 1, 2, "the end")})
                    .spelling(std::nullopt, {})
                    .doubledWords.empty());
}

TEST(CaptionsSpelling, LanguageComesFromTheFirstCheckedCue) {
    auto blank =
        track({cue(1, 0, 1, " \n "), CaptionCue(2, 1, 2, std::vector<CaptionCue::Run>{}, Placement::bottom)});
    // Neither cue has any text to check, so the result stays at its default, and even an
    // explicitly requested "de" is not reported as its language.
    EXPECT_EQ(blank.spelling(std::nullopt, {}), CaptionSpelling{});
    EXPECT_EQ(blank.spelling("de", {}), CaptionSpelling{});

    // A language without an installed dictionary flags nothing but is still the language reported;
    // doubled words do not need a dictionary.
    auto unknown = track({cue(1, 0, 1, "Qwzx qwzx blorp")}).spelling("xx", {});
    EXPECT_TRUE(unknown.unknownWords.empty());
    EXPECT_EQ(unknown.language, "xx");
    EXPECT_EQ(words(unknown.doubledWords), (std::vector<std::string>{"qwzx"}));

    auto english = track({cue(1, 0, 1, "Colr")}).spelling("en-US", {});
    // The region is kept as passed in, and the English dictionary is still found for it.
    EXPECT_EQ(english.language, "en-US");
    EXPECT_EQ(words(english.unknownWords), (std::vector<std::string>{"Colr"}));
}

TEST(CaptionsSpelling, RunsOnManyThreadsAtOnce) {
    auto sample = track({cue(1, 0, 1, "Colr of the the sky"), cue(2, 1, 2, "Qwzx")});
    // Worked out on the test's own thread first, as the reference for the concurrent results.
    auto expected = sample.spelling(std::nullopt, {});
    std::vector<std::thread> threads;
    // Sized before any thread starts: each thread writes only its own element, so the vector never
    // moves and the writes need no lock.
    std::vector<CaptionSpelling> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = sample.spellingFromAnyThread(std::nullopt, {}); });
    // Joined before the results are read, since the threads write into them by reference.
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(CaptionsSpelling, WorthFlaggingAndNameWords) {
    struct Case {
        const char* word;
        bool flag;
    };
    // All-capital words, words with a digit and single letters are let through, and the apostrophe
    // in "x'" does not count as a second letter. Chinese characters, which have no case, pass as
    // well, while the accented word is flagged, so the rule reaches beyond ASCII.
    const Case cases[] = {{"Colr", true},         {"COLR", false}, {"4K", false},  {"30s", false},
                          {"x", false},           {"x'", false},   {"don'", true}, {"\u6F22\u5B57", false},
                          {"\u00E9t\u00E9", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CaptionTrack::isWorthFlagging(c.word), c.flag) << c.word;

    // Names split at underscores and where a capital follows a small letter, while a run of
    // capitals such as FINAL stays whole. The extension and "30s" give no words.
    EXPECT_EQ(CaptionTrack::nameWords("SummerSale_30s_FINAL.mov"),
              (std::set<std::string>{"Summer", "Sale", "FINAL"}));
    // The split before the capital leaves a lone "i", which is dropped.
    EXPECT_EQ(CaptionTrack::nameWords("iPhone-Promo.mov"), (std::set<std::string>{"Phone", "Promo"}));
    // The last part goes as the extension, whatever it says, and "v2" gives no word, so only
    // "spot" is left.
    EXPECT_EQ(CaptionTrack::nameWords("spot.v2.final"), (std::set<std::string>{"spot"}));
    EXPECT_EQ(CaptionTrack::nameWords("Cr\u00E8meBr\u00FBl\u00E9e"),
              (std::set<std::string>{"Cr\u00E8me", "Br\u00FBl\u00E9e"}));
}
