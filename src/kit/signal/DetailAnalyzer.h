#pragma once

#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trellmoor {

// How much detail and how many luma bits the picture really carries: PSNR of sampled frames against
// themselves scaled down and back up, and the low-order bits that are nearly always zero.
namespace DetailAnalyzer {

// A half-size round trip at or above this PSNR means the stretch carries no more than half the lines.
inline constexpr double halfSoftDb = 47;
inline constexpr double quarterSoftDb = 47;
// Share of samples whose low bits must be zero for those bits to count as unused.
inline constexpr double bitsClearShare = 0.9;

// Luma PSNR values ("psnr_y:" fields) of a PSNR statistics file, in file order. Identical frames ("inf")
// and values of 58 dB or more are left out.
std::vector<double> series(std::string_view statsFile);

// Upper middle value, rounded to two decimals.
std::optional<double> median(std::vector<double> values);

struct PsnrMedian {
    std::optional<double> median;
    std::int64_t count = 0;
};
PsnrMedian medianPsnrY(std::string_view statsFile);

// Stretches of steady half-size PSNR; one value stands for `stride` frames at `fps`.
std::vector<DetailSegment> segments(const std::vector<double>& half, const std::vector<double>& quarter,
                                    std::int64_t stride, double fps);

// Effective luma bit depth of unsigned 16-bit little-endian samples whose nominal depth is `bitDepth`;
// nothing for depths of 8 or less or fewer than one sample.
std::optional<int> bitsInUse(std::span<const std::uint8_t> samplesLE16, int bitDepth);

} // namespace DetailAnalyzer

} // namespace trellmoor
