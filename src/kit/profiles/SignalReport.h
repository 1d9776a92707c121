#pragma once

// The advisory "Picture and sound" section, the end of a spot's slate-and-black leader, and the timeline
// events found in the measurements.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"
#include "kit/profiles/SignalChecks.h"

#include <optional>
#include <vector>

namespace trellmoor {

namespace Leader {
// Seconds at which the latest leader that the file's black runs confirm ends; 0 when none is confirmed.
double end(const MediaInfo& media, const std::vector<Profile>& profiles);
} // namespace Leader

namespace SignalReport {
inline constexpr const char* profileID = "signal";
// The section, or none without signal measurements or when no row applies.
std::optional<ProfileReport> section(const MediaInfo& media, double leaderEnd);
} // namespace SignalReport

namespace SignalEvents {
// The most measurement events kept; one overflow event counts the rest.
inline constexpr int cap = 200;
// Events from the measurements, sorted by frame, capped and numbered.
std::vector<SignalEvent> events(const MediaInfo& media, double leaderEnd);
} // namespace SignalEvents

} // namespace trellmoor
