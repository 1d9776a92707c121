/*
 * Checks how a caption track and an optional spelling result turn into report rows and timeline
 * events. The tests build tracks in memory and pass them to CaptionReport::section, mostly with a
 * 30-second picture at 25 frames a second, then compare the row order and the exact wording. The
 * last test gives similar findings to CaptionEvents::events, which turns cue times into frame
 * ranges. Both routes depend on seconds being rounded to frames in the same way.
 */
#include "kit/review/CaptionReport.h"
#include "kit/text/Captions.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

using Finding = CaptionSpelling::Finding;

// The default text is one short line, so a cue made without text adds nothing to the layout row.
CaptionCue cue(std::int64_t id, double start, double end, const std::string& text = "x") {
    return CaptionCue(id, start, end, text, CaptionCue::Placement::bottom);
}

// Keeps the report's own order, so comparing the result checks both which rows exist and where
// they stand.
std::vector<std::string> rowIDs(const ProfileReport& report) {
    std::vector<std::string> out;
    for (const auto& row : report.checks)
        out.push_back(row.id);
    return out;
}

// The reference points into the report, so the report must outlive it; callers keep it in a local
// variable. A missing row throws, which GoogleTest reports as a failure of that test.
const CheckResult& row(const ProfileReport& report, const std::string& id) {
    for (const auto& r : report.checks)
        if (r.id == id)
            return r;
    throw std::runtime_error("no row " + id);
}

} // namespace

// With no cues and no spelling result, the spelling row stays as information reading "not
// checked", while timing passes because nothing breaks it. The doubled-word and layout rows are
// absent, since they appear when there is something to report.
TEST(CaptionsReport, CleanEmptyTrackHasThreeRows) {
    auto report =
        CaptionReport::section(CaptionTrack(CaptionTrack::Format::srt, {}), "spot.srt", 30, 25, std::nullopt);
    EXPECT_EQ(report.profileID, "captions");
    EXPECT_EQ(report.profileName, "Captions");
    EXPECT_EQ(report.profileShortName, "Captions");
    EXPECT_FALSE(report.inferred);
    EXPECT_EQ(report.sourceURL, "");
    EXPECT_EQ(report.verifiedDate, "");
    EXPECT_EQ(report.advisory, true);
    EXPECT_EQ(report.tag, "spot.srt");
    EXPECT_EQ(report.passedSummary, "Every word in the dictionary, timing clean");
    EXPECT_EQ(rowIDs(report),
              (std::vector<std::string>{"captions-source", "captions-spelling", "captions-timing"}));

    const auto& source = report.checks[0];
    EXPECT_EQ(source.title, "spot.srt");
    EXPECT_EQ(source.verdict, Verdict::info);
    EXPECT_EQ(source.measured, "0 cues");
    EXPECT_EQ(source.expected, "captions to check against the picture");
    EXPECT_FALSE(source.fix);
    const auto& spelling = report.checks[1];
    EXPECT_EQ(spelling.verdict, Verdict::info);
    EXPECT_EQ(spelling.measured, "not checked");
    EXPECT_EQ(spelling.expected, "every word in the dictionary");
    const auto& timing = report.checks[2];
    EXPECT_EQ(timing.title, "Timing");
    EXPECT_EQ(timing.verdict, Verdict::pass);
    EXPECT_EQ(timing.measured, "no overlaps, every cue inside the picture");
    EXPECT_EQ(timing.expected, "cues in order, inside the picture");
    EXPECT_FALSE(timing.fix);
}

TEST(CaptionsReport, SourceLineCountsCuesAndNamesTheHourShift) {
    std::vector<CaptionCue> cues;
    // Twelve cues two seconds apart, starting 0.48 seconds after the one-hour mark.
    for (int i = 0; i < 12; ++i)
        cues.push_back(cue(i + 1, 3600.48 + i * 2, 3600.48 + i * 2 + 1.5));
    // The last cue would end at 3623.98. Moving its end to 3629.2 makes the range show the last
    // cue's end, with a frame part that is easy to check.
    cues.back().end = 3629.2;
    // An hour comes off each time: 0.48 seconds at 25 frames is frame 12, and 29.2 seconds is 29
    // seconds and 5 frames. The line names the whole hour removed, 01:00:00:00, not the first
    // cue's original time.
    auto shifted = CaptionTrack(CaptionTrack::Format::srt, cues).autoShifted(30);
    auto report = CaptionReport::section(shifted, "spot.srt", 30, 25, std::nullopt);
    EXPECT_EQ(report.checks[0].measured,
              "12 cues, 00:00:00:12 to 00:00:29:05; timed from 01:00:00:00 and shifted back");

    auto one = CaptionReport::section(CaptionTrack(CaptionTrack::Format::srt, {cue(1, 1, 2)}), "t", 30, 0,
                                      std::nullopt);
    EXPECT_EQ(one.checks[0].measured, "1 cue, 00:00:01:00 to 00:00:02:00"); // a rate of 0 counts 25
}

TEST(CaptionsReport, SpellingAndDoubledRows) {
    // The second cue starts on a half frame, 12.5 times 25 being 312.5. It rounds to 313, which is
    // 12 seconds and 13 frames, hence the 00:00:12:13 expected below.
    CaptionTrack track(CaptionTrack::Format::srt, {cue(1, 1, 2), cue(2, 12.5, 14)});
    const std::string spellingFix =
        "Read each one against the picture. A brand or a coined word is fine. A typo goes "
        "back to whoever wrote the captions.";

    // A spelling result that is present but has no findings means the words were checked, so the
    // row passes instead of reading "not checked".
    CaptionSpelling clean;
    clean.language = "en";
    auto passed = CaptionReport::section(track, "t", 30, 25, clean);
    EXPECT_EQ(rowIDs(passed),
              (std::vector<std::string>{"captions-source", "captions-spelling", "captions-timing"}));
    EXPECT_EQ(row(passed, "captions-spelling").verdict, Verdict::pass);
    EXPECT_EQ(row(passed, "captions-spelling").measured, "every word is in the dictionary");

    CaptionSpelling doubledOnly;
    // A finding holds the word, the id of its cue and the time in seconds. A doubled word gets its
    // own row between spelling and timing and leaves the spelling verdict at pass.
    doubledOnly.doubledWords = {Finding{"the", 2, 12.5}};
    auto doubled = CaptionReport::section(track, "t", 30, 25, doubledOnly);
    EXPECT_EQ(rowIDs(doubled), (std::vector<std::string>{"captions-source", "captions-spelling",
                                                         "captions-doubled", "captions-timing"}));
    EXPECT_EQ(row(doubled, "captions-spelling").verdict, Verdict::pass);
    const auto& doubledRow = row(doubled, "captions-doubled");
    EXPECT_EQ(doubledRow.title, "Doubled words");
    EXPECT_EQ(doubledRow.verdict, Verdict::warn);
    EXPECT_EQ(doubledRow.measured, "\"the the\" (00:00:12:13)");
    EXPECT_EQ(doubledRow.expected, "no word twice running");
    EXPECT_EQ(doubledRow.fix, "Almost always a typo the dictionary cannot see.");

    // The language is named when its code is known, as with "en". A missing code and the unknown
    // "zz" both fall back to "the dictionary". The count also decides between "word" and "words".
    struct Case {
        std::vector<Finding> words;
        std::optional<std::string> language;
        std::string measured;
    };
    const Case cases[] = {
        {{{"Colr", 1, 1}}, std::nullopt, "1 word the dictionary doesn't know: Colr (00:00:01:00)"},
        {{{"Colr", 1, 1}}, "zz", "1 word the dictionary doesn't know: Colr (00:00:01:00)"},
        {{{"Colr", 1, 1}, {"Qwzx", 2, 12.5}},
         "en",
         "2 words the English dictionary doesn't know: Colr (00:00:01:00), Qwzx (00:00:12:13)"},
    };
    for (const auto& c : cases) {
        CaptionSpelling spelling;
        spelling.unknownWords = c.words;
        spelling.language = c.language;
        auto report = CaptionReport::section(track, "t", 30, 25, spelling);
        const auto& r = row(report, "captions-spelling");
        EXPECT_EQ(r.verdict, Verdict::warn);
        EXPECT_EQ(r.measured, c.measured);
        EXPECT_EQ(r.fix, spellingFix);
    }
}

TEST(CaptionsReport, TimingAndLayoutRowsJoinTheirNotes) {
    // The second cue starts at 3, before the first ends at 5, and also has no length, so it counts
    // in two notes. The last three start after the picture ends at 30. A single space counts as
    // empty just as "" does, and three lines are one too many.
    CaptionTrack track(CaptionTrack::Format::srt, {cue(1, 0, 5), cue(2, 3, 3), cue(3, 31, 32, "a\nb\nc"),
                                                   cue(4, 40, 41, " "), cue(5, 42, 43, "")});
    auto report = CaptionReport::section(track, "t", 30, 25, std::nullopt);
    EXPECT_EQ(rowIDs(report), (std::vector<std::string>{"captions-source", "captions-spelling",
                                                        "captions-timing", "captions-layout"}));
    const auto& timing = row(report, "captions-timing");
    EXPECT_EQ(timing.verdict, Verdict::warn);
    // Notes that apply are joined with semicolons in a fixed order: overlaps, cues past the end,
    // then cues with no duration.
    EXPECT_EQ(timing.measured,
              "1 cue overlaps the one before; 3 cues after the picture ends; 1 cue with no duration");
    EXPECT_EQ(timing.fix,
              "A cue past the end of the picture was timed to a longer cut, or a different start. One that "
              "overlaps the last is usually an export with the out-points wrong.");
    const auto& layout = row(report, "captions-layout");
    EXPECT_EQ(layout.title, "Layout");
    EXPECT_EQ(layout.verdict, Verdict::warn);
    EXPECT_EQ(layout.measured, "2 empty cues; 1 cue over two lines");
    EXPECT_EQ(layout.expected, "two lines at most, nothing empty");
    EXPECT_EQ(layout.fix, "Three lines cover the picture. An empty cue is a leftover.");
    // Here the source and spelling rows are only information, so the warnings decide the verdict
    // of the whole report.
    EXPECT_EQ(report.verdict(), Verdict::warn);
}

TEST(CaptionsReport, EventsSpanTheirCueSortedAndNumbered) {
    CaptionTrack track(CaptionTrack::Format::srt, {cue(1, 1, 2), cue(2, 12.5, 14)});
    CaptionSpelling spelling;
    // The findings are out of time order on purpose, and the last one names cue 9, which the track
    // doesn't have.
    spelling.unknownWords = {Finding{"Qwzx", 2, 12.5}, Finding{"Colr", 1, 1}, Finding{"Gone", 9, 20}};
    spelling.doubledWords = {Finding{"the", 2, 12.5}};
    spelling.language = "en";

    auto events = CaptionEvents::events(spelling, track, 25);
    // The checks below index up to 3, so a wrong count has to stop the test here.
    ASSERT_EQ(events.size(), 4u);
    // The event starts at the finding's time, 1 second or frame 25, and ends where its cue ends, 2
    // seconds or frame 50.
    SignalEvent first(SignalEvent::Kind::captionSpelling, 25, 50, Verdict::warn,
                      "\"Colr\" is not a word the English dictionary knows.");
    // An id is made of the kind, the start frame and the position after sorting. The comparison
    // below covers the whole event, so the id must be filled in first.
    first.id = "captionSpelling-25-0";
    EXPECT_EQ(events[0], first);
    EXPECT_EQ(events[1].frame, 313); // 312.5 rounds away from zero
    EXPECT_EQ(events[1].endFrame, 350);
    EXPECT_EQ(events[1].id, "captionSpelling-313-1");
    // Two events share frame 313, and the spelling one comes before the doubled one.
    EXPECT_EQ(events[2].kind, SignalEvent::Kind::captionDoubled);
    EXPECT_EQ(events[2].id, "captionDoubled-313-2");
    EXPECT_EQ(events[2].text, "\"the the\": the same word twice running.");
    EXPECT_EQ(events[2].endFrame, 350);
    // The event is still made from the finding's own time, but without its cue there is no end to
    // give.
    EXPECT_FALSE(events[3].endFrame); // no cue with that id
    EXPECT_FALSE(events[3].box);

    // Without a rate, events count 24 frames a second.
    auto unrated = CaptionEvents::events(spelling, track, 0);
    // 12.5 times 24 is exactly 300, and the cue's end at 14 seconds becomes 336.
    EXPECT_EQ(unrated[1].frame, 300);
    EXPECT_EQ(unrated[1].endFrame, 336);
    EXPECT_TRUE(CaptionEvents::events(CaptionSpelling{}, track, 25).empty());
}
