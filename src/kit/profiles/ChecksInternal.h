#pragma once

// The check families behind Checker::evaluate. Each appends its rows to the list it is handed and never
// removes or reorders rows already there; a family whose rule the profile lacks appends nothing.

#include "kit/profiles/Checks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::Checker {

using Rows = std::vector<CheckResult>;

void checkContainer(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkVideoCodec(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkEncoderProfile(const CodecOption& option, const VideoStreamInfo& video, Rows& rows);
// The ffmpeg options that encode a stream of `codec` in the encoder profile ffprobe names `profile`
// ("-profile:v high10 -pix_fmt yuv420p10le"); absent for a profile no encoder option is known for.
std::optional<std::string> encoderProfileOptions(const std::string& codec, const std::string& profile);
void checkResolution(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkPixels(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkChroma(const Profile& profile, const MediaInfo& media, Rows& rows);

void checkFrameRate(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkCadence(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkBitrate(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkCBR(const VideoStreamInfo& video, Rows& rows);
void checkRecommendedBitrate(const Profile& profile, const MediaInfo& media, Rows& rows);

void checkAudio(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkAudioCoverage(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkLoudness(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkDuration(const Profile& profile, const MediaInfo& media, Rows& rows);

void checkContent(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkFile(const Profile& profile, const MediaInfo& media, Rows& rows);

// The slate, slate-audio and tail rows of a slated file (and, through checkSlateContents, the
// slate-text row). The caller makes sure the frame rate is above 1 and constant.
void checkSlateLayout(const ContentRule& rule, double slateLen, double gapLen,
                      const std::vector<TimeSpan>& runs, const SignalInfo& signal,
                      const VideoStreamInfo& video, bool hasAudio, const std::string& fileName,
                      double totalSeconds, Rows& rows);
// The tail row: the black after the content, in frames, against the fade the profile allows at the tail.
// The caller makes sure the frame rate is above 1 and constant.
void checkTail(std::int64_t allowance, const SignalInfo& signal, double fps, Rows& rows);
// The black at the tail is within that fade.
bool tailWithinFade(std::int64_t allowance, const SignalInfo& signal, double fps);
// What the slate's recognised text says against the file name and the ad's own length.
void checkSlateContents(const std::vector<std::string>& mustShow, const SignalInfo& signal,
                        const std::string& fileName, double adSeconds, Rows& rows);

void checkTextPlacement(const Profile& profile, const MediaInfo& media, Rows& rows);

namespace detail {

CheckResult row(std::string id, std::string title, Verdict verdict, std::string measured,
                std::string expected, std::optional<std::string> fix = std::nullopt);

// The frame of a time: seconds x rate, rounded half away from zero; 0 for a value that is not a number.
std::int64_t frameAt(double seconds, double fps);

// A whole number in plain decimal.
std::string integer(std::int64_t value);
// A value cut toward zero to a whole number, in plain decimal.
std::string truncated(double value);

std::string join(const std::vector<std::string>& parts, const std::string& separator);
std::string upper(const std::string& text);
std::string lower(const std::string& text);

// The file's last path component without its extension.
std::string fileNameWithoutExtension(const MediaInfo& media);

// Said of a bit rate that the container does not declare and probing measured from the stream's packets.
inline constexpr const char* measuredNote = "measured from packets";
// The figure followed by the notes that apply, in one parenthesis: "0.5 Mbps (measured from packets)".
std::string withNotes(const std::string& figure, const std::vector<std::string>& notes);

// The file holds a single picture (a still image), which has no frame rate to judge.
bool singlePicture(const VideoStreamInfo& video);

} // namespace detail

} // namespace trellmoor::Checker
