#pragma once

// Scores one analysed file against one platform delivery profile. Every outcome, a missing measurement
// included, becomes a check row; nothing here throws, runs a program or touches a file, and every call
// stands alone, so any thread may score any file at any time.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"
#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor::Checker {

// False only for a profile whose one rule is a list of platform zones, when the file's frame shape is
// not one those zones are drawn for (or the file has no picture).
bool applies(const Profile& profile, const MediaInfo& media);

// Runs every check family in its fixed order and gathers the rows into the profile's report.
ProfileReport evaluate(const Profile& profile, const MediaInfo& media);

// A fraction of the picture as a percentage: "90%" near a whole number, else "92.5%".
std::string pct(double fraction);

// The 2-pop: the one sound island of the leader that sits two seconds before its end and lasts at most
// three frames; none without islands or without a usable frame rate.
std::optional<TimeSpan> lonePopIsland(const SignalInfo& signal, double leaderEnd, double fps);

// The leader's tone lies between 800 and 1300 Hz, both included.
bool isTwoPop(const SignalInfo& signal);

// Texts shared by several rows and by the report views.
std::string describeCodec(const VideoStreamInfo& video); // "h264", "ProRes 422 HQ"
std::string expectedCodecs(const VideoRule& rule);       // "h264 or ProRes HQ/4444"
std::string trimRate(double fps);                        // "25", "29.97"
std::string fmtMbps(std::int64_t kbps);                  // "8 Mbps", "7.5 Mbps"
std::string fmtKHz(std::int64_t hertz);                  // "48 kHz", "44.1 kHz"
std::string channelName(std::int64_t channels);          // "stereo (2 ch)", "3 ch"

} // namespace trellmoor::Checker
