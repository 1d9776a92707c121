// Letterbox, slate policy, head and tail padding, file size and file name rows.

#include "ChecksInternal.h"
#include "kit/base/Text.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;

namespace {

// A frozen head long enough to be a slate, or black where a 5 s slate and 2 s of black would put it.
bool looksSlated(const SignalInfo& signal) {
    // The freeze is tested first and needs no list of black runs, so a head held for exactly 4.0 s
    // counts as slated even where blackRuns is unset.
    if (signal.headFreezeSeconds >= 4.0)
        return true;
    if (!signal.blackRuns)
        return false;
    return std::any_of(signal.blackRuns->begin(), signal.blackRuns->end(), [](const TimeSpan& run) {
        // All four bounds are exclusive. Black from 5.0 to 7.0 s matches; black from 0 to 7.0 s
        // does not, because a run has to begin after 4 s to leave room for a slate before it.
        return run.start > 4 && run.start < 6 && run.end > 6 && run.end < 8;
    });
}

// Guards slateLayout, which dereferences these optionals without testing them. A variable-rate
// file, or one with a nominal rate of 1 or less, is turned away too, and the caller falls back to
// its coarser checks.
bool layoutReady(const ContentRule& rule, const MediaInfo& media, const SignalInfo& signal) {
    return rule.slateSeconds && rule.slateBlackSeconds && signal.blackRuns &&
           media.video && media.video->nominalFrameRate > 1 && !media.video->isVFR;
}

// Call only after layoutReady has returned true for the same three arguments.
void slateLayout(const ContentRule& rule, const MediaInfo& media, const SignalInfo& signal, Rows& rows) {
    checkSlateLayout(rule, *rule.slateSeconds, *rule.slateBlackSeconds, *signal.blackRuns, signal, *media.video,
                     media.audio.has_value(), detail::fileNameWithoutExtension(media), media.durationSeconds,
                     rows);
}

// The measurements as the file plays. Where the sound runs without picture the screen is black, so
// that stretch joins the black at that end of the picture (found where the picture itself starts or
// ends, not at the file's ends); before the sound starts, or after it ends, nothing is heard.
SignalInfo onFileTimeline(const MediaInfo& media, const MediaInfo::StreamGaps& gaps) {
    // Edits a copy, so media keeps the figures as measured. media.signal must be set; checkContent
    // returns early when it is not.
    SignalInfo signal = *media.signal;
    std::vector<TimeSpan> runs = signal.blackRuns.value_or(std::vector<TimeSpan>{});
    if (gaps.soundBeforePicture > 0) {
        const double first = *media.video->startSeconds;
        // Looks for black already touching the first frame, with 0.05 s of slack on its start.
        // With the picture starting at 0.5 s, a run of 0.52 to 1.2 s is replaced by one of 0 to
        // 1.2 s; with no such run the stretch is 0 to 0.5 s.
        const auto run = std::find_if(runs.begin(), runs.end(), [first](const TimeSpan& r) {
            return r.start <= first + 0.05 && r.end >= first;
        });
        double end = first;
        if (run != runs.end()) {
            end = std::max(end, run->end);
            runs.erase(run);
        }
        runs.insert(runs.begin(), TimeSpan{0, end});
        // The joined run starts at 0, so its end is also its length.
        signal.headBlackSeconds = end;
    }
    if (gaps.soundAfterPicture > 0) {
        const double last = *media.video->endSeconds;
        const double soundEnd = *media.audio->endSeconds;
        // The head stretch inserted above can match here as well: a picture that is black
        // throughout ends up as one run from 0 to the end of the sound.
        const auto run = std::find_if(runs.begin(), runs.end(), [last](const TimeSpan& r) {
            return r.end >= last - 0.1;
        });
        double start = last;
        if (run != runs.end()) {
            start = std::min(start, run->start);
            runs.erase(run);
        }
        runs.push_back(TimeSpan{start, soundEnd});
        // With the picture ending at 30.0 s, the sound at 30.6 s and black from 29.5 to 29.95 s,
        // the run becomes 29.5 to 30.6 s. That is 1.1 s of tail black, which paddingRow fails; the
        // 0.6 s without picture would only have warned.
        signal.tailBlackSeconds = soundEnd - start;
    }
    // The list is written back only in this case, so an unset blackRuns is not turned into an
    // empty list, which layoutReady would accept as measured.
    if (gaps.pictureShort())
        signal.blackRuns = runs;

    if (signal.audioIslands && (gaps.pictureBeforeSound > 0 || gaps.pictureAfterSound > 0)) {
        // Each bound moves only at an end where the picture outlasts the sound; the other stays at
        // the file's own start or end.
        const double from = gaps.pictureBeforeSound > 0 ? *media.audio->startSeconds : 0;
        const double to = gaps.pictureAfterSound > 0 ? *media.audio->endSeconds : media.durationSeconds;
        std::vector<TimeSpan> heard;
        // Islands are cut to the span between the bounds, and those wholly outside it or merely
        // touching it are dropped. With from at 0.5, an island of 0.2 to 3.0 s becomes 0.5 to 3.0
        // s and one of 0.1 to 0.4 s goes.
        for (const TimeSpan& island : *signal.audioIslands)
            if (std::min(island.end, to) > std::max(island.start, from))
                heard.push_back({std::max(island.start, from), std::min(island.end, to)});
        signal.audioIslands = heard;
    }
    if (gaps.pictureBeforeSound > 0) {
        // Takes the latest of the measured silence, the start of the sound and the first island.
        // This has to follow the clipping above, which may have moved the first island or left
        // none.
        double firstSound = std::max(signal.headSilenceSeconds.value_or(0), *media.audio->startSeconds);
        if (signal.audioIslands && !signal.audioIslands->empty())
            firstSound = std::max(firstSound, signal.audioIslands->front().start);
        signal.headSilenceSeconds = firstSound;
    }
    return signal;
}

// Adds exactly one row, whose verdict is that of the worst finding. slated changes only the advice
// given with a failure.
void paddingRow(const SignalInfo& signal, bool slated, const MediaInfo::StreamGaps& gaps, Rows& rows) {
    std::vector<std::string> failures;
    std::vector<std::string> warnings;
    // A fade-out over the last frames is common, so the tail may hold more black than the head before
    // it is worth a look. Where the stretch comes from sound without picture, that is the cause, not a
    // fade.
    const auto black = [&](double seconds, double fade, const std::string& found, bool noPicture,
                           const char* noPictureNote, const char* fadeNote) {
        // Both limits are exclusive: at the head 0.15 s is ignored, 0.6 s warns, exactly 1.0 s
        // still warns and 1.2 s fails.
        if (seconds > 1.0)
            failures.push_back(found + (noPicture ? noPictureNote : ""));
        else if (seconds > fade)
            warnings.push_back(found + (noPicture ? noPictureNote : fadeNote));
    };
    black(signal.headBlackSeconds, 0.15, Text::format("%.1f s of black at the head", signal.headBlackSeconds),
          gaps.soundBeforePicture > 0, " (sound before the first frame)", " (fade-in, or padding?)");
    black(signal.tailBlackSeconds, 0.25, Text::format("%.1f s of black at the tail", signal.tailBlackSeconds),
          gaps.soundAfterPicture > 0, " (sound after the last frame)", " (fade-out, or padding?)");
    const double freeze = signal.headFreezeSeconds;
    // This limit is lower than the 4.0 s looksSlated asks for, so a 3.5 s freeze fails but gets
    // the slate advice only if the black run matches.
    if (freeze > 3.0)
        failures.push_back(Text::format("%.1f s frozen frame at the head (slate?)", freeze));
    else if (freeze > 1.0)
        warnings.push_back(Text::format("%.1f s held frame at the head", freeze));

    const std::string expected = "commercial only; no slate, black, or freezes";
    const std::string unevenFix = "Re-export so picture and sound start and end together.";
    if (!failures.empty()) {
        // Warnings are listed after the failures, so one failing row still reports the lesser
        // findings.
        std::vector<std::string> all = failures;
        all.insert(all.end(), warnings.begin(), warnings.end());
        rows.push_back(
            row("padding", "Slates and padding", Verdict::fail, join(all, "; "), expected,
                slated ? "This looks like a slated broadcast master. Digital serving takes the bare ad "
                         "with no leader. Deliver a clean version here, and check the slated master "
                         "against Extreme Reach Broadcast, which verifies the slate layout."
                : gaps.pictureShort()
                    ? unevenFix
                    : "Trim the file to first-frame-of-picture through last-frame-of-picture."));
    } else if (!warnings.empty()) {
        rows.push_back(
            row("padding", "Slates and padding", Verdict::warn, join(warnings, "; "), expected,
                gaps.pictureShort()
                    ? unevenFix
                    : "Scrub the head and tail in the preview. A creative fade is fine. Black padding is not."));
    } else {
        rows.push_back(
            row("padding", "Slates and padding", Verdict::pass, "starts and ends on content", expected));
    }
}

} // namespace

// The letterbox row is independent of the rest. After it, a file gets either a slate verdict or
// the padding row, never both, so a leader the profile requires is not also failed as padding.
void checkContent(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.content)
        return;
    const ContentRule& rule = *profile.content;
    const bool letterboxForbidden = rule.letterboxForbidden.value_or(false);
    const bool paddingForbidden = rule.headTailBlackForbidden.value_or(false);

    // The info row appears only if the profile asks for one of these checks; otherwise a file
    // without measurements adds nothing.
    if (!media.signal) {
        if (letterboxForbidden || paddingForbidden || rule.slate)
            rows.push_back(row("content", "Content checks", Verdict::info, "signal pass skipped",
                               "letterbox/slate/black-padding analysis"));
        return;
    }
    // Only a file whose picture and sound part company needs its measurements placed on the timeline.
    const MediaInfo::StreamGaps gaps = media.streamGaps();
    // Declared at this level because signal below may refer to it until the function returns.
    std::optional<SignalInfo> placed;
    if (gaps.any())
        placed = onFileTimeline(media, gaps);
    const SignalInfo& signal = placed ? *placed : *media.signal;

    if (letterboxForbidden && media.video) {
        const std::int64_t frameWidth = media.video->width;
        const std::int64_t frameHeight = media.video->height;
        // An unset active picture passes. In a 1920x1080 frame an active area of 1920x1072 still
        // passes and 1920x1071 fails.
        const auto& active = signal.activePicture;
        // Up to 8 pixels of edge is encoder padding or a soft matte, not bars.
        if (!active || (active->width >= frameWidth - 8 && active->height >= frameHeight - 8)) {
            rows.push_back(row("letterbox", "Letterboxing", Verdict::pass, "picture fills the frame",
                               "picture fills the frame"));
        } else {
            // Height is tested first, so a picture short in both directions is reported as
            // letterboxed; 1440x1080 inside 1920x1080 is pillarboxed.
            const std::string bars = active->height < frameHeight - 8 ? "letterbox bars" : "pillarbox bars";
            rows.push_back(row(
                "letterbox", "Letterboxing", Verdict::fail,
                "active picture is " + integer(active->width) + "x" + integer(active->height) + " inside a " +
                    integer(frameWidth) + "x" + integer(frameHeight) + " frame (" + bars + ")",
                "picture fills the frame",
                "Deliver the full-frame master instead of a letterboxed one. If the source is a "
                "different aspect, reframe it rather than padding."));
        }
    }

    const bool ready = layoutReady(rule, media, signal);
    if (rule.slate == SlatePolicy::required) {
        if (ready) {
            slateLayout(rule, media, signal, rows);
            return;
        }
        const std::string expected =
            rule.slateLayout.value_or("a slate and black leader before the programme");
        // Without the timed layout only the presence of a leader can be judged, so a missing one
        // warns instead of failing.
        if (signal.headBlackSeconds > 0.5 || signal.headFreezeSeconds > 2.0)
            rows.push_back(row("slate", "Slate and leader", Verdict::pass,
                               "leader material detected at the head", expected));
        else
            rows.push_back(row("slate", "Slate and leader", Verdict::warn,
                               "program appears to start immediately", expected,
                               "Add the leader the destination requires: " +
                                   rule.slateLayout.value_or("slate, then black, then the ad") + "."));
        return;
    }
    const bool slated = looksSlated(signal);
    // An optional slate is held to the layout only when one seems present and can be timed.
    // Otherwise the file goes on to the padding test.
    if (rule.slate == SlatePolicy::optional && slated && ready) {
        slateLayout(rule, media, signal, rows);
        return;
    }

    // The tail's fade allowance belongs to the slated layout; a file judged here gets the padding row.
    if (paddingForbidden || rule.slate == SlatePolicy::forbidden)
        paddingRow(signal, slated, gaps, rows);
}

void checkFile(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.file)
        return;
    const FileRule& rule = *profile.file;
    const std::int64_t size = media.fileSizeBytes;
    const auto bytes = [](std::int64_t count) { return MediaInfo::formatBytes(count); };

    // The hard limit comes first so that a file over both limits fails instead of warning. With
    // limits of 100 and 50 MB, 120 MB fails, 80 MB warns and exactly 50 MB passes.
    if (rule.maxBytes && size > *rule.maxBytes) {
        rows.push_back(
            row("file-size", "File size", Verdict::fail, bytes(size), "under " + bytes(*rule.maxBytes),
                "Lower the bitrate or shorten the spot. The platform rejects files over the limit."));
    } else if (rule.recommendedMaxBytes && size > *rule.recommendedMaxBytes) {
        std::string expected = "≤ " + bytes(*rule.recommendedMaxBytes) + " recommended";
        if (rule.maxBytes)
            expected += ", " + bytes(*rule.maxBytes) + " hard limit";
        // Over the recommendation only: stated, with nothing the platform insists on.
        CheckResult result = row(
            "file-size", "File size", Verdict::warn,
            bytes(size) + " (over the " + bytes(*rule.recommendedMaxBytes) + " recommendation)", expected);
        rows.push_back(std::move(result));
    } else if (rule.maxBytes || rule.recommendedMaxBytes) {
        rows.push_back(
            row("file-size", "File size", Verdict::pass, bytes(size),
                "≤ " + bytes(rule.recommendedMaxBytes ? *rule.recommendedMaxBytes : *rule.maxBytes)));
    }

    // The name check runs whatever the size verdict was, and also where the profile sets no size
    // limit.
    if (!rule.namePattern)
        return;
    const std::string name = detail::fileNameWithoutExtension(media);
    const std::string expected = rule.nameNote.value_or(*rule.namePattern);
    const QRegularExpression pattern(QString::fromStdString(*rule.namePattern));
    // An invalid expression never matches, so without this branch the name itself would be blamed.
    if (!pattern.isValid()) {
        // A broken pattern in a profile must not pass a name unchecked, nor stop the scoring.
        rows.push_back(
            row("file-name", "File name", Verdict::fail, name, expected,
                "The profile's file-name pattern is not a valid regular expression (" +
                    pattern.errorString().toStdString() +
                    "), so the name could not be checked. Check it against the platform's convention by "
                    "hand."));
        return;
    }
    // The match is a search, not a whole-name comparison: [A-Z]{4} also accepts xxABCDyy. A
    // profile that means the whole name has to anchor its pattern with ^ and $.
    if (pattern.match(QString::fromStdString(name)).hasMatch())
        rows.push_back(row("file-name", "File name", Verdict::pass, name, expected));
    else
        rows.push_back(row("file-name", "File name", Verdict::warn, name, expected,
                           "Rename to the platform's convention before upload."));
}

} // namespace trellmoor::Checker
