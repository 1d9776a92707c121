#include "kit/signal/TwoPop.h"
#include "PassInternals.h"

#include "kit/base/Regex.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/signal/PassLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;
using Regex::firstMatch;

std::vector<std::string> popArguments(const fs::path& url, double start, double duration) {
    // The peak is read on the file's own channels; the tone is timed on their mix, written out as raw
    // samples. A window of a few frames is a few kilobytes.
    return {"-hide_banner", "-nostats",
            "-ss",          Text::format("%.3f", std::max(start, 0.0)),
            "-t",           Text::format("%.3f", duration),
            "-i",           url.string(),
            "-af",          "volumedetect",
            "-ac",          "1",
            "-ar",          std::to_string(popSampleRate),
            "-f",           "f32le",
            "pipe:1"};
}

std::optional<double> toneFrequency(const std::vector<float>& samples, double sampleRate) {
    if (samples.size() < 3 || !(sampleRate > 0))
        return std::nullopt;
    double mean = 0, peak = 0;
    for (float x : samples)
        mean += x;
    mean /= double(samples.size());
    for (float x : samples)
        peak = std::max(peak, std::fabs(double(x) - mean));
    if (!(peak > 1e-5))
        return std::nullopt;
    // A crossing counts once the wave has been below -h and then reaches +h, so noise around zero
    // never counts; it is placed where the wave last went from at or below zero to above it, between
    // the two samples.
    const double h = 0.1 * peak;
    std::vector<double> crossings;
    bool armed = false;
    double lastUp = -1;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = double(samples[i - 1]) - mean, b = double(samples[i]) - mean;
        if (a <= 0 && b > 0)
            lastUp = double(i - 1) + a / (a - b);
        if (b <= -h)
            armed = true;
        else if (armed && b >= h && lastUp >= 0) {
            crossings.push_back(lastUp);
            armed = false;
        }
    }
    if (crossings.size() < 3)
        return std::nullopt;
    // Cycles too faint to pass the hysteresis at the burst's edges leave a gap of two periods: each gap
    // counts as the whole number of typical periods it spans.
    std::vector<double> gaps;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        gaps.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double period = sorted[sorted.size() / 2];
    double cycles = 0;
    for (double gap : gaps)
        cycles += std::max(1.0, std::round(gap / period));
    const double span = crossings.back() - crossings.front();
    return span > 0 ? std::optional<double>(cycles * sampleRate / span) : std::nullopt;
}

PopMeasurement readPop(const std::string& samples, const std::string& log) {
    PopMeasurement result;
    std::vector<float> wave(samples.size() / sizeof(float));
    if (!wave.empty())
        std::memcpy(wave.data(), samples.data(), wave.size() * sizeof(float));
    result.toneHz = toneFrequency(wave, popSampleRate);
    result.peakDb = decimal(firstMatch(R"(max_volume:\s*(-?)" + num + R"() dB)", log).value_or(""));
    return result;
}

PopMeasurement measurePop(const fs::path& url, double start, double duration, std::stop_token stop) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg || !(duration > 0))
        return {};
    try {
        const FFTool::Result result =
            FFTool::run(*ffmpeg, popArguments(url, start, duration), true, 600, {}, stop);
        return readPop(result.out, filterOutput(Text::sanitizeUtf8(result.err)));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace trellmoor::SignalAnalyzer
