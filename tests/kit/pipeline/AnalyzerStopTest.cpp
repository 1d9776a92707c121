#include "kit/pipeline/Analyzer.h"

#include "kit/base/Error.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/signal/AnalysisProgress.h"
#include "support/Media.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

using namespace trellmoor;
using namespace std::chrono_literals;

namespace {

// The process group of a running ffmpeg started by this process, found through /proc.
std::optional<pid_t> ffmpegChildGroup() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0, group = 0;
        if (!(stat >> pid >> name >> state >> parent >> group))
            continue;
        if (parent == ::getpid() && name == "(ffmpeg)")
            return group;
    }
    return std::nullopt;
}

} // namespace

TEST(AnalyzerStop, StoppingEndsTheAnalysisAndLeavesNoFfmpeg) {
    // Long enough that the measuring pass is still running when the stop comes.
    auto clip = test::makeMedia("stop-60s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=60",
                                                 "-f", "lavfi", "-i", "sine=frequency=997:duration=60", "-c:v",
                                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                                 "aac", "-shortest"});
    std::vector<Profile> profiles = ProfileStore::loadAll();
    ASSERT_FALSE(profiles.empty());

    std::stop_source stopper;
    AnalysisProgress progress;
    auto analysis = std::async(std::launch::async, [&] {
        try {
            Analyzer::analyze(clip, profiles, false, true, &progress, stopper.get_token());
        } catch (const Stopped&) {
            return std::string("stopped");
        } catch (const std::exception& error) {
            return std::string("failed: ") + error.what();
        }
        return std::string("finished");
    });

    // The stop comes while the measuring pass's ffmpeg runs (the probe before it runs ffprobe).
    std::optional<pid_t> group;
    test::waitFor([&] { return (group = ffmpegChildGroup()).has_value(); }, 120s);
    ASSERT_TRUE(group) << "no ffmpeg ran during the analysis";

    stopper.request_stop();
    // The stop kills the pass's ffmpeg instead of waiting for the minute of media it still has to read;
    // the bound is only there to catch a hang.
    ASSERT_EQ(analysis.wait_for(60s), std::future_status::ready) << "the analysis went on after the stop";
    EXPECT_EQ(analysis.get(), "stopped");
    // The whole process group is gone, not only the child.
    EXPECT_EQ(::kill(-*group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(ffmpegChildGroup());
}

TEST(AnalyzerStop, AStopBeforeTheStartRunsNothing) {
    std::stop_source stopper;
    stopper.request_stop();
    auto clip = test::plainSpot(1);
    EXPECT_THROW(Analyzer::analyze(clip, ProfileStore::loadAll(), false, false, nullptr, stopper.get_token()), Stopped);
}
