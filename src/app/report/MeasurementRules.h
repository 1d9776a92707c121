#pragma once

// The small rules of the measurement strip and its meters, as free functions: which read-outs and
// tiles the strip holds, what each tile says and in which colour, the picture's code range, and the
// loudness gauge's geometry and needle colour.

#include "kit/media/SignalMeasurements.h"
#include "kit/profiles/LoudnessTarget.h"
#include "kit/profiles/Report.h"

#include <QColor>
#include <QPalette>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trellmoor {

// The colour scheme a meter is drawn in: the window's surfaces are dark in every appearance, so a
// widget's own palette tells.
enum class ColorScheme { dark, light };
ColorScheme colorSchemeOf(const QPalette& palette);

// The platform's plain red and green, apart from the theme's fail and pass: a value outside its rule
// and the loudness target's band and marks.
QColor systemRed(ColorScheme scheme);
QColor systemGreen(ColorScheme scheme);
// A loudness near its target but outside the tolerance.
QColor amber(ColorScheme scheme);

// One headline value with its rule.
struct TileContent {
    std::string label;
    std::string value;
    std::string unit;
    // The value meets its rule.
    bool good = true;
    // The value's colour when it is not good; none means the system red.
    std::optional<QColor> tint;
    // One line under the value: the rule, or why there is none.
    std::optional<std::string> note;
    bool noteIsAbsence = false;

    bool operator==(const TileContent&) const = default;
};

// Primary when good, else the tint, else the system red.
QColor tileValueColor(const TileContent& tile, ColorScheme scheme);
// Quaternary when the line says no rule applies, else tertiary.
QColor tileNoteColor(const TileContent& tile);

// Good inside the window, both edges included; without a window always good, saying so.
TileContent truePeakTile(double truePeakDb, const std::optional<TruePeakRule>& rule);
TileContent loudnessRangeTile(double loudnessRangeLU);
// Both luma percentages against EBU R 103; none unless both are known.
std::optional<TileContent> lumaTile(const Measurements& measurements);
// ("Video" or "Full", the matrix name); a range the file does not state is taken as video range and
// the matrix marked assumed. None without a matrix.
std::optional<std::pair<std::string, std::string>> pictureRange(const std::optional<VideoSummary>& video);
std::optional<TileContent> rangeTile(const std::optional<VideoSummary>& video);

// What the strip holds, from the values it is given.
struct StripPlan {
    bool sound = false;      // the sound read-out
    bool soundFills = false; // it stretches (an integrated loudness is known)
    bool gauge = false;
    std::optional<TileContent> truePeak;
    std::optional<TileContent> loudnessRange;
    bool channels = false;
    bool picture = false; // the picture read-out, possibly with no tile
    std::optional<TileContent> luma;
    std::optional<TileContent> range;
    bool trailingSpace = false; // keeps the read-outs at their natural widths

    bool operator==(const StripPlan&) const = default;
};
StripPlan planStrip(const Measurements& measurements, const std::optional<TruePeakRule>& truePeakRule,
                    const std::optional<ChannelLevelSeries>& channelSeries,
                    const std::optional<VideoSummary>& video);

// The needle's colour: green within the tolerance of the nearest target (2 LU among several), amber
// up to 2 LU beyond it, red further; secondary text without a target.
QColor needleColor(double lkfs, const LoudnessTarget& target, ColorScheme scheme);

// Where the gauge draws on a track `width` wide from `lo` to `hi`. The band and the marks follow their
// values even off the scale; the needle is pinned to its ends.
struct GaugeGeometry {
    std::optional<std::pair<double, double>> band; // left edge and width, single target only
    std::vector<double> marks;                     // x of each mark's left edge
    double markOpacity = 0.8;
    double needleLeft = 0; // the needle is 3 wide, centred on its value
};
GaugeGeometry gaugeGeometry(double width, double lkfs, const LoudnessTarget& target, double lo, double hi);

} // namespace trellmoor
