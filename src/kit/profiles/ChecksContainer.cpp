// Container, video codec, encoder profile, frame size, pixel shape, scan type and chroma rows.

#include "ChecksInternal.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;

namespace {

// The match is exact and case-sensitive, so values read from the media must be spelled as the
// profile spells them.
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Allowed and measured sizes both go through here, so 1920 by 1080 reads "1920x1080" on either
// side of a row.
std::string sizeText(std::int64_t width, std::int64_t height) {
    return integer(width) + "x" + integer(height);
}

// "420" reads as "4:2:0"; anything that is not three characters is shown as it is.
std::string showChroma(const std::string& chroma) {
    // This is also what lets the "unknown" placeholder from checkChroma through unchanged, as it
    // has seven characters.
    if (chroma.size() != 3)
        return chroma;
    return std::string{chroma[0], ':', chroma[1], ':', chroma[2]};
}

// The advice that writes the picture as ProRes 422 HQ, the sound copied.
std::string proresAdvice(const Profile& profile, const MediaInfo& media) {
    detail::PictureChange change;
    change.encoder = "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";
    change.codec = "prores";
    // The command is built once and handed to both text helpers, so the ffmpeg text and the note
    // that follows it describe the same result.
    const auto command = detail::pictureFix(profile, media, change);
    return "Re-export as ProRes 422 HQ" + detail::inFFmpeg(command) + "." + detail::noteOf(command);
}

} // namespace

// Codecs other than ProRes keep their raw name. For ProRes the flavour decides the family: "4444
// XQ" becomes "ProRes 4444 XQ", while "HQ" becomes "ProRes 422 HQ". The prefix test is needed
// because the 4444 flavours are not 4:2:2.
std::string describeCodec(const VideoStreamInfo& video) {
    if (video.codec != "prores")
        return video.codec;
    const std::string flavour = video.proresProfile.value_or("unknown flavor");
    if (Text::startsWith(flavour, "4444"))
        return "ProRes " + flavour;
    return "ProRes 422 " + flavour;
}

// Turns the rule into one phrase, used both as the expected value and inside the advice. An h264
// option plus a prores option limited to HQ and 4444 gives "h264 or ProRes HQ/4444"; a prores
// option without a flavour list stays plain "prores".
std::string expectedCodecs(const VideoRule& rule) {
    std::vector<std::string> names;
    for (const CodecOption& option : rule.codecs) {
        if (option.codec == "prores" && option.proresProfiles)
            names.push_back("ProRes " + join(*option.proresProfiles, "/"));
        else
            names.push_back(option.codec);
    }
    return join(names, " or ");
}

// Adds up to three independent rows. The container row appears whenever the profile has a
// container rule; the fast start and extension rows depend on their own flags and do not look at
// the container verdict.
void checkContainer(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.container)
        return;
    const ContainerRule& rule = *profile.container;
    const std::string& kind = media.containerKind;
    const std::string list = join(rule.allowed, " or ");

    if (contains(rule.allowed, kind)) {
        // A kind that is allowed but not preferred still passes; only the text tells them apart.
        // With mov preferred, an mp4 file reads "mp4 (accepted; mov preferred)".
        std::string measured = kind;
        if (rule.preferred && *rule.preferred != kind)
            measured += " (accepted; " + *rule.preferred + " preferred)";
        rows.push_back(row("container", "Container", Verdict::pass, measured, list));
    } else {
        // The advice names the preferred container, else the first allowed one, else mp4. The
        // emptiness test must come before front(), which is undefined on an empty vector.
        const std::string target = rule.preferred          ? *rule.preferred
                                   : !rule.allowed.empty() ? rule.allowed.front()
                                                           : std::string("mp4");
        rows.push_back(row("container", "Container", Verdict::fail, kind, list,
                           "Remux or re-export as ." + target + "."));
    }

    // The first test asks whether the atom order is known at all, the next one what it is. When it
    // is unknown no row is added, rather than a guessed verdict. The wrong order only warns,
    // because the rule is a recommendation.
    if (rule.fastStartRecommended.value_or(false) && media.moovBeforeMdat) {
        if (*media.moovBeforeMdat)
            rows.push_back(
                row("fast-start", "Fast start", Verdict::pass, "moov atom before mdat", "moov atom first"));
        else
            rows.push_back(row("fast-start", "Fast start", Verdict::warn, "moov atom after mdat",
                               "moov atom first, so playback starts before the upload finishes processing",
                               "Re-export with fast start on. In ffmpeg: " + detail::mapEveryStream(media) +
                                   "-c copy -movflags +faststart. Media Encoder has it on by default."));
    }

    if (rule.lowercaseExtensionRequired.value_or(false)) {
        // path::extension() keeps the leading dot, so ".MOV" is cut to "MOV" before comparing, and
        // the dot is put back when the row text is built.
        std::string ext = media.url.extension().string();
        if (!ext.empty() && ext.front() == '.')
            ext.erase(0, 1);
        const std::string lower = detail::lower(ext);
        // Only a mismatch is reported; a lowercase extension adds no pass row. A file without an
        // extension gives two empty strings, which are equal, so it adds nothing either.
        if (ext != lower)
            rows.push_back(row("extension-case", "Extension case", Verdict::fail, "." + ext,
                               "lowercase extension (." + lower + ")",
                               "Rename the file so the extension is lowercase."));
    }
}

std::optional<std::string> encoderProfileOptions(const std::string& codec, const std::string& profile) {
    // The profile names ffprobe reports, as the options ffmpeg's encoders take to write them. Each
    // profile needs the pixel format that carries it: libx264 refuses High on 10-bit or 4:2:2 input,
    // and High 10 on the 4:4:4 that an RGB source would give it.
    static const std::map<std::pair<std::string, std::string>, std::string> known = {
        {{"h264", "High 4:2:2 Intra"}, "-c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le"},
        {{"h264", "High 4:2:2"}, "-c:v libx264 -profile:v high422 -pix_fmt yuv422p10le"},
        {{"h264", "High 10"}, "-c:v libx264 -profile:v high10 -pix_fmt yuv420p10le"},
        {{"h264", "High"}, "-c:v libx264 -profile:v high -pix_fmt yuv420p"},
        {{"h264", "Main"}, "-c:v libx264 -profile:v main -pix_fmt yuv420p"},
        {{"h264", "Baseline"}, "-c:v libx264 -profile:v baseline -pix_fmt yuv420p"},
        {{"h264", "Constrained Baseline"}, "-c:v libx264 -profile:v baseline -pix_fmt yuv420p"},
        {{"mpeg2video", "4:2:2"}, "-c:v mpeg2video -profile:v 422 -pix_fmt yuv422p"},
    };
    // Codec and profile must both match a key exactly. Any other pair yields nullopt, and
    // checkEncoderProfile then describes the wanted profile in words instead of giving a command.
    const auto found = known.find({codec, profile});
    if (found == known.end())
        return std::nullopt;
    return found->second;
}

// Ends in pass or warn, never fail, so a profile mismatch alone does not reject the file. The
// empty-list check also protects the later accepted.front().
void checkEncoderProfile(const CodecOption& option, const Profile& platform, const MediaInfo& media,
                         Rows& rows) {
    if (!option.encoderProfiles || option.encoderProfiles->empty() || !media.video)
        return;
    const VideoStreamInfo& video = *media.video;
    const std::vector<std::string>& accepted = *option.encoderProfiles;
    // A stream that reports no profile is compared as "unknown", so it warns unless the rule lists
    // that very word.
    const std::string profile = video.encoderProfile.value_or("unknown");
    std::string suffix;
    // The level only decorates the measured text and takes no part in the verdict. An h264 level
    // of 41 prints "@4.1" and an hevc level of 123 also prints "@4.1"; values below 1 and other
    // codecs get no suffix.
    if (video.level && *video.level >= 1) {
        // H.264 codes level 4.1 as 41; HEVC's general_level_idc is thirty times the level number.
        if (video.codec == "h264")
            suffix = Text::format("@%.1f", static_cast<double>(*video.level) / 10.0);
        else if (video.codec == "hevc")
            suffix = Text::format("@%.1f", static_cast<double>(*video.level) / 30.0);
    }
    // A note written in the rule replaces the generated list completely. Without one, accepted
    // profiles High and Main read "High or Main profile".
    const std::string expected =
        option.encoderProfileNote ? *option.encoderProfileNote : join(accepted, " or ") + " profile";
    if (contains(accepted, profile)) {
        rows.push_back(row("encoder-profile", "Encoder profile", Verdict::pass, profile + suffix, expected));
        return;
    }
    std::optional<detail::Command> command;
    // Only the first accepted profile is tried, so the order of the rule's list decides which
    // command is suggested. If the table has no entry for it, command stays empty.
    if (const auto options = encoderProfileOptions(option.codec, accepted.front())) {
        detail::PictureChange change;
        change.encoder = *options;
        command = detail::pictureFix(platform, media, change);
    }
    // Plain High is what a 1080p export writes unless told otherwise; a deeper or thinner profile is a
    // choice the platform may not take.
    const std::string usual =
        profile == "High" ? profile + " is what most 1080p encoders write and is usually accepted. " : "";
    // The optional is tested before its options are read, and empty options count as no command.
    // The sentence then ends "re-export as" followed by the expected text, so it stays complete
    // either way.
    rows.push_back(row("encoder-profile", "Encoder profile", Verdict::warn, profile + suffix, expected,
                       "The spec asks for " + expected + ". " + usual +
                           "If the platform pushes back, re-export " +
                           (command && !command->options.empty() ? "(in ffmpeg: " + command->options + ")"
                                                                 : "as " + expected) +
                           "." + detail::noteOf(command)));
}

// With a video rule present, every path adds exactly one video-codec row. When the codec is among
// the options, checkEncoderProfile may put its own row in front of it.
void checkVideoCodec(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.video)
        return;
    const VideoRule& rule = *profile.video;
    const std::string expected = expectedCodecs(rule);
    if (!media.video) {
        rows.push_back(row("video-codec", "Video codec", Verdict::fail, "no video stream", expected));
        return;
    }
    const VideoStreamInfo& video = *media.video;
    // The first option with this codec wins, so a second entry for the same codec is not consulted
    // here.
    const auto option = std::find_if(rule.codecs.begin(), rule.codecs.end(),
                                     [&](const CodecOption& o) { return o.codec == video.codec; });
    if (option == rule.codecs.end()) {
        rows.push_back(row("video-codec", "Video codec", Verdict::fail, describeCodec(video), expected,
                           "Re-export with " + expected + "."));
        return;
    }
    // Runs before the ProRes flavour is judged, so its row does not depend on that outcome.
    checkEncoderProfile(*option, profile, media, rows);
    // ProRes is judged by flavour only when the option lists flavours; otherwise it falls through
    // to the general pass below. A missing flavour is compared as "unknown".
    if (video.codec == "prores" && option->proresProfiles) {
        const std::vector<std::string>& flavours = *option->proresProfiles;
        if (contains(flavours, video.proresProfile.value_or("unknown")))
            rows.push_back(row("video-codec", "Video codec", Verdict::pass, describeCodec(video), expected));
        else
            rows.push_back(row("video-codec", "Video codec", Verdict::fail, describeCodec(video),
                               "ProRes " + join(flavours, "/"), proresAdvice(profile, media)));
        return;
    }
    // "(accepted)" only means something next to a preferred codec. If h264 is marked preferred,
    // hevc shows "hevc (accepted)"; if no option is marked, it shows plain "hevc".
    const bool anyPreferred = std::any_of(rule.codecs.begin(), rule.codecs.end(),
                                          [](const CodecOption& o) { return o.preferred.value_or(false); });
    std::string measured = describeCodec(video);
    if (anyPreferred && !option->preferred.value_or(false))
        measured += " (accepted)";
    rows.push_back(row("video-codec", "Video codec", Verdict::pass, measured, expected));
}

void checkResolution(const Profile& profile, const MediaInfo& media, Rows& rows) {
    // Returning on an empty list is what makes options.front() valid further down.
    if (!profile.video || profile.video->resolutions.empty() || !media.video)
        return;
    const auto& options = profile.video->resolutions;
    const VideoStreamInfo& video = *media.video;
    std::vector<std::string> sizes;
    for (const ResolutionOption& option : options)
        sizes.push_back(sizeText(option.width, option.height));
    const std::string expected = join(sizes, " or ");
    const std::string measured = sizeText(video.width, video.height);
    const bool anyPreferred = std::any_of(options.begin(), options.end(), [](const ResolutionOption& o) {
        return o.preferred.value_or(false);
    });

    const auto match = std::find_if(options.begin(), options.end(), [&](const ResolutionOption& o) {
        // Width and height must both match exactly, so a 1080x1920 file does not satisfy a
        // 1920x1080 option.
        return o.width == video.width && o.height == video.height;
    });
    if (match != options.end()) {
        const bool accepted = anyPreferred && !match->preferred.value_or(false);
        rows.push_back(row("resolution", "Resolution", Verdict::pass,
                           measured + (accepted ? " (accepted)" : ""), expected));
        return;
    }
    // The advice names one size: the first preferred option, or the first listed when none is
    // preferred.
    const auto preferred = std::find_if(options.begin(), options.end(), [](const ResolutionOption& o) {
        return o.preferred.value_or(false);
    });
    const ResolutionOption& target = preferred != options.end() ? *preferred : options.front();
    rows.push_back(row("resolution", "Resolution", Verdict::fail, measured, expected,
                       "Re-export at " + sizeText(target.width, target.height) + "."));
}

// Judges pixel shape and scan type separately. The early return between them skips only the scan
// type, so a profile may ask for either one alone.
void checkPixels(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.video || !media.video)
        return;
    const VideoRule& rule = *profile.video;
    const VideoStreamInfo& video = *media.video;

    if (rule.squarePixelsRequired.value_or(false)) {
        const std::string sar = video.sampleAspect.value_or("1:1");
        // ffprobe writes "0:1" when the aspect is unspecified, so that, an empty string and a
        // missing value all count as square. A value such as "4:3" fails as "SAR 4:3".
        if (sar == "1:1" || sar == "0:1" || sar.empty())
            rows.push_back(
                row("pixel-aspect", "Pixel aspect", Verdict::pass, "square", "square pixels (1:1)"));
        else
            rows.push_back(row("pixel-aspect", "Pixel aspect", Verdict::fail, "SAR " + sar,
                               "square pixels (1:1)",
                               "Re-export with square pixels; anamorphic masters must be resampled."));
    }

    if (!rule.progressiveRequired.value_or(false))
        return;
    // AVC-Intra in MOV or MP4 declares no field order; how its pictures are coded stands in.
    const std::optional<std::string> fieldOrder = video.shownFieldOrder();
    // A stream without a field order is treated as progressive, so only the sampled frames can
    // contradict it.
    const std::string order = fieldOrder.value_or("progressive");
    const bool declaredProgressive = order == "progressive" || order == "unknown";
    const std::optional<double> ratio = media.signal ? media.signal->interlacedRatio : std::nullopt;
    const double sampledShare = ratio.value_or(0);
    // Sampling overrules the declaration only above 0.2: a share of 0.35 makes a file declared
    // progressive count as interlaced, while exactly 0.2 does not. The reverse does not hold, as a
    // low share never clears a declared interlaced order.
    const bool mostlyInterlaced = ratio.has_value() && sampledShare > 0.2;
    if (declaredProgressive && !mostlyInterlaced) {
        rows.push_back(row("scan-type", "Scan type", Verdict::pass, "progressive", "progressive"));
        return;
    }
    // The 0.02 tolerance absorbs rounding without merging neighbouring rates. A listed 29.97
    // matches 30000/1001, about 29.97003, but not 30, which is 0.03 away.
    const bool rateAllowed =
        rule.interlacedAllowedRates &&
        std::any_of(rule.interlacedAllowedRates->begin(), rule.interlacedAllowedRates->end(),
                    [&](double rate) { return std::fabs(rate - video.nominalFrameRate) < 0.02; });
    if (rateAllowed) {
        const std::string rate = Text::format("%.2f", video.nominalFrameRate);
        // Only an explicit false, lower field first, leads to the warning; any other answer passes
        // at an allowed rate.
        if (video.upperFieldFirst() == false)
            rows.push_back(row("scan-type", "Scan type", Verdict::warn, "interlaced, lower field first",
                               "progressive, or interlaced upper field first at " + rate,
                               "Re-export upper field first."));
        else
            rows.push_back(row("scan-type", "Scan type", Verdict::pass, "interlaced, accepted at " + rate,
                               "progressive, or interlaced at " + rate));
        return;
    }
    // When sampling gave the verdict, its share is shown instead of the field order, which may
    // well say progressive. A share of 0.35 prints "35% of sampled frames are interlaced".
    const std::string measured =
        mostlyInterlaced ? Text::format("%.0f%% of sampled frames are interlaced", sampledShare * 100)
                         : "field order: " + order;
    // One frame per frame, not one per field: the rate stays what the profile judged.
    detail::PictureChange change;
    change.filters = {"bwdif=mode=send_frame"};
    change.progressive = true;
    const std::optional<detail::Command> command = detail::pictureFix(profile, media, change);
    rows.push_back(row("scan-type", "Scan type", Verdict::fail, measured, "progressive",
                       "Deinterlace on export" + detail::inFFmpeg(command) +
                           " or re-export the progressive master." + detail::noteOf(command)));
}

void checkChroma(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.video || !media.video)
        return;
    const VideoRule& rule = *profile.video;
    // With neither a preferred nor an accepted value there is nothing to compare against, so no
    // row is added.
    if (!rule.chromaPreferred && !rule.chromaAccepted)
        return;
    const VideoStreamInfo& video = *media.video;
    const std::string value = video.chroma.value_or("unknown");
    std::vector<std::string> allowed;
    // The preferred value is added first, so it leads the expected text and the advice.
    if (rule.chromaPreferred)
        allowed.push_back(showChroma(*rule.chromaPreferred));
    const std::vector<std::string> accepted = rule.chromaAccepted.value_or(std::vector<std::string>{});
    for (const std::string& entry : accepted)
        allowed.push_back(showChroma(entry));
    const std::string expected = join(allowed, " or ");

    // Comparison uses the raw form such as "420"; the colons are added only for display. Preferred
    // is tested first, so a value listed in both places passes. With 422 preferred and 420
    // accepted, 420 warns as "4:2:0 (accepted; 4:2:2 preferred)" and 444 fails.
    if (rule.chromaPreferred && value == *rule.chromaPreferred) {
        rows.push_back(row("chroma", "Chroma subsampling", Verdict::pass, showChroma(value), expected));
    } else if (contains(accepted, value)) {
        // Unlike the other rows, an accepted value that is not the preferred one warns.
        const std::string note = rule.chromaPreferred
                                     ? " (accepted; " + showChroma(*rule.chromaPreferred) + " preferred)"
                                     : " (accepted)";
        rows.push_back(
            row("chroma", "Chroma subsampling", Verdict::warn, showChroma(value) + note, expected));
    } else {
        // The pixel format is added so the reader can see what the verdict rests on, for example
        // "4:4:4 (yuv444p)", even when the chroma itself is "unknown".
        rows.push_back(row("chroma", "Chroma subsampling", Verdict::fail,
                           showChroma(value) + " (" + video.pixFmt + ")", expected,
                           "Re-export with " + expected + " chroma."));
    }
}

} // namespace trellmoor::Checker
