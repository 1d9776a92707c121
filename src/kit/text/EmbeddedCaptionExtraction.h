#pragma once

// Turning captions inside a media file, and Scenarist files, into caption tracks through ffmpeg's
// SubRip writer. Every operation here blocks while ffmpeg runs (up to 600 s): call from a background task.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

struct CaptionTrack;
struct EmbeddedCaptionSource;

namespace EmbeddedCaptions {

// Runs ffmpeg with the given input arguments and SubRip on standard output; the text when it holds
// at least one "-->", else nothing (also when ffmpeg is missing, fails to start or times out).
// Stopping through `stop` throws Stopped.
std::optional<std::string> srtText(const std::vector<std::string>& inputArguments, std::stop_token stop = {});

// The input arguments that read `source` of `media` (nothing for a track without a stream index).
std::optional<std::vector<std::string>> inputArguments(const EmbeddedCaptionSource& source,
                                                       const std::filesystem::path& media);

// One caption source of the media file as a track of format `embedded`, or nothing.
std::optional<CaptionTrack> extract(const EmbeddedCaptionSource& source, const std::filesystem::path& media,
                                    std::stop_token stop = {});

} // namespace EmbeddedCaptions

} // namespace trellmoor
