#pragma once

#include "kit/media/MediaInfo.h"
#include "kit/media/SignalMeasurements.h"

#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// Phase correlation of the first two channels over the audible part of the file: a thinned series for
// drawing, the mean and worst half-second values, inverted passages and dual mono.
namespace PhaseAnalyzer {

// A correlation below this is inverted phase.
inline constexpr float inversionLine = -0.3f;
// The same line widened to double, for comparisons made in doubles.
inline constexpr double inversionLineDouble = static_cast<double>(inversionLine);
inline constexpr double minimumRunSeconds = 0.5;
inline constexpr double dualMonoMean = 0.98;
inline constexpr double dualMonoMinWindow = 0.9;
inline constexpr double dualMonoLevelToleranceDb = 0.5;
// The stored series never holds more values than this.
inline constexpr std::size_t maxSeriesLength = 3600;

// `audible` absent means the whole file is audible. Gives nothing for an empty series or a rate not
// above 0.
std::optional<StereoPhase> measure(const std::vector<float>& series, double sampleHz,
                                   const std::optional<std::vector<TimeSpan>>& audible,
                                   const std::optional<std::vector<ChannelLevel>>& channelLevels);

} // namespace PhaseAnalyzer

// Channels that carry no signal while others play.
namespace ChannelAnalyzer {

inline constexpr double deadRmsDb = -60;
inline constexpr double playingRmsDb = -40;

// 0-based indexes of the dead channels, ascending.
std::vector<int> deadChannels(const std::vector<ChannelLevel>& levels);
// The same of a file's measured channels; of separate tracks only those that a mix or the second
// pair misses: a silent track that no mix uses is merely unused.
std::vector<int> deadChannels(const MediaInfo& media);

} // namespace ChannelAnalyzer

// Short channel labels for meters and reports.
namespace ChannelNames {

std::vector<std::string> names(const std::optional<std::string>& layout, int count);

// The label of every channel whose level is checked, in order: the first stream's channel names, or,
// where separate tracks carry the programme, the tracks with the names of the mix each carries
// ("track 1 (L)", "track 4 (LFE)", "track 3" outside a mix, and "track 5 (L)" for a channel of a
// track with several).
std::vector<std::string> levelLabels(const MediaInfo& media);

} // namespace ChannelNames

} // namespace trellmoor
