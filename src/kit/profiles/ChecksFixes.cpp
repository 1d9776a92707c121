// The ffmpeg options that fix texts quote. A fix mends one thing: everything else the file holds is
// copied, or written again the way the source has it, in a form the profile's own rows accept, so
// following the advice never fails a row that passed.

#include "ChecksInternal.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace trellmoor::Checker::detail {

namespace {

bool lossless(const std::string& encoder) {
    return Text::startsWith(encoder, "pcm_") || encoder == "flac" || encoder == "alac";
}

// The encoder that writes a probed audio codec, for the codecs ads are delivered in.
std::optional<std::string> audioEncoderFor(const std::string& codec, const std::string& rawCodecName) {
    static const std::map<std::string, std::string> encoders = {
        {"aac", "aac"},        {"ac3", "ac3"},      {"eac3", "eac3"},
        {"mp2", "mp2"},        {"flac", "flac"},    {"alac", "alac"},
        {"mp3", "libmp3lame"}, {"opus", "libopus"}, {"vorbis", "libvorbis"},
    };
    if (codec == "pcm")
        return Text::startsWith(rawCodecName, "pcm_") ? rawCodecName : std::string("pcm_s24le");
    const auto found = encoders.find(codec);
    return found == encoders.end() ? std::nullopt : std::optional(found->second);
}

// The usual rate the source was written at: the nearest common rate at or above 95 % of what the file
// declares (a 192k export declares a little under or over 192 kbit/s).
std::int64_t usualAudioRate(double kbps) {
    for (std::int64_t rate : {64, 96, 128, 160, 192, 256, 320, 384, 448, 512, 640})
        if (double(rate) >= kbps * 0.95)
            return rate;
    return Text::toInt64Or(std::ceil(kbps), 192);
}

// An x264 profile by the name ffprobe gives it.
std::optional<std::string> x264Profile(const std::optional<std::string>& probed) {
    static const std::map<std::string, std::string> names = {
        {"High", "high"},
        {"Main", "main"},
        {"Baseline", "baseline"},
        {"Constrained Baseline", "baseline"},
        {"High 10", "high10"},
        {"High 4:2:2", "high422"},
        {"High 4:4:4 Predictive", "high444"},
    };
    if (!probed)
        return std::nullopt;
    const auto found = names.find(*probed);
    return found == names.end() ? std::nullopt : std::optional(found->second);
}

// prores_ks's profile number of a flavour.
std::optional<int> proresNumber(const std::optional<std::string>& flavour) {
    static const std::map<std::string, int> numbers = {{"Proxy", 0}, {"LT", 1},   {"Standard", 2},
                                                       {"HQ", 3},    {"4444", 4}, {"4444 XQ", 5}};
    if (!flavour)
        return std::nullopt;
    const auto found = numbers.find(*flavour);
    return found == numbers.end() ? std::nullopt : std::optional(found->second);
}

const CodecOption* codecOption(const Profile& profile, const std::string& codec) {
    if (!profile.video)
        return nullptr;
    for (const CodecOption& option : profile.video->codecs)
        if (option.codec == codec)
            return &option;
    return nullptr;
}

} // namespace

std::string keepEveryStream(const MediaInfo& media) {
    const bool several = (media.audio && media.audio->streamCount > 1) ||
                         (media.subtitleStreams && !media.subtitleStreams->empty());
    return several ? "-map 0 -map -0:d " : "";
}

SoundEncoder soundEncoder(const Profile& profile, const AudioStreamInfo& audio) {
    const AudioRule* rule = profile.audio ? &*profile.audio : nullptr;
    const bool accepted =
        !rule || std::find(rule->codecs.begin(), rule->codecs.end(), audio.codec) != rule->codecs.end();
    std::optional<std::string> encoder;
    std::optional<double> sourceKbps;
    if (accepted) {
        encoder = audioEncoderFor(audio.codec, audio.rawCodecName);
        if (audio.bitrateKbps && std::isfinite(*audio.bitrateKbps) && *audio.bitrateKbps > 0)
            sourceKbps = *audio.bitrateKbps;
    }
    if (!encoder && rule) {
        const std::string wanted = rule->preferredCodec   ? *rule->preferredCodec
                                   : rule->codecs.empty() ? "aac"
                                                          : rule->codecs.front();
        encoder = audioEncoderFor(wanted, wanted == "pcm" ? "pcm_s24le" : wanted);
    }
    if (!encoder)
        encoder = "aac";
    SoundEncoder result;
    result.lossless = lossless(*encoder);
    result.options = "-c:a " + *encoder;
    if (!result.lossless) {
        std::int64_t kbps = sourceKbps ? usualAudioRate(*sourceKbps) : 192;
        if (rule && rule->minBitrateKbps)
            kbps = std::max(kbps, *rule->minBitrateKbps);
        result.options += " -b:a " + integer(kbps) + "k";
    }
    return result;
}

std::string soundFix(const Profile& profile, const MediaInfo& media, const std::string& change,
                     const std::optional<std::string>& encoder) {
    std::string options = keepEveryStream(media);
    if (media.video)
        options += "-c:v copy ";
    if (!change.empty())
        options += change + " ";
    options += encoder ? *encoder : soundEncoder(profile, *media.audio).options;
    return options;
}

std::string joinTracks(std::int64_t firstTrack, std::int64_t count, const std::string& layout) {
    // Every input is placed by name: ffmpeg would take an untagged mono track for a centre channel.
    static const std::vector<std::string> stereo = {"FL", "FR"};
    static const std::vector<std::string> surround = {"FL", "FR", "FC", "LFE", "BL", "BR"};
    static const std::vector<std::string> side = {"FL", "FR", "FC", "LFE", "SL", "SR"};
    const std::vector<std::string>* names = count == 2              ? &stereo
                                            : count != 6            ? nullptr
                                            : layout == "5.1(side)" ? &side
                                                                    : &surround;
    std::string inputs;
    std::vector<std::string> map;
    for (std::int64_t i = 0; i < count; ++i) {
        inputs += "[0:a:" + integer(firstTrack - 1 + i) + "]";
        if (names)
            map.push_back(integer(i) + ".0-" + (*names)[std::size_t(i)]);
    }
    std::string join = inputs + "join=inputs=" + integer(count) + ":channel_layout=" + layout;
    if (names)
        join += ":map=" + Text::join(map, "|");
    return join;
}

std::optional<std::string> pictureFix(const Profile& profile, const MediaInfo& media,
                                      const PictureChange& change) {
    if (!media.video)
        return std::nullopt;
    const VideoStreamInfo& video = *media.video;
    std::string codec = change.codec.value_or(video.codec);
    std::string encoder;
    if (change.encoder) {
        encoder = *change.encoder;
    } else if (video.codec == "h264") {
        encoder = "-c:v libx264";
        if (const auto name = x264Profile(video.encoderProfile))
            encoder += " -profile:v " + *name;
        encoder += " -pix_fmt " + video.pixFmt;
    } else if (video.codec == "hevc") {
        encoder = "-c:v libx265 -pix_fmt " + video.pixFmt;
    } else if (video.codec == "prores") {
        encoder = "-c:v prores_ks";
        if (const auto number = proresNumber(video.proresProfile))
            encoder += " -profile:v " + integer(*number);
        encoder += " -pix_fmt " + video.pixFmt;
    } else if (video.codec == "mpeg2video") {
        encoder = "-c:v mpeg2video -pix_fmt " + video.pixFmt;
    } else {
        return std::nullopt;
    }

    // The rate: the source's, at least the profile's minimum and at most its maximum, held constant
    // where the profile sets a minimum (an encoder left to itself undershoots on simple pictures).
    std::string rate;
    if (codec != "prores" && !change.fixedRate) {
        const CodecOption* option = codecOption(profile, codec);
        std::optional<std::int64_t> kbps = change.kbps;
        if (!kbps && video.bitrateKbps && std::isfinite(*video.bitrateKbps) && *video.bitrateKbps > 0)
            kbps = Text::toInt64Or(std::ceil(*video.bitrateKbps), 0);
        if (option && option->minBitrateKbps)
            kbps = std::max(kbps.value_or(0), *option->minBitrateKbps);
        if (option && option->maxBitrateKbps && kbps)
            kbps = std::min(*kbps, *option->maxBitrateKbps);
        const bool constant =
            change.constant || (option && (option->minBitrateKbps || option->cbrRequired.value_or(false)));
        if (kbps && *kbps > 0) {
            const std::string k = integer(*kbps) + "k";
            rate = " -b:v " + k;
            if (constant && (codec == "h264" || codec == "mpeg2video"))
                rate += " -minrate " + k + " -maxrate " + k + " -bufsize " + integer(*kbps / 2) + "k";
            if (constant && codec == "h264")
                rate += " -x264-params nal-hrd=cbr";
        }
    }

    std::string options = keepEveryStream(media);
    if (media.audio)
        options += "-c:a copy ";
    if (!change.filter.empty())
        options += change.filter + " ";
    return options + encoder + rate;
}

std::optional<double> levelGain(double integrated, const std::optional<double>& truePeak, double target,
                                double tolerance, double ceiling, bool losslessOutput) {
    // Measured figures carry one decimal; a lossy encoder overshoots the peaks a little.
    const double peakMargin = losslessOutput ? 0.1 : 0.5;
    double gain = Text::roundHalfAway(target - integrated, 1);
    if (truePeak) {
        const double room = ceiling - peakMargin - *truePeak;
        if (gain > room)
            gain = std::floor(room * 10 + 1e-9) / 10;
    } else if (gain > 0) {
        return std::nullopt; // raising sound whose peaks were not measured may clip it
    }
    if (integrated + gain < target - tolerance + 0.1 || integrated + gain > target + tolerance - 0.1)
        return std::nullopt;
    return gain;
}

std::string gainChange(const MediaInfo& media, const AudioProgramme& programme,
                       const std::optional<MixPlace>& mix, double gain) {
    const std::string volume = "volume=" + Text::format("%.1f", gain) + "dB";
    const std::int64_t streams = media.audio ? std::max<std::int64_t>(1, media.audio->streamCount) : 1;
    std::int64_t first = 1, last = 1;
    if (mix) {
        first = mix->firstTrack;
        last = programme.lastTrack(*mix);
    }
    if (first == 1 && last >= streams)
        return "-af " + volume;
    std::vector<std::string> filters;
    for (std::int64_t track = first; track <= last; ++track)
        filters.push_back("-filter:a:" + integer(track - 1) + " " + volume);
    return Text::join(filters, " ");
}

} // namespace trellmoor::Checker::detail
