#pragma once

// The one description of a media file: what probing learned about the container and its streams, and
// what the measuring pass and the later analysis stages measured. The workspace stores it as JSON whose
// keys are the field names, so the key set is a stored format.

#include "kit/base/Json.h"
#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trellmoor {

// Hypothetical reference decoder facts of an H.264 or HEVC stream.
struct HRDInfo {
    bool present = false;
    std::optional<bool> cbrFlag;
    std::optional<double> declaredBitrateKbps;
};

// HDR side data of the first frame; every field may be missing.
struct HDRMetadata {
    std::optional<std::int64_t> maxCLL;
    std::optional<std::int64_t> maxFALL;
    std::optional<std::string> masteringDisplay;
    std::optional<double> masteringPeakNits;

    bool operator==(const HDRMetadata&) const = default;
};

// The detected active picture: its size and top-left corner in the coded picture, pixels.
struct CropRect {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator==(const CropRect&) const = default;
};

// One piece of on-screen text held on screen: seconds from the start of the file and its box as
// fractions of the picture, origin at the top left.
struct TextRegion {
    double start = 0;
    double end = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string text;

    bool operator==(const TextRegion&) const = default;
};

struct VideoStreamInfo {
    std::string codec;
    std::string rawCodecName;
    std::optional<std::string> proresProfile;
    std::optional<std::string> encoderProfile;
    std::optional<std::int64_t> level;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string pixFmt;
    std::optional<std::string> chroma;
    std::optional<std::string> sampleAspect;
    std::optional<std::string> fieldOrder;
    double nominalFrameRate = 0;
    std::optional<std::int64_t> frameCount;
    double durationSeconds = 0;
    std::optional<double> bitrateKbps;
    bool isVFR = false;
    std::optional<std::string> vfrDetail;
    std::optional<HRDInfo> hrd;
    std::vector<double> bitratePerSecondKbps;
    std::optional<std::string> colorTransfer;
    std::optional<bool> closedCaptions;
    std::optional<std::string> colorRange;
    std::optional<std::string> colorSpace;
    std::optional<std::string> colorPrimaries;
    std::optional<std::int64_t> bitDepth;
    std::optional<HDRMetadata> hdr;

    // true for "pc", false for "tv", absent for anything else (exact spelling).
    std::optional<bool> isFullRange() const;
};

// One audio stream of the file, as far as the programme's layout needs it.
struct AudioTrack {
    std::int64_t channels = 0;
    std::optional<std::string> channelLayout;
    std::optional<double> durationSeconds;

    bool operator==(const AudioTrack&) const = default;
};

// The sound that loudness, true peak, loudness range, phase and the meters are measured on, and the
// channels whose levels are checked. Broadcast masters carry their mix as separate mono tracks: then
// the leading tracks are joined into the programme (tracks 1 and 2 as left and right, or six as 5.1)
// and every track is level-checked. Otherwise the first stream is the programme, as it is.
struct AudioProgramme {
    std::int64_t joinedTracks = 0;     // 0: the first stream as it is; else that many leading mono tracks
    std::int64_t channels = 0;         // the programme's channels
    std::optional<std::string> layout; // the programme's channel layout name
    std::int64_t trackCount = 1;       // audio streams in the file
    bool allMono = false;              // every audio stream of the file is mono
    // The tracks whose levels are checked, in file order: every track when joined (as many as one
    // graph can merge, 64 channels), else the first stream alone.
    std::vector<AudioTrack> tracks;

    bool joined() const { return joinedTracks > 0; }
    // Channels whose levels are checked, those of `tracks` together.
    std::int64_t levelChannels() const;
    // "tracks 1–2 as stereo"; empty when the first stream is the programme.
    std::string tracksText() const;
    // "stereo on tracks 1–2 of 4 mono tracks"; empty when the first stream is the programme.
    std::string layoutText() const;

    bool operator==(const AudioProgramme&) const = default;
};

struct AudioStreamInfo {
    std::string codec;
    std::string rawCodecName;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::optional<std::int64_t> bitDepth;
    std::optional<double> bitrateKbps;
    std::int64_t streamCount = 0;
    std::optional<double> durationSeconds;
    std::optional<std::string> channelLayout;
    // Every audio stream in file order; written only when the file has more than one.
    std::optional<std::vector<AudioTrack>> tracks;

    // Where the programme is, worked out from the tracks.
    AudioProgramme programme() const;
};

struct SubtitleStreamInfo {
    std::int64_t index = 0;
    std::string codec;
    std::optional<std::string> language;

    // Subtitle codecs that carry text rather than pictures.
    static const std::set<std::string>& textCodecs();
    // The codec is one of textCodecs (exact, case-sensitive).
    bool isText() const;

    bool operator==(const SubtitleStreamInfo&) const = default;
};

// Results of the measuring pass and of the later analysis stages.
struct SignalInfo {
    std::optional<double> integratedLKFS;
    std::optional<double> truePeakDb;
    std::optional<double> loudnessRangeLU;
    std::optional<double> longestSilenceSeconds;
    double headBlackSeconds = 0;
    double tailBlackSeconds = 0;
    double headFreezeSeconds = 0;
    std::optional<CropRect> activePicture;
    std::optional<double> interlacedRatio;
    std::optional<std::vector<TimeSpan>> blackRuns;
    std::optional<std::vector<TimeSpan>> audioIslands;
    std::optional<double> leaderToneHz;
    std::optional<double> leaderPopPeakDb;
    // Set before the 2-pop measurement, so it stays true when no pop was found.
    std::optional<bool> leaderToneChecked;
    std::optional<double> headSilenceSeconds;
    std::optional<std::vector<std::string>> slateTextLines;
    std::optional<std::vector<TextRegion>> textRegions;
    std::optional<bool> textScanAttempted;
    std::optional<PictureLevels> levels;
    std::optional<FrameCadence> cadence;
    std::optional<StereoPhase> phase;
    std::optional<std::vector<ChannelLevel>> channelLevels;
    std::optional<ChannelLevelSeries> channelSeries;
    std::optional<DetailEstimate> detail;
    // Where integrated loudness and loudness range were measured from, when not from the file's start:
    // the end of a leader with sound in it, so a line-up tone does not count as the programme's.
    std::optional<double> loudnessFromSeconds;
};

struct MediaInfo {
    static constexpr std::int64_t currentAnalysisVersion = 5;

    std::filesystem::path url;
    std::int64_t fileSizeBytes = 0;
    std::string formatName;
    std::string containerKind;
    double durationSeconds = 0;
    std::optional<VideoStreamInfo> video;
    std::optional<AudioStreamInfo> audio;
    std::optional<SignalInfo> signal;
    std::optional<bool> moovBeforeMdat;
    std::optional<std::vector<SubtitleStreamInfo>> subtitleStreams;
    std::optional<std::int64_t> analysisVersion;
    std::optional<std::string> startTimecode;

    // A description made by an older analysis is out of date and is analysed again. So is one of
    // several audio streams that does not list them: it was measured on its first stream alone.
    bool isCurrentAnalysis() const;

    // Size, duration, picture size and codec label joined by " · ".
    std::string summaryLine() const;

    // The file-size text of the system, decimal units ("45.7 MB", "1.23 GB").
    static std::string formatBytes(std::int64_t bytes);
};

void to_json(Json& j, const HRDInfo& v);
void from_json(const Json& j, HRDInfo& v);
void to_json(Json& j, const HDRMetadata& v);
void from_json(const Json& j, HDRMetadata& v);
void to_json(Json& j, const CropRect& v);
void from_json(const Json& j, CropRect& v);
void to_json(Json& j, const TextRegion& v);
void from_json(const Json& j, TextRegion& v);
void to_json(Json& j, const VideoStreamInfo& v);
void from_json(const Json& j, VideoStreamInfo& v);
void to_json(Json& j, const AudioTrack& v);
void from_json(const Json& j, AudioTrack& v);
void to_json(Json& j, const AudioStreamInfo& v);
void from_json(const Json& j, AudioStreamInfo& v);
void to_json(Json& j, const SubtitleStreamInfo& v);
void from_json(const Json& j, SubtitleStreamInfo& v);
void to_json(Json& j, const SignalInfo& v);
void from_json(const Json& j, SignalInfo& v);
void to_json(Json& j, const MediaInfo& v);
void from_json(const Json& j, MediaInfo& v);

} // namespace trellmoor
