#pragma once

#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trellmoor {

// Repeated whole frames (frame-rate conversions, slowed shots) and single-frame flashes, found from the
// per-frame mean luma difference of the measuring pass.
namespace CadenceAnalyzer {

// A frame whose difference, on an 8-bit scale, is below this repeats its predecessor.
inline constexpr double duplicateMeanDifference = 0.01;
// A periodic repeat over at least this share of the frames is a frame-rate conversion.
inline constexpr double conversionSpanFraction = 0.6;
// The smaller of the two differences around a flash must reach this...
inline constexpr double flashFloor = 20;
// ...and be at least this many times the larger difference next to them.
inline constexpr double flashRatio = 4;
inline constexpr std::int64_t maxListed = 200;
// Repeated-field share from which a file counts as telecined.
inline constexpr double telecineRatio = 0.2;

// `ydif[i]` is the difference between frame i and frame i - 1, in codes of `ydifBitDepth`;
// `frameCount` is 0 when unknown.
FrameCadence measure(const std::vector<double>& ydif, int ydifBitDepth, std::int64_t repeatedTop,
                     std::int64_t repeatedBottom, std::int64_t repeatedNeither,
                     const std::vector<TimeSpan>& blackRuns, const std::vector<TimeSpan>& stillSpans,
                     double duration, std::int64_t frameCount);

// The regular spacing (2...12) of the duplicated frame numbers, if they have one.
std::optional<std::int64_t> detectPeriod(std::vector<std::int64_t> duplicates);

bool isTelecine(const FrameCadence& cadence);

} // namespace CadenceAnalyzer

} // namespace trellmoor
