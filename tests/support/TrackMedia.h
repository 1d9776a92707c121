#pragma once

// Broadcast masters in small: a picture and separate mono tracks, and ffmpeg's own loudness meter over
// tracks joined in a layout, which a measured mix must read like.

#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"
#include "kit/signal/PassLog.h"
#include "support/Media.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::test {

// A recipe of `seconds` of a small grey picture and one mono PCM track per wave (an aevalsrc
// expression), each mapped as a track of its own; `tail` ends it (a container's options).
inline std::vector<std::string> monoTracks(const std::vector<std::string>& waves, double seconds,
                                           const std::vector<std::string>& tail = {}) {
    std::vector<std::string> recipe = {"-f", "lavfi", "-i",
                                       "color=gray:size=160x90:rate=25:duration=" + std::to_string(seconds)};
    for (const auto& wave : waves)
        recipe.insert(recipe.end(),
                      {"-f", "lavfi", "-i", "aevalsrc='" + wave + "':s=48000:d=" + std::to_string(seconds)});
    for (std::size_t i = 0; i <= waves.size(); ++i)
        recipe.insert(recipe.end(), {"-map", std::to_string(i)});
    recipe.insert(recipe.end(),
                  {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le"});
    recipe.insert(recipe.end(), tail.begin(), tail.end());
    return recipe;
}

// The filter that joins tracks `first` to `first + count - 1` (counted from 1) in `layout` (stereo or
// 5.1), each track on its channel in order:
// "[0:a:6][0:a:7]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR".
inline std::string joinTracks(int first, int count, const std::string& layout) {
    const std::vector<std::string> names = {"FL", "FR", "FC", "LFE", "BL", "BR"};
    std::string inputs, map;
    for (int i = 0; i < count; ++i) {
        inputs += "[0:a:" + std::to_string(first - 1 + i) + "]";
        map += (i ? "|" : "") + std::to_string(i) + ".0-" + names[std::size_t(i)];
    }
    return inputs + "join=inputs=" + std::to_string(count) + ":channel_layout=" + layout + ":map=" + map;
}

// ffmpeg's loudness meter over the file's sound as `joined` (a filter graph over its streams) gives
// it; nothing when the run fails.
inline std::optional<SignalInfo> referenceLoudness(const std::filesystem::path& file,
                                                   const std::string& joined) {
    const auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return std::nullopt;
    std::string err;
    if (runProgram({ffmpeg->string(), "-hide_banner", "-nostats", "-i", file.string(), "-filter_complex",
                    joined + ",ebur128=peak=true", "-f", "null", "-"},
                   nullptr, &err) != 0)
        return std::nullopt;
    return SignalAnalyzer::parse(SignalAnalyzer::filterOutput(err), 0);
}

} // namespace trellmoor::test
