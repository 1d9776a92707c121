/*
 * Turns per-frame luma differences into a cadence record. measure() rescales the differences to
 * 8-bit codes, gathers runs of near-zero frames outside black and still passages, asks
 * detectPeriod() whether they are evenly spaced, and classifies them by the share of the file they
 * span. The same scaled differences then give the single-frame flashes. Both passes put frame i at
 * its middle, (i + 0.5) / rate, to compare it with passages given in seconds. isTelecine() needs
 * only a finished record.
 */
#include "kit/signal/CadenceAnalyzer.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor::CadenceAnalyzer {

namespace {

// True when time t falls in one of the passages widened by `margin` on both sides.
bool within(const std::vector<TimeSpan>& passages, double t, double margin) {
    for (const auto& span : passages)
        if (span.start - margin <= t && t <= span.end + margin)
            return true;
    return false;
}

} // namespace

FrameCadence measure(const std::vector<double>& ydif, int ydifBitDepth, std::int64_t repeatedTop,
                     std::int64_t repeatedBottom, std::int64_t repeatedNeither,
                     const std::vector<TimeSpan>& blackRuns, const std::vector<TimeSpan>& stillSpans,
                     double duration, std::int64_t frameCount) {
    // Puts every depth on the scale the thresholds use: at 10 bits the factor is 256 / 1024 =
    // 0.25, so a difference of 80 becomes 20.
    const double scale = 256.0 / std::ldexp(1.0, std::max(ydifBitDepth, 1));
    std::vector<double> d;
    d.reserve(ydif.size());
    for (double value : ydif)
        d.push_back(value * scale);

    // The larger count wins, so a frameCount of 0 falls back to the number of differences.
    const std::int64_t frames = std::max<std::int64_t>(frameCount, static_cast<std::int64_t>(d.size()));
    // Without a duration or frames, 24 stands in and keeps the divisions by rate finite.
    const double rate = duration > 0 && frames != 0 ? static_cast<double>(frames) / duration : 24.0;
    const double halfFrame = 0.5 / rate;

    // Repeats come in runs of consecutive frames. A run that reaches into a still passage is that held
    // picture: still passages are found on sampled frames, so a hold shows as still only from the
    // sample after its first frame, and the frames before that are no dropped frames either.
    std::vector<std::int64_t> duplicates;
    // 0 means that no run is open. Frame 0 has no predecessor and the loop starts at 1, so no run
    // can begin there.
    std::size_t runStart = 0;
    bool runHeld = false;
    // Runs close in ascending order, so duplicates stays sorted, which front() and back() rely on
    // below.
    const auto endRun = [&](std::size_t end) {
        if (!runHeld)
            for (std::size_t j = runStart; j < end; ++j)
                duplicates.push_back(static_cast<std::int64_t>(j));
        runStart = 0;
        runHeld = false;
    };
    for (std::size_t i = 1; i < d.size(); ++i) {
        const double t = (static_cast<double>(i) + 0.5) / rate;
        // Written as a negation so that a NaN difference also ends the run.
        if (!(d[i] < duplicateMeanDifference) || within(blackRuns, t, halfFrame)) {
            if (runStart != 0)
                endRun(i);
            continue;
        }
        if (runStart == 0)
            runStart = i;
        // One touching frame marks the whole run: if frames 10 to 14 repeat and a still passage
        // starts at frame 13, none of the five is listed.
        runHeld = runHeld || within(stillSpans, t, halfFrame);
    }
    // A run that reaches the last frame is not closed inside the loop.
    if (runStart != 0)
        endRun(d.size());

    FrameCadence cadence;
    // Works on the full list, before it is cut to maxListed below, so a long file's period and
    // span cover its whole length.
    cadence.duplicatePeriod = detectPeriod(duplicates);
    if (!duplicates.empty()) {
        const std::int64_t first = duplicates.front();
        const std::int64_t last = duplicates.back();
        cadence.duplicateSpan = {first, last};
        // Evenly spaced repeats from frame 4 to 99 of 100 span 96 / 100 = 0.96 and count as a
        // conversion; from frame 10 to 49 they span 0.4 and count as a retimed shot.
        if (!cadence.duplicatePeriod)
            cadence.duplicateCause = DuplicateCause::scattered;
        else if (static_cast<double>(last - first + 1) / static_cast<double>(frames) >=
                 conversionSpanFraction)
            cadence.duplicateCause = DuplicateCause::conversion;
        else
            cadence.duplicateCause = DuplicateCause::retimedShot;
    }

    if (d.size() >= 4) {
        for (std::size_t i = 1; i + 2 < d.size(); ++i) {
            const double t = (static_cast<double>(i) + 0.5) / rate;
            if (within(blackRuns, t, halfFrame))
                continue;
            // A flash changes the picture twice, entering frame i and leaving it, so d[i] and d[i
            // + 1] are both large. A plain cut raises just one of them, and the minimum stays
            // small.
            const double m = std::min(d[i], d[i + 1]);
            const double a = std::max(d[i - 1], d[i + 2]);
            // Differences 2, 40, 36, 3 give m = 36, a = 3 and a ratio of 12. The 0.5 prevents a
            // division by zero when the surroundings are still.
            const double ratio = m / std::max(a, 0.5);
            if (m >= flashFloor && ratio >= flashRatio) {
                cadence.flashFrames.push_back({static_cast<std::int64_t>(i), Text::roundHalfAway(ratio, 1)});
                if (static_cast<std::int64_t>(cadence.flashFrames.size()) == maxListed)
                    break;
            }
        }
    }

    // Black at the very start or end is left out. With an unknown duration only the start can be
    // checked.
    for (const auto& span : blackRuns)
        if (span.start > 0.05 && (!(duration > 0) || span.end < duration - 0.1))
            cadence.interiorBlackRuns.push_back(span);

    cadence.duplicateCount = static_cast<std::int64_t>(duplicates.size());
    if (cadence.duplicateCount > maxListed)
        duplicates.resize(static_cast<std::size_t>(maxListed));
    cadence.duplicateFrames = std::move(duplicates);
    cadence.repeatedFieldsTop = repeatedTop;
    cadence.repeatedFieldsBottom = repeatedBottom;
    cadence.repeatedFieldsNeither = repeatedNeither;
    cadence.frameCountSeen = frames;
    return cadence;
}

// Returns the smallest spacing that passes both tests. Frames 4, 8, 12, 16 have gaps of 4: spacing
// 2 divides them but needs 0.6 * (12 / 2 + 1) = 4.2 repeats and finds 4, 3 divides none, and 4
// needs 2.4, so the result is 4.
std::optional<std::int64_t> detectPeriod(std::vector<std::int64_t> duplicates) {
    if (duplicates.size() < 4)
        return std::nullopt;
    std::sort(duplicates.begin(), duplicates.end());
    const std::int64_t first = duplicates.front();
    const std::int64_t last = duplicates.back();
    if (first >= last)
        return std::nullopt;
    std::vector<std::int64_t> gaps;
    gaps.reserve(duplicates.size() - 1);
    for (std::size_t i = 1; i < duplicates.size(); ++i)
        gaps.push_back(duplicates[i] - duplicates[i - 1]);
    const double count = static_cast<double>(duplicates.size());
    for (std::int64_t p = 2; p <= 12; ++p) {
        // Counting multiples tolerates a missed repeat: gaps of 5, 10, 5 all fit a spacing of 5.
        const auto multiples =
            std::count_if(gaps.begin(), gaps.end(), [p](std::int64_t g) { return g % p == 0; });
        const bool regular = static_cast<double>(multiples) >= 0.8 * static_cast<double>(gaps.size());
        const bool dense = 0.6 * (static_cast<double>(last - first) / static_cast<double>(p) + 1.0) <= count;
        if (regular && dense)
            return p;
    }
    return std::nullopt;
}

bool isTelecine(const FrameCadence& cadence) {
    const std::int64_t repeated = cadence.repeatedFieldsTop + cadence.repeatedFieldsBottom;
    const std::int64_t total = repeated + cadence.repeatedFieldsNeither;
    // The check on total also keeps the division below from having a zero divisor.
    if (cadence.frameCountSeen < 10 || total < 1)
        return false;
    return static_cast<double>(repeated) / static_cast<double>(total) >= telecineRatio;
}

} // namespace trellmoor::CadenceAnalyzer
