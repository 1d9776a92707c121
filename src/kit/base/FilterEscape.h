#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trellmoor::FilterEscape {

// FFmpeg reads a filter graph in two rounds of unquoting: the graph parser first (which splits at
// "[", "]", "," and ";"), then the filter's own option parser (which splits at ":" and "="). A text
// from outside, such as a file path, must be escaped for both rounds, innermost first:
//
//     "movie=" + escapeFilterGraph(escapeFilterOptionValue(path))
//
// With only one round a path holding "'" or ":" opens the wrong file, and a crafted name can set
// other options or add filters.

// Escapes a value for a filter's option parser: backslash before "\", "'", ":" and "=", and before
// white space at either end (which the parser would otherwise drop).
std::string escapeFilterOptionValue(std::string_view value);

// Escapes one filter's argument text for the graph parser: backslash before "\", "'", "[", "]", ","
// and ";", and before white space at either end.
std::string escapeFilterGraph(std::string_view arguments);

// The file pattern of an image sequence that ffmpeg writes or reads: `folder` with every "%" doubled,
// since ffmpeg takes a "%" anywhere in the path for the start of the frame number, then "/" and
// `pattern` ("%05d.png").
std::string imageSequencePattern(const std::filesystem::path& folder, std::string_view pattern);

} // namespace trellmoor::FilterEscape
