/*
 * Runs ffmpeg on the caller's input arguments, has it write SRT to standard output, and returns
 * the cleaned text, or nothing when ffmpeg is not found or the run throws.
 */
#include "kit/EmbeddedCaptionExtraction.h"

#include "kit/FFTool.h"
#include "kit/Text.h"

namespace trellmoor::EmbeddedCaptions {

std::optional<std::string> srtText(const std::vector<std::string>& inputArguments) {
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return std::nullopt;
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin"};
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    arguments.insert(arguments.end(), {"-f", "srt", "-"});
    FFTool::Result result;
    try {
        result = FFTool::run(*ffmpeg, arguments, true, 600);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string text = Text::sanitizeUtf8(result.out);
    // SRT cue timing lines contain this arrow, so output without one holds no cue.
    if (text.find("-->") == std::string::npos)
        return std::nullopt;
    return text;
}

} // namespace trellmoor::EmbeddedCaptions
