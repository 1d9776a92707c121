/*
 * Measures how much of each sampled picture leaves the allowed signal range, and finds passages
 * where the picture stands still. LevelsAnalyzer::measure() looks each pixel up in a cached
 * RangeTable, turns the counts into a share per frame, and runs() joins high shares into timed
 * runs. In StillPassages, spans() and holds() share the loop in passages() and differ only in how
 * they compare neighbouring samples; heldHead() then refines the end of an opening passage with
 * per-frame differences. The range tables are the only state kept between calls.
 */
#include "kit/signal/LevelsAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trellmoor {

namespace {

// Whole frames that the data really holds, whatever `frameCount` claims, so a record assembled by
// hand can never make the loops read past the bytes.
std::int64_t usableFrames(const RawFrames& frames) {
    if (frames.width < 1 || frames.height < 1 || frames.frameCount < 1)
        return 0;
    // A frame is three full-size planes of one byte per pixel. At 100 x 50 that is 15000 bytes, so
    // 40000 bytes yield 2 frames even if frameCount says 10.
    const std::int64_t bytes = 3 * frames.width * frames.height;
    return std::min<std::int64_t>(frames.frameCount, static_cast<std::int64_t>(frames.data.size()) / bytes);
}

// Sum of |a[i] - b[i]| over n bytes; sixteen at a time where the processor has SSE2.
std::int64_t absoluteDifferenceSum(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n) {
    std::int64_t sum = 0;
    std::int64_t i = 0;
#if defined(__SSE2__)
    __m128i total = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        // Unaligned loads are needed because callers pass pointers into the middle of rows.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Each 64-bit half receives the sum of eight byte differences, at most 2040, so the totals
        // have ample room.
        total = _mm_add_epi64(total, _mm_sad_epu8(x, y));
    }
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    sum = lanes[0] + lanes[1];
#endif
    // Finishes the bytes left after the last full sixteen, or does the whole job where SSE2 is
    // absent.
    for (; i < n; ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum;
}

} // namespace

namespace LevelsAnalyzer {

Coefficients coefficients(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601:
        return {1.402f, 0.3441f, 0.7141f, 1.772f};
    case ColorMatrix::bt2020:
        return {1.4746f, 0.16455f, 0.57135f, 1.8814f};
    case ColorMatrix::bt709:
        break;
    }
    // bt709 breaks out of the switch to reach this return, which also covers a value outside the
    // listed cases.
    return {1.5748f, 0.1873f, 0.4681f, 1.8556f};
}

// The result is not clamped: in limited range code 16 gives 0, 235 gives 100 and 255 gives about
// 109.1, which is what lets the limits detect excursions.
float lumaPercent(int code, bool fullRange) {
    if (fullRange)
        return static_cast<float>(code) * 100.0f / 255.0f;
    return (static_cast<float>(code) - 16.0f) * 100.0f / 219.0f;
}

// Code 128 is neutral and gives 0. The limited-range extremes 16 and 240 give -50 and 50.
float chromaPercent(int code, bool fullRange) {
    return (static_cast<float>(code) - 128.0f) * 100.0f / (fullRange ? 255.0f : 224.0f);
}

PixelConverter::PixelConverter(ColorMatrix matrix, bool fullRange) {
    const Coefficients k = coefficients(matrix);
    // Each term depends on a single code, so 256 entries per term cover every possible input.
    for (int code = 0; code < 256; ++code) {
        const float c = chromaPercent(code, fullRange);
        luma_[code] = lumaPercent(code, fullRange);
        crToR_[code] = k.kr * c;
        cbToG_[code] = k.kgb * c;
        crToG_[code] = k.kgr * c;
        cbToB_[code] = k.kb * c;
    }
}

namespace {

// The first code in 0...256 for which `test` holds, given that it holds from some code on.
template <typename Test> std::uint16_t firstTrue(Test test) {
    // Binary search over 257 outcomes, where 256 means the test holds for no code. mid stays below
    // hi, so it is at most 255 and the cast loses nothing.
    int lo = 0, hi = 256;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (test(static_cast<std::uint8_t>(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return static_cast<std::uint16_t>(lo);
}

} // namespace

// Reduces the range checks to luma limits per chroma pair. With Cb and Cr fixed, raising the luma
// raises R, G and B together, so "too low" ends at one code and "too high" begins at another, and
// firstTrue() can find both. The cost of 65536 pairs is paid once per table; afterwards a pixel
// needs only a lookup and comparisons.
RangeTable::RangeTable(ColorMatrix matrix, bool fullRange) : pairs_(65536) {
    const PixelConverter convert(matrix, fullRange);
    // firstTrue() needs a test that turns true as the code rises, so "too low" is negated here and
    // in the other lower limits. Only the luma is read, so neutral chroma serves.
    lumaReject_.below = firstTrue([&](std::uint8_t y) { return !(convert(y, 128, 128).y < rejectLow); });
    lumaReject_.from = firstTrue([&](std::uint8_t y) { return convert(y, 128, 128).y > rejectHigh; });
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            const auto at = [&](std::uint8_t y) {
                return convert(y, static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr));
            };
            const auto lo = [](const PixelConverter::Percent& v) {
                return std::min(v.r, std::min(v.g, v.b));
            };
            const auto hi = [](const PixelConverter::Percent& v) {
                return std::max(v.r, std::max(v.g, v.b));
            };
            // Cb is the high byte of the index and Cr the low one: Cb 2 and Cr 3 give 2 * 256 + 3
            // = 515.
            Pair& pair = pairs_[static_cast<std::size_t>(cb << 8 | cr)];
            pair.rgbReject.below = firstTrue([&](std::uint8_t y) { return !(lo(at(y)) < rejectLow); });
            pair.rgbReject.from = firstTrue([&](std::uint8_t y) { return hi(at(y)) > rejectHigh; });
            // The strict limits test luma and RGB together, whereas rgbReject looks at RGB alone.
            pair.strict.below = firstTrue([&](std::uint8_t y) {
                const auto v = at(y);
                return !(v.y < strictLow || lo(v) < strictLow);
            });
            pair.strict.from = firstTrue([&](std::uint8_t y) {
                const auto v = at(y);
                return v.y > strictHigh || hi(v) > strictHigh;
            });
        }
    }
}

const RangeTable& RangeTable::of(ColorMatrix matrix, bool fullRange) {
    // One slot for each matrix and range, filled on first use. call_once makes concurrent callers
    // wait for a single build, and if that build throws, the next caller tries again. The tables
    // live until program exit, so callers may keep the reference.
    static std::once_flag once[3][2];
    static std::unique_ptr<RangeTable> tables[3][2];
    // The index is chosen by name, so it does not depend on the enumerators' values; whatever is
    // neither bt709 nor bt601 uses slot 2.
    const auto m = static_cast<std::size_t>(matrix == ColorMatrix::bt709   ? 0
                                            : matrix == ColorMatrix::bt601 ? 1
                                                                           : 2);
    const auto r = static_cast<std::size_t>(fullRange ? 1 : 0);
    std::call_once(once[m][r], [&] { tables[m][r] = std::make_unique<RangeTable>(matrix, fullRange); });
    return *tables[m][r];
}

double codePercent(std::int64_t code, int bitDepth, bool fullRange) {
    // Depths below 8 are treated as 8.
    const int bits = std::max(bitDepth, 8);
    const double value = static_cast<double>(code);
    if (fullRange)
        return value / (std::ldexp(1.0, bits) - 1.0) * 100.0;
    // The limited-range ends grow with the depth: at 10 bits the scale is 4, black is 64 and white
    // 940, so code 502 gives 438 / 876 = 50 percent.
    const double scale = std::ldexp(1.0, bits - 8);
    const double black = 16.0 * scale;
    const double white = 235.0 * scale;
    return (value - black) / (white - black) * 100.0;
}

PictureLevels measure(const RawFrames& frames, ColorMatrix matrix, bool matrixAssumed, bool fullRange,
                      std::optional<std::int64_t> yMinCode, std::optional<std::int64_t> yMaxCode,
                      int bitDepth) {
    const std::int64_t count = usableFrames(frames);
    // With no usable frame the share lists stay empty, and runs() then returns no runs.
    const std::int64_t pixels = count > 0 ? frames.width * frames.height : 0;
    std::vector<double> yShares, rgbShares, strictShares;
    yShares.reserve(static_cast<std::size_t>(count));
    rgbShares.reserve(static_cast<std::size_t>(count));
    strictShares.reserve(static_cast<std::size_t>(count));

    const RangeTable& table = RangeTable::of(matrix, fullRange);
    const RangeTable::Limits luma = table.lumaReject();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* yPlane = frames.data.data() + i * 3 * pixels;
        const std::uint8_t* cbPlane = yPlane + pixels;
        const std::uint8_t* crPlane = cbPlane + pixels;
        std::int64_t yCount = 0, rgbCount = 0, strictCount = 0;
        for (std::int64_t p = 0; p < pixels; ++p) {
            const std::uint8_t y = yPlane[p];
            const RangeTable::Pair& pair = table.at(cbPlane[p], crPlane[p]);
            yCount += luma.outside(y);
            rgbCount += pair.rgbReject.outside(y);
            strictCount += pair.strict.outside(y);
        }
        const double n = static_cast<double>(pixels);
        // Shares are fractions from 0 to 1, not percentages, the same unit as the areaFraction
        // they are compared with.
        yShares.push_back(static_cast<double>(yCount) / n);
        rgbShares.push_back(static_cast<double>(rgbCount) / n);
        strictShares.push_back(static_cast<double>(strictCount) / n);
    }

    PictureLevels levels;
    // The extremes come from the caller's codes at bitDepth, not from the 8-bit samples examined
    // above. A missing code reads as the nominal end of the range.
    levels.yMinPercent = yMinCode ? codePercent(*yMinCode, bitDepth, fullRange) : 0.0;
    levels.yMaxPercent = yMaxCode ? codePercent(*yMaxCode, bitDepth, fullRange) : 100.0;
    levels.sampleRate = frames.sampleRate;
    levels.sampleWidth = frames.width;
    levels.sampleHeight = frames.height;
    levels.matrix = matrix;
    levels.matrixAssumed = matrixAssumed;
    levels.fullRange = fullRange;
    levels.yRejectRuns = runs(yShares, frames.sampleRate, areaFraction);
    levels.rgbRejectRuns = runs(rgbShares, frames.sampleRate, areaFraction);
    levels.strictRuns = runs(strictShares, frames.sampleRate, areaFraction);
    levels.areaFraction = areaFraction;
    return levels;
}

std::vector<LevelRun> runs(const std::vector<double>& shares, double rate, double area) {
    std::vector<LevelRun> result;
    if (!(rate > 0) || shares.empty())
        return result;
    std::optional<std::size_t> first;
    double worst = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // A share exactly equal to area does not count as exceeding it.
        if (shares[i] > area) {
            if (!first) {
                first = i;
                worst = shares[i];
            } else {
                worst = std::max(worst, shares[i]);
            }
        } else if (first) {
            // The end is the time of the first sample back within the limit. At a rate of 2 with
            // an area of 0.1, the shares 0, 0.3, 0.5, 0 give one run from 0.5 to 1.5 s with a
            // worst share of 0.5.
            result.push_back({static_cast<double>(*first) / rate, static_cast<double>(i) / rate, worst});
            first.reset();
        }
    }
    // A run still open at the end lasts through the final sample's period, hence the size rather
    // than the last index.
    if (first)
        result.push_back(
            {static_cast<double>(*first) / rate, static_cast<double>(shares.size()) / rate, worst});
    return result;
}

} // namespace LevelsAnalyzer

namespace StillPassages {

namespace {

// The passages of consecutive samples that `same(previous, current)` finds to be one picture.
template <typename Same> std::vector<TimeSpan> passages(const RawFrames& frames, Same same) {
    std::vector<TimeSpan> result;
    const std::int64_t count = usableFrames(frames);
    const double rate = frames.sampleRate;
    if (count < 2 || !(rate > 0))
        return result;
    const std::int64_t pixels = frames.width * frames.height;
    std::optional<std::int64_t> open;
    for (std::int64_t i = 1; i < count; ++i) {
        const std::uint8_t* current = frames.data.data() + i * 3 * pixels;
        // Neighbours are compared pairwise, never with the passage's first sample, so a drift that
        // stays under the threshold at each step remains one passage.
        if (same(current - 3 * pixels, current)) {
            // The earlier sample of the pair already shows the held picture, so the passage starts
            // there.
            if (!open)
                open = i - 1;
        } else if (open) {
            // If samples 0, 1 and 2 match and sample 3 differs, at one sample per second the
            // passage runs from 0 to 3 s.
            result.push_back({static_cast<double>(*open) / rate, static_cast<double>(i) / rate});
            open.reset();
        }
    }
    if (open)
        result.push_back({static_cast<double>(*open) / rate, static_cast<double>(count) / rate});
    return result;
}

// Both pointers address the start of a frame, where the luma plane lies, so chroma changes have no
// effect. pixels must be above 0, which passages() ensures through usableFrames().
double meanDifference(const std::uint8_t* previous, const std::uint8_t* current, std::int64_t pixels) {
    return static_cast<double>(absoluteDifferenceSum(current, previous, pixels)) /
           static_cast<double>(pixels);
}

// Two consecutive samples show one held picture: still as a still passage is, or changed only where a
// counter can stand. A counter is a patch of changed luma (by `changedLuma` or more) no taller than a
// fifth of the picture (and the one sample the scaling blurs on each side) inside one quarter of it,
// with the rest as still as a still passage. A cut or a moving picture changes far more.
bool heldOver(const std::uint8_t* previous, const std::uint8_t* current, std::int64_t width,
              std::int64_t height) {
    const std::int64_t pixels = width * height;
    if (meanDifference(previous, current, pixels) < stillSampleDifference)
        return true;
    constexpr int changedLuma = 16;
    // The box starts inside out, so the first changed pixel sets all four sides and a right of -1
    // means that none was found.
    std::int64_t left = width, right = -1, top = height, bottom = -1;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t p = y * width + x;
            if (std::abs(static_cast<int>(current[p]) - static_cast<int>(previous[p])) >= changedLuma) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    // The mean is too high although no pixel changed by 16 or more, as in a gentle fade: the
    // change is spread out and is no counter.
    if (right < 0)
        return false;
    // With an odd size the middle line belongs to neither half: at width 5, columns 0 and 1 are
    // left, 3 and 4 right, and a patch touching column 2 fails.
    const bool oneQuarter =
        (right < width / 2 || left >= (width + 1) / 2) && (bottom < height / 2 || top >= (height + 1) / 2);
    // At a height of 90 the patch may be at most 90 / 5 + 2 = 20 rows tall.
    if (!oneQuarter || static_cast<double>(bottom - top + 1) > static_cast<double>(height) / 5 + 2)
        return false;
    std::int64_t patch = 0;
    for (std::int64_t y = top; y <= bottom; ++y)
        patch +=
            absoluteDifferenceSum(current + y * width + left, previous + y * width + left, right - left + 1);
    const std::int64_t rest = pixels - (bottom - top + 1) * (right - left + 1);
    const std::int64_t all = absoluteDifferenceSum(current, previous, pixels);
    return rest > 0 && static_cast<double>(all - patch) / static_cast<double>(rest) < stillSampleDifference;
}

} // namespace

std::vector<TimeSpan> spans(const RawFrames& frames) {
    const std::int64_t pixels = frames.width * frames.height;
    return passages(frames, [pixels](const std::uint8_t* previous, const std::uint8_t* current) {
        return meanDifference(previous, current, pixels) < stillSampleDifference;
    });
}

// heldOver() first applies the same test as spans(), so every passage found there lies within one
// found here; a running counter merely no longer splits it.
std::vector<TimeSpan> holds(const RawFrames& frames) {
    return passages(frames, [&frames](const std::uint8_t* previous, const std::uint8_t* current) {
        return heldOver(previous, current, frames.width, frames.height);
    });
}

// Gives the length in seconds of the held picture at the very start, or 0 if the first passage
// begins later. Passages end on the coarse sample grid, so the true change lies between the last
// matching sample and the first differing one; the per-frame differences locate it.
double heldHead(const std::vector<TimeSpan>& spans, double sampleRate,
                const std::vector<double>& frameDifferences, double frameRate, double duration) {
    if (spans.empty() || spans.front().start > 0 || !(sampleRate > 0))
        return 0;
    double end = spans.front().end;
    if (frameRate > 0) {
        const auto frameOfSample = [&](double sample) {
            return static_cast<std::int64_t>(std::llround(sample * frameRate / sampleRate));
        };
        // Recovers the whole sample number from a time that was made by division. At 2 samples per
        // second and 24 frames per second, an end of 1.5 s is sample 3, so last is frame 24 and
        // ended is frame 36.
        const double ending = std::round(end * sampleRate);
        const std::int64_t last = frameOfSample(ending - 1);
        const std::int64_t ended = frameOfSample(ending);
        // A passage ended by the last sample, not by a change, has no frame to move to.
        if (ended < static_cast<std::int64_t>(frameDifferences.size())) {
            // The frame with the largest difference after last is taken as the change, and the
            // earliest wins a tie. In the example frames 25 to 36 are searched, and a peak at
            // frame 30 moves the end to 1.25 s. The min covers rates at which both samples fall on
            // the same frame.
            std::int64_t change = std::min(last + 1, ended);
            for (std::int64_t frame = change + 1; frame <= ended; ++frame)
                if (frameDifferences[static_cast<std::size_t>(frame)] >
                    frameDifferences[static_cast<std::size_t>(change)])
                    change = frame;
            end = static_cast<double>(change) / frameRate;
        }
    }
    // The final sample's period can reach past the end of the file, so a known duration caps the
    // result.
    return duration > 0 ? std::min(end, duration) : end;
}

} // namespace StillPassages

} // namespace trellmoor
