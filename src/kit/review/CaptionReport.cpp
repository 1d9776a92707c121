/*
 * Words the health figures and spelling findings of a caption track as report rows, and places the
 * same findings on the timeline as events. The report takes finished results and does no checking
 * of its own, while the longer events function loads the captions, spell-checks them and hands the
 * outcome to the shorter one. Both sides name the dictionary through one helper, so their wording
 * agrees. The verdicts used are info, pass and warn, so captions never fail a file here.
 */
#include "kit/review/CaptionReport.h"
#include "kit/base/FrameTime.h"

#include "kit/text/Captions.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/review/LoadedCaptions.h"
#include "kit/base/Text.h"
#include "kit/base/Timecode.h"

#include <algorithm>

namespace trellmoor {

namespace {

std::string timecode(double seconds, double frameRate) {
    return Timecode::fromSeconds(seconds, frameRate).text();
}

std::string count(std::int64_t n) {
    return Text::format("%lld", static_cast<long long>(n));
}

// Starts with a space because it is appended straight to a number: "1 cue", "0 cues".
std::string cues(std::int64_t n) {
    return n == 1 ? " cue" : " cues";
}

std::string quotedPair(const std::string& word) {
    return "\"" + word + " " + word + "\"";
}

} // namespace

namespace CaptionReport {

// The article is part of the result, so it fits in mid-sentence. A missing language and a code
// without a known name both give the plain form.
std::string dictionaryName(const std::optional<std::string>& language) {
    if (language)
        if (auto name = EmbeddedCaptions::languageName(*language))
            return "the " + *name + " dictionary";
    return "the dictionary";
}

ProfileReport section(const CaptionTrack& track, const std::string& sourceTitle, double duration,
                      double frameRate, const std::optional<CaptionSpelling>& spelling) {
    // Every cue count in the source, timing and layout rows comes from this one result.
    auto health = track.health(duration);
    ProfileReport report;
    report.profileID = profileID;
    report.profileName = "Captions";
    report.profileShortName = "Captions";
    report.inferred = false;
    report.advisory = true;
    report.tag = sourceTitle;
    report.passedSummary = "Every word in the dictionary, timing clean";

    std::string source = count(health.cueCount) + " cue" + (health.cueCount == 1 ? "" : "s");
    if (health.first && health.last)
        source += ", " + timecode(*health.first, frameRate) + " to " + timecode(*health.last, frameRate);
    // The shift is mentioned so that a reader can match these times to the caption file: 10 hours
    // adds "; timed from 10:00:00:00 and shifted back".
    if (health.shiftedHours > 0)
        source += "; timed from " + Text::format("%02lld", static_cast<long long>(health.shiftedHours)) +
                  ":00:00:00 and shifted back";
    // Always the first row. In each row the texts after the verdict are what was found, what is
    // expected and, where there is something to do, advice.
    report.checks.push_back({"captions-source", sourceTitle, Verdict::info, source,
                             "captions to check against the picture", std::nullopt});

    const std::string spellingExpected = "every word in the dictionary";
    // No result and a result without findings are kept apart: an unchecked track says "not
    // checked" and must not show as a pass.
    if (!spelling) {
        report.checks.push_back(
            {"captions-spelling", "Spelling", Verdict::info, "not checked", spellingExpected, std::nullopt});
    } else if (spelling->unknownWords.empty()) {
        report.checks.push_back({"captions-spelling", "Spelling", Verdict::pass,
                                 "every word is in the dictionary", spellingExpected, std::nullopt});
    } else {
        auto n = static_cast<std::int64_t>(spelling->unknownWords.size());
        std::vector<std::string> listed;
        for (const auto& finding : spelling->unknownWords)
            listed.push_back(finding.word + " (" + timecode(finding.seconds, frameRate) + ")");
        // Two findings in English read "2 words the English dictionary doesn't know: " followed by
        // each word with its timecode in brackets, separated by commas.
        std::string measured = count(n) + " word" + (n == 1 ? "" : "s") + " " +
                               dictionaryName(spelling->language) +
                               " doesn't know: " + Text::join(listed, ", ");
        report.checks.push_back(
            {"captions-spelling", "Spelling", Verdict::warn, measured, spellingExpected,
             "Read each one against the picture. A brand or a coined word is fine. A typo goes "
             "back to whoever wrote the captions."});
    }
    // Unlike spelling and timing, this row appears only when there is something to report.
    if (spelling && !spelling->doubledWords.empty()) {
        std::vector<std::string> listed;
        for (const auto& finding : spelling->doubledWords)
            listed.push_back(quotedPair(finding.word) + " (" + timecode(finding.seconds, frameRate) + ")");
        report.checks.push_back({"captions-doubled", "Doubled words", Verdict::warn, Text::join(listed, ", "),
                                 "no word twice running", "Almost always a typo the dictionary cannot see."});
    }

    // Each count above zero adds one phrase, for example "1 cue overlaps the one before; 3 cues
    // after the picture ends".
    std::vector<std::string> timing;
    // The verb takes its "s" where the noun loses it: 1 cue overlaps, 2 cues overlap.
    if (health.overlapping > 0)
        timing.push_back(count(health.overlapping) + cues(health.overlapping) + " overlap" +
                         (health.overlapping == 1 ? "s" : "") + " the one before");
    if (health.beyondPicture > 0)
        timing.push_back(count(health.beyondPicture) + cues(health.beyondPicture) +
                         " after the picture ends");
    if (health.zeroLength > 0)
        timing.push_back(count(health.zeroLength) + cues(health.zeroLength) + " with no duration");
    const std::string timingExpected = "cues in order, inside the picture";
    // No phrases means that all three counts are zero, and the row is kept as a pass.
    if (timing.empty())
        report.checks.push_back({"captions-timing", "Timing", Verdict::pass,
                                 "no overlaps, every cue inside the picture", timingExpected, std::nullopt});
    else
        report.checks.push_back(
            {"captions-timing", "Timing", Verdict::warn, Text::join(timing, "; "), timingExpected,
             "A cue past the end of the picture was timed to a longer cut, or a different start. "
             "One that overlaps the last is usually an export with the out-points wrong."});

    // Built like the timing phrases, but a clean layout adds no row.
    std::vector<std::string> layout;
    if (health.empty > 0)
        layout.push_back(count(health.empty) + " empty cue" + (health.empty == 1 ? "" : "s"));
    if (health.overTwoLines > 0)
        layout.push_back(count(health.overTwoLines) + cues(health.overTwoLines) + " over two lines");
    if (!layout.empty())
        report.checks.push_back({"captions-layout", "Layout", Verdict::warn, Text::join(layout, "; "),
                                 "two lines at most, nothing empty",
                                 "Three lines cover the picture. An empty cue is a leftover."});
    return report;
}

} // namespace CaptionReport

namespace CaptionEvents {

std::vector<SignalEvent> events(const CaptionSpelling& spelling, const CaptionTrack& track,
                                double frameRate) {
    // Frame numbers need a usable rate, so 24 stands in here; the report's timecodes are given the
    // rate unchanged.
    double rate = FrameTime::rateOr(frameRate, 24);
    // Rounds to the nearest frame, halves away from zero: 1.5 s at 25 is 37.5 and becomes frame
    // 38. A value that does not convert gives frame 0.
    auto frameAt = [&](double seconds) { return Text::toInt64Or(Text::roundHalfAway(seconds * rate), 0); };
    // Findings carry only the id of their cue, so the track must be the one that was
    // spell-checked. The first cue with that id counts; without a match the event has no end
    // frame.
    auto endFrame = [&](std::int64_t cueID) -> std::optional<std::int64_t> {
        for (const auto& cue : track.cues)
            if (cue.id == cueID)
                return frameAt(cue.end);
        return std::nullopt;
    };
    std::string dictionary = CaptionReport::dictionaryName(spelling.language);

    std::vector<SignalEvent> events;
    for (const auto& finding : spelling.unknownWords)
        events.emplace_back(SignalEvent::Kind::captionSpelling, frameAt(finding.seconds),
                            endFrame(finding.cueID), Verdict::warn,
                            "\"" + finding.word + "\" is not a word " + dictionary + " knows.");
    for (const auto& finding : spelling.doubledWords)
        events.emplace_back(SignalEvent::Kind::captionDoubled, frameAt(finding.seconds),
                            endFrame(finding.cueID), Verdict::warn,
                            quotedPair(finding.word) + ": the same word twice running.");
    // At the same frame the stable sort keeps the order made above, unknown words before doubled
    // ones.
    std::stable_sort(events.begin(), events.end(),
                     [](const SignalEvent& a, const SignalEvent& b) { return a.frame < b.frame; });
    // Has to follow the sort, or the numbers would not run along the timeline.
    SignalEvent::renumber(events);
    return events;
}

std::vector<SignalEvent> events(const FileReview* review, const std::filesystem::path& media,
                                const VideoSummary* video, double frameRate, std::stop_token stop) {
    // A stop request leaves this function as an exception; it is not caught here, so callers must
    // expect it.
    auto loaded = LoadedCaptions::forReview(review, media, video, stop);
    if (!loaded)
        return {};
    // Words in the file's own name, often a title or a brand, would otherwise be reported as
    // unknown. Only the last path component is used, so folder names are still checked.
    auto ignoring = CaptionTrack::nameWords(media.filename().string());
    auto spelling = loaded->track.spellingFromAnyThread(loaded->language, ignoring);
    // The type of the first argument selects the shorter function above, so this is no recursion.
    return events(spelling, loaded->track, frameRate);
}

} // namespace CaptionEvents

} // namespace trellmoor
