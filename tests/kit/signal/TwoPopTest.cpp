/*
 * Checks how the pitch and peak of a short tone are read from a window of sound. burst()
 * synthesises waves of known pitch, toneFrequency() has to recover it, and readPop() joins that
 * figure to the peak in ffmpeg's volumedetect log. At the level of a whole run, measurePop() turns
 * a failure into an empty measurement but lets a requested stop through as Stopped.
 */
#include "kit/signal/TwoPop.h"
#include "kit/base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

// `seconds` of silence at 48 kHz with a tone burst of `hz` from `from` to `to`, its edges ramped over
// `ramp` seconds, on a constant offset `dc`.
std::vector<float> burst(double hz, double from, double to, double seconds = 0.1, double ramp = 0,
                         double dc = 0) {
    std::vector<float> wave(std::size_t(seconds * SA::popSampleRate));
    for (std::size_t i = 0; i < wave.size(); ++i) {
        const double t = double(i) / SA::popSampleRate;
        // The end is exclusive, so equal `from` and `to` give pure silence, as the "silence" case
        // uses.
        double gain = t >= from && t < to ? 0.5 : 0;
        // The smallest term wins: for a burst from 0.01 to 0.05 with a ramp of 0.008, t = 0.014
        // gives 0.5 * min(1, 0.5, 4.5) = 0.25. Without the check on `ramp`, a hard edge would
        // divide by zero.
        if (gain > 0 && ramp > 0)
            gain *= std::min({1.0, (t - from) / ramp, (to - t) / ramp});
        wave[i] = float(dc + gain * std::sin(2 * M_PI * hz * (t - from)));
    }
    return wave;
}

TEST(SignalAnalyzerPop, ArgumentsAndReadings) {
    // A start before the file is expected to be clamped, so -0.2 becomes 0.000.
    auto arguments = SA::popArguments("/m.mov", -0.2, 0.04);
    EXPECT_EQ(arguments, (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "0.000", "-t", "0.040",
                                                   "-i", "/m.mov", "-af", "volumedetect", "-ac", "1", "-ar",
                                                   "48000", "-f", "f32le", "pipe:1"}));
    EXPECT_EQ(SA::popArguments("/m.mov", 1.23456, 1)[3], "1.235");

    // The tone is timed over the burst itself, whatever silence the window holds around it.
    struct Case {
        const char* name;
        std::vector<float> wave;
        std::optional<double> hz;
    } cases[] = {
        {"1 kHz filling the window", burst(1000, 0, 0.04, 0.04), 1000},
        {"1 kHz in silence", burst(1000, 0.0213, 0.0613), 1000},
        {"edges faded in and out", burst(1000, 0.01, 0.05, 0.1, 0.008), 1000},
        {"on a DC offset", burst(1000, 0.01, 0.05, 0.1, 0, 0.2), 1000},
        {"a low tone", burst(440, 0.005, 0.095), 440},
        {"a high tone", burst(1250, 0.005, 0.045), 1250},
        {"silence", burst(1000, 0, 0), std::nullopt},
        {"one cycle", burst(1000, 0.01, 0.011), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hz = SA::toneFrequency(c.wave, SA::popSampleRate);
        // Has to be an ASSERT: going on with an empty `hz` would dereference it below.
        ASSERT_EQ(hz.has_value(), c.hz.has_value());
        if (c.hz) {
            EXPECT_NEAR(*hz, *c.hz, 0.5);
        }
    }

    const std::vector<float> wave = burst(1000, 0.01, 0.05);
    std::string bytes(wave.size() * sizeof(float), '\0');
    // Copies the floats in the host's byte order, which matches the f32le of the arguments on a
    // little-endian machine.
    std::memcpy(bytes.data(), wave.data(), bytes.size());
    const auto read = SA::readPop(bytes, "[Parsed_volumedetect_0 @ 0x1] max_volume: -6.0 dB\n");
    ASSERT_TRUE(read.toneHz);
    EXPECT_NEAR(*read.toneHz, 1000, 0.5);
    // The peak comes from the log, not the samples: an amplitude of 0.5 is about -6.02 dB, which
    // would fail this exact comparison.
    EXPECT_EQ(read.peakDb, -6.0);
    EXPECT_EQ(SA::readPop("", "max_volume: -inf dB\n"), SA::PopMeasurement{});
    EXPECT_EQ(SA::measurePop("/m.mov", 1, 0), SA::PopMeasurement{});
}

TEST(SignalAnalyzerPop, AFailedRunGivesNoValuesAndAStopIsPassedOn) {
    EXPECT_EQ(SA::measurePop("/nonexistent/spot.mov", 1, 0.04), SA::PopMeasurement{});
    std::stop_source stop;
    stop.request_stop();
    // The same missing file gives an empty measurement above, so the stop has to take precedence
    // over the failed run.
    EXPECT_THROW(SA::measurePop("/nonexistent/spot.mov", 1, 0.04, stop.get_token()), Stopped);
}

} // namespace
} // namespace trellmoor
