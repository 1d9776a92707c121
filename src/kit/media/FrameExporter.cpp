#include "kit/media/FrameExporter.h"

#include "kit/media/FFTool.h"
#include "kit/base/Text.h"

#include <cmath>

namespace trellmoor::FrameExporter {

namespace {

constexpr double timeout = 600;

std::filesystem::path ffmpeg() {
    auto tool = FFTool::find("ffmpeg");
    if (!tool)
        throw FFToolError::notFound("ffmpeg");
    return *tool;
}

// An absolute path never starts with "-" or a protocol name ("a:b.mp4"), so ffmpeg reads it as a
// plain file.
std::string plainFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).string();
}

// Seeking before the input makes ffmpeg position the demuxer first and then decode up to the exact
// time, so the frame is the one shown at that time without decoding the file from its start.
std::vector<std::string> head(const std::filesystem::path& source, double seconds, bool overwrite) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
    if (overwrite)
        args.push_back("-y");
    args.insert(args.end(), {"-ss", timeArgument(seconds), "-i", plainFile(source), "-frames:v", "1"});
    return args;
}

// Exact rounding for a picture read with a chosen matrix, as every still beside the player is read: the
// scale filter's fast path lands up to 3 levels low.
constexpr const char* exactRounding = "accurate_rnd+full_chroma_int";

// The scale filter's option that reads the picture with `reading`, ":" first; empty without one.
std::string readingOption(std::optional<ColorMatrix> reading) {
    if (!reading)
        return {};
    switch (*reading) {
    case ColorMatrix::bt601:
        return ":in_color_matrix=bt601";
    case ColorMatrix::bt2020:
        return ":in_color_matrix=bt2020";
    case ColorMatrix::bt709:
        break;
    }
    return ":in_color_matrix=bt709";
}

} // namespace

std::string timeArgument(double seconds) {
    if (!(seconds >= 0)) // also catches NaN
        seconds = 0;
    return Text::format("%.6f", seconds);
}

std::vector<std::string> writeFrameArguments(const std::filesystem::path& source, double seconds,
                                             const std::filesystem::path& output,
                                             std::optional<std::int64_t> forReading,
                                             std::optional<ColorMatrix> reading) {
    auto args = head(source, seconds, true);
    if (forReading) {
        args.insert(args.end(),
                    {"-vf",
                     Text::format("scale='min(%lld,iw)':-2", static_cast<long long>(*forReading)) +
                         readingOption(reading),
                     "-pix_fmt", "rgb24", "-compression_level", "1"});
    } else if (reading) {
        // The same size; the filter converts to the image format the output needs, exactly rounded
        // (its fast path lands up to 3 levels low).
        args.insert(args.end(),
                    {"-vf", std::string("scale=iw:ih:flags=") + exactRounding + readingOption(reading)});
    }
    // The output names one file, whatever it holds: without this a "%d" in a user's file name would be
    // taken as an image-sequence number and the frame written under another name.
    args.insert(args.end(), {"-update", "1", plainFile(output)});
    return args;
}

std::vector<std::string> frameDataArguments(const std::filesystem::path& source, double seconds,
                                            std::optional<std::int64_t> maxWidth,
                                            std::optional<ColorMatrix> reading) {
    auto args = head(source, seconds, false);
    if (maxWidth)
        args.insert(args.end(),
                    {"-vf", Text::format("scale=%lld:-2:flags=bilinear", static_cast<long long>(*maxWidth)) +
                                (reading ? std::string("+") + exactRounding : std::string()) +
                                readingOption(reading)});
    else if (reading)
        args.insert(args.end(),
                    {"-vf", std::string("scale=iw:ih:flags=") + exactRounding + readingOption(reading)});
    args.insert(args.end(), {"-f", "image2pipe", "-vcodec", "png", "-"});
    return args;
}

std::vector<std::string> rawFrameArguments(const std::filesystem::path& source, double seconds,
                                           std::int64_t width, std::int64_t height,
                                           std::optional<bool> fullRange) {
    auto args = head(source, seconds, false);
    const char* range = !fullRange ? "" : *fullRange ? ":out_range=full" : ":out_range=limited";
    args.insert(args.end(),
                {"-vf",
                 Text::format("scale=%lld:%lld:flags=area%s,format=yuv444p", static_cast<long long>(width),
                              static_cast<long long>(height), range),
                 "-f", "rawvideo", "-pix_fmt", "yuv444p", "-"});
    return args;
}

void writeFrame(const std::filesystem::path& source, double seconds, const std::filesystem::path& output,
                std::optional<std::int64_t> forReading, std::stop_token stop,
                std::optional<ColorMatrix> reading) {
    auto tool = ffmpeg();
    FFTool::run(tool, writeFrameArguments(source, seconds, output, forReading, reading), false, timeout, {},
                stop);
}

std::string frameData(const std::filesystem::path& source, double seconds,
                      std::optional<std::int64_t> maxWidth, std::optional<ColorMatrix> reading,
                      std::stop_token stop) {
    auto tool = ffmpeg();
    return FFTool::run(tool, frameDataArguments(source, seconds, maxWidth, reading), false, timeout, {}, stop)
        .out;
}

std::string rawFrame(const std::filesystem::path& source, double seconds, std::int64_t width,
                     std::int64_t height, std::optional<bool> fullRange) {
    auto tool = ffmpeg();
    return FFTool::run(tool, rawFrameArguments(source, seconds, width, height, fullRange), false, timeout)
        .out;
}

} // namespace trellmoor::FrameExporter
