#pragma once

// One comma-separated line of measurements per media file, for comparing many spots in one table.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Profile.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace trellmoor::MeasurementCSV {

// The 38 column names, in order.
const std::vector<std::string>& header();
// The names joined with ",", no line end.
std::string headerLine();

// Probes and measures the file as the profiles ask, runs the block-and-blur pass and returns its line
// (no line end). Throws what probing or the measuring pass throws, and Stopped once `stop` is asked.
std::string row(const std::filesystem::path& url, const std::vector<Profile>& profiles,
                std::stop_token stop = {});

// Mean block-artefact and blur scores over every 12th frame; each absent when ffmpeg is missing, the run
// throws or prints no value. Throws only Stopped.
std::pair<std::optional<double>, std::optional<double>> blockAndBlur(const std::filesystem::path& url,
                                                                     std::stop_token stop = {});
// The same means read from the run's error output.
std::pair<std::optional<double>, std::optional<double>> readBlockAndBlur(const std::string& log);
// The arguments of the block-and-blur run, without the program.
std::vector<std::string> blockAndBlurArguments(const std::filesystem::path& url);

// The line of a measured description and the two means. Pure.
std::string line(const MediaInfo& media, std::optional<double> block, std::optional<double> blur);

} // namespace trellmoor::MeasurementCSV
