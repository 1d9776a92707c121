/*
 * Decides what the measurement read-outs say, how they are coloured and where the gauge draws,
 * taking plain values and returning plain values without touching a widget. planStrip is the way
 * in for the strip: it calls the tile builders for the measurements that are present, and a
 * missing one travels on as an empty optional. Colours that depend on the light or dark scheme are
 * resolved apart from the tiles, when the caller knows its palette. needleColor and gaugeGeometry
 * serve the gauge and both start from the target's marks. The functions here keep no state between
 * calls.
 */
#include "app/report/MeasurementRules.h"

#include "app/model/Appearance.h"
#include "app/widgets/Style.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trellmoor {

ColorScheme colorSchemeOf(const QPalette& palette) {
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

QColor systemRed(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor systemGreen(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

QColor amber(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.988f, 0.827f, 0.302f)
                                       : QColor::fromRgbF(0.706f, 0.325f, 0.035f);
}

QColor tileValueColor(const TileContent& tile, ColorScheme scheme) {
    if (tile.good)
        return Style::color(Style::ColorRole::primary);
    return tile.tint.value_or(systemRed(scheme));
}

QColor tileNoteColor(const TileContent& tile) {
    return Style::color(tile.noteIsAbsence ? Style::ColorRole::quaternary : Style::ColorRole::tertiary);
}

TileContent truePeakTile(double truePeakDb, const std::optional<TruePeakRule>& rule) {
    TileContent tile{"True peak", Text::format("%.1f", truePeakDb), "dBTP"};
    if (rule) {
        // The unrounded value is judged, not the printed one: against a ceiling of -1, a peak of
        // -0.96 prints as -1.0 and is still not good. A NaN fails the comparison and is not good
        // either.
        tile.good = truePeakDb <= rule->ceiling && (!rule->floor || truePeakDb >= *rule->floor);
        tile.note = rule->caption();
    } else {
        tile.note = "no rule for the selected platforms";
        tile.noteIsAbsence = true;
    }
    return tile;
}

TileContent loudnessRangeTile(double loudnessRangeLU) {
    TileContent tile{"Loudness range", Text::format("%.1f", loudnessRangeLU), "LU"};
    tile.note = "no published rule";
    tile.noteIsAbsence = true;
    return tile;
}

std::optional<TileContent> lumaTile(const Measurements& m) {
    if (!m.levelsYMinPercent || !m.levelsYMaxPercent)
        return std::nullopt;
    TileContent tile{"Luma", Text::format("%.0f\u2013%.0f", *m.levelsYMinPercent, *m.levelsYMaxPercent), "%"};
    // Seconds that are not known count as none, so they raise no complaint.
    const bool overReject = m.levelsRejectSeconds && *m.levelsRejectSeconds > 0;
    const bool overStrict = m.levelsStrictSeconds && *m.levelsStrictSeconds > 0;
    const bool gated = m.levelsGated.value_or(false);
    if (overReject) {
        tile.good = false;
        // Without a tint tileValueColor falls back to the system red. So two seconds of rejected
        // levels show red when gated, and in the warning colour when not gated or when that is
        // unknown.
        if (!gated)
            tile.tint = Theme::warn();
        tile.note = "beyond EBU R 103";
    } else if (overStrict) {
        tile.good = false;
        tile.tint = Theme::warn();
        tile.note = "over the line, allowed";
    } else {
        tile.note = "within EBU R 103";
    }
    return tile;
}

std::optional<std::pair<std::string, std::string>> pictureRange(const std::optional<VideoSummary>& video) {
    if (!video || !video->matrix)
        return std::nullopt;
    const std::string matrix = displayName(*video->matrix);
    // fullRange has three states, and the unknown one must be handled before it is dereferenced
    // below.
    if (!video->fullRange)
        return std::pair<std::string, std::string>("Video", matrix + ", assumed");
    return std::pair<std::string, std::string>(*video->fullRange ? "Full" : "Video", matrix);
}

std::optional<TileContent> rangeTile(const std::optional<VideoSummary>& video) {
    auto range = pictureRange(video);
    if (!range)
        return std::nullopt;
    TileContent tile{"Range", range->first, range->second};
    // The dereference is valid because pictureRange returned a value, which it does only when
    // video holds one. An unknown range reads as "16 to 235", in step with the "Video" it gets
    // there.
    tile.note = video->fullRange.value_or(false) ? "0 to 255" : "16 to 235";
    return tile;
}

StripPlan planStrip(const Measurements& m, const std::optional<TruePeakRule>& truePeakRule,
                    const std::optional<ChannelLevelSeries>& channelSeries,
                    const std::optional<VideoSummary>& video) {
    StripPlan plan;
    plan.sound = m.integratedLKFS || m.truePeakDb || m.loudnessRangeLU || channelSeries;
    plan.soundFills = m.integratedLKFS.has_value();
    plan.gauge = m.integratedLKFS.has_value();
    if (m.truePeakDb)
        plan.truePeak = truePeakTile(*m.truePeakDb, truePeakRule);
    if (m.loudnessRangeLU)
        plan.loudnessRange = loudnessRangeTile(*m.loudnessRangeLU);
    plan.channels = channelSeries && channelSeries->channelCount() >= 1;
    // The maximum alone decides the panel, while lumaTile needs both ends, so the panel can show
    // without a luma tile.
    plan.picture = m.levelsYMaxPercent.has_value();
    if (plan.picture) {
        plan.luma = lumaTile(m);
        plan.range = rangeTile(video);
    }
    // The opposite of soundFills, so that either the sound panel or the trailing space takes the
    // spare width, not both.
    plan.trailingSpace = !m.integratedLKFS;
    return plan;
}

QColor needleColor(double lkfs, const LoudnessTarget& target, ColorScheme scheme) {
    const std::vector<float> marks = target.marks();
    if (marks.empty())
        return Style::color(Style::ColorRole::secondary);
    // For a single target of -23 with a tolerance of 1, a loudness of -21.5 is 1.5 away and amber,
    // and -19 is 4 away and red.
    const double tolerance = target.kind == LoudnessTarget::Kind::single ? target.tolerance : 2.0;
    // Starting at infinity also settles NaN: std::min keeps its first argument when the comparison
    // is false, so nearest stays infinite and the needle ends red.
    double nearest = std::numeric_limits<double>::infinity();
    for (float mark : marks)
        nearest = std::min(nearest, std::abs(lkfs - mark));
    if (nearest <= tolerance)
        return systemGreen(scheme);
    if (nearest <= tolerance + 2)
        return amber(scheme);
    return systemRed(scheme);
}

GaugeGeometry gaugeGeometry(double width, double lkfs, const LoudnessTarget& target, double lo, double hi) {
    GaugeGeometry geometry;
    const double span = hi - lo;
    // Written as a negation so that a NaN span is caught along with a zero or negative one, before
    // anything divides by it. The caller then gets no band, no marks and a needle at 0.
    if (!(span > 0))
        return geometry;
    auto x = [&](double value) { return width * (value - lo) / span; };
    // The band is a centre and a half-width. On a track 240 wide from -34 to -14, a centre of -24
    // with a half-width of 1 starts at 240 * 9 / 20 = 108 and is 24 wide.
    if (auto band = target.band())
        geometry.band = std::pair(x(band->first - band->second), width * 2 * band->second / span);
    for (float mark : target.marks())
        geometry.marks.push_back(x(mark));
    geometry.markOpacity = target.kind == LoudnessTarget::Kind::single ? 0.8 : 0.5;
    // A value that is not a number (nothing measurable) rests at the low end rather than nowhere.
    const double p = std::isnan(lkfs) ? 0.0 : std::clamp((lkfs - lo) / span, 0.0, 1.0);
    // Half the needle's width is taken off to centre it, so at the low end it starts at -1.5 and
    // its left half falls outside the track.
    geometry.needleLeft = width * p - 1.5;
    return geometry;
}

} // namespace trellmoor
