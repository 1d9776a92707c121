#include "kit/signal/ProgrammeLoudness.h"
#include "kit/base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

// After a leader every mix is measured again as the pass measured it: the tracks the mixes span merged,
// each mix through a meter of its own.
TEST(SignalAnalyzerPlan, ProgrammeLoudnessAfterALeaderJoinsTheSameTracks) {
    AudioStreamInfo audio;
    audio.channels = 1;
    audio.streamCount = 4;
    audio.tracks = std::vector<AudioTrack>(4, AudioTrack{1, std::nullopt, 20.0});
    EXPECT_EQ(SA::loudnessArguments("/m.mxf", 10, audioProgramme(audio, nullptr)),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "10.000", "-i", "/m.mxf",
                                        "-filter_complex",
                                        "[0:a:0][0:a:1]amerge=inputs=2,asplit=1[mix0];"
                                        "[mix0]pan=stereo|c0=c0|c1=c1,ebur128@mix0=framelog=verbose[mix0out]",
                                        "-map", "[mix0out]", "-f", "null", "-"}));
    audio.streamCount = 8;
    audio.tracks->resize(8, AudioTrack{1, std::nullopt, 20.0});
    const std::vector<std::string> eight =
        SA::loudnessArguments("/m.mxf", 10, audioProgramme(audio, nullptr));
    ASSERT_EQ(eight.size(), 28u);
    EXPECT_EQ(
        eight[7],
        "[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5][0:a:6][0:a:7]amerge=inputs=8,asplit=4[mix0][mix1][mix2]["
        "mix3];[mix0]pan=stereo|c0=c0|c1=c1,ebur128@mix0=framelog=verbose[mix0out];[mix1]pan=5.1|c0=c0|c1=c1|"
        "c2=c2|c3=c3|c4=c4|c5=c5,ebur128@mix1=framelog=verbose[mix1out];[mix2]pan=stereo|c0=c6|c1=c7,ebur128@"
        "mix2=framelog=verbose[mix2out];[mix3]pan=5.1|c0=c2|c1=c3|c2=c4|c3=c5|c4=c6|c5=c7,ebur128@mix3="
        "framelog=verbose[mix3out]");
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
