#pragma once

#include "kit/media/SignalMeasurements.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace trellmoor {

// How much of the sampled picture leaves the EBU R 103 ranges, for luma and for the R, G, B values
// derived from it, as timed runs of frames whose out-of-range share is too large.
namespace LevelsAnalyzer {

// Limits in percent of the nominal range. Comparisons are strict: a value on a limit is inside.
inline constexpr float rejectLow = -5.0f;
inline constexpr float rejectHigh = 105.0f;
inline constexpr float strictLow = -1.0f;
inline constexpr float strictHigh = 103.0f;
// A sampled frame counts only when more than this share of its pixels is out of range.
inline constexpr double areaFraction = 0.01;

// Matrix coefficients from the colour-difference percentages to R, G and B.
struct Coefficients {
    float kr = 0;  // Cr to R
    float kgb = 0; // Cb to G
    float kgr = 0; // Cr to G
    float kb = 0;  // Cb to B
};
Coefficients coefficients(ColorMatrix matrix);

// Percent of the nominal range of one 8-bit code, in 32-bit float as the scopes and the level tallies
// compute it.
float lumaPercent(int code, bool fullRange);
float chromaPercent(int code, bool fullRange);

// Per-code tables of the 8-bit conversion: the products with the matrix coefficients are stored
// already rounded to float, so a pixel costs three lookups and the same float operations, in the
// same order, as the direct formula.
class PixelConverter {
public:
    PixelConverter(ColorMatrix matrix, bool fullRange);

    struct Percent {
        float y, r, g, b;
    };
    Percent operator()(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) const {
        const float yp = luma_[y];
        return {yp, yp + crToR_[cr], (yp - cbToG_[cb]) - crToG_[cr], yp + cbToB_[cb]};
    }

private:
    std::array<float, 256> luma_{}, crToR_{}, cbToG_{}, crToG_{}, cbToB_{};
};

// Which luma codes leave the ranges for one pair of colour-difference codes. R, G, B and Y% all grow
// with the luma code (float rounding keeps that order), so the codes outside form a run at the bottom
// (code < below) and one at the top (code >= from). The per-pair limits are worked out once per matrix
// and range from the float formulas themselves, so a lookup gives exactly what the formulas give.
class RangeTable {
public:
    struct Limits {
        std::uint16_t below = 0;
        std::uint16_t from = 256;
        bool outside(std::uint8_t y) const { return (y < below) | (y >= from); }
    };
    struct Pair {
        Limits rgbReject; // any of R, G, B outside -5...105 %
        Limits strict;    // luma or any of R, G, B outside -1...103 %
    };

    // Shared, built on first use; safe from any thread.
    static const RangeTable& of(ColorMatrix matrix, bool fullRange);

    const Pair& at(std::uint8_t cb, std::uint8_t cr) const { return pairs_[(std::size_t{cb} << 8) | cr]; }
    // Luma alone outside -5...105 %.
    const Limits& lumaReject() const { return lumaReject_; }

    RangeTable(ColorMatrix matrix, bool fullRange);

private:
    std::vector<Pair> pairs_;
    Limits lumaReject_;
};

// A luma code of the given bit depth in percent of the nominal range. A depth below 8 is read as 8
// (no video format has fewer bits, and the limited-range and full-range formulas break down there).
double codePercent(std::int64_t code, int bitDepth, bool fullRange);

// `bitDepth` is the depth the codes are written in: the probed pixel format's, not the per-frame count
// of bits in use that the level filter prints.
PictureLevels measure(const RawFrames& frames, ColorMatrix matrix, bool matrixAssumed, bool fullRange,
                      std::optional<std::int64_t> yMinCode, std::optional<std::int64_t> yMaxCode,
                      int bitDepth);

std::vector<LevelRun> runs(const std::vector<double>& shares, double rate, double area);

} // namespace LevelsAnalyzer

// Stretches of the sampled frames where the picture does not move.
namespace StillPassages {

// Mean absolute luma difference, in 8-bit codes, below which two consecutive samples are one picture.
inline constexpr double stillSampleDifference = 0.5;

std::vector<TimeSpan> spans(const RawFrames& frames);

// The passages where the picture holds: as `spans`, but a pair of samples also holds where all that
// changes is a patch no taller than a fifth of the picture inside one quarter of it (a countdown in a
// corner of a slate), the rest being still.
std::vector<TimeSpan> holds(const RawFrames& frames);

// How long the picture holds from the first frame, seconds: the passage of `spans` (as `holds` gives
// them) that starts on the first sample, taken to the frame where the picture changes. The samples only place
// the change between the passage's last sample and the one that ended it; the frame in between with the
// largest luma difference from its predecessor (`frameDifferences`, one per frame from the first) is where it
// comes. A passage that lasts to the last sample holds to `duration`. So a slate whose counter or clock
// hand moves holds as a plain one does, to the frame it cuts away on. 0 without such a passage.
double heldHead(const std::vector<TimeSpan>& spans, double sampleRate,
                const std::vector<double>& frameDifferences, double frameRate, double duration);

} // namespace StillPassages

} // namespace trellmoor
