/*
 * Turns delivery profiles into JSON and back, and picks a recommended bitrate from a profile's
 * ladder. Reading starts at Profile::decode, which parses the bytes and converts the top-level
 * object; that conversion pulls in the nested rules, each through its own pair of functions. Each
 * reader splits its keys into those the rule cannot do without and those that may be missing, and
 * a missing one stays distinguishable from any written value.
 */
#include "kit/profiles/Profile.h"

#include <algorithm>

namespace trellmoor {

std::string toString(ProfileGroup group) {
    switch (group) {
    case ProfileGroup::digital:
        return "digital";
    case ProfileGroup::broadcast:
        return "broadcast";
    case ProfileGroup::recommendation:
        return "recommendation";
    }
    // Reached only by a value outside the enumeration.
    return "digital";
}

// The candidates are listed by hand: a new group must be added here as well as in toString, or it
// could be written but not read back.
template <> std::optional<ProfileGroup> fromString<ProfileGroup>(std::string_view text) {
    for (auto group : {ProfileGroup::digital, ProfileGroup::broadcast, ProfileGroup::recommendation})
        if (text == toString(group))
            return group;
    return std::nullopt;
}

std::string toString(SlatePolicy policy) {
    switch (policy) {
    case SlatePolicy::forbidden:
        return "forbidden";
    case SlatePolicy::required:
        return "required";
    case SlatePolicy::optional:
        return "optional";
    }
    // As with the groups, only a value outside the enumeration gets here.
    return "optional";
}

// Matches the exact spellings of toString; text that fits none gives an empty result, not the
// "optional" that toString falls back to.
template <> std::optional<SlatePolicy> fromString<SlatePolicy>(std::string_view text) {
    for (auto policy : {SlatePolicy::forbidden, SlatePolicy::required, SlatePolicy::optional})
        if (text == toString(policy))
            return policy;
    return std::nullopt;
}

// MARK: Bitrate ladder

std::optional<BitrateLadderStep> BitrateLadderRule::step(std::int64_t width, std::int64_t height) const {
    // A vertical picture is classed by its width.
    const std::int64_t lines = std::min(width, height);
    // Stays null while no step is low enough for the picture.
    const BitrateLadderStep* chosen = nullptr;
    // The steps may be listed in any order. With steps at 720, 1080 and 2160 lines, a 1080x1920
    // picture has 1080 lines: 2160 is skipped and 1080 beats 720, wherever each is listed.
    for (const auto& candidate : steps) {
        if (candidate.minLines > lines)
            continue;
        // Strictly larger only, so the first listed of equal steps stays chosen.
        if (!chosen || candidate.minLines > chosen->minLines)
            chosen = &candidate;
    }
    // Happens when the ladder is empty or the picture is smaller than its lowest step.
    if (!chosen)
        return std::nullopt;
    // Returned as a copy, so the result does not depend on the rule staying alive.
    return *chosen;
}

// Picks the step by picture size, then one of its four figures by frame rate and dynamic range.
// Nothing is recommended when no step fits.
std::optional<BitrateLadderRule::Recommendation>
BitrateLadderRule::recommendedMbps(std::int64_t width, std::int64_t height, double fps, bool hdr) const {
    auto chosen = step(width, height);
    if (!chosen)
        return std::nullopt;
    // A NaN frame rate compares false, so it counts as not high.
    const bool high = fps > 40;
    // A missing HDR figure falls back to the SDR figure of the same frame-rate class: HDR at 60
    // fps without hdrHighMbps uses sdrHighMbps, not hdrMbps. The frame rate thus weighs more than
    // the dynamic range.
    double mbps = 0;
    if (hdr)
        mbps = high ? chosen->hdrHighMbps.value_or(chosen->sdrHighMbps)
                    : chosen->hdrMbps.value_or(chosen->sdrMbps);
    else
        mbps = high ? chosen->sdrHighMbps : chosen->sdrMbps;
    // The step goes along with the figure, so the caller can still read its name and the upper
    // ends of its ranges, which play no part in the choice.
    return Recommendation{*chosen, mbps};
}

// MARK: JSON

void to_json(Json& j, const ContainerRule& v) {
    jsonPut(j, "allowed", v.allowed);
    jsonPut(j, "preferred", v.preferred);
    jsonPut(j, "lowercaseExtensionRequired", v.lowercaseExtensionRequired);
    jsonPut(j, "fastStartRecommended", v.fastStartRecommended);
}

// Only the list of allowed containers is needed. The flags keep three states, true, false and not
// stated, so a profile that says nothing about fast start differs from one that says false.
void from_json(const Json& j, ContainerRule& v) {
    v.allowed = jsonRequired<std::vector<std::string>>(j, "allowed");
    v.preferred = jsonOptional<std::string>(j, "preferred");
    v.lowercaseExtensionRequired = jsonOptional<bool>(j, "lowercaseExtensionRequired");
    v.fastStartRecommended = jsonOptional<bool>(j, "fastStartRecommended");
}

void to_json(Json& j, const CodecOption& v) {
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "encoderProfiles", v.encoderProfiles);
    jsonPut(j, "encoderProfileNote", v.encoderProfileNote);
    jsonPut(j, "proresProfiles", v.proresProfiles);
    jsonPut(j, "minBitrateKbps", v.minBitrateKbps);
    jsonPut(j, "maxBitrateKbps", v.maxBitrateKbps);
    jsonPut(j, "cbrRequired", v.cbrRequired);
    jsonPut(j, "preferred", v.preferred);
}

// The codec name alone makes a valid option; everything else narrows it. Bitrates are whole
// kilobits per second here, whereas the bitrate ladder uses fractional megabits.
void from_json(const Json& j, CodecOption& v) {
    v.codec = jsonRequired<std::string>(j, "codec");
    v.encoderProfiles = jsonOptional<std::vector<std::string>>(j, "encoderProfiles");
    v.encoderProfileNote = jsonOptional<std::string>(j, "encoderProfileNote");
    v.proresProfiles = jsonOptional<std::vector<std::string>>(j, "proresProfiles");
    v.minBitrateKbps = jsonOptional<std::int64_t>(j, "minBitrateKbps");
    v.maxBitrateKbps = jsonOptional<std::int64_t>(j, "maxBitrateKbps");
    v.cbrRequired = jsonOptional<bool>(j, "cbrRequired");
    v.preferred = jsonOptional<bool>(j, "preferred");
}

void to_json(Json& j, const ResolutionOption& v) {
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "preferred", v.preferred);
}

// Both sides are needed, since a size with only one of them could not be compared with a picture.
void from_json(const Json& j, ResolutionOption& v) {
    v.width = jsonRequired<std::int64_t>(j, "width");
    v.height = jsonRequired<std::int64_t>(j, "height");
    v.preferred = jsonOptional<bool>(j, "preferred");
}

void to_json(Json& j, const LevelsRule& v) {
    jsonPut(j, "standard", v.standard);
    jsonPut(j, "tolerancePercent", v.tolerancePercent);
    jsonPut(j, "areaPercent", v.areaPercent);
    jsonPut(j, "rejectSeconds", v.rejectSeconds);
}

// No key is optional: a levels rule is either complete or left out of the video rule altogether,
// so no tolerance, area or duration is ever filled in silently.
void from_json(const Json& j, LevelsRule& v) {
    v.standard = jsonRequired<std::string>(j, "standard");
    v.tolerancePercent = jsonRequired<double>(j, "tolerancePercent");
    v.areaPercent = jsonRequired<double>(j, "areaPercent");
    v.rejectSeconds = jsonRequired<double>(j, "rejectSeconds");
}

void to_json(Json& j, const VideoRule& v) {
    jsonPut(j, "codecs", v.codecs);
    jsonPut(j, "resolutions", v.resolutions);
    jsonPut(j, "squarePixelsRequired", v.squarePixelsRequired);
    jsonPut(j, "progressiveRequired", v.progressiveRequired);
    jsonPut(j, "interlacedAllowedRates", v.interlacedAllowedRates);
    jsonPut(j, "chromaPreferred", v.chromaPreferred);
    jsonPut(j, "chromaAccepted", v.chromaAccepted);
    jsonPut(j, "levels", v.levels);
}

// Codecs and resolutions must be given, though the lists themselves are not checked for content
// here. The nested options and the levels rule are converted by their own readers above.
void from_json(const Json& j, VideoRule& v) {
    v.codecs = jsonRequired<std::vector<CodecOption>>(j, "codecs");
    v.resolutions = jsonRequired<std::vector<ResolutionOption>>(j, "resolutions");
    v.squarePixelsRequired = jsonOptional<bool>(j, "squarePixelsRequired");
    v.progressiveRequired = jsonOptional<bool>(j, "progressiveRequired");
    // Rates are doubles, so fractional ones such as 29.97 can be listed.
    v.interlacedAllowedRates = jsonOptional<std::vector<double>>(j, "interlacedAllowedRates");
    v.chromaPreferred = jsonOptional<std::string>(j, "chromaPreferred");
    v.chromaAccepted = jsonOptional<std::vector<std::string>>(j, "chromaAccepted");
    v.levels = jsonOptional<LevelsRule>(j, "levels");
}

void to_json(Json& j, const FrameRateRule& v) {
    jsonPut(j, "allowed", v.allowed);
    jsonPut(j, "preferred", v.preferred);
    jsonPut(j, "constantRequired", v.constantRequired);
    jsonPut(j, "duplicateFramesForbidden", v.duplicateFramesForbidden);
    jsonPut(j, "telecineForbidden", v.telecineForbidden);
}

// The allowed rates are needed; the preferred ones are a separate list, and nothing here checks
// that they are among the allowed.
void from_json(const Json& j, FrameRateRule& v) {
    v.allowed = jsonRequired<std::vector<double>>(j, "allowed");
    v.preferred = jsonOptional<std::vector<double>>(j, "preferred");
    v.constantRequired = jsonOptional<bool>(j, "constantRequired");
    v.duplicateFramesForbidden = jsonOptional<bool>(j, "duplicateFramesForbidden");
    v.telecineForbidden = jsonOptional<bool>(j, "telecineForbidden");
}

void to_json(Json& j, const AudioRule& v) {
    jsonPut(j, "codecs", v.codecs);
    jsonPut(j, "preferredCodec", v.preferredCodec);
    jsonPut(j, "minBitrateKbps", v.minBitrateKbps);
    jsonPut(j, "sampleRates", v.sampleRates);
    jsonPut(j, "bitDepths", v.bitDepths);
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "channelOptions", v.channelOptions);
    jsonPut(j, "maxStreams", v.maxStreams);
}

// Codecs and sample rates are needed. A single channel count and a list of channel options are
// independent keys: both may be present, and this reader neither merges them nor prefers one.
void from_json(const Json& j, AudioRule& v) {
    v.codecs = jsonRequired<std::vector<std::string>>(j, "codecs");
    v.preferredCodec = jsonOptional<std::string>(j, "preferredCodec");
    v.minBitrateKbps = jsonOptional<std::int64_t>(j, "minBitrateKbps");
    v.sampleRates = jsonRequired<std::vector<std::int64_t>>(j, "sampleRates");
    v.bitDepths = jsonOptional<std::vector<std::int64_t>>(j, "bitDepths");
    v.channels = jsonOptional<std::int64_t>(j, "channels");
    v.channelOptions = jsonOptional<std::vector<std::int64_t>>(j, "channelOptions");
    v.maxStreams = jsonOptional<std::int64_t>(j, "maxStreams");
}

void to_json(Json& j, const LoudnessRule& v) {
    j = Json::object(); // an empty rule is still written as an object: its presence means something
    jsonPut(j, "targetLKFS", v.targetLKFS);
    jsonPut(j, "toleranceLU", v.toleranceLU);
    jsonPut(j, "peakSource", v.peakSource);
    jsonPut(j, "maxTruePeakDb", v.maxTruePeakDb);
    jsonPut(j, "minTruePeakDb", v.minTruePeakDb);
    jsonPut(j, "maxSilenceSeconds", v.maxSilenceSeconds);
    jsonPut(j, "recommendedMaxTruePeakDb", v.recommendedMaxTruePeakDb);
    jsonPut(j, "autoNormalized", v.autoNormalized);
}

// Every key is optional, so an empty object is a valid rule. Code that folds these rules must test
// each value before using it, as LoudnessTarget::across does with the target and
// TruePeakRule::across with the two peak limits.
void from_json(const Json& j, LoudnessRule& v) {
    v.targetLKFS = jsonOptional<double>(j, "targetLKFS");
    v.toleranceLU = jsonOptional<double>(j, "toleranceLU");
    v.peakSource = jsonOptional<std::string>(j, "peakSource");
    v.maxTruePeakDb = jsonOptional<double>(j, "maxTruePeakDb");
    v.minTruePeakDb = jsonOptional<double>(j, "minTruePeakDb");
    v.maxSilenceSeconds = jsonOptional<double>(j, "maxSilenceSeconds");
    // Kept apart from maxTruePeakDb, which is the one that TruePeakRule::across folds; this value
    // does not affect that ceiling.
    v.recommendedMaxTruePeakDb = jsonOptional<double>(j, "recommendedMaxTruePeakDb");
    v.autoNormalized = jsonOptional<bool>(j, "autoNormalized");
}

void to_json(Json& j, const DurationRule& v) {
    // Needed for the same reason as in the loudness rule: no key is mandatory, so without it a
    // rule with nothing set would not come out as an object.
    j = Json::object();
    jsonPut(j, "frameAccurateSeconds", v.frameAccurateSeconds);
    jsonPut(j, "minSeconds", v.minSeconds);
    jsonPut(j, "maxSeconds", v.maxSeconds);
}

// The limits are read as they stand; a minimum above the maximum is not noticed here.
void from_json(const Json& j, DurationRule& v) {
    v.frameAccurateSeconds = jsonOptional<bool>(j, "frameAccurateSeconds");
    v.minSeconds = jsonOptional<double>(j, "minSeconds");
    v.maxSeconds = jsonOptional<double>(j, "maxSeconds");
}

void to_json(Json& j, const ContentRule& v) {
    // All the keys below are optional too, so the object has to be created explicitly to keep an
    // empty rule.
    j = Json::object();
    jsonPut(j, "slate", v.slate);
    jsonPut(j, "slateLayout", v.slateLayout);
    jsonPut(j, "slateSeconds", v.slateSeconds);
    jsonPut(j, "slateBlackSeconds", v.slateBlackSeconds);
    jsonPut(j, "slateMuteRequired", v.slateMuteRequired);
    jsonPut(j, "slateTwoPopAllowed", v.slateTwoPopAllowed);
    jsonPut(j, "slateTwoPopMaxDbFS", v.slateTwoPopMaxDbFS);
    jsonPut(j, "slateMustShow", v.slateMustShow);
    jsonPut(j, "maxTailFadeFrames", v.maxTailFadeFrames);
    jsonPut(j, "letterboxForbidden", v.letterboxForbidden);
    jsonPut(j, "headTailBlackForbidden", v.headTailBlackForbidden);
    jsonPut(j, "textSafeFraction", v.textSafeFraction);
    jsonPut(j, "textRejectFraction", v.textRejectFraction);
    jsonPut(j, "textClearOfZones", v.textClearOfZones);
}

// A content rule may state any part and leave out the rest. The slate policy is absent when not
// given, which is not the same as the policy named "optional".
void from_json(const Json& j, ContentRule& v) {
    v.slate = jsonOptional<SlatePolicy>(j, "slate");
    v.slateLayout = jsonOptional<std::string>(j, "slateLayout");
    v.slateSeconds = jsonOptional<double>(j, "slateSeconds");
    v.slateBlackSeconds = jsonOptional<double>(j, "slateBlackSeconds");
    v.slateMuteRequired = jsonOptional<bool>(j, "slateMuteRequired");
    v.slateTwoPopAllowed = jsonOptional<bool>(j, "slateTwoPopAllowed");
    v.slateTwoPopMaxDbFS = jsonOptional<double>(j, "slateTwoPopMaxDbFS");
    v.slateMustShow = jsonOptional<std::vector<std::string>>(j, "slateMustShow");
    v.maxTailFadeFrames = jsonOptional<std::int64_t>(j, "maxTailFadeFrames");
    v.letterboxForbidden = jsonOptional<bool>(j, "letterboxForbidden");
    v.headTailBlackForbidden = jsonOptional<bool>(j, "headTailBlackForbidden");
    // These last three keys drive checkTextPlacement. If neither fraction is given and the zone
    // list is missing or empty, that check adds no rows at all.
    v.textSafeFraction = jsonOptional<double>(j, "textSafeFraction");
    v.textRejectFraction = jsonOptional<double>(j, "textRejectFraction");
    v.textClearOfZones = jsonOptional<std::vector<std::string>>(j, "textClearOfZones");
}

void to_json(Json& j, const FileRule& v) {
    // Again an object from the start, because a file rule may have no key set.
    j = Json::object();
    jsonPut(j, "maxBytes", v.maxBytes);
    jsonPut(j, "recommendedMaxBytes", v.recommendedMaxBytes);
    jsonPut(j, "namePattern", v.namePattern);
    jsonPut(j, "nameNote", v.nameNote);
}

// The hard limit and the recommended one are separate keys, and either can be given without the
// other. Sizes are 64-bit, so limits above 4 GB fit.
void from_json(const Json& j, FileRule& v) {
    v.maxBytes = jsonOptional<std::int64_t>(j, "maxBytes");
    v.recommendedMaxBytes = jsonOptional<std::int64_t>(j, "recommendedMaxBytes");
    v.namePattern = jsonOptional<std::string>(j, "namePattern");
    v.nameNote = jsonOptional<std::string>(j, "nameNote");
}

// The Max values are written beside the base figures and not folded into them, so a range survives
// a round trip.
void to_json(Json& j, const BitrateLadderStep& v) {
    jsonPut(j, "name", v.name);
    jsonPut(j, "minLines", v.minLines);
    jsonPut(j, "sdrMbps", v.sdrMbps);
    jsonPut(j, "sdrMbpsMax", v.sdrMbpsMax);
    jsonPut(j, "sdrHighMbps", v.sdrHighMbps);
    jsonPut(j, "sdrHighMbpsMax", v.sdrHighMbpsMax);
    jsonPut(j, "hdrMbps", v.hdrMbps);
    jsonPut(j, "hdrMbpsMax", v.hdrMbpsMax);
    jsonPut(j, "hdrHighMbps", v.hdrHighMbps);
    jsonPut(j, "hdrHighMbpsMax", v.hdrHighMbpsMax);
}

// The two SDR figures are needed because recommendedMbps falls back on them and has nothing
// further to fall back on. The HDR figures may be missing for that same reason.
void from_json(const Json& j, BitrateLadderStep& v) {
    v.name = jsonRequired<std::string>(j, "name");
    v.minLines = jsonRequired<std::int64_t>(j, "minLines");
    v.sdrMbps = jsonRequired<double>(j, "sdrMbps");
    v.sdrMbpsMax = jsonOptional<double>(j, "sdrMbpsMax");
    v.sdrHighMbps = jsonRequired<double>(j, "sdrHighMbps");
    v.sdrHighMbpsMax = jsonOptional<double>(j, "sdrHighMbpsMax");
    v.hdrMbps = jsonOptional<double>(j, "hdrMbps");
    v.hdrMbpsMax = jsonOptional<double>(j, "hdrMbpsMax");
    v.hdrHighMbps = jsonOptional<double>(j, "hdrHighMbps");
    v.hdrHighMbpsMax = jsonOptional<double>(j, "hdrHighMbpsMax");
}

void to_json(Json& j, const BitrateLadderRule& v) {
    jsonPut(j, "steps", v.steps);
}

// The order of the array is kept. It matters only between steps of equal minLines, where the first
// listed wins.
void from_json(const Json& j, BitrateLadderRule& v) {
    v.steps = jsonRequired<std::vector<BitrateLadderStep>>(j, "steps");
}

// Each rule block is handed to its own writer. The blocks are optional, and one that is present
// but empty must still be written: read back, it counts as present.
void to_json(Json& j, const Profile& v) {
    jsonPut(j, "id", v.id);
    jsonPut(j, "name", v.name);
    jsonPut(j, "shortName", v.shortName);
    jsonPut(j, "group", v.group);
    jsonPut(j, "sourceURL", v.sourceURL);
    jsonPut(j, "verifiedDate", v.verifiedDate);
    jsonPut(j, "inferred", v.inferred);
    jsonPut(j, "notes", v.notes);
    jsonPut(j, "container", v.container);
    jsonPut(j, "video", v.video);
    jsonPut(j, "frameRate", v.frameRate);
    jsonPut(j, "audio", v.audio);
    jsonPut(j, "loudness", v.loudness);
    jsonPut(j, "duration", v.duration);
    jsonPut(j, "content", v.content);
    jsonPut(j, "file", v.file);
    jsonPut(j, "recommendedBitrate", v.recommendedBitrate);
}

// Only the identity, the group and the source details are needed; any rule block may be missing.
// Users of a profile test for a block first: checkTextPlacement returns at once without content,
// and the loudness folding skips a profile without loudness.
void from_json(const Json& j, Profile& v) {
    v.id = jsonRequired<std::string>(j, "id");
    v.name = jsonRequired<std::string>(j, "name");
    v.shortName = jsonOptional<std::string>(j, "shortName");
    v.group = jsonRequired<ProfileGroup>(j, "group");
    v.sourceURL = jsonRequired<std::string>(j, "sourceURL");
    v.verifiedDate = jsonRequired<std::string>(j, "verifiedDate");
    v.inferred = jsonOptional<bool>(j, "inferred");
    v.notes = jsonOptional<std::string>(j, "notes");
    v.container = jsonOptional<ContainerRule>(j, "container");
    v.video = jsonOptional<VideoRule>(j, "video");
    v.frameRate = jsonOptional<FrameRateRule>(j, "frameRate");
    v.audio = jsonOptional<AudioRule>(j, "audio");
    v.loudness = jsonOptional<LoudnessRule>(j, "loudness");
    v.duration = jsonOptional<DurationRule>(j, "duration");
    v.content = jsonOptional<ContentRule>(j, "content");
    v.file = jsonOptional<FileRule>(j, "file");
    v.recommendedBitrate = jsonOptional<BitrateLadderRule>(j, "recommendedBitrate");
}

// Parsing and conversion are the only steps: no ranges are checked and no defaults are put in, so
// a profile carries just what the bytes state.
Profile Profile::decode(std::string_view bytes) {
    return JsonIO::read<Profile>(parseJson(bytes));
}

} // namespace trellmoor
