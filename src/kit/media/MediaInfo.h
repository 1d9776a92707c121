#pragma once

// The one description of a media file: what probing learned about the container and its streams, and
// what the measuring pass and the later analysis stages measured. The workspace stores it as JSON whose
// keys are the field names, so the key set is a stored format.

#include "kit/base/FrameTime.h"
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
    // "tt" or "bb" where the stream declares no field order but its pictures are coded as fields, upper
    // or lower first (AVC-Intra in MOV or MP4); absent otherwise, and in descriptions made before it was
    // recorded.
    std::optional<std::string> codedFieldOrder;
    double nominalFrameRate = 0;
    // The rate the stream declares (its timestamps' own rate), which a picture that dropped frames
    // keeps while its average falls; absent in descriptions made before it was recorded.
    std::optional<double> declaredFrameRate;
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
    // Where the picture sits on the file's timeline, seconds from the file's start: its first frame and
    // the end of its last. Absent in descriptions made before they were recorded.
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    // true when `bitrateKbps` was measured from the stream's packets because the container declares none.
    std::optional<bool> bitrateMeasured;

    // true for "pc", false for "tv", absent for anything else (exact spelling).
    std::optional<bool> isFullRange() const;
    // H.264 in one of its Intra profiles (AVC-Intra).
    bool isAvcIntra() const;
    // The stream declares its pictures as fields: `fieldOrder` is "tt", "tb", "bb" or "bt".
    bool declaresFields() const;
    // The order the pictures' fields are shown in: the declared one where it names fields, else how the
    // pictures are coded where that was read, else the declared one ("progressive", "unknown" or none).
    std::optional<std::string> shownFieldOrder() const;
    // Whether the upper field is shown first, as FFmpeg names field orders: coded field first, then
    // shown field first, so "tb" (coded upper first) shows the lower field first. True for "tt" and
    // "bt", false for "bb" and "tb"; none for a picture that shows no fields.
    std::optional<bool> upperFieldFirst() const;
};

// One audio stream of the file, as far as the programme's layout needs it.
struct AudioTrack {
    std::int64_t channels = 0;
    std::optional<std::string> channelLayout;
    std::optional<double> durationSeconds;

    bool operator==(const AudioTrack&) const = default;
};

// Where one mix sits among separate tracks: `channels` channels in the layout `layout`, from the first
// channel of track `firstTrack` (counted from 1) on.
struct MixPlace {
    std::int64_t firstTrack = 1;
    std::int64_t channels = 2;
    std::string layout = "stereo";

    bool operator==(const MixPlace&) const = default;
};

// The sound that loudness, true peak, loudness range, phase and the meters are measured on, and the
// channels whose levels are checked. Broadcast masters carry their mixes as separate mono tracks: then
// the tracks are merged, every track is level-checked, and the programme is taken out of the merge
// (tracks 1 and 2 as left and right, or six tracks as 5.1), with at most one other mix beside it (the
// stereo fold-down after a 5.1, or a 5.1 after a stereo programme). Otherwise the first stream is the
// programme, as it is.
struct AudioProgramme {
    std::int64_t joinedTracks = 0;     // 0: the first stream as it is; else the tracks the programme spans
    std::int64_t firstTrack = 1;       // the programme's first track, counted from 1
    std::int64_t channels = 0;         // the programme's channels
    std::optional<std::string> layout; // the programme's channel layout name
    std::int64_t trackCount = 1;       // audio streams in the file
    bool allMono = false;              // every audio stream of the file is mono
    // The tracks whose levels are checked, in file order: every track when joined (as many as one
    // graph can merge, 64 channels), else the first stream alone.
    std::vector<AudioTrack> tracks;
    // Every mix the merged tracks may carry, which the measuring pass measures side by side so that
    // the programme can be chosen from what it finds; empty when the first stream is the programme.
    std::vector<MixPlace> mixes;
    // The other mix the tracks carry, scored on its own: the stereo fold-down after a 5.1, or a 5.1
    // after a stereo programme.
    std::optional<MixPlace> otherMix;
    // The pair after a stereo programme (tracks 3 and 4: M&E or description): named, kept out.
    std::optional<MixPlace> secondPair;
    // Why the tracks were read so and what the rest carry ("LFE on track 4", "tracks 5–8 silent").
    std::vector<std::string> reasons;

    // A track carries sound when its RMS level is above this (dBFS); an LFE track has this much less
    // RMS above `lfeBandHz` than in all.
    static constexpr double soundRmsDb = -60;
    static constexpr double lfeBandHz = 200;
    static constexpr double lfeBandDropDb = 10;

    bool joined() const { return joinedTracks > 0; }
    // The programme's own place among the tracks; absent when the first stream is the programme.
    std::optional<MixPlace> place() const;
    // Channels whose levels are checked, those of `tracks` together.
    std::int64_t levelChannels() const;
    // The first channel of a mix among the merged tracks' channels, counted from 0.
    std::int64_t firstChannel(const MixPlace& mix) const;
    // The last track a mix spans, counted from 1.
    std::int64_t lastTrack(const MixPlace& mix) const;
    // The tracks a mix spans: "tracks 7–8", "track 7" (one stereo track).
    std::string tracksOf(const MixPlace& mix) const;
    // "stereo on tracks 7–8", "stereo on track 7", "5.1 on tracks 1–6".
    std::string placeText(const MixPlace& mix) const;
    // The programme's place text; empty when the first stream is the programme.
    std::string tracksText() const;
    // The programme's place text and the reasons: "stereo on tracks 1–2; tracks 5–8 silent".
    std::string description() const;
    // "stereo on tracks 1–2 of 4 mono tracks" and the reasons; empty when the first stream is the
    // programme.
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
    // Where the sound sits on the file's timeline, seconds from the file's start: its first sample and
    // the end of its last. Absent in descriptions made before they were recorded.
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    // true when `bitrateKbps` was measured from the stream's packets because the container declares none.
    std::optional<bool> bitrateMeasured;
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

// The loudness of one mix that separate tracks carry, measured in the pass beside the programme's.
struct TrackMix {
    std::int64_t firstTrack = 1; // counted from 1
    std::int64_t channels = 2;
    std::optional<double> integratedLKFS;
    std::optional<double> truePeakDb;
    std::optional<double> loudnessRangeLU;

    bool operator==(const TrackMix&) const = default;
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
    // true when the 2-pop's tone was timed by its zero crossings. A pop measured without it was read as
    // the spectral centroid of the window, which reads a short 1 kHz burst well above 1 kHz.
    std::optional<bool> leaderToneTimed;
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
    // Every mix that separate mono tracks may carry, the programme's among them, each with its own
    // loudness; absent when the first stream is the programme.
    std::optional<std::vector<TrackMix>> trackMixes;

    // A 2-pop was measured, and its tone read as the spectral centroid rather than timed.
    bool leaderToneUntimed() const;

    // The measured loudness of the mix at that place, when it was measured.
    const TrackMix* trackMix(const MixPlace& place) const;
    TrackMix* trackMix(const MixPlace& place);
};

// The programme and the other mixes that the audio streams carry. Separate mono tracks are read by
// their channel tags; untagged ones by what `measured` found on them (a 5.1 needs its centre, LFE and
// surround tracks playing and the LFE track nearly silent above 200 Hz), else as stereo on tracks 1–2.
// `wantedChannels` (a profile's 2 or 6) makes the other mix the programme when it has that many
// channels and the programme has not.
AudioProgramme audioProgramme(const AudioStreamInfo& audio, const SignalInfo* measured,
                              std::optional<std::int64_t> wantedChannels = std::nullopt);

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
    // several audio streams that does not list them (it was measured on its first stream alone), one
    // of tracks that may carry more than one mix whose measurements lack the mixes (their layout was
    // guessed from the count of tracks), and one whose 2-pop tone was not timed (leaderToneUntimed).
    bool isCurrentAnalysis() const;

    // The audio programme, read from the tracks and what the pass measured on them (audioProgramme).
    AudioProgramme programme(std::optional<std::int64_t> wantedChannels = std::nullopt) const;

    // Where picture and sound part company on the file's timeline, in seconds. Each figure is 0 unless
    // both streams' own times on that side are known and differ by more than a frame, and by more than
    // 0.05 s (about what an audio encoder's priming shifts its stream by): a file whose streams agree
    // reads as if it had no gaps.
    struct StreamGaps {
        double soundBeforePicture = 0; // sound plays this long before the first frame
        double soundAfterPicture = 0;  // sound plays on this long after the last frame
        double pictureBeforeSound = 0; // the picture runs this long before the sound starts
        double pictureAfterSound = 0;  // the picture runs on this long after the sound ends

        // The picture leaves part of the sound uncovered.
        bool pictureShort() const { return soundBeforePicture > 0 || soundAfterPicture > 0; }
        bool any() const { return pictureShort() || pictureBeforeSound > 0 || pictureAfterSound > 0; }
    };
    StreamGaps streamGaps() const;
    // Where the picture's first frame lies on the file's timeline, seconds, when it starts a moment after
    // the sound without a gap between them (an audio encoder's priming, a concatenation of such files):
    // the picture's own figures count from that frame, as the player counts its frames. 0 for a picture
    // that starts first, or after a gap, which is placed on the file's timeline as it plays.
    double pictureStart() const;
    // Where the picture starts as the player and the findings place its frames: well after its sound, on
    // the sound's timeline; a moment after it, counted from its first frame (pictureStart).
    FrameTime::PictureStart picturePlace() const;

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
void to_json(Json& j, const TrackMix& v);
void from_json(const Json& j, TrackMix& v);
void to_json(Json& j, const SignalInfo& v);
void from_json(const Json& j, SignalInfo& v);
void to_json(Json& j, const MediaInfo& v);
void from_json(const Json& j, MediaInfo& v);

} // namespace trellmoor
