#pragma once

// Row builders of the advisory "Picture and sound" section. Two of them, the levels row and the
// duplicates row, double as platform checks: the checker calls them with a profile's rule and the gate
// set, the section with no rule and the gate cleared. Every builder is pure and returns no row when the
// row does not apply to the file.

#include "kit/MediaInfo.h"
#include "kit/Profile.h"
#include "kit/Report.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor::SignalChecks {

// The rate every row and event of the section counts frames at: the video stream's nominal rate, or 24
// without a video stream or a usable rate.
double frameRate(const MediaInfo& media);
// A time turned into a frame at that rate, rounded half away from zero.
std::int64_t frameOf(double seconds, double rate);

// The duration text of every row and event of the section: "%.1f s" below 10 s, "%.0f s" from 10 s.
std::string seconds(double value);

std::optional<CheckResult> levelsRow(const MediaInfo& media, const std::optional<LevelsRule>& rule,
                                     bool gate);
std::optional<CheckResult> colorTagsRow(const MediaInfo& media);
std::optional<CheckResult> hdrRow(const MediaInfo& media);

std::optional<CheckResult> blackFramesRow(const MediaInfo& media, double leaderEnd);
std::optional<CheckResult> flashFramesRow(const MediaInfo& media);
std::optional<CheckResult> duplicatesRow(const MediaInfo& media, const std::optional<FrameRateRule>& rule,
                                         bool gate);

std::optional<CheckResult> phaseRow(const MediaInfo& media);
std::optional<CheckResult> channelLevelsRow(const MediaInfo& media);
std::optional<CheckResult> bitsRow(const MediaInfo& media);

} // namespace trellmoor::SignalChecks
