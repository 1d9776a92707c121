#pragma once

// The measurement records that the measuring pass condenses its filter output into, kept in every
// analysed file's SignalInfo, plus the sampled-frame container and the colour matrix that the picture
// analyses share.

#include "kit/base/Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// A stretch of the file, seconds from its start (black runs, sound islands, out-of-phase runs...).
struct TimeSpan {
    double start = 0;
    double end = 0;

    // end - start, never below 0 (a run whose end precedes its start, or a NaN, counts as 0).
    double duration() const;

    bool operator==(const TimeSpan&) const = default;
};

// The luma/chroma matrix of a picture.
enum class ColorMatrix { bt709, bt601, bt2020 };

std::string toString(ColorMatrix matrix);
template <> std::optional<ColorMatrix> fromString<ColorMatrix>(std::string_view text);
// "Rec.709", "Rec.601", "Rec.2020".
std::string displayName(ColorMatrix matrix);

struct ResolvedColorMatrix {
    ColorMatrix matrix = ColorMatrix::bt709;
    // The stream declared no matrix we recognise, so the picture height chose it.
    bool assumed = false;

    bool operator==(const ResolvedColorMatrix&) const = default;
};

// The matrix for a stream's colour-space tag (exact, case-sensitive); an unknown or missing tag gives
// an assumed bt601 below 720 lines and an assumed bt709 from 720 lines.
ResolvedColorMatrix resolveColorMatrix(const std::optional<std::string>& colorSpace, std::int64_t height);

// Sampled picture frames: each frame is three planes (Y, Cb, Cr) of width x height bytes, 8-bit planar
// 4:4:4, no padding, frames back to back. Never stored.
struct RawFrames {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t frameCount = 0;
    double sampleRate = 0;
    std::vector<std::uint8_t> data;

    struct PlaneOffsets {
        std::size_t y = 0;
        std::size_t cb = 0;
        std::size_t cr = 0;
    };

    // Absent when a frame would hold no bytes, when the data is shorter than one frame or when its
    // length is not a whole number of frames.
    static std::optional<RawFrames> make(std::vector<std::uint8_t> data, std::int64_t width,
                                         std::int64_t height, double sampleRate);

    std::size_t pixelsPerFrame() const { return static_cast<std::size_t>(width * height); }
    std::size_t frameBytes() const { return 3 * pixelsPerFrame(); }
    PlaneOffsets planes(std::int64_t frame) const;
};

// A stretch of sampled frames whose out-of-range share is too large.
struct LevelRun {
    double start = 0;
    double end = 0;
    double worstFraction = 0;

    double duration() const;

    bool operator==(const LevelRun&) const = default;
};

// Picture levels against the EBU R 103 ranges.
struct PictureLevels {
    double yMinPercent = 0;
    double yMaxPercent = 100;
    double sampleRate = 0;
    std::int64_t sampleWidth = 0;
    std::int64_t sampleHeight = 0;
    ColorMatrix matrix = ColorMatrix::bt709;
    bool matrixAssumed = false;
    bool fullRange = false;
    std::vector<LevelRun> yRejectRuns;
    std::vector<LevelRun> rgbRejectRuns;
    std::vector<LevelRun> strictRuns;
    double areaFraction = 0.01;

    // A luma or RGB reject run exists; strict runs do not count.
    bool hasRejectRun() const;
    // The longest of the luma runs followed by the RGB runs; the earlier one wins a tie.
    std::optional<LevelRun> longestRejectRun() const;

    bool operator==(const PictureLevels&) const = default;
};

// A single-frame flash.
struct FlashFrame {
    std::int64_t frame = 0;
    double ratio = 0;

    bool operator==(const FlashFrame&) const = default;
};

enum class DuplicateCause { conversion, retimedShot, scattered };

std::string toString(DuplicateCause cause);
template <> std::optional<DuplicateCause> fromString<DuplicateCause>(std::string_view text);

// The first and the last duplicated frame number, inclusive; stored as a two-integer array.
struct FrameSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;

    bool operator==(const FrameSpan&) const = default;
};

// Duplicated frames, field repeats and flashes.
struct FrameCadence {
    std::vector<std::int64_t> duplicateFrames;
    std::int64_t duplicateCount = 0;
    std::optional<std::int64_t> duplicatePeriod;
    std::optional<DuplicateCause> duplicateCause;
    std::optional<FrameSpan> duplicateSpan;
    std::int64_t repeatedFieldsTop = 0;
    std::int64_t repeatedFieldsBottom = 0;
    std::int64_t repeatedFieldsNeither = 0;
    std::vector<FlashFrame> flashFrames;
    std::vector<TimeSpan> interiorBlackRuns;
    std::int64_t frameCountSeen = 0;

    // (top + bottom) / (top + bottom + neither); 0 when that sum is below 1.
    double repeatedFieldRatio() const;
    // Only for a conversion with a known period.
    std::optional<std::string> periodDescription() const;
    // Only for a retimed shot.
    std::optional<std::string> retimeDescription() const;

    // 1st, 2nd, 3rd, 4th, 11th, 21st...
    static std::string ordinal(std::int64_t n);

    bool operator==(const FrameCadence&) const = default;
};

// Phase correlation between the first two channels.
struct StereoPhase {
    std::vector<float> series;
    double sampleHz = 0;
    double meanCorrelation = 0;
    double minWindowCorrelation = 0;
    std::vector<TimeSpan> outOfPhaseRuns;
    bool dualMono = false;
    double audibleSeconds = 0;

    double negativeSeconds() const;
    // The window holding the time, held to the first and last window; absent without windows.
    std::optional<float> correlation(double seconds) const;

    bool operator==(const StereoPhase&) const = default;
};

// One audio channel over the whole file.
struct ChannelLevel {
    std::optional<double> rmsDb;
    std::optional<double> peakDb;
    std::optional<std::int64_t> bitsInUse;
    // RMS level above 200 Hz, measured on separate tracks that may carry an LFE.
    std::optional<double> highBandRmsDb;

    bool operator==(const ChannelLevel&) const = default;
};

// Per-channel level windows over time; silent or missing windows hold -99.
struct ChannelLevelSeries {
    double sampleHz = 0;
    std::vector<std::vector<float>> rms;
    std::vector<std::vector<float>> peak;

    struct Levels {
        float rms = -99;
        float peak = -99;

        bool operator==(const Levels&) const = default;
    };

    std::int64_t channelCount() const { return static_cast<std::int64_t>(rms.size()); }
    std::int64_t windowCount() const {
        return rms.empty() ? 0 : static_cast<std::int64_t>(rms.front().size());
    }
    // One (rms, peak) pair per channel for the window holding the time, held to the first and last
    // window; empty without windows or without a positive rate.
    std::vector<Levels> levels(double seconds) const;
    // The highest peak of each channel, -99 for a channel without windows.
    std::vector<float> peakPerChannel() const;

    bool operator==(const ChannelLevelSeries&) const = default;
};

// A stretch of the file with one resolution-detail estimate.
struct DetailSegment {
    double start = 0;
    double end = 0;
    double halfResPsnrDb = 0;
    std::optional<double> quarterResPsnrDb;

    double duration() const;
    // The line count whose detail the stretch actually carries, when it is soft.
    std::optional<std::int64_t> softLines(std::int64_t frameHeight) const;

    bool operator==(const DetailSegment&) const = default;
};

// Resolution-detail and luma bit-depth estimate of the file.
struct DetailEstimate {
    std::optional<double> halfResPsnrDb;
    std::optional<double> quarterResPsnrDb;
    std::int64_t samplesMeasured = 0;
    std::optional<std::int64_t> lumaBitsInUse;
    std::vector<DetailSegment> segments;

    std::vector<DetailSegment> softSegments(std::int64_t frameHeight) const;
    bool wholeFileIsSoft(std::int64_t frameHeight) const;

    bool operator==(const DetailEstimate&) const = default;
};

void to_json(Json& j, const TimeSpan& v);
void from_json(const Json& j, TimeSpan& v);
void to_json(Json& j, const LevelRun& v);
void from_json(const Json& j, LevelRun& v);
void to_json(Json& j, const PictureLevels& v);
void from_json(const Json& j, PictureLevels& v);
void to_json(Json& j, const FlashFrame& v);
void from_json(const Json& j, FlashFrame& v);
void to_json(Json& j, const FrameCadence& v);
void from_json(const Json& j, FrameCadence& v);
void to_json(Json& j, const StereoPhase& v);
void from_json(const Json& j, StereoPhase& v);
void to_json(Json& j, const ChannelLevel& v);
void from_json(const Json& j, ChannelLevel& v);
void to_json(Json& j, const ChannelLevelSeries& v);
void from_json(const Json& j, ChannelLevelSeries& v);
void to_json(Json& j, const DetailSegment& v);
void from_json(const Json& j, DetailSegment& v);
void to_json(Json& j, const DetailEstimate& v);
void from_json(const Json& j, DetailEstimate& v);

} // namespace trellmoor
