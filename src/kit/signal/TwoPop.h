#pragma once

// The 2-pop check's measurement: a short ffmpeg run over a window of the leader that reads the tone
// burst's spectral centroid and its peak.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor::SignalAnalyzer {

struct PopMeasurement {
    std::optional<double> centroidHz;
    std::optional<double> peakDb;

    bool operator==(const PopMeasurement&) const = default;
};

// Measures a tone burst in the window: its spectral centroid and its maximum volume. Throws only
// Stopped; every failure gives absent values.
PopMeasurement measurePop(const std::filesystem::path& url, double start, double duration,
                          std::stop_token stop = {});
std::vector<std::string> popArguments(const std::filesystem::path& url, double start, double duration);
// Reads the metadata printed on standard output and the volume summary of the log.
PopMeasurement readPop(const std::string& output, const std::string& log);

} // namespace trellmoor::SignalAnalyzer
