/*
 * Boils a correlation series down to a stereo verdict, picks out channels that stay silent while
 * others play, and labels channels for display. measure() thins and rounds the series first, and
 * every later figure comes from that reduced copy, so times must use its halved rate. Dead
 * channels and labels both follow the programme layout: when separate tracks are joined, channels
 * are numbered straight through the tracks, and each mix covers a range of those numbers. The
 * functions keep no state between calls apart from a constant table of layouts.
 */
#include "kit/signal/PhaseAnalyzer.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace trellmoor {

namespace PhaseAnalyzer {

namespace {

float roundTwoDecimals(float value) {
    return std::round(value * 100.0f) / 100.0f;
}

} // namespace

std::optional<StereoPhase> measure(const std::vector<float>& input, double sampleHz,
                                   const std::optional<std::vector<TimeSpan>>& audible,
                                   const std::optional<std::vector<ChannelLevel>>& channelLevels) {
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (input.empty() || !(sampleHz > 0))
        return std::nullopt;

    // Thin by halves so the stored series stays small whatever the file's length.
    std::vector<float> series = input;
    double rate = sampleHz;
    // Each pass keeps the even indexes and halves the rate, so index i still means i / rate
    // seconds. 8000 values at 10 per second become 4000 at 5, then 2000 at 2.5. Writing in place
    // works because kept never passes i.
    while (series.size() > maxSeriesLength) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < series.size(); i += 2)
            series[kept++] = series[i];
        series.resize(kept);
        rate /= 2;
    }
    for (float& value : series)
        value = roundTwoDecimals(value);

    const std::size_t n = series.size();
    std::vector<char> isAudible(n, 1);
    std::size_t audibleCount = n;
    if (audible) {
        audibleCount = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            // Spans are half-open: a sample exactly at the end of one span counts only if another
            // span covers it.
            isAudible[i] = std::any_of(audible->begin(), audible->end(),
                                       [t](const TimeSpan& span) { return span.start <= t && t < span.end; });
            audibleCount += isAudible[i] ? 1 : 0;
        }
    }

    StereoPhase phase;
    phase.series = series;
    phase.sampleHz = rate;
    // With nothing audible the series and rate are still returned for drawing. Leaving here also
    // keeps the mean from dividing by zero.
    if (audibleCount == 0)
        return phase;

    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (isAudible[i])
            sum += series[i];
    const double mean = sum / static_cast<double>(audibleCount);

    // Half a second counted in samples, at least one: 5 at 10 per second, and 1 at very low rates
    // where the half second rounds to nothing.
    const std::size_t window = static_cast<std::size_t>(
        std::max<std::int64_t>(Text::toInt64Or(Text::roundHalfAway(rate * 0.5), 1), 1));
    // Starts at the highest possible correlation. If no full window fits, it stays 1 and the dual
    // mono decision rests on the mean and the levels.
    double minimum = 1;
    std::optional<std::size_t> open;
    // Ends the open run, with i as its exclusive end, and keeps it only if it is long enough. At
    // 10 per second, a run opened at 20 and closed at 25 lasts 0.5 s and is stored as 2.0 to 2.5;
    // closed at 24 it is dropped. Calling it with no open run does nothing.
    const auto close = [&](std::size_t i) {
        if (open && static_cast<double>(i - *open) / rate >= minimumRunSeconds)
            phase.outOfPhaseRuns.push_back(
                {static_cast<double>(*open) / rate, static_cast<double>(i) / rate});
        open.reset();
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (isAudible[i]) {
            // The test is written as a subtraction from n, which cannot wrap because i is below n.
            // A window near the end that would run past the series is skipped rather than
            // shortened.
            if (window <= n - i) {
                double windowSum = 0;
                for (std::size_t k = i; k < i + window; ++k)
                    windowSum += series[k];
                minimum = std::min(minimum, windowSum / static_cast<double>(window));
            }
            if (series[i] < inversionLine) {
                if (!open)
                    open = i;
                // Skips the close below, so the run stays open while inverted audible samples
                // follow each other.
                continue;
            }
        }
        // Reached by an inaudible sample as well as by one in phase, so a run never bridges a
        // silent gap.
        close(i);
    }
    // A run that lasts to the final sample has nothing after it to close it.
    close(n);

    // Unmeasured levels do not count against dual mono; only two known levels too far apart do.
    bool levelsAgree = true;
    if (channelLevels && channelLevels->size() >= 2 && (*channelLevels)[0].rmsDb && (*channelLevels)[1].rmsDb)
        levelsAgree =
            std::abs(*(*channelLevels)[0].rmsDb - *(*channelLevels)[1].rmsDb) <= dualMonoLevelToleranceDb;

    phase.meanCorrelation = Text::roundHalfAway(mean, 3);
    phase.minWindowCorrelation = Text::roundHalfAway(minimum, 3);
    // The unrounded figures are compared, so a mean of 0.9796 is reported as 0.98 yet falls short
    // of the dual mono threshold.
    phase.dualMono = mean >= dualMonoMean && minimum >= dualMonoMinWindow && levelsAgree;
    phase.audibleSeconds = static_cast<double>(audibleCount) / rate;
    return phase;
}

} // namespace PhaseAnalyzer

namespace ChannelAnalyzer {

std::vector<int> deadChannels(const std::vector<ChannelLevel>& levels) {
    std::vector<int> dead;
    // A channel is dead only relative to one that clearly plays. Levels of -20, -70 and none give
    // indexes 1 and 2, while -45 and -70 give nothing because no channel is above -40.
    const bool somethingPlays = std::any_of(levels.begin(), levels.end(), [](const ChannelLevel& level) {
        return level.rmsDb && *level.rmsDb > playingRmsDb;
    });
    if (!somethingPlays)
        return dead;
    // A channel without a level counts as dead. One between the two thresholds is neither playing
    // nor dead.
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (!levels[i].rmsDb || *levels[i].rmsDb < deadRmsDb)
            dead.push_back(static_cast<int>(i));
    return dead;
}

std::vector<int> deadChannels(const MediaInfo& media) {
    if (!media.signal || !media.signal->channelLevels)
        return {};
    std::vector<int> dead = deadChannels(*media.signal->channelLevels);
    const AudioProgramme programme = media.programme();
    if (!programme.joined())
        return dead;
    // Of separate tracks, only those of a mix or of the second pair miss from something.
    std::vector<MixPlace> used = {*programme.place()};
    for (const auto& mix : {programme.otherMix, programme.secondPair})
        if (mix)
            used.push_back(*mix);
    // Keeps a dead channel only if it lies in the range of some used mix: with one stereo mix
    // starting at channel 0, a dead channel 1 stays and a dead channel 3 goes.
    std::erase_if(dead, [&](int channel) {
        return std::none_of(used.begin(), used.end(), [&](const MixPlace& mix) {
            const std::int64_t first = programme.firstChannel(mix);
            return channel >= first && channel < first + mix.channels;
        });
    });
    return dead;
}

} // namespace ChannelAnalyzer

namespace ChannelNames {

namespace {

struct Layout {
    std::string_view name;
    std::vector<std::string> labels;
};

// Built on the first call and shared afterwards. Labels stand in channel order, so a label's
// position is its channel index.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
        {"mono", {"M"}},
        {"stereo", {"L", "R"}},
        {"2.1", {"L", "R", "LFE"}},
        {"3.0", {"L", "R", "C"}},
        {"quad", {"L", "R", "Lb", "Rb"}},
        {"4.0", {"L", "R", "C", "Cb"}},
        {"5.0", {"L", "R", "C", "Ls", "Rs"}},
        {"5.0(side)", {"L", "R", "C", "Sl", "Sr"}},
        {"5.1", {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {"5.1(side)", {"L", "R", "C", "LFE", "Sl", "Sr"}},
        {"7.1", {"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}},
    };
    return table;
}

} // namespace

std::vector<std::string> names(const std::optional<std::string>& layout, int count) {
    if (layout) {
        // Name and count must both match. A stream called "5.1" that has 8 channels falls through
        // to the plain numbers 1 to 8 instead of getting labels that are too few.
        for (const auto& entry : layouts())
            if (entry.name == *layout && static_cast<int>(entry.labels.size()) == count)
                return entry.labels;
    }
    if (count == 2)
        return {"L", "R"};
    if (count == 1)
        return {"M"};
    std::vector<std::string> labels;
    // At least one label comes back, even for a zero or negative count.
    for (int i = 1; i <= std::max(count, 1); ++i)
        labels.push_back(Text::format("%d", i));
    return labels;
}

std::vector<std::string> levelLabels(const MediaInfo& media) {
    if (!media.audio)
        return {};
    const AudioStreamInfo& audio = *media.audio;
    const AudioProgramme programme = media.programme();
    // The count is clamped before it is narrowed to int, which also limits how many labels a wild
    // channel count can produce.
    if (!programme.joined())
        return names(audio.channelLayout,
                     static_cast<int>(std::clamp<std::int64_t>(audio.channels, -1, 1 << 16)));
    // A channel of a mix is named as the mix names it.
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> mixes;
    for (const auto& mix : {programme.place(), programme.otherMix})
        if (mix)
            mixes.emplace_back(programme.firstChannel(*mix),
                               names(mix->layout, static_cast<int>(mix->channels)));
    std::vector<std::string> labels;
    std::int64_t channel = 0;
    for (std::size_t i = 0; i < programme.tracks.size(); ++i) {
        const std::string track = "track " + std::to_string(i + 1);
        const AudioTrack& t = programme.tracks[i];
        const std::vector<std::string> own = names(t.channelLayout, static_cast<int>(t.channels));
        // c restarts with each track while channel runs on through all of them, because mix ranges
        // are expressed in the running number.
        for (std::int64_t c = 0; c < t.channels; ++c, ++channel) {
            std::optional<std::string> name;
            // There is no break, so where two mixes cover the same channel the later one in the
            // list names it.
            for (const auto& [first, mixNames] : mixes)
                if (channel >= first && channel - first < std::int64_t(mixNames.size()))
                    name = mixNames[std::size_t(channel - first)];
            if (!name && t.channels > 1 && std::size_t(c) < own.size())
                name = own[std::size_t(c)];
            labels.push_back(name ? track + " (" + *name + ")" : track);
        }
    }
    return labels;
}

} // namespace ChannelNames

} // namespace trellmoor
