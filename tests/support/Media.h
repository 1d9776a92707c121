#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace trellmoor::test {

// Generates a small media file with ffmpeg and returns its path. The arguments are everything between
// "ffmpeg -y -v error" and the output path (lavfi inputs, codecs, filters). Files are cached in the
// build tree under a name derived from `name` and a hash of the arguments, so every test process of a
// build reuses them; generation writes to a temporary name and renames, so parallel tests are safe.
// Throws std::runtime_error with ffmpeg's message when ffmpeg fails.
std::filesystem::path makeMedia(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// `part` alone through ffmpeg's concat demuxer with `-c copy`, as parts are joined: where the sound is
// AAC, the picture comes out 21 ms after it (the sound's priming). Cached as makeMedia caches.
std::filesystem::path concatenated(const std::filesystem::path& part, const std::string& name);

// `part` (picture and sound) with its picture `seconds` after its sound, by the streams' times alone:
// `-itsoffset` on the picture and `-c copy`, so the sound starts at 0 and the picture's first frame at
// `seconds`. Cached as makeMedia caches.
std::filesystem::path pictureDelayed(const std::filesystem::path& part, double seconds,
                                     const std::string& name);

// A fresh, empty folder for one test, removed at process exit.
std::filesystem::path scratchFolder(const std::string& label = "t");

// Runs a program with an argument list (no shell); returns its exit status, with standard output
// appended to *out when given. Standard input is /dev/null. A program still running after `limit` is
// killed, which gives 128 + SIGKILL and says so in *err, so a stuck child fails its test instead of
// holding it.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
               std::chrono::seconds limit = std::chrono::minutes(5));

// Argument lists (recipes) joined in order.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts);

// Convenience recipes used by several suites.
std::filesystem::path plainSpot(int seconds = 2, const std::string& size = "320x180", int rate = 25);

} // namespace trellmoor::test
