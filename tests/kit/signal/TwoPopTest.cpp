#include "kit/signal/TwoPop.h"
#include "kit/base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

namespace SA = SignalAnalyzer;

TEST(SignalAnalyzerPop, ArgumentsAndReadings) {
    auto arguments = SA::popArguments("/m.mov", -0.2, 0.04);
    EXPECT_EQ(arguments, (std::vector<std::string>{"-hide_banner", "-nostats", "-ss", "0.000", "-t", "0.040", "-i",
                                                   "/m.mov", "-af",
                                                   "volumedetect,aspectralstats,ametadata=mode=print:file=-", "-f",
                                                   "null", "-"}));
    EXPECT_EQ(SA::popArguments("/m.mov", 1.23456, 1)[3], "1.235");

    const std::string silentFrame = "frame:0    pts:0       pts_time:0\nlavfi.aspectralstats.1.mean=0\n"
                                    "lavfi.aspectralstats.1.centroid=1\n";
    struct Case {
        const char* name;
        std::string output, log;
        SA::PopMeasurement expected;
    } cases[] = {
        {"smallest centroid",
         "frame:0 pts:0 pts_time:0\nlavfi.aspectralstats.1.mean=0.5\nlavfi.aspectralstats.1.centroid=1012.5\n"
         "lavfi.aspectralstats.2.centroid=998.1\nframe:1 pts:1 pts_time:0.02\nlavfi.aspectralstats.1.centroid=1003.0\n",
         "[Parsed_volumedetect_0 @ 0x1] max_volume: -6.0 dB\n", {998.1, -6.0}},
        {"silent frames do not count", silentFrame + "frame:1 pts:1024 pts_time:0.02\nlavfi.aspectralstats.1.mean=2\n"
         "lavfi.aspectralstats.1.centroid=1026.4\n", "max_volume: -6.1 dB\n", {1026.4, -6.1}},
        {"only silence", silentFrame, "", {}},
        {"not a number", "lavfi.aspectralstats.1.centroid=nan\n", "max_volume: -inf dB\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SA::readPop(c.output, c.log), c.expected);
    }
    EXPECT_EQ(SA::measurePop("/m.mov", 1, 0), SA::PopMeasurement{});
}

TEST(SignalAnalyzerPop, AFailedRunGivesNoValuesAndAStopIsPassedOn) {
    EXPECT_EQ(SA::measurePop("/nonexistent/spot.mov", 1, 0.04), SA::PopMeasurement{});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SA::measurePop("/nonexistent/spot.mov", 1, 0.04, stop.get_token()), Stopped);
}

} // namespace
} // namespace trellmoor
