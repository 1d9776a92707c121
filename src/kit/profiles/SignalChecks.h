#pragma once

// Row builders of the advisory "Picture and sound" section. Two of them, the levels row and the
// duplicates row, double as platform checks: the checker calls them with a profile's rule and the gate
// set, the section with no rule and the gate cleared. Every builder is pure and returns no row when the
// row does not apply to the file.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor::SignalChecks {

// The rate every row and event of the section counts frames at: the video stream's nominal rate, or 24
// without a video stream or a usable rate.
double frameRate(const MediaInfo& media);
// A time turned into a frame at that rate, rounded half away from zero.
std::int64_t frameOf(double seconds, double rate);
// The first frame of a timeline event at a time: as frameOf at the file's rate, kept between the first
// frame and the last.
std::int64_t eventFrame(double seconds, const MediaInfo& media);
// The end frame of a timeline event, the first frame after it: as frameOf, kept between the first frame
// and one past the last, so a run measured to the file's end ends where the file does.
std::int64_t eventEndFrame(double seconds, const MediaInfo& media);
// How long a run from `start` to `end` lasts inside the file: runs found on sampled frames close at the
// end of their last sample, which can reach past the file's last frame.
double lengthInFile(double start, double end, const MediaInfo& media);

// Whether an interior black run is inside the programme: with a leader, only runs ending more than 0.5 s
// after its end count.
bool afterLeader(const TimeSpan& run, double leaderEnd);
// A black run of at most 3.5 frames (or a reversed one) is a dip: its length in frames, at least 1.
// A longer run is a hold and gives nothing.
std::optional<std::int64_t> dipFrames(const TimeSpan& run, double rate);

// The duration text of every row and event of the section: "%.1f s" below 10 s, "%.0f s" from 10 s.
std::string seconds(double value);

// Whether the picture is HDR (a PQ or HLG transfer), where EBU R 103's levels do not apply: the levels
// row says so, and no levels events are made.
bool isHDRPicture(const MediaInfo& media);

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
