// The ffmpeg options that fix texts quote. A fix mends one thing: everything else the file holds is
// copied, or written again the way the source has it, in a form the profile's own rows accept, so
// following the advice never fails a row that passed.

#include "ChecksInternal.h"
#include "kit/base/Text.h"
#include "kit/media/Prober.h"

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

bool among(const std::string& value, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* entry) { return value == entry; });
}

// The field an interlaced picture shows first: upper (true) or lower; none for a progressive one, as
// the stream declares it or, for AVC-Intra in MOV or MP4, which declare none, as its pictures are
// coded. A description made before that was recorded counts AVC-Intra whose frames measure interlaced
// as upper field first, as HD interlace is.
std::optional<bool> topFieldFirst(const MediaInfo& media) {
    const VideoStreamInfo& video = *media.video;
    if (const std::optional<bool> upper = video.upperFieldFirst())
        return upper;
    if (video.isAvcIntra() && !video.codedFieldOrder && media.signal && media.signal->interlacedRatio &&
        *media.signal->interlacedRatio > 0.2)
        return true;
    return std::nullopt;
}

// Writes each mono track that is labelled with a channel (FL, FR …) as plain mono: the AAC encoder,
// for one, refuses a single labelled channel. The samples are unchanged.
std::string labelledMonoAsMono(const AudioStreamInfo& audio) {
    const std::vector<AudioTrack> tracks =
        audio.tracks ? *audio.tracks : std::vector<AudioTrack>{{audio.channels, audio.channelLayout}};
    std::vector<std::size_t> labelled;
    bool allMono = true;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        allMono = allMono && tracks[i].channels == 1;
        if (tracks[i].channels == 1 && tracks[i].channelLayout && *tracks[i].channelLayout != "mono")
            labelled.push_back(i);
    }
    if (labelled.empty())
        return "";
    if (allMono)
        return " -ac 1";
    std::string options;
    for (std::size_t i : labelled)
        options += " -ac:a:" + integer(std::int64_t(i)) + " 1";
    return options;
}

// The value that follows `name` among options ("-pix_fmt yuv420p" gives "yuv420p").
std::optional<std::string> optionValue(const std::string& options, const std::string& name) {
    const std::vector<std::string> words = Text::split(options, ' ');
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == name)
            return words[i + 1];
    return std::nullopt;
}

// ffmpeg's MOV writer names 10-bit H.264 of the AVC-Intra frame sizes by the AVC-Intra tags at these
// rates (whole frames per second, cut toward zero), whatever the stream is, and drops the parameters a
// reader needs for any other: such a file does not decode. A picture it encodes as fields is named
// plain H.264; one copied as fields is judged by the interlaced tags.
bool movLabelsAvcIntra(const Picture& picture) {
    if (picture.codec != "h264" || picture.intra)
        return false;
    const std::int64_t rate = std::int64_t(picture.rate);
    const auto rateIn = [&](std::initializer_list<std::int64_t> rates) {
        return std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    const auto at = [&](std::int64_t width, std::int64_t height) {
        return picture.width == width && picture.height == height;
    };
    const bool progressive = !picture.interlaced;
    if (picture.pixFmt == "yuv422p10le") {
        if (at(3840, 2160) || at(4096, 2160) || at(2048, 1080))
            return true;
        if (at(1920, 1080))
            return progressive ? rateIn({24, 25, 30}) : picture.copied && rateIn({25, 50, 60});
        if (at(1280, 720))
            return progressive && rateIn({24, 25, 30, 50, 60});
    } else if (picture.pixFmt == "yuv420p10le") {
        if (at(960, 720))
            return progressive && rateIn({24, 25, 30, 50, 60});
        if (at(1440, 1080))
            return progressive ? rateIn({24, 25, 30}) : picture.copied && rateIn({50, 60});
    }
    return false;
}

std::string pictureName(const std::string& codec) {
    static const std::map<std::string, std::string> names = {
        {"h264", "H.264"},        {"hevc", "HEVC"}, {"prores", "ProRes"}, {"mpeg2video", "MPEG-2 video"},
        {"dnxhd", "DNxHD/DNxHR"}, {"dvvideo", "DV"}};
    const auto found = names.find(codec);
    return found == names.end() ? codec : found->second;
}

std::string soundName(const std::string& encoder) {
    if (Text::startsWith(encoder, "pcm_"))
        return "PCM";
    static const std::map<std::string, std::string> names = {
        {"aac", "AAC"}, {"ac3", "AC-3"}, {"eac3", "E-AC-3"}, {"libmp3lame", "MP3"}, {"libopus", "Opus"}};
    const auto found = names.find(encoder);
    return found == names.end() ? upper(encoder) : found->second;
}

// Sound as a delivery names it, by its encoder: "24-bit PCM", "AAC".
std::string soundKind(const std::string& encoder) {
    if (Text::startsWith(encoder, "pcm_") && encoder.size() > 5) {
        const std::string bits = encoder.substr(5, encoder.find_first_not_of("0123456789", 5) - 5);
        if (!bits.empty())
            return bits + "-bit " + (encoder[4] == 'f' ? "float " : "") + "PCM";
    }
    return soundName(encoder);
}

std::string captionName(const std::string& codec) {
    if (codec == "eia_608")
        return "CEA-608 caption tracks";
    if (codec == "mov_text")
        return "timed-text caption tracks";
    return codec + " caption tracks";
}

// Why ffmpeg cannot write a container of `kind` holding this picture, sound (by its encoder, or the
// codec copied) and these caption tracks; none where it can. `source`: the container is the source's,
// which already holds what is copied.
std::optional<std::string> refusal(const std::string& kind, const std::optional<Picture>& picture,
                                   const std::optional<std::string>& sound,
                                   const std::vector<std::string>& captions, bool source) {
    const std::string name = upper(kind);
    const bool trustPicture = source && picture && picture->copied;
    // MXF declares the fields of AVC-Intra, which carries no field order in its own stream.
    if ((kind == "mp4" || kind == "mov") && picture && picture->intra && picture->interlaced &&
        !picture->copied)
        return "ffmpeg's " + name + " writer declares no field order for AVC-Intra";
    if (kind == "mp4") {
        if (picture && !trustPicture && !among(picture->codec, {"h264", "hevc", "mpeg4", "av1", "vp9"}))
            return name + " cannot hold " + pictureName(picture->codec);
        if (sound &&
            !among(*sound, {"aac", "ac3", "eac3", "mp3", "libmp3lame", "mp2", "alac", "opus", "libopus"}))
            return name + " cannot hold " + soundName(*sound) + " sound";
        for (const std::string& codec : captions)
            if (codec != "mov_text")
                return name + " cannot hold " + captionName(codec);
    } else if (kind == "mov") {
        if (picture && movLabelsAvcIntra(*picture))
            return "ffmpeg's MOV writer labels this 10-bit H.264 picture as AVC-Intra, which it is not";
        if (sound && !Text::startsWith(*sound, "pcm_") &&
            !among(*sound, {"aac", "ac3", "eac3", "mp3", "libmp3lame", "mp2", "alac"}))
            return name + " cannot hold " + soundName(*sound) + " sound";
        for (const std::string& codec : captions)
            if (codec != "mov_text" && codec != "eia_608")
                return name + " cannot hold " + captionName(codec);
    } else if (kind == "mxf") {
        if (picture && !trustPicture && !among(picture->codec, {"mpeg2video", "dnxhd", "dvvideo"}) &&
            !(picture->codec == "h264" && picture->intra))
            return name + " cannot hold " + pictureName(picture->codec);
        if (sound && !among(*sound, {"pcm_s16le", "pcm_s24le"}))
            return name + " cannot hold " + soundName(*sound) + " sound";
        if (!captions.empty())
            return name + " cannot hold " + captionName(captions.front());
    }
    return std::nullopt;
}

// A picture as a delivery names it: "10-bit 4:2:2 AVC-Intra", "8-bit 4:2:0 H.264".
std::string pictureKind(const std::string& codec, bool intra, const std::string& pixFmt) {
    std::string kind;
    if (const auto bits = Prober::pictureBitDepth(pixFmt))
        kind += integer(*bits) + "-bit ";
    if (const auto sampling = Prober::chroma(pixFmt))
        kind += sampling->substr(0, 1) + ":" + sampling->substr(1, 1) + ":" + sampling->substr(2) + " ";
    return kind + (intra ? "AVC-Intra" : pictureName(codec));
}

// Says what a re-encode writes where its codec, bit depth or chroma differ from the master's.
std::string writtenPictureNote(const VideoStreamInfo& video, const Picture& picture) {
    const std::string master = pictureKind(video.codec, video.isAvcIntra(), video.pixFmt);
    const std::string written = pictureKind(picture.codec, picture.intra, picture.pixFmt);
    if (written == master)
        return "";
    return " The command writes " + written + " where the master is " + master + ".";
}

std::string containerName(const std::string& kind) {
    const std::string name = upper(kind);
    return (among(kind, {"mp4", "mxf", "mkv"}) ? "an " : "a ") + name;
}

// How libx264 writes an H.264 picture again: in the source's profile and pixel format. An AVC-Intra
// source is written as AVC-Intra again where the platform asks for that or has no H.264 rule, else in
// the platform's first encoder profile, else as 8-bit 4:2:0 High, which every platform takes.
std::string h264Encoder(const Profile& profile, const VideoStreamInfo& video) {
    if (video.isAvcIntra()) {
        std::vector<std::string> wanted;
        const CodecOption* option = codecOption(profile, "h264");
        if (!option) {
            // A fix that answers to no platform's H.264 rule (the colour fix) keeps the master's own.
            wanted.push_back(*video.encoderProfile);
        } else if (option->encoderProfiles) {
            const std::vector<std::string>& listed = *option->encoderProfiles;
            if (std::find(listed.begin(), listed.end(), *video.encoderProfile) != listed.end())
                wanted.push_back(*video.encoderProfile);
            wanted.insert(wanted.end(), listed.begin(), listed.end());
        }
        for (const std::string& name : wanted)
            if (const auto options = encoderProfileOptions("h264", name))
                return *options;
        return "-c:v libx264 -profile:v high -pix_fmt yuv420p";
    }
    std::string encoder = "-c:v libx264";
    if (const auto name = x264Profile(video.encoderProfile))
        encoder += " -profile:v " + *name;
    return encoder + " -pix_fmt " + video.pixFmt;
}

// What the AVC-Intra encoder takes: 1920x1080 and 1280x720 at 23.98, 25, 29.97, 50 and 59.94 fps.
// Another size is conformed by `filter` (the coded lines below 1080 cropped, else scaled to the size
// the profile asks); another rate is named in `rateText`, with the rate to conform to.
struct AvcIntraFit {
    std::string filter;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string rateText;
    std::string conformRate;
};

AvcIntraFit avcIntraFit(const Profile& profile, const Picture& picture) {
    static const std::vector<double> rates = {24000.0 / 1001, 25, 30000.0 / 1001, 50, 60000.0 / 1001};
    const auto takes = [&](double rate) {
        return std::any_of(rates.begin(), rates.end(), [&](double r) { return std::fabs(r - rate) < 0.01; });
    };
    AvcIntraFit fit;
    if (!takes(picture.rate)) {
        fit.rateText = trimRate(picture.rate) + " fps";
        std::vector<double> asked;
        if (profile.frameRate) {
            if (profile.frameRate->preferred)
                asked = *profile.frameRate->preferred;
            asked.insert(asked.end(), profile.frameRate->allowed.begin(), profile.frameRate->allowed.end());
        }
        const auto usable =
            std::find_if(asked.begin(), asked.end(), [&](double rate) { return takes(rate); });
        fit.conformRate =
            usable != asked.end() ? trimRate(*usable) + " fps" : "23.98, 25, 29.97, 50 or 59.94 fps";
        return fit;
    }
    const auto fits = [](std::int64_t width, std::int64_t height) {
        return (width == 1920 && height == 1080) || (width == 1280 && height == 720);
    };
    if (fits(picture.width, picture.height))
        return fit;
    fit.width = picture.height > 720 ? 1920 : 1280;
    fit.height = picture.height > 720 ? 1080 : 720;
    if (profile.video) {
        // The profile's preferred size that the encoder takes, else its first such.
        const ResolutionOption* asked = nullptr;
        for (const ResolutionOption& option : profile.video->resolutions)
            if (fits(option.width, option.height) &&
                (!asked || (option.preferred.value_or(false) && !asked->preferred.value_or(false))))
                asked = &option;
        if (asked) {
            fit.width = asked->width;
            fit.height = asked->height;
        }
    }
    if (picture.width == fit.width && picture.height == fit.height + 8)
        fit.filter = "crop=" + integer(fit.width) + ":" + integer(fit.height) + ":0:0";
    else
        fit.filter = "scale=" + integer(fit.width) + ":" + integer(fit.height) +
                     (picture.interlaced ? ":interl=1" : "") + ",setsar=1";
    return fit;
}

// The GOP of a long-GOP broadcast format: 12 frames at 25 and 50 (and 24) frames per second, 15 at the
// 30 and 60 frame rates.
std::int64_t gopLength(double rate) {
    const double family = rate > 40 ? rate / 2 : rate;
    return family > 28 ? 15 : 12;
}

} // namespace

std::string inFFmpeg(const std::optional<Command>& command) {
    return command && !command->options.empty() ? " (in ffmpeg: " + command->options + ")" : "";
}

std::string noteOf(const std::optional<Command>& command) {
    return command ? command->note : "";
}

bool captionTracks(const MediaInfo& media) {
    return media.subtitleStreams && !media.subtitleStreams->empty();
}

std::string mapEveryStream(const MediaInfo& media) {
    const bool several = (media.audio && media.audio->streamCount > 1) || captionTracks(media);
    return several ? "-map 0 -map -0:d " : "";
}

std::string keepEveryStream(const MediaInfo& media) {
    // ffmpeg would encode a caption track again in the container's default codec, which it has no
    // encoder for from the track's own.
    return mapEveryStream(media) + (captionTracks(media) ? "-c:s copy " : "");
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
    result.encoder = *encoder;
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

Command soundFix(const Profile& profile, const MediaInfo& media, const std::string& change,
                 const std::optional<SoundEncoder>& encoder) {
    const SoundEncoder sound = encoder ? *encoder : soundEncoder(profile, *media.audio);
    std::string options = keepEveryStream(media);
    if (media.video)
        options += "-c:v copy ";
    if (!change.empty())
        options += change + " ";
    options += sound.options;
    if (change.find("-ac ") == std::string::npos)
        options += labelledMonoAsMono(*media.audio);
    std::optional<Picture> picture;
    if (media.video)
        picture = copiedPicture(media);
    Command command = finish(profile, media, options, picture, sound.encoder, captionTracks(media));
    if (!command.options.empty())
        command.note = writtenSoundNote(*media.audio, sound.encoder) + command.note;
    return command;
}

std::string writtenSoundNote(const AudioStreamInfo& audio, const std::string& encoder) {
    const std::string master =
        soundKind(audioEncoderFor(audio.codec, audio.rawCodecName).value_or(audio.rawCodecName));
    const std::string written = soundKind(encoder);
    if (written == master)
        return "";
    return " The command writes " + written + " sound where the master has " + master + ".";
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

Picture copiedPicture(const MediaInfo& media) {
    const VideoStreamInfo& video = *media.video;
    Picture picture;
    picture.codec = video.codec;
    picture.pixFmt = video.pixFmt;
    picture.intra = video.isAvcIntra();
    picture.width = video.width;
    picture.height = video.height;
    picture.rate = video.nominalFrameRate;
    // The writer sees the field order the stream declares.
    picture.interlaced = video.declaresFields();
    return picture;
}

Command finish(const Profile& profile, const MediaInfo& media, std::string options,
               const std::optional<Picture>& picture, const std::optional<std::string>& soundEncoder,
               bool captions) {
    std::vector<std::string> captionCodecs;
    if (captions && media.subtitleStreams)
        for (const SubtitleStreamInfo& track : *media.subtitleStreams)
            captionCodecs.push_back(track.codec);
    std::vector<std::string> candidates = {media.containerKind};
    if (profile.container) {
        if (profile.container->preferred)
            candidates.push_back(*profile.container->preferred);
        candidates.insert(candidates.end(), profile.container->allowed.begin(),
                          profile.container->allowed.end());
    }
    candidates.insert(candidates.end(), {"mp4", "mov", "mxf"});
    const auto target = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& kind) {
        return !refusal(kind, picture, soundEncoder, captionCodecs, kind == media.containerKind);
    });
    if (target == candidates.end()) {
        // The caption tracks go in none of them beside what the fix writes: the advice stands without a
        // command.
        std::vector<std::string> others;
        for (const std::string& kind : candidates)
            if (kind != media.containerKind &&
                std::find(others.begin(), others.end(), upper(kind)) == others.end())
                others.push_back(upper(kind));
        Command words;
        words.note = " " + *refusal(media.containerKind, picture, soundEncoder, captionCodecs, true) +
                     ", nor can " + Text::join(others, " or ") +
                     ", so there is no single ffmpeg command for this file.";
        return words;
    }
    const bool movie = *target == "mp4" || *target == "mov";
    const bool fastStart = media.moovBeforeMdat.value_or(false) ||
                           (profile.container && profile.container->fastStartRecommended.value_or(false));
    if (movie && fastStart)
        options += " -movflags +faststart";
    Command command;
    if (*target == media.containerKind) {
        command.options = options;
        return command;
    }
    command.options = options + " out." + *target;
    command.note = " " + *refusal(media.containerKind, picture, soundEncoder, captionCodecs, true) +
                   ", so the command writes " + containerName(*target) + " file.";
    return command;
}

std::optional<Command> pictureFix(const Profile& profile, const MediaInfo& media,
                                  const PictureChange& change) {
    if (!media.video)
        return std::nullopt;
    const VideoStreamInfo& video = *media.video;
    Picture picture = copiedPicture(media);
    picture.copied = false;
    picture.codec = change.codec.value_or(video.codec);
    picture.intra = false;
    if (change.rate)
        picture.rate = *change.rate;
    // An interlaced picture stays interlaced, its upper or lower field first, unless the change makes
    // it progressive (libx265 codes no fields).
    std::optional<bool> top;
    if (!change.progressive)
        top = topFieldFirst(media);
    picture.interlaced = top && picture.codec != "hevc";
    std::string encoder;
    if (change.encoder) {
        encoder = *change.encoder;
    } else if (video.codec == "h264") {
        encoder = h264Encoder(profile, video);
    } else if (video.codec == "hevc") {
        encoder = "-c:v libx265 -pix_fmt " + video.pixFmt;
    } else if (video.codec == "prores") {
        encoder = "-c:v prores_ks";
        if (const auto number = proresNumber(video.proresProfile))
            encoder += " -profile:v " + integer(*number);
        encoder += " -pix_fmt " + video.pixFmt;
    } else if (video.codec == "mpeg2video") {
        encoder = "-c:v mpeg2video";
        if (video.encoderProfile == "4:2:2")
            encoder += " -profile:v 422";
        encoder += " -pix_fmt " + video.pixFmt;
    } else {
        return std::nullopt;
    }
    if (change.pixFmt) {
        const std::size_t at = encoder.find("-pix_fmt " + video.pixFmt);
        if (at != std::string::npos)
            encoder.replace(at, 9 + video.pixFmt.size(), "-pix_fmt " + *change.pixFmt);
    }
    if (const std::optional<std::string> format = optionValue(encoder, "-pix_fmt"))
        picture.pixFmt = *format;
    picture.intra = encoder.find("-avcintra-class") != std::string::npos;

    std::vector<std::string> filters = change.filters;
    // Tags are set on the frames, which every encoder writes them from (ProRes reads no other).
    if (!change.tags.empty())
        filters.push_back("setparams=" + Text::join(change.tags, ":"));
    if (picture.intra) {
        // The encoder takes only the frame sizes and rates of its class: a size is conformed on the
        // way in, a rate is the edit's to conform.
        const AvcIntraFit fit = avcIntraFit(profile, picture);
        if (!fit.rateText.empty()) {
            Command words;
            words.note = " AVC-Intra takes no " + fit.rateText + " picture: conform the master to " +
                         fit.conformRate + " in the edit first.";
            return words;
        }
        // libx264 codes AVC-Intra fields upper first whatever it is told, and ffmpeg's MXF writer
        // declares them so: a lower-field-first picture would come out with its fields swapped.
        if (picture.interlaced && !top.value_or(true)) {
            Command words;
            words.note = " ffmpeg writes AVC-Intra upper field first only, and this master is lower field "
                         "first: make it upper field first in the edit first.";
            return words;
        }
        if (!fit.filter.empty()) {
            filters.insert(filters.begin(), fit.filter);
            picture.width = fit.width;
            picture.height = fit.height;
        }
    }

    // libx264 takes its own options in one list; a second -x264-params would replace the first.
    const bool x264 = encoder.find("-c:v libx264") != std::string::npos;
    std::vector<std::string> x264Params;

    // The rate: the source's, at least the profile's minimum and at most its maximum, held constant
    // where the profile sets a minimum (an encoder left to itself undershoots on simple pictures).
    std::string rate;
    if (picture.codec != "prores" && !picture.intra) {
        const CodecOption* option = codecOption(profile, picture.codec);
        std::optional<std::int64_t> kbps = change.kbps;
        if (!kbps && video.bitrateKbps && std::isfinite(*video.bitrateKbps) && *video.bitrateKbps > 0)
            kbps = Text::toInt64Or(std::ceil(*video.bitrateKbps), 0);
        if (option && option->minBitrateKbps)
            kbps = std::max(kbps.value_or(0), *option->minBitrateKbps);
        if (option && option->maxBitrateKbps && kbps)
            kbps = std::min(*kbps, *option->maxBitrateKbps);
        // A master held at a constant rate stays so: one that declares it, and broadcast MPEG-2 (XDCAM,
        // IMX), which is delivered at its constant rate and which an encoder left to a target undershoots.
        const bool sourceConstant = (video.hrd && video.hrd->cbrFlag.value_or(false)) ||
                                    (video.codec == "mpeg2video" && picture.codec == "mpeg2video");
        const bool constant = change.constant || sourceConstant ||
                              (option && (option->minBitrateKbps || option->cbrRequired.value_or(false)));
        if (kbps && *kbps > 0) {
            const std::string k = integer(*kbps) + "k";
            rate = " -b:v " + k;
            if (constant && (picture.codec == "h264" || picture.codec == "mpeg2video"))
                rate += " -minrate " + k + " -maxrate " + k + " -bufsize " + integer(*kbps / 2) + "k";
            if (constant && picture.codec == "h264")
                x264Params.push_back("nal-hrd=cbr");
        }
    }

    // A long-GOP broadcast format keeps its fixed GOP: two B-frames between references, no I-frame
    // added at a cut.
    std::string structure;
    if (picture.codec == "mpeg2video")
        structure = " -g " + integer(gopLength(picture.rate)) + " -bf 2 -sc_threshold 1000000000";
    // The field shown first, as each encoder takes it: libx264 ignores -top and codes upper first unless
    // its own parameters say otherwise.
    if (picture.interlaced) {
        structure += " -flags +ildct+ilme";
        if (x264)
            x264Params.push_back(*top ? "tff=1" : "bff=1");
        else
            structure += std::string(" -top ") + (*top ? "1" : "0");
    }
    if (!x264Params.empty())
        rate += " -x264-params " + Text::join(x264Params, ":");

    std::string options = keepEveryStream(media);
    if (media.audio)
        options += "-c:a copy ";
    if (!filters.empty())
        options += "-vf " + Text::join(filters, ",") + " ";
    // Frames keep the source's times unless the change sets a rate: ffmpeg would otherwise fill the
    // gaps of a variable-rate source with copies to the rate it declares.
    if (!change.options.empty())
        options += change.options + " ";
    if (change.options.find("-fps_mode") == std::string::npos)
        options += "-fps_mode passthrough ";
    options += encoder + structure + rate;
    // libx264 declares video range only beside colour tags: where the picture written tags its range
    // alone, the flag is set in the written stream.
    const auto sets = [&](const std::string& prefix) {
        return std::any_of(change.tags.begin(), change.tags.end(),
                           [&](const std::string& tag) { return Text::startsWith(tag, prefix); });
    };
    const auto tagged = [](const std::optional<std::string>& tag) {
        return tag && !among(*tag, {"unknown", "unspecified", "reserved"});
    };
    const bool videoRange = sets("range=") ? sets("range=tv") : video.isFullRange() == false;
    const bool described = sets("colorspace=") || sets("color_primaries=") || sets("color_trc=") ||
                           tagged(video.colorSpace) || tagged(video.colorPrimaries) ||
                           tagged(video.colorTransfer);
    if (picture.codec == "h264" && !picture.intra && videoRange && !described)
        options += " -bsf:v h264_metadata=video_full_range_flag=0";
    std::optional<std::string> sound;
    if (media.audio)
        sound = media.audio->rawCodecName;
    std::optional<Command> command = finish(profile, media, options, picture, sound, captionTracks(media));
    if (command && !command->options.empty())
        command->note = writtenPictureNote(video, picture) + command->note;
    return command;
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
