/*
 * Turns one file's signal measurements into three results: the time at which a confirmed leader
 * ends, an advisory report section, and a sorted list of timeline events. The leader end is worked
 * out from the profiles and handed to the other two as a plain number, so that black inside the
 * leader can be told from black inside the programme. Section and events share the helpers in
 * SignalChecks, which keeps their frame rate, durations and dip limit in step. Nothing is kept
 * between calls, and a file without signal measurements gives 0, no section and an empty list.
 */
#include "kit/profiles/SignalReport.h"

#include "kit/signal/PhaseAnalyzer.h"
#include "kit/media/SignalMeasurements.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace trellmoor {

namespace {

// Tolerance on both sides of a leader's black run.
constexpr double leaderTolerance = 0.5;

// The index counts from zero while the text counts from one, so index 2 becomes "channel 3".
std::string channelName(std::int64_t index) {
    if (index == 0)
        return "left";
    if (index == 1)
        return "right";
    return "channel " + std::to_string(index + 1);
}

} // namespace

// A leader is confirmed when one black run starts no later than the slate's end and lasts to the
// leader's end, each within the tolerance. With a 5 s slate and 2 s of black, a run from 5.3 to
// 6.8 s passes (5.3 <= 5.5 and 6.8 >= 6.5). The result is then the profile's 7 s, not the measured
// 6.8 s.
double Leader::end(const MediaInfo& media, const std::vector<Profile>& profiles) {
    double result = 0;
    if (!media.signal)
        return result;
    // A named empty vector lets the reference below bind without copying the runs, and being
    // static it outlives every use of that reference.
    static const std::vector<TimeSpan> none;
    const auto& runs = media.signal->blackRuns ? *media.signal->blackRuns : none;
    for (const auto& profile : profiles) {
        if (!profile.content || !profile.content->slateSeconds)
            continue;
        double slate = *profile.content->slateSeconds;
        // A profile with a slate but no black length has its leader end with the slate itself.
        double leader = slate + profile.content->slateBlackSeconds.value_or(0);
        for (const auto& run : runs) {
            if (run.start <= slate + leaderTolerance && run.end >= leader - leaderTolerance) {
                // Profiles may ask for different leaders, and the longest confirmed one wins
                // whatever their order. One matching run settles a profile, as further runs would
                // give the same value.
                result = std::max(result, leader);
                break;
            }
        }
    }
    return result;
}

std::optional<ProfileReport> SignalReport::section(const MediaInfo& media, double leaderEnd) {
    if (!media.signal)
        return std::nullopt;
    const SignalInfo& signal = *media.signal;
    // Black runs on their own do not open the section; at least one of these four measurements has
    // to be there.
    if (!signal.levels && !signal.cadence && !signal.phase && !signal.channelLevels)
        return std::nullopt;

    std::vector<CheckResult> rows;
    // Appends a row if there is one and reports whether it did, which the summary needs later. The
    // order of the calls below is the order of the rows in the report.
    auto add = [&rows](std::optional<CheckResult> row) {
        if (!row)
            return false;
        rows.push_back(std::move(*row));
        return true;
    };
    bool levelsRow = add(SignalChecks::levelsRow(media, std::nullopt, false));
    add(SignalChecks::colorTagsRow(media));
    add(SignalChecks::hdrRow(media));
    add(SignalChecks::blackFramesRow(media, leaderEnd));
    add(SignalChecks::flashFramesRow(media));
    bool duplicatesRow = add(SignalChecks::duplicatesRow(media, std::nullopt, false));
    bool phaseRow = add(SignalChecks::phaseRow(media));
    add(SignalChecks::channelLevelsRow(media));
    add(SignalChecks::bitsRow(media));
    if (rows.empty())
        return std::nullopt;

    // The summary only shows when nothing warns or fails, so it names what was measured, not the verdicts.
    std::vector<std::string> parts;
    // A phrase needs both the row and the measurement behind it, so a row that appears without its
    // measurement adds nothing to the summary.
    if (levelsRow && signal.levels)
        parts.push_back("levels legal");
    if (duplicatesRow && signal.cadence)
        parts.push_back("cadence clean");
    if (phaseRow && signal.phase)
        parts.push_back("stereo coherent");
    std::string summary = parts.empty() ? "Nothing to flag" : Text::join(parts, ", ");
    // The fallback text keeps the string from being empty, so the first character exists. The cast
    // to unsigned char is needed because toupper is undefined for negative char values.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));

    ProfileReport report;
    report.profileID = profileID;
    report.profileName = "Picture and sound";
    report.profileShortName = "Picture and sound";
    report.inferred = false;
    report.sourceURL = "";
    report.verifiedDate = "";
    report.advisory = true;
    report.checks = std::move(rows);
    report.tag = "measured";
    report.passedSummary = summary;
    return report;
}

std::vector<SignalEvent> SignalEvents::events(const MediaInfo& media, double leaderEnd) {
    std::vector<SignalEvent> list;
    if (!media.signal)
        return list;
    const SignalInfo& signal = *media.signal;
    double rate = SignalChecks::frameRate(media);
    auto frameAt = [&media](double seconds) { return SignalChecks::eventFrame(seconds, media); };
    // An event ends on the first frame after it, one past the last frame for a run to the file's end.
    auto endAt = [&media](double seconds) { return SignalChecks::eventEndFrame(seconds, media); };
    auto length = [&media](double start, double end) {
        return SignalChecks::lengthInFile(start, end, media);
    };
    using Kind = SignalEvent::Kind;

    if (signal.levels && !SignalChecks::isHDRPicture(media)) {
        const PictureLevels& levels = *signal.levels;
        for (const auto& run : levels.yRejectRuns) {
            // The length is cut to the file before it is judged, so a last sample reaching past
            // the end cannot push a run over the 4 s limit.
            const double seconds = length(run.start, run.end);
            // Exactly 4 s already fails. The unrounded length decides, so a run of 3.96 s reads
            // "4.0 s" and still only warns.
            list.push_back(SignalEvent(Kind::levels, frameAt(run.start), endAt(run.end),
                                       seconds >= 4 ? Verdict::fail : Verdict::warn,
                                       "Luma beyond EBU R 103 tolerance on " +
                                           Text::format("%.1f%%", run.worstFraction * 100) +
                                           " of the picture for " + SignalChecks::seconds(seconds)));
        }
        for (const auto& run : levels.rgbRejectRuns) {
            const double seconds = length(run.start, run.end);
            std::string text = "RGB out of gamut on " + Text::format("%.1f%%", run.worstFraction * 100) +
                               " of the picture for " + SignalChecks::seconds(seconds);
            // RGB values depend on the matrix used to convert them, so with an assumed matrix the
            // text names it and the verdict stays at a warning however long the run is.
            if (levels.matrixAssumed)
                text += " (assuming " + displayName(levels.matrix) + ")";
            list.push_back(SignalEvent(Kind::levels, frameAt(run.start), endAt(run.end),
                                       seconds >= 4 && !levels.matrixAssumed ? Verdict::fail : Verdict::warn,
                                       text));
        }
    }

    // Sound without picture plays as black. It lies outside the picture's frames, so it is marked on the
    // picture's first or last frame.
    const MediaInfo::StreamGaps gaps = media.streamGaps();
    if (gaps.soundBeforePicture > 0)
        list.push_back(SignalEvent(Kind::blackFrame, 0, std::nullopt, Verdict::warn,
                                   Text::format("%.1f s of black at the head (sound before the first frame)",
                                                gaps.soundBeforePicture)));
    // The picture's end time falls one frame past the last, and frameAt pulls it back: 10 s at 24
    // fps gives 240, kept to 239. Reading the end time relies on a tail gap being reported only
    // when the video stream and its end are known.
    if (gaps.soundAfterPicture > 0)
        list.push_back(SignalEvent(Kind::blackFrame, frameAt(*media.video->endSeconds), std::nullopt,
                                   Verdict::warn,
                                   Text::format("%.1f s of black at the tail (sound after the last frame)",
                                                gaps.soundAfterPicture)));

    if (signal.cadence) {
        const FrameCadence& cadence = *signal.cadence;
        for (const auto& run : cadence.interiorBlackRuns) {
            if (!SignalChecks::afterLeader(run, leaderEnd))
                continue;
            // At 24 fps a run of 0.125 s is 3 frames and warns as "3 black frames", while one of
            // 0.5 s is 12 frames, gives no count and is noted as a deliberate-length dip for
            // information only.
            if (auto n = SignalChecks::dipFrames(run, rate))
                list.push_back(SignalEvent(
                    Kind::blackFrame, frameAt(run.start), endAt(run.end), Verdict::warn,
                    std::to_string(*n) + " black frame" + (*n == 1 ? "" : "s") + " inside the picture"));
            else
                list.push_back(SignalEvent(Kind::blackFrame, frameAt(run.start), endAt(run.end),
                                           Verdict::info,
                                           "Dip to black for " + SignalChecks::seconds(run.duration())));
        }
        for (const auto& flash : cadence.flashFrames)
            list.push_back(
                SignalEvent(Kind::flashFrame, flash.frame, std::nullopt, Verdict::info,
                            "Flash frame: it matches neither the frame before nor the one after, by " +
                                Text::format("%.0f", flash.ratio) + "× the motion around it"));

        auto period = cadence.periodDescription();
        auto retime = cadence.retimeDescription();
        // One pattern gives one event: a regular period comes first, marked on its first
        // duplicate, then a retime, marked at the start of its span. Only when neither can be
        // placed does each duplicate get its own event, which keeps a regular pattern from filling
        // the list up to the cap.
        if (period && !cadence.duplicateFrames.empty()) {
            list.push_back(SignalEvent(Kind::duplicateFrame, cadence.duplicateFrames.front(), std::nullopt,
                                       Verdict::warn, "Duplicate frames " + *period));
        } else if (retime && cadence.duplicateSpan) {
            list.push_back(
                SignalEvent(Kind::duplicateFrame, cadence.duplicateSpan->first, std::nullopt, Verdict::warn,
                            std::to_string(cadence.duplicateCount) + " duplicated frames: " + *retime));
        } else {
            for (std::int64_t frame : cadence.duplicateFrames)
                list.push_back(SignalEvent(Kind::duplicateFrame, frame, std::nullopt, Verdict::warn,
                                           "Frame repeats the one before it"));
        }
    }

    if (signal.phase)
        for (const auto& run : signal.phase->outOfPhaseRuns)
            list.push_back(SignalEvent(Kind::phase, frameAt(run.start), endAt(run.end), Verdict::warn,
                                       "Left and right inverted for " +
                                           SignalChecks::seconds(run.duration()) + ": cancels in mono"));

    if (signal.channelLevels) {
        auto dead = ChannelAnalyzer::deadChannels(media);
        // Separate tracks are named as tracks, with the mix's channel where they carry one.
        const bool tracks = media.audio && media.programme().joined();
        // A layout beyond stereo names its channels as the channel-levels row does, with their place.
        const bool surround = !tracks && media.audio && media.audio->channels > 2;
        // Labels are fetched only for separate tracks or more than two channels; mono and stereo
        // take their names from channelName.
        const std::vector<std::string> labels =
            tracks || surround ? ChannelNames::levelLabels(media) : std::vector<std::string>{};
        if (!dead.empty()) {
            std::vector<std::string> names;
            // All silent channels share one event. For index 2, a surround label "C" gives "C
            // (channel 3)", but a label that is just "3" gives "channel 3" so the number is not
            // said twice. An index beyond the labels falls back to its number.
            for (auto index : dead) {
                const auto i = static_cast<std::size_t>(index);
                const std::string place = "channel " + std::to_string(i + 1);
                if (tracks)
                    names.push_back(i < labels.size() ? labels[i] : "track " + std::to_string(i + 1));
                else if (surround)
                    names.push_back(i < labels.size() && labels[i] != std::to_string(i + 1)
                                        ? labels[i] + " (" + place + ")"
                                        : place);
                else
                    names.push_back(channelName(static_cast<std::int64_t>(index)));
            }
            const std::string text =
                tracks     ? "Silent " + Text::join(names, ", ") + " for the whole file"
                : surround ? Text::join(names, ", ") + " silent for the whole file"
                           : "Silent " + Text::join(names, ", ") + " channel for the whole file";
            list.push_back(SignalEvent(Kind::deadChannel, 0, std::nullopt, Verdict::warn, text));
        }
    }

    // Sorting has to come before the cut, so that the earliest events are the ones kept. Being
    // stable, it leaves events on the same frame in the order they were added above.
    std::stable_sort(list.begin(), list.end(),
                     [](const SignalEvent& a, const SignalEvent& b) { return a.frame < b.frame; });
    if (list.size() > static_cast<std::size_t>(cap)) {
        // Counted before the resize, which would lose the number. With 250 events, 200 stay and a
        // last one says "and 50 more", so the list can hold cap + 1 entries. That entry takes the
        // frame of the last one kept, which leaves the list sorted.
        std::size_t leftOut = list.size() - cap;
        list.resize(cap);
        list.push_back(SignalEvent(Kind::duplicateFrame, list.back().frame, std::nullopt, Verdict::info,
                                   "and " + std::to_string(leftOut) + " more"));
    }
    // Numbering comes last so that it follows the final order and includes the overflow entry.
    SignalEvent::renumber(list);
    return list;
}

} // namespace trellmoor
