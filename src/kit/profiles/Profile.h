#pragma once

// A platform profile: one destination's technical delivery requirements, decoded from one JSON file.
// Each rule record drives one family of checks; an absent record sets no requirement of that kind.
// Decoding is strict about kinds and required keys at every depth and ignores unknown keys; it does not
// range-check values or look up zone ids.

#include "kit/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// Kind of destination, in sort order: the profile list sorts by group in this order, then by name.
enum class ProfileGroup { digital, broadcast, recommendation };
std::string toString(ProfileGroup group);
template <> std::optional<ProfileGroup> fromString<ProfileGroup>(std::string_view text);

// Whether a file must start on the ad itself, must carry a slate and leader, or may carry one.
enum class SlatePolicy { forbidden, required, optional };
std::string toString(SlatePolicy policy);
template <> std::optional<SlatePolicy> fromString<SlatePolicy>(std::string_view text);

struct ContainerRule {
    std::vector<std::string> allowed;
    std::optional<std::string> preferred;
    std::optional<bool> lowercaseExtensionRequired;
    std::optional<bool> fastStartRecommended;
};

struct CodecOption {
    std::string codec;
    std::optional<std::vector<std::string>> encoderProfiles;
    std::optional<std::string> encoderProfileNote;
    std::optional<std::vector<std::string>> proresProfiles;
    std::optional<std::int64_t> minBitrateKbps;
    std::optional<std::int64_t> maxBitrateKbps;
    std::optional<bool> cbrRequired;
    std::optional<bool> preferred;
};

struct ResolutionOption {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<bool> preferred;
};

// The rejection window of the picture-levels row; `standard` is a name only.
struct LevelsRule {
    std::string standard;
    double tolerancePercent = 0;
    double areaPercent = 0;
    double rejectSeconds = 0;
};

struct VideoRule {
    std::vector<CodecOption> codecs;
    std::vector<ResolutionOption> resolutions;
    std::optional<bool> squarePixelsRequired;
    std::optional<bool> progressiveRequired;
    std::optional<std::vector<double>> interlacedAllowedRates;
    std::optional<std::string> chromaPreferred;
    std::optional<std::vector<std::string>> chromaAccepted;
    std::optional<LevelsRule> levels;
};

struct FrameRateRule {
    std::vector<double> allowed;
    std::optional<std::vector<double>> preferred;
    std::optional<bool> constantRequired;
    std::optional<bool> duplicateFramesForbidden;
    std::optional<bool> telecineForbidden;
};

struct AudioRule {
    std::vector<std::string> codecs;
    std::optional<std::string> preferredCodec;
    std::optional<std::int64_t> minBitrateKbps;
    std::vector<std::int64_t> sampleRates;
    std::optional<std::vector<std::int64_t>> bitDepths;
    std::optional<std::int64_t> channels;
    std::optional<std::vector<std::int64_t>> channelOptions;
    std::optional<std::int64_t> maxStreams;
};

// Present even when empty: its presence asks the analysis for the measuring pass.
struct LoudnessRule {
    std::optional<double> targetLKFS;
    std::optional<double> toleranceLU;
    std::optional<std::string> peakSource;
    std::optional<double> maxTruePeakDb;
    std::optional<double> minTruePeakDb;
    std::optional<double> maxSilenceSeconds;
    std::optional<double> recommendedMaxTruePeakDb;
    std::optional<bool> autoNormalized;
};

struct DurationRule {
    std::optional<bool> frameAccurateSeconds;
    std::optional<double> minSeconds;
    std::optional<double> maxSeconds;
};

// Present even when empty: its presence asks the analysis for the measuring pass.
struct ContentRule {
    std::optional<SlatePolicy> slate;
    std::optional<std::string> slateLayout;
    std::optional<double> slateSeconds;
    std::optional<double> slateBlackSeconds;
    std::optional<bool> slateMuteRequired;
    std::optional<bool> slateTwoPopAllowed;
    std::optional<double> slateTwoPopMaxDbFS;
    std::optional<std::vector<std::string>> slateMustShow;
    std::optional<std::int64_t> maxTailFadeFrames;
    std::optional<bool> letterboxForbidden;
    std::optional<bool> headTailBlackForbidden;
    std::optional<double> textSafeFraction;
    std::optional<double> textRejectFraction;
    std::optional<std::vector<std::string>> textClearOfZones;
};

struct FileRule {
    std::optional<std::int64_t> maxBytes;
    std::optional<std::int64_t> recommendedMaxBytes;
    std::optional<std::string> namePattern;
    std::optional<std::string> nameNote;
};

// One picture-size class of the bitrate ladder. Rates are in Mbit/s; a high frame rate is one above 40
// frames per second. The *Max fields are the upper ends of published ranges and are not read.
struct BitrateLadderStep {
    std::string name;
    std::int64_t minLines = 0;
    double sdrMbps = 0;
    std::optional<double> sdrMbpsMax;
    double sdrHighMbps = 0;
    std::optional<double> sdrHighMbpsMax;
    std::optional<double> hdrMbps;
    std::optional<double> hdrMbpsMax;
    std::optional<double> hdrHighMbps;
    std::optional<double> hdrHighMbpsMax;
};

// Recommended video bitrate by picture size.
struct BitrateLadderRule {
    std::vector<BitrateLadderStep> steps;

    struct Recommendation {
        BitrateLadderStep step;
        double mbps = 0;
    };

    // The step for a picture: classed by its shorter side, the step with the largest `minLines` not above
    // it (the first listed among equals); none when the picture is smaller than every step.
    std::optional<BitrateLadderStep> step(std::int64_t width, std::int64_t height) const;
    // The chosen step and its rate for the frame rate (high above 40 fps) and dynamic range; an HDR
    // column that is absent falls back to the standard-range column of the same frame-rate class.
    std::optional<Recommendation> recommendedMbps(std::int64_t width, std::int64_t height, double fps,
                                                  bool hdr) const;
};

struct Profile {
    std::string id;
    std::string name;
    std::optional<std::string> shortName;
    ProfileGroup group = ProfileGroup::digital;
    std::string sourceURL;
    std::string verifiedDate; // "yyyy-MM-dd"
    std::optional<bool> inferred;
    std::optional<std::string> notes;
    std::optional<ContainerRule> container;
    std::optional<VideoRule> video;
    std::optional<FrameRateRule> frameRate;
    std::optional<AudioRule> audio;
    std::optional<LoudnessRule> loudness;
    std::optional<DurationRule> duration;
    std::optional<ContentRule> content;
    std::optional<FileRule> file;
    std::optional<BitrateLadderRule> recommendedBitrate;

    // A set of recommendations rather than requirements: its report shows a fail as a warning.
    bool isAdvisory() const { return group == ProfileGroup::recommendation; }

    // Decodes one profile file's bytes; throws JsonError when the text is not a valid profile.
    static Profile decode(std::string_view bytes);
};

void to_json(Json& j, const ContainerRule& v);
void from_json(const Json& j, ContainerRule& v);
void to_json(Json& j, const CodecOption& v);
void from_json(const Json& j, CodecOption& v);
void to_json(Json& j, const ResolutionOption& v);
void from_json(const Json& j, ResolutionOption& v);
void to_json(Json& j, const LevelsRule& v);
void from_json(const Json& j, LevelsRule& v);
void to_json(Json& j, const VideoRule& v);
void from_json(const Json& j, VideoRule& v);
void to_json(Json& j, const FrameRateRule& v);
void from_json(const Json& j, FrameRateRule& v);
void to_json(Json& j, const AudioRule& v);
void from_json(const Json& j, AudioRule& v);
void to_json(Json& j, const LoudnessRule& v);
void from_json(const Json& j, LoudnessRule& v);
void to_json(Json& j, const DurationRule& v);
void from_json(const Json& j, DurationRule& v);
void to_json(Json& j, const ContentRule& v);
void from_json(const Json& j, ContentRule& v);
void to_json(Json& j, const FileRule& v);
void from_json(const Json& j, FileRule& v);
void to_json(Json& j, const BitrateLadderStep& v);
void from_json(const Json& j, BitrateLadderStep& v);
void to_json(Json& j, const BitrateLadderRule& v);
void from_json(const Json& j, BitrateLadderRule& v);
void to_json(Json& j, const Profile& v);
void from_json(const Json& j, Profile& v);

} // namespace trellmoor
