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

namespace detail {
// A command a fix quotes: ffmpeg's options between the input and the output. Where the source's
// container cannot hold what the fix writes, the options end in the output's name ("out.mov") and
// `note` says which container and why. Without options no command can do it, and `note` says what to
// do first.
struct Command {
    std::string options;
    std::string note; // a sentence, with its leading space: " MP4 cannot hold PCM sound, so …"
};
} // namespace detail

void checkContainer(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkVideoCodec(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkEncoderProfile(const CodecOption& option, const Profile& profile, const MediaInfo& media,
                         Rows& rows);
// The ffmpeg options that encode a stream of `codec` in the encoder profile ffprobe names `profile`
// ("-profile:v high10 -pix_fmt yuv420p10le"); absent for a profile no encoder option is known for.
std::optional<std::string> encoderProfileOptions(const std::string& codec, const std::string& profile);
void checkResolution(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkPixels(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkChroma(const Profile& profile, const MediaInfo& media, Rows& rows);

void checkFrameRate(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkCadence(const Profile& profile, const MediaInfo& media, Rows& rows);
void checkBitrate(const Profile& profile, const MediaInfo& media, Rows& rows);
// `command`: the ffmpeg command that writes the picture again at a declared constant rate, where known.
void checkCBR(const VideoStreamInfo& video, Rows& rows,
              const std::optional<detail::Command>& command = std::nullopt);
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

// The ffmpeg options of fixes (ChecksFixes.cpp). Each copies what it does not mend.

// " (in ffmpeg: <options>)", or nothing when there is no command to run.
std::string inFFmpeg(const std::optional<Command>& command);
// The command's note, or nothing.
std::string noteOf(const std::optional<Command>& command);

// The file has caption or subtitle tracks.
bool captionTracks(const MediaInfo& media);
// Every stream but data streams (a timecode track is written again from its tag), where ffmpeg's own
// pick of one stream of each kind would drop some: "-map 0 -map -0:d "; empty otherwise.
std::string mapEveryStream(const MediaInfo& media);
// mapEveryStream, with every caption track copied as it is: "-map 0 -map -0:d -c:s copy ".
std::string keepEveryStream(const MediaInfo& media);

// How sound is written again: as the source has it where the profile accepts that (the same PCM, or
// the same lossy codec at its usual rate and at least the profile's minimum), else in the codec the
// profile prefers.
struct SoundEncoder {
    std::string options; // "-c:a pcm_s24le", "-c:a aac -b:a 192k"
    bool lossless = false;
    std::string encoder; // "pcm_s24le", "aac"
};
SoundEncoder soundEncoder(const Profile& profile, const AudioStreamInfo& audio);

// A fix that changes only the sound (`change`: "-ar 48000"): the picture and the other streams are
// copied, the sound written by `encoder`, else by soundEncoder; mono tracks labelled with a channel
// (FL, FR …, as editing systems write them) are written as plain mono, which every encoder takes. The
// note says so where the sound written is another codec or bit depth than the master's.
Command soundFix(const Profile& profile, const MediaInfo& media, const std::string& change,
                 const std::optional<SoundEncoder>& encoder = std::nullopt);

// Says what sound a command writes by `encoder` where its codec or bit depth differ from the master's:
// " The command writes AAC sound where the master has 24-bit PCM."; empty where they do not.
std::string writtenSoundNote(const AudioStreamInfo& audio, const std::string& encoder);

// The filter that joins tracks `firstTrack` to `firstTrack + count - 1` (counted from 1) in `layout`,
// each placed on its channel by name: "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR".
std::string joinTracks(std::int64_t firstTrack, std::int64_t count, const std::string& layout);

// The picture a fix writes, as a container sees it.
struct Picture {
    std::string codec;  // "h264", "prores" …
    std::string pixFmt; // "yuv422p10le"
    bool intra = false; // AVC-Intra
    std::int64_t width = 0;
    std::int64_t height = 0;
    double rate = 0;
    bool interlaced = false;
    bool copied = true; // copied from the source as it is
};
// The source's picture, copied.
Picture copiedPicture(const MediaInfo& media);

// Ends a fix's options (`options`, which write `picture` and sound by `soundEncoder`, absent where the
// file has none, and copy the caption tracks where `captions`): the output goes to the source's
// container where it holds them, else to the first that does of the profile's own and MP4, MOV and
// MXF, named; fast start is kept where the output is MP4 or MOV and the source has it or the profile
// looks at it. Where no container holds them, no options, and a note that says why.
Command finish(const Profile& profile, const MediaInfo& media, std::string options,
               const std::optional<Picture>& picture, const std::optional<std::string>& soundEncoder,
               bool captions);

// A fix that encodes the picture again: the sound is copied and the picture written by the source's
// own encoder, profile and pixel format at its rate (within the profile's bounds, constant where the
// source's is), with its scan and field order, its frames' times and, for a long-GOP broadcast format,
// its GOP structure, unless the change says otherwise; the note names the codec, bit depth and chroma
// written where they differ from the source's. None for a codec without a known encoder.
struct PictureChange {
    std::vector<std::string> filters;   // "bwdif=mode=send_frame"
    std::string options;                // "-fps_mode cfr -r 25"
    std::optional<double> rate;         // the rate `options` set
    std::optional<std::string> encoder; // replaces the source's encoder, profile and pixel format
    std::optional<std::string> codec;   // the codec that encoder writes, when not the source's
    std::optional<std::string> pixFmt;  // replaces the source's pixel format
    std::vector<std::string> tags;      // colour tags set on the frames, as setparams names them ("range=tv")
    bool progressive = false;           // the change makes the picture progressive
    std::optional<std::int64_t> kbps;   // the rate to write, where the fix sets it
    bool constant = false;              // held constant, with a CBR declaration where the codec has one
};
std::optional<Command> pictureFix(const Profile& profile, const MediaInfo& media,
                                  const PictureChange& change);

// The gain (dB, one decimal) that brings a mix's loudness nearest the target within the tolerance
// while its true peak stays under the ceiling; none where no plain gain does.
std::optional<double> levelGain(double integrated, const std::optional<double>& truePeak, double target,
                                double tolerance, double ceiling, bool losslessOutput);

// The filters that apply a gain to one mix: the whole sound ("-af volume=-7.0dB"), or each track of
// `mix` among several ("-filter:a:6 volume=-3.0dB -filter:a:7 volume=-3.0dB"); without a mix, the first
// stream.
std::string gainChange(const MediaInfo& media, const AudioProgramme& programme,
                       const std::optional<MixPlace>& mix, double gain);

} // namespace detail

} // namespace trellmoor::Checker
