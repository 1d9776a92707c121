#pragma once

// Single frames out of a media file, one ffmpeg run each: as an image file, as PNG bytes, or as raw
// planar YUV 4:4:4 samples. Every call blocks its thread for the life of the ffmpeg process.
//
// A picture converted to RGB is read with its tagged matrix, or with `reading` when one is given: ffmpeg
// reads an untagged picture as Rec.601 whatever its size, where the rest of the program reads one of
// 720 lines and more as Rec.709, so callers that show a still beside the player pass the file's matrix.

#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor::FrameExporter {

// Writes the frame at `seconds` to `output` (replacing any file there). With `forReading` the frame is
// meant for text recognition: at most that many pixels wide (never enlarged, height even), 8-bit RGB,
// fast PNG compression. Without it the frame keeps its own size, in the format the extension names.
// Throws FFToolError.
void writeFrame(const std::filesystem::path& source, double seconds, const std::filesystem::path& output,
                std::optional<std::int64_t> forReading = std::nullopt, std::stop_token stop = {},
                std::optional<ColorMatrix> reading = std::nullopt);

// The frame at `seconds` as PNG bytes; with `maxWidth` scaled to exactly that width (smaller pictures
// are enlarged), height following the picture's proportions and even. Empty when ffmpeg wrote nothing (a time
// past the last frame). Throws FFToolError.
std::string frameData(const std::filesystem::path& source, double seconds,
                      std::optional<std::int64_t> maxWidth = std::nullopt,
                      std::optional<ColorMatrix> reading = std::nullopt, std::stop_token stop = {});

// The frame at `seconds` scaled to exactly width x height (proportions ignored) as 8-bit planar
// YUV 4:4:4: the Y plane, then U, then V, each width x height bytes, top row first. With `fullRange`
// the samples come in that range (without it ffmpeg turns a full-range picture into limited-range
// samples). Throws FFToolError.
std::string rawFrame(const std::filesystem::path& source, double seconds, std::int64_t width,
                     std::int64_t height, std::optional<bool> fullRange = std::nullopt);

// The argument lists of the three runs (without the program), worked out before anything runs.
std::vector<std::string> writeFrameArguments(const std::filesystem::path& source, double seconds,
                                             const std::filesystem::path& output,
                                             std::optional<std::int64_t> forReading,
                                             std::optional<ColorMatrix> reading = std::nullopt);
std::vector<std::string> frameDataArguments(const std::filesystem::path& source, double seconds,
                                            std::optional<std::int64_t> maxWidth,
                                            std::optional<ColorMatrix> reading = std::nullopt);
std::vector<std::string> rawFrameArguments(const std::filesystem::path& source, double seconds,
                                           std::int64_t width, std::int64_t height,
                                           std::optional<bool> fullRange = std::nullopt);

// The seek time as ffmpeg gets it: six decimals, negative and not-a-number times raised to 0.
std::string timeArgument(double seconds);

} // namespace trellmoor::FrameExporter
