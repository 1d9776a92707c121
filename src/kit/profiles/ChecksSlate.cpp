// Slate and leader layout, leader audio and tail black rows, and the 2-pop test.
//
// Positions are whole frames counted from frame 0: a time t sits on frame round(t x fps).

#include "ChecksInternal.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor::Checker {

using detail::frameAt;
using detail::integer;
using detail::join;
using detail::row;

// Tests the pitch only, in a band around the usual 1 kHz, and is false when no tone was measured.
// Whether the sound sits where a 2-pop belongs is for lonePopIsland to say, and checkSlateLayout
// requires both.
bool isTwoPop(const SignalInfo& signal) {
    return signal.leaderToneHz && *signal.leaderToneHz >= 800 && *signal.leaderToneHz <= 1300;
}

// Returns the one sound under the leader if it is short and starts about two seconds before the
// ad. With a 7 second leader at 30 fps it must start between 4.9 and 5.1 s and last no more than
// 0.1 s. A second sound under the leader rules out a pop, since the rest would then not be silent.
std::optional<TimeSpan> lonePopIsland(const SignalInfo& signal, double leaderEnd, double fps) {
    // Written as a negation so that a rate that is not a number is refused too, before it is used
    // as a divisor.
    if (!signal.audioIslands || !(fps > 1))
        return std::nullopt;
    const double frame = 1 / fps;
    std::vector<TimeSpan> kept;
    // Sound starting within the last frame before the ad is taken as the ad's own, slightly early.
    // Without that margin it would count as a second island and hide a genuine pop.
    for (const TimeSpan& island : *signal.audioIslands)
        if (island.start < leaderEnd - frame)
            kept.push_back(island);
    if (kept.size() != 1)
        return std::nullopt;
    const TimeSpan pop = kept.front();
    const double length = pop.end - pop.start;
    // A span whose end lies before its start is not rejected for its length. The caller clamps the
    // length to zero, so it is reported as one frame.
    if (length >= 0 && length > 3 * frame)
        return std::nullopt;
    if (std::fabs(pop.start - (leaderEnd - 2)) > 3 * frame)
        return std::nullopt;
    return pop;
}

// Adds the slate, slate-text, slate-audio and tail-black rows, in that order. The layout has to be
// judged first: it sets noSlate, which decides whether the slate's text is checked at all and
// which advice the audio row gives. Lengths come in as seconds and are compared as frames.
void checkSlateLayout(const ContentRule& rule, double slateLen, double gapLen,
                      const std::vector<TimeSpan>& runs, const SignalInfo& signal,
                      const VideoStreamInfo& video, bool hasAudio, const std::string& fileName,
                      double totalSeconds, Rows& rows) {
    const double fps = video.nominalFrameRate;
    const double leader = slateLen + gapLen;
    const std::int64_t slateEnd = frameAt(slateLen, fps);
    // The start of the ad is rounded once from the total, not summed from two rounded parts, so
    // errors cannot add up. A 5 second slate and 2 seconds of black at 29.97 fps give frames 150
    // and 210.
    const std::int64_t adStart = frameAt(leader, fps);
    const std::string expected = "slate to frame " + integer(slateEnd) + ", black to frame " +
                                 integer(adStart) + "; the ad starts on frame " + integer(adStart) +
                                 " (frame zero counted)";
    const std::string layoutFix = "Lay the file out as " +
                                  rule.slateLayout.value_or("slate, black, then the ad") +
                                  ", with the first active frame on frame " + integer(adStart) + ".";

    // A black run counts as the head if it starts within 0.05 s, which forgives a detector that
    // begins slightly late. Without one, headEnd stays 0 and so does the head frame.
    const auto head =
        std::find_if(runs.begin(), runs.end(), [](const TimeSpan& run) { return run.start <= 0.05; });
    const bool hasHead = head != runs.end();
    const double headEnd = hasHead ? head->end : 0;
    const std::int64_t headFrame = frameAt(headEnd, fps);

    std::optional<TimeSpan> gap;
    for (const TimeSpan& run : runs) {
        // Black at the head and black running to the end of the file cannot be the gap before the
        // ad. Of the remaining runs, the one ending nearest the expected start wins: with a 7
        // second leader, a run ending at 6.9 s beats a fade inside the ad ending at 12 s. The
        // earlier run is kept on a tie.
        if (!(run.start > 0.5 && run.end < totalSeconds - 0.05))
            continue;
        if (!gap || std::fabs(run.end - leader) < std::fabs(gap->end - leader))
            gap = run;
    }

    bool noSlate = false;
    const auto fail = [&](const std::string& measured) {
        rows.push_back(row("slate", "Slate and leader", Verdict::fail, measured, expected, layoutFix));
    };
    // A white-on-black slate may be detected as black, so head black of nearly the slate's length,
    // with half a second of slack, can be the slate itself.
    const bool headCoversSlate = hasHead && headEnd >= slateLen - 0.5;
    const bool headMissesAd = std::llabs(headFrame - adStart) >= 2;

    if (!gap && !hasHead) {
        noSlate = true;
        // Both wordings are failures. A frozen head only changes the description, because without
        // black before the ad the layout is wrong either way.
        fail(signal.headFreezeSeconds >= slateLen - 0.5
                 ? "a slate-like held frame at the head, but no black before the ad"
                 : "no leader; the ad appears to start on frame 0");
    } else if (headCoversSlate && !(gap && headMissesAd)) {
        // Here the head black covers the slate's length, and either no separate gap exists or the
        // black ends within one frame of the ad's start. If it ends elsewhere there is no slate;
        // if it ends on time, the recognised text tells a slate from bare black. Head black that
        // misses the ad while a gap exists goes to the last branch and is judged by that gap.
        if (headMissesAd) {
            noSlate = true;
            fail("black leads through frame " + integer(headFrame) + ", then the ad; no slate");
        } else if (!signal.slateTextLines || signal.slateTextLines->size() < 2) {
            rows.push_back(
                row("slate", "Slate and leader", Verdict::warn,
                    "head reads as black through frame " + integer(headFrame) + "; no slate picture detected",
                    expected,
                    "A white-on-black slate can read as black here. Confirm it shows the Ad-ID, "
                    "advertiser, title and duration. If the head really is bare black, add the slate."));
        } else {
            rows.push_back(row("slate", "Slate and leader", Verdict::pass,
                               "white-on-black slate; leader runs to frame " + integer(headFrame), expected));
        }
    } else if (hasHead && !headCoversSlate && !gap) {
        noSlate = true;
        fail("the head is " + integer(headFrame) + " frames of black, then the ad; no slate");
    } else {
        // A gap is certain to exist here, which makes the dereference valid: without one, the
        // branches above take the cases of no head, a long head and a short head.
        const std::int64_t gapStart = frameAt(gap->start, fps);
        const std::int64_t gapEnd = frameAt(gap->end, fps);
        // Both differences are signed, and negative means the black starts or ends too soon. One
        // frame of error passes in either direction. Only a late end has a warning band: with the
        // ad due on frame 210 and an allowance of 10, an end on 216 warns, while 207 or 225 fails.
        const std::int64_t early = gapStart - slateEnd;
        const std::int64_t late = gapEnd - adStart;
        // The tail fade limit doubles as the allowance for an opening fade, with 10 frames when
        // the profile sets none.
        const std::int64_t allowance = rule.maxTailFadeFrames.value_or(10);
        const std::string measured =
            "slate to frame " + integer(gapStart) + ", black to frame " + integer(gapEnd);
        if (std::llabs(early) < 2 && std::llabs(late) <= 1)
            rows.push_back(row("slate", "Slate and leader", Verdict::pass, measured, expected));
        else if (std::llabs(early) < 2 && late >= 2 && late <= allowance)
            rows.push_back(
                row("slate", "Slate and leader", Verdict::warn,
                    measured + "; first clearly active frame is " + integer(gapEnd), expected,
                    "An opening fade from black can read late here. Confirm the ad's first frame sits on "
                    "frame " +
                        integer(adStart) + "."));
        else
            fail(measured);
    }

    const std::vector<std::string> mustShow = rule.slateMustShow.value_or(std::vector<std::string>{});
    // The ad's length is what remains after the planned leader. That only holds if a leader is
    // there, so the check is skipped once noSlate is set.
    if (!noSlate && !mustShow.empty())
        checkSlateContents(mustShow, signal, fileName, totalSeconds - leader, rows);

    if (rule.slateMuteRequired.value_or(false) && hasAudio) {
        // An unknown silence length counts as sound from the first frame, so a missing measurement
        // cannot pass as mute.
        const double firstSound = signal.headSilenceSeconds.value_or(0);
        const std::string muteExpected = "no audio on the slate or in the black before the ad";
        // The first sound may come a quarter of a second before the ad: with a 7 second leader,
        // 6.75 s still passes.
        if (leader - 0.25 <= firstSound) {
            rows.push_back(row("slate-audio", "Slate audio", Verdict::pass,
                               Text::format("leader is mute (first sound at %.2f s)", firstSound),
                               muteExpected));
        } else {
            // Position and pitch must both fit, otherwise the sound is treated as ordinary audio
            // under the leader. The pitch test also guarantees that leaderToneHz holds a value
            // where the text below dereferences it.
            std::optional<TimeSpan> pop = lonePopIsland(signal, leader, fps);
            if (!isTwoPop(signal))
                pop.reset();
            if (!pop) {
                // Without a leader the sound at the head is the ad's own: muting it would cut the ad.
                const std::string fix =
                    noSlate
                        ? Text::format("Add the leader in front of the ad: %.0f seconds of slate, then %.0f "
                                       "seconds of black, both silent. Leave the ad's own sound as it is.",
                                       slateLen, gapLen)
                        : Text::format("Mute the first %.0f seconds, slate and black. The mix starts with "
                                       "the ad.",
                                       leader);
                rows.push_back(row("slate-audio", "Slate audio", Verdict::fail,
                                   firstSound < 0.1
                                       ? "sound from the first frame"
                                       : Text::format(noSlate ? "sound from %.2f s; no leader"
                                                              : "sound from %.2f s, under the leader",
                                                      firstSound),
                                   muteExpected, fix));
            } else {
                const double length = std::max(pop->end - pop->start, 0.0);
                // A pop shorter than half a frame still occupies one frame.
                const std::int64_t frames = std::max<std::int64_t>(frameAt(length, fps), 1);
                std::string popText = "a 2-pop at frame " + integer(frameAt(pop->start, fps)) + " (" +
                                      Text::format("%.0f Hz", *signal.leaderToneHz);
                if (signal.leaderPopPeakDb)
                    popText += Text::format(", %.1f dBFS", *signal.leaderPopPeakDb);
                popText +=
                    ", " + integer(frames) + " frame" + (frames == 1 ? "" : "s") + "); silent otherwise";

                // The profile sets one of three policies for a pop: not allowed gives a warning,
                // allowed without a ceiling passes, and allowed with a ceiling is judged by its
                // peak.
                if (!rule.slateTwoPopAllowed.value_or(false)) {
                    rows.push_back(
                        row("slate-audio", "Slate audio", Verdict::warn, popText, muteExpected,
                            "The published page asks for silence on the slate and through the two seconds "
                            "of black. Confirm this destination accepts a sync pop before you deliver."));
                } else if (!rule.slateTwoPopMaxDbFS) {
                    rows.push_back(row("slate-audio", "Slate audio", Verdict::pass, popText,
                                       "a mute leader, or a 2-pop at the end of the slate"));
                } else {
                    // With a ceiling of -20 dBFS, a peak of -19.4 warns and asks for 0.6 dB less,
                    // -19.7 warns that it is too close, and -20 passes. An unmeasured peak warns
                    // as well. No outcome of this comparison is a failure.
                    const double ceiling = *rule.slateTwoPopMaxDbFS;
                    const std::string popExpected =
                        Text::format("a mute slate, or a 2-pop at its end no louder than %.0f dBFS", ceiling);
                    const std::optional<double> peak = signal.leaderPopPeakDb;
                    if (!peak)
                        rows.push_back(
                            row("slate-audio", "Slate audio", Verdict::warn, popText + "; level not measured",
                                popExpected,
                                "Check the pop's peak by hand; it must not exceed the published ceiling."));
                    else if (*peak > ceiling + 0.5)
                        rows.push_back(
                            row("slate-audio", "Slate audio", Verdict::warn, popText, popExpected,
                                Text::format("Extreme Reach might reject it. Bring the pop down %.1f dB. "
                                             "The pop itself is right. Only its level is out.",
                                             *peak - ceiling)));
                    else if (*peak > ceiling)
                        rows.push_back(
                            row("slate-audio", "Slate audio", Verdict::warn, popText, popExpected,
                                "The pop sits within half a decibel of the ceiling, close enough that an "
                                "encode could put it over. Trim it a little."));
                    else
                        rows.push_back(
                            row("slate-audio", "Slate audio", Verdict::pass, popText, popExpected));
                }
            }
        }
    }

    if (rule.maxTailFadeFrames) {
        const std::int64_t max = *rule.maxTailFadeFrames;
        // Rounding to whole frames means black shorter than half a frame counts as none. At 29.97
        // fps with a limit of 10, 0.33 s is 10 frames and passes, while 0.4 s is 12 and fails.
        const std::int64_t tail = frameAt(signal.tailBlackSeconds, fps);
        const std::string tailExpected = "content to the last frame; fades up to " + integer(max) + " frames";
        if (tail <= max)
            rows.push_back(
                row("tail-black", "Tail", Verdict::pass,
                    tail == 0 ? "content runs to the last frame"
                              : integer(tail) + " frames of black at the tail (within the fade allowance)",
                    tailExpected));
        else
            rows.push_back(row("tail-black", "Tail", Verdict::fail,
                               integer(tail) + " frames of black after the content", tailExpected,
                               "Trim the tail so the last frame of content is the last frame of the file."));
    }
}

} // namespace trellmoor::Checker
