#pragma once

// The 2-pop check's measurement: a short ffmpeg run over the leader's lone sound island that reads the
// tone burst's frequency and its peak.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor::SignalAnalyzer {

struct PopMeasurement {
    std::optional<double> toneHz;
    std::optional<double> peakDb;

    bool operator==(const PopMeasurement&) const = default;
};

// The rate the window's sound is decoded at for timing its tone.
inline constexpr int popSampleRate = 48000;

// Measures a tone burst in the window: the frequency of its tone and its maximum volume. Throws only
// Stopped; every failure gives absent values.
PopMeasurement measurePop(const std::filesystem::path& url, double start, double duration,
                          std::stop_token stop = {});
std::vector<std::string> popArguments(const std::filesystem::path& url, double start, double duration);
// Reads the window's sound (mono 32-bit float samples at popSampleRate, as the run writes them) and the
// volume summary of the log.
PopMeasurement readPop(const std::string& samples, const std::string& log);
// The frequency of the tone in the samples, timed by its rising zero crossings; absent when the samples
// hold fewer than two whole cycles of sound.
std::optional<double> toneFrequency(const std::vector<float>& samples, double sampleRate);

} // namespace trellmoor::SignalAnalyzer
