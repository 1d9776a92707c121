#include "kit/text/EmbeddedCaptionExtraction.h"

#include "kit/text/Captions.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/media/FFTool.h"
#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"

namespace trellmoor::EmbeddedCaptions {

std::optional<std::string> srtText(const std::vector<std::string>& inputArguments, std::stop_token stop) {
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return std::nullopt;
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin"};
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    arguments.insert(arguments.end(), {"-f", "srt", "-"});
    FFTool::Result result;
    try {
        result = FFTool::run(*ffmpeg, arguments, true, 600, {}, stop);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string text = Text::sanitizeUtf8(result.out);
    if (text.find("-->") == std::string::npos)
        return std::nullopt;
    return text;
}

std::optional<std::vector<std::string>> inputArguments(const EmbeddedCaptionSource& source,
                                                       const std::filesystem::path& media) {
    std::error_code error;
    auto path = std::filesystem::absolute(media, error);
    if (error)
        path = media;
    if (source.kind == EmbeddedCaptionSource::Kind::track) {
        if (!source.streamIndex)
            return std::nullopt;
        return std::vector<std::string>{"-i", path.string(), "-map",
                                        Text::format("0:%lld", static_cast<long long>(*source.streamIndex))};
    }
    // The movie source opens the file and hands out its closed-caption side data as output 1. The path
    // is escaped for the option parser and again for the graph parser, so no character of a file name
    // can end the path early or add options and filters.
    std::string graph =
        "movie=" + FilterEscape::escapeFilterGraph(FilterEscape::escapeFilterOptionValue(path.string())) +
        "[out0+subcc]";
    return std::vector<std::string>{"-f", "lavfi", "-i", graph, "-map", "0:1"};
}

std::optional<CaptionTrack> extract(const EmbeddedCaptionSource& source, const std::filesystem::path& media,
                                    std::stop_token stop) {
    auto arguments = inputArguments(source, media);
    if (!arguments)
        return std::nullopt;
    auto text = srtText(*arguments, stop);
    if (!text)
        return std::nullopt;
    // CEA-608 positions (which ffmpeg writes as override blocks) are row positions of the caption
    // decoder, not a choice of the author: such captions always sit at the bottom.
    bool honorPlacement =
        source.kind == EmbeddedCaptionSource::Kind::track && source.codec.value_or("") != "eia_608";
    auto track = CaptionTrack::parse(*text, CaptionTrack::Format::embedded, honorPlacement);
    if (!track)
        return std::nullopt;
    track->format = CaptionTrack::Format::embedded;
    return track;
}

} // namespace trellmoor::EmbeddedCaptions
