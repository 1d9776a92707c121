#pragma once

// Reads the slate of a spot (the title card in its leader) as text lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor::SlateReader {

// The slate is read from a frame at most this wide.
inline constexpr std::int64_t readingWidth = 1920;

// The lines of text in the frame at `seconds`, from the top of the picture to the bottom (lines at the
// same height keep the order recognition gave them). Absent when the frame cannot be exported or
// recognition cannot run; empty when the frame shows no text. Blocks for the frame export and the
// recognition; throws only Stopped, when `stop` is asked to stop. The frame passes through a "slate-<UUID>.png" file in the temporary
// folder, removed before the call returns.
std::optional<std::vector<std::string>> readText(const std::filesystem::path& source, double seconds,
                                                 std::stop_token stop = {});
// The same for a frame written already as an image file (by the measuring pass); absent when the file
// cannot be read.
std::optional<std::vector<std::string>> readText(const std::filesystem::path& frame);

} // namespace trellmoor::SlateReader
