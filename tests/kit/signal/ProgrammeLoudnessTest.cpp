#include "kit/signal/ProgrammeLoudness.h"
#include "kit/base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

TEST(SignalAnalyzerPlan, ProgrammeLoudnessAfterALeaderJoinsTheSameTracks) {
    AudioStreamInfo audio;
    audio.channels = 1;
    audio.streamCount = 4;
    audio.tracks = std::vector<AudioTrack>(4, AudioTrack{1, std::nullopt, 20.0});
    EXPECT_EQ(SA::loudnessArguments("/m.mxf", 10, audio.programme()),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "10.000", "-i", "/m.mxf",
                                        "-filter_complex",
                                        "[0:a:0][0:a:1]amerge=inputs=2,pan=stereo|c0=c0|c1=c1,"
                                        "ebur128=framelog=verbose[loudness]",
                                        "-map", "[loudness]", "-f", "null", "-"}));
    EXPECT_EQ(SA::loudnessArguments("/m.mxf", 10),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "10.000", "-i", "/m.mxf", "-map",
                                        "0:a:0", "-af", "ebur128=framelog=verbose", "-f", "null", "-"}));
}

// The run is best-effort: what it cannot measure is absent, but a stop still ends the caller's work.
TEST(ProgrammeLoudness, AFailedRunGivesNothingAndAStopIsPassedOn) {
    EXPECT_EQ(SA::measureLoudness("/nonexistent/spot.mov", 0), std::nullopt);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SA::measureLoudness("/nonexistent/spot.mov", 0, stop.get_token()), Stopped);
}

} // namespace
} // namespace trellmoor
