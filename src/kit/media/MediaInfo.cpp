#include "kit/media/MediaInfo.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trellmoor {

std::optional<bool> VideoStreamInfo::isFullRange() const {
    if (colorRange == "pc")
        return true;
    if (colorRange == "tv")
        return false;
    return std::nullopt;
}

const std::set<std::string>& SubtitleStreamInfo::textCodecs() {
    static const std::set<std::string> codecs{"mov_text", "subrip", "srt",     "webvtt", "text",
                                              "ass",      "ssa",    "eia_608", "tx3g"};
    return codecs;
}

bool SubtitleStreamInfo::isText() const {
    return textCodecs().count(codec) > 0;
}

namespace {

std::string upperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string codecLabel(const VideoStreamInfo& video) {
    if (video.codec != "prores")
        return upperASCII(video.codec);
    if (!video.proresProfile)
        return "ProRes";
    if (Text::startsWith(*video.proresProfile, "4444"))
        return "ProRes " + *video.proresProfile;
    return "ProRes 422 " + *video.proresProfile;
}

// The number with the given decimals, trailing zeros (and a bare point) dropped: 1.50 -> "1.5", 2.00 -> "2".
std::string trimmedNumber(double value, int decimals) {
    std::string text = Text::format("%.*f", decimals, value);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

// MARK: Audio programme

namespace {

// The channel a mono stream's layout names ("1 channels (FL)" as ffprobe prints it, or a bare "FL");
// empty for a stream that names none ("mono", which is also how a centre channel reads, "unknown",
// "1 channels" or nothing).
std::string monoChannel(const std::optional<std::string>& layout) {
    if (!layout)
        return {};
    std::string name = *layout;
    const auto open = name.rfind('(');
    if (open != std::string::npos && name.back() == ')')
        name = name.substr(open + 1, name.size() - open - 2);
    const bool channelName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return channelName ? name : std::string();
}

// A graph merges at most 64 inputs and 64 channels.
constexpr std::int64_t mergeLimit = 64;

// The 5.1 layout that six leading mono tracks carry, when they do. Tagged tracks say it by their
// channels, in the order L, R, C, LFE and the surround pair; untagged ones by their count: six to
// eight tracks are 5.1 with, at most, a stereo fold-down after it, where a stereo-first master has
// four or sixteen.
std::optional<std::string> surroundLayout(const std::vector<AudioTrack>& tracks) {
    if (tracks.size() < 6)
        return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 6; ++i) {
        if (tracks[i].channels != 1)
            return std::nullopt;
        names.push_back(monoChannel(tracks[i].channelLayout));
    }
    const bool tagged =
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
    if (!tagged)
        return tracks.size() <= 8 ? std::optional<std::string>("5.1") : std::nullopt;
    const bool front =
        names[0] == "FL" && names[1] == "FR" && (names[2].empty() || names[2] == "FC") && names[3] == "LFE";
    if (front && names[4] == "BL" && names[5] == "BR")
        return "5.1";
    if (front && names[4] == "SL" && names[5] == "SR")
        return "5.1(side)";
    return std::nullopt;
}

std::string trackRange(std::int64_t count) {
    return "tracks 1\u2013" + std::to_string(count);
}

std::string layoutName(const std::optional<std::string>& layout) {
    return layout && Text::startsWith(*layout, "5.1") ? "5.1" : layout.value_or("");
}

} // namespace

AudioProgramme AudioStreamInfo::programme() const {
    AudioProgramme p;
    p.channels = channels;
    p.layout = channelLayout;
    p.tracks = {AudioTrack{channels, channelLayout, durationSeconds}};
    if (!tracks || tracks->size() < 2) {
        p.trackCount = std::max<std::int64_t>(1, streamCount);
        p.allMono = channels == 1 && p.trackCount == 1;
        return p;
    }
    const std::vector<AudioTrack>& all = *tracks;
    p.trackCount = static_cast<std::int64_t>(all.size());
    p.allMono = std::all_of(all.begin(), all.end(), [](const AudioTrack& t) { return t.channels == 1; });
    if (all[0].channels != 1 || all[1].channels != 1)
        return p;

    if (auto surround = surroundLayout(all)) {
        p.joinedTracks = 6;
        p.channels = 6;
        p.layout = surround;
    } else {
        p.joinedTracks = 2;
        p.channels = 2;
        p.layout = "stereo";
    }
    p.tracks.clear();
    std::int64_t merged = 0;
    for (const AudioTrack& track : all) {
        if (track.channels < 1 || merged + track.channels > mergeLimit)
            break;
        merged += track.channels;
        p.tracks.push_back(track);
    }
    return p;
}

std::int64_t AudioProgramme::levelChannels() const {
    std::int64_t sum = 0;
    for (const AudioTrack& track : tracks)
        sum += track.channels;
    return sum;
}

std::string AudioProgramme::tracksText() const {
    if (!joined())
        return {};
    return trackRange(joinedTracks) + " as " + layoutName(layout);
}

std::string AudioProgramme::layoutText() const {
    if (!joined())
        return {};
    return layoutName(layout) + " on " + trackRange(joinedTracks) + " of " + std::to_string(trackCount) +
           (allMono ? " mono tracks" : " tracks");
}

bool MediaInfo::isCurrentAnalysis() const {
    if (analysisVersion != currentAnalysisVersion)
        return false;
    return !audio || audio->streamCount < 2 || audio->tracks.has_value();
}

std::string MediaInfo::formatBytes(std::int64_t bytes) {
    // Decimal multiples; whole kilobytes, one decimal for megabytes, two from gigabytes on, the way the
    // usual desktop file-size text reads ("820 KB", "45.7 MB", "1.23 GB").
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const char* sign = negative ? "-" : "";
    if (magnitude < 1000)
        return Text::format("%s%.0f %s", sign, magnitude, magnitude == 1 ? "byte" : "bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = magnitude / 1000;
    int unit = 0;
    for (;;) {
        double rounded = Text::roundHalfAway(value, decimals[unit]);
        // A value that rounds up to 1000 of one unit reads as 1 of the next.
        if (rounded < 1000 || unit == 5) {
            return std::string(sign) + trimmedNumber(rounded, decimals[unit]) + " " + units[unit];
        }
        value /= 1000;
        ++unit;
    }
}

std::string MediaInfo::summaryLine() const {
    std::vector<std::string> parts;
    parts.push_back(formatBytes(fileSizeBytes));
    if (durationSeconds > 0)
        parts.push_back(Text::format("%.1fs", durationSeconds));
    if (video) {
        parts.push_back(Text::format("%lldx%lld", static_cast<long long>(video->width),
                                     static_cast<long long>(video->height)));
        parts.push_back(codecLabel(*video));
    }
    return Text::join(parts, " \u00B7 ");
}

// MARK: JSON

void to_json(Json& j, const HRDInfo& v) {
    j = Json::object();
    jsonPut(j, "present", v.present);
    jsonPut(j, "cbrFlag", v.cbrFlag);
    jsonPut(j, "declaredBitrateKbps", v.declaredBitrateKbps);
}

void from_json(const Json& j, HRDInfo& v) {
    v.present = jsonRequired<bool>(j, "present");
    v.cbrFlag = jsonOptional<bool>(j, "cbrFlag");
    v.declaredBitrateKbps = jsonOptional<double>(j, "declaredBitrateKbps");
}

void to_json(Json& j, const HDRMetadata& v) {
    j = Json::object();
    jsonPut(j, "maxCLL", v.maxCLL);
    jsonPut(j, "maxFALL", v.maxFALL);
    jsonPut(j, "masteringDisplay", v.masteringDisplay);
    jsonPut(j, "masteringPeakNits", v.masteringPeakNits);
}

void from_json(const Json& j, HDRMetadata& v) {
    v.maxCLL = jsonOptional<std::int64_t>(j, "maxCLL");
    v.maxFALL = jsonOptional<std::int64_t>(j, "maxFALL");
    v.masteringDisplay = jsonOptional<std::string>(j, "masteringDisplay");
    v.masteringPeakNits = jsonOptional<double>(j, "masteringPeakNits");
}

void to_json(Json& j, const CropRect& v) {
    j = Json::object();
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
}

void from_json(const Json& j, CropRect& v) {
    v.width = jsonRequired<std::int64_t>(j, "width");
    v.height = jsonRequired<std::int64_t>(j, "height");
    v.x = jsonRequired<std::int64_t>(j, "x");
    v.y = jsonRequired<std::int64_t>(j, "y");
}

void to_json(Json& j, const TextRegion& v) {
    j = Json::object();
    jsonPut(j, "start", v.start);
    jsonPut(j, "end", v.end);
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "text", v.text);
}

void from_json(const Json& j, TextRegion& v) {
    v.start = jsonRequired<double>(j, "start");
    v.end = jsonRequired<double>(j, "end");
    v.x = jsonRequired<double>(j, "x");
    v.y = jsonRequired<double>(j, "y");
    v.width = jsonRequired<double>(j, "width");
    v.height = jsonRequired<double>(j, "height");
    v.text = jsonRequired<std::string>(j, "text");
}

void to_json(Json& j, const VideoStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "rawCodecName", v.rawCodecName);
    jsonPut(j, "proresProfile", v.proresProfile);
    jsonPut(j, "encoderProfile", v.encoderProfile);
    jsonPut(j, "level", v.level);
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "pixFmt", v.pixFmt);
    jsonPut(j, "chroma", v.chroma);
    jsonPut(j, "sampleAspect", v.sampleAspect);
    jsonPut(j, "fieldOrder", v.fieldOrder);
    jsonPut(j, "nominalFrameRate", v.nominalFrameRate);
    jsonPut(j, "frameCount", v.frameCount);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "bitrateKbps", v.bitrateKbps);
    jsonPut(j, "isVFR", v.isVFR);
    jsonPut(j, "vfrDetail", v.vfrDetail);
    jsonPut(j, "hrd", v.hrd);
    jsonPut(j, "bitratePerSecondKbps", v.bitratePerSecondKbps);
    jsonPut(j, "colorTransfer", v.colorTransfer);
    jsonPut(j, "closedCaptions", v.closedCaptions);
    jsonPut(j, "colorRange", v.colorRange);
    jsonPut(j, "colorSpace", v.colorSpace);
    jsonPut(j, "colorPrimaries", v.colorPrimaries);
    jsonPut(j, "bitDepth", v.bitDepth);
    jsonPut(j, "hdr", v.hdr);
}

void from_json(const Json& j, VideoStreamInfo& v) {
    v.codec = jsonRequired<std::string>(j, "codec");
    v.rawCodecName = jsonRequired<std::string>(j, "rawCodecName");
    v.proresProfile = jsonOptional<std::string>(j, "proresProfile");
    v.encoderProfile = jsonOptional<std::string>(j, "encoderProfile");
    v.level = jsonOptional<std::int64_t>(j, "level");
    v.width = jsonRequired<std::int64_t>(j, "width");
    v.height = jsonRequired<std::int64_t>(j, "height");
    v.pixFmt = jsonRequired<std::string>(j, "pixFmt");
    v.chroma = jsonOptional<std::string>(j, "chroma");
    v.sampleAspect = jsonOptional<std::string>(j, "sampleAspect");
    v.fieldOrder = jsonOptional<std::string>(j, "fieldOrder");
    v.nominalFrameRate = jsonRequired<double>(j, "nominalFrameRate");
    v.frameCount = jsonOptional<std::int64_t>(j, "frameCount");
    v.durationSeconds = jsonRequired<double>(j, "durationSeconds");
    v.bitrateKbps = jsonOptional<double>(j, "bitrateKbps");
    v.isVFR = jsonRequired<bool>(j, "isVFR");
    v.vfrDetail = jsonOptional<std::string>(j, "vfrDetail");
    v.hrd = jsonOptional<HRDInfo>(j, "hrd");
    v.bitratePerSecondKbps = jsonRequired<std::vector<double>>(j, "bitratePerSecondKbps");
    v.colorTransfer = jsonOptional<std::string>(j, "colorTransfer");
    v.closedCaptions = jsonOptional<bool>(j, "closedCaptions");
    v.colorRange = jsonOptional<std::string>(j, "colorRange");
    v.colorSpace = jsonOptional<std::string>(j, "colorSpace");
    v.colorPrimaries = jsonOptional<std::string>(j, "colorPrimaries");
    v.bitDepth = jsonOptional<std::int64_t>(j, "bitDepth");
    v.hdr = jsonOptional<HDRMetadata>(j, "hdr");
}

void to_json(Json& j, const AudioStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "rawCodecName", v.rawCodecName);
    jsonPut(j, "sampleRate", v.sampleRate);
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "bitDepth", v.bitDepth);
    jsonPut(j, "bitrateKbps", v.bitrateKbps);
    jsonPut(j, "streamCount", v.streamCount);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "channelLayout", v.channelLayout);
    jsonPut(j, "tracks", v.tracks);
}

void from_json(const Json& j, AudioStreamInfo& v) {
    v.codec = jsonRequired<std::string>(j, "codec");
    v.rawCodecName = jsonRequired<std::string>(j, "rawCodecName");
    v.sampleRate = jsonRequired<std::int64_t>(j, "sampleRate");
    v.channels = jsonRequired<std::int64_t>(j, "channels");
    v.bitDepth = jsonOptional<std::int64_t>(j, "bitDepth");
    v.bitrateKbps = jsonOptional<double>(j, "bitrateKbps");
    v.streamCount = jsonRequired<std::int64_t>(j, "streamCount");
    v.durationSeconds = jsonOptional<double>(j, "durationSeconds");
    v.channelLayout = jsonOptional<std::string>(j, "channelLayout");
    v.tracks = jsonOptional<std::vector<AudioTrack>>(j, "tracks");
}

void to_json(Json& j, const AudioTrack& v) {
    j = Json::object();
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "channelLayout", v.channelLayout);
    jsonPut(j, "durationSeconds", v.durationSeconds);
}

void from_json(const Json& j, AudioTrack& v) {
    v.channels = jsonRequired<std::int64_t>(j, "channels");
    v.channelLayout = jsonOptional<std::string>(j, "channelLayout");
    v.durationSeconds = jsonOptional<double>(j, "durationSeconds");
}

void to_json(Json& j, const SubtitleStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "index", v.index);
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "language", v.language);
}

void from_json(const Json& j, SubtitleStreamInfo& v) {
    v.index = jsonRequired<std::int64_t>(j, "index");
    v.codec = jsonRequired<std::string>(j, "codec");
    v.language = jsonOptional<std::string>(j, "language");
}

void to_json(Json& j, const SignalInfo& v) {
    j = Json::object();
    jsonPut(j, "integratedLKFS", v.integratedLKFS);
    jsonPut(j, "truePeakDb", v.truePeakDb);
    jsonPut(j, "loudnessRangeLU", v.loudnessRangeLU);
    jsonPut(j, "longestSilenceSeconds", v.longestSilenceSeconds);
    jsonPut(j, "headBlackSeconds", v.headBlackSeconds);
    jsonPut(j, "tailBlackSeconds", v.tailBlackSeconds);
    jsonPut(j, "headFreezeSeconds", v.headFreezeSeconds);
    jsonPut(j, "activePicture", v.activePicture);
    jsonPut(j, "interlacedRatio", v.interlacedRatio);
    jsonPut(j, "blackRuns", v.blackRuns);
    jsonPut(j, "audioIslands", v.audioIslands);
    jsonPut(j, "leaderToneHz", v.leaderToneHz);
    jsonPut(j, "leaderPopPeakDb", v.leaderPopPeakDb);
    jsonPut(j, "leaderToneChecked", v.leaderToneChecked);
    jsonPut(j, "headSilenceSeconds", v.headSilenceSeconds);
    jsonPut(j, "slateTextLines", v.slateTextLines);
    jsonPut(j, "textRegions", v.textRegions);
    jsonPut(j, "textScanAttempted", v.textScanAttempted);
    jsonPut(j, "levels", v.levels);
    jsonPut(j, "cadence", v.cadence);
    jsonPut(j, "phase", v.phase);
    jsonPut(j, "channelLevels", v.channelLevels);
    jsonPut(j, "channelSeries", v.channelSeries);
    jsonPut(j, "detail", v.detail);
    jsonPut(j, "loudnessFromSeconds", v.loudnessFromSeconds);
}

void from_json(const Json& j, SignalInfo& v) {
    v.integratedLKFS = jsonOptional<double>(j, "integratedLKFS");
    v.truePeakDb = jsonOptional<double>(j, "truePeakDb");
    v.loudnessRangeLU = jsonOptional<double>(j, "loudnessRangeLU");
    v.longestSilenceSeconds = jsonOptional<double>(j, "longestSilenceSeconds");
    v.headBlackSeconds = jsonRequired<double>(j, "headBlackSeconds");
    v.tailBlackSeconds = jsonRequired<double>(j, "tailBlackSeconds");
    v.headFreezeSeconds = jsonRequired<double>(j, "headFreezeSeconds");
    v.activePicture = jsonOptional<CropRect>(j, "activePicture");
    v.interlacedRatio = jsonOptional<double>(j, "interlacedRatio");
    v.blackRuns = jsonOptional<std::vector<TimeSpan>>(j, "blackRuns");
    v.audioIslands = jsonOptional<std::vector<TimeSpan>>(j, "audioIslands");
    v.leaderToneHz = jsonOptional<double>(j, "leaderToneHz");
    v.leaderPopPeakDb = jsonOptional<double>(j, "leaderPopPeakDb");
    v.leaderToneChecked = jsonOptional<bool>(j, "leaderToneChecked");
    v.headSilenceSeconds = jsonOptional<double>(j, "headSilenceSeconds");
    v.slateTextLines = jsonOptional<std::vector<std::string>>(j, "slateTextLines");
    v.textRegions = jsonOptional<std::vector<TextRegion>>(j, "textRegions");
    v.textScanAttempted = jsonOptional<bool>(j, "textScanAttempted");
    v.levels = jsonOptional<PictureLevels>(j, "levels");
    v.cadence = jsonOptional<FrameCadence>(j, "cadence");
    v.phase = jsonOptional<StereoPhase>(j, "phase");
    v.channelLevels = jsonOptional<std::vector<ChannelLevel>>(j, "channelLevels");
    v.channelSeries = jsonOptional<ChannelLevelSeries>(j, "channelSeries");
    v.detail = jsonOptional<DetailEstimate>(j, "detail");
    v.loudnessFromSeconds = jsonOptional<double>(j, "loudnessFromSeconds");
}

void to_json(Json& j, const MediaInfo& v) {
    j = Json::object();
    jsonPut(j, "url", v.url);
    jsonPut(j, "fileSizeBytes", v.fileSizeBytes);
    jsonPut(j, "formatName", v.formatName);
    jsonPut(j, "containerKind", v.containerKind);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "video", v.video);
    jsonPut(j, "audio", v.audio);
    jsonPut(j, "signal", v.signal);
    jsonPut(j, "moovBeforeMdat", v.moovBeforeMdat);
    jsonPut(j, "subtitleStreams", v.subtitleStreams);
    jsonPut(j, "analysisVersion", v.analysisVersion);
    jsonPut(j, "startTimecode", v.startTimecode);
}

void from_json(const Json& j, MediaInfo& v) {
    v.url = jsonRequired<std::filesystem::path>(j, "url");
    v.fileSizeBytes = jsonRequired<std::int64_t>(j, "fileSizeBytes");
    v.formatName = jsonRequired<std::string>(j, "formatName");
    v.containerKind = jsonRequired<std::string>(j, "containerKind");
    v.durationSeconds = jsonRequired<double>(j, "durationSeconds");
    v.video = jsonOptional<VideoStreamInfo>(j, "video");
    v.audio = jsonOptional<AudioStreamInfo>(j, "audio");
    v.signal = jsonOptional<SignalInfo>(j, "signal");
    v.moovBeforeMdat = jsonOptional<bool>(j, "moovBeforeMdat");
    v.subtitleStreams = jsonOptional<std::vector<SubtitleStreamInfo>>(j, "subtitleStreams");
    v.analysisVersion = jsonOptional<std::int64_t>(j, "analysisVersion");
    v.startTimecode = jsonOptional<std::string>(j, "startTimecode");
}

} // namespace trellmoor
