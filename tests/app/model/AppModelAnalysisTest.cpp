// The queue with the real analysis library on generated clips.

#include "ModelFakes.h"

#include "kit/review/ReviewStore.h"
#include "support/Environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <unistd.h>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

// Only the backend is the real one. The players remain the rig's fakes, so their recorded events
// can still be checked.
ModelRig realRig() {
    return ModelRig({.backend = AppServices::real().backend});
}

// Gives a shared clip the name a test needs. Overwriting keeps a copy left from an earlier run
// from making this throw.
fs::path copyAs(const fs::path& source, const fs::path& folder, const std::string& name) {
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    return folder / name;
}

// The ffmpeg and ffprobe processes this test process started and that still run.
std::vector<pid_t> toolChildren() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Only the directories named by a number are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read. The line is then empty, no
        // parentheses are found and the entry is skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself contain spaces or parentheses, so the last closing
        // one ends it. From "812 (ffmpeg) S 790" the name is ffmpeg, and the text two characters
        // on gives state S and parent 790.
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        // A zombie has already ended and only waits to be reaped, so it does not count as running.
        // The parent check leaves out tools started by other processes.
        if (parent == getpid() && (comm == "ffmpeg" || comm == "ffprobe") && state != "Z")
            children.push_back(std::stoi(name));
    }
    return children;
}

TEST(AppModelRealAnalysis, ABatchGivesCaptionsToThePlayerQueuesVideoOnceAndFinishesBoth) {
    auto folder = scratchFolder("batch");
    auto ok = copyAs(plainSpot(1), folder, "ok.mp4");
    auto caps = copyAs(plainSpot(1), folder, "CAPS.MOV");
    writeAll(folder / "notes.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    writeAll(folder / "readme.txt", "not media\n");

    ModelRig rig = realRig();
    // The first file must be finished and have a player before the batch, or there would be no
    // player to take the captions.
    rig.addAndSettle({ok});
    ASSERT_TRUE(rig->analyses()[0].status.is(Case::done)) << rig.names()[0];
    rig->syncPlayer();
    ASSERT_NE(rig->player(), nullptr);

    // Mixes a known file given twice, captions, a new video with an upper-case extension and a
    // text file. The captions reach the old player before it is torn down for the repeated
    // analysis, and the text file adds no entry.
    rig->add({ok, folder / "notes.srt", caps, ok, folder / "readme.txt"});
    EXPECT_EQ(rig.players->events,
              (std::vector<std::string>{"make ok.mp4", "captions " + (folder / "notes.srt").string(),
                                        "teardown ok.mp4"}));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"ok.mp4:running", "CAPS.MOV:queued"}));
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("ok.mp4"));

    ASSERT_TRUE(rig.settle(std::chrono::seconds(180)));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"ok.mp4:done", "CAPS.MOV:done"}));
    for (const auto& entry : rig->analyses()) {
        ASSERT_TRUE(entry.media);
        EXPECT_EQ(entry.media->analysisVersion, MediaInfo::currentAnalysisVersion);
        EXPECT_EQ(entry.fingerprint, ReviewStore::fingerprint(entry.url));
        EXPECT_EQ(entry.status.report()->filePath, entry.url.string());
    }
}

TEST(AppModelRealAnalysis, RandomBytesFailWithFFprobesTextAndTheQueueGoesOn) {
    auto folder = scratchFolder("junk");
    std::string bytes(4096, '\0');
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(19);
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    writeAll(folder / "junk.mp4", bytes);
    auto ok = copyAs(plainSpot(1), folder, "ok.mp4");

    ModelRig rig = realRig();
    // The bad file goes first, so the second one finishing proves that a failure does not stop the
    // queue.
    rig.addAndSettle({folder / "junk.mp4", ok});

    const auto& junk = rig->analyses()[0];
    ASSERT_TRUE(junk.status.is(Case::failed));
    EXPECT_NE(junk.status.message()->find("ffprobe"), std::string::npos) << *junk.status.message();
    EXPECT_FALSE(junk.media);
    EXPECT_TRUE(junk.fingerprint); // the file reads, so it has one
    EXPECT_TRUE(rig->analyses()[1].status.is(Case::done));
}

TEST(AppModelRealAnalysis, RemovingClearingOrDestroyingEndTheRunningFFmpeg) {
    // Thirty seconds of full HD keep ffmpeg busy long enough to be interrupted midway.
    auto clip = makeMedia("long-1080.mp4",
                          {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=30", "-f", "lavfi",
                           "-i", "sine=frequency=1000:sample_rate=48000:duration=30", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    enum class Action { remove, clearAll, destroy };
    for (Action action : {Action::remove, Action::clearAll, Action::destroy}) {
        SCOPED_TRACE(static_cast<int>(action));
        ModelRig rig = realRig();
        // The wait below needs a decoding pass, so the first profile that requires one is toggled.
        for (const auto& profile : rig->profiles())
            if (Analyzer::needsSignalPass({profile})) {
                rig->toggle(profile.id);
                break;
            }
        // A toggle could also switch a profile off, so this makes sure one is enabled.
        ASSERT_FALSE(rig->enabledProfileIDs().empty());

        rig->add({clip});
        // A copy, since the entry it comes from is about to be removed.
        std::string id = rig->analyses().at(0).id;
        // Both signs are needed: the stage says decoding has begun, and the process list proves
        // there is a tool to stop.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto it = rig->progress().find(id);
                return it != rig->progress().end() && it->second.stage == AnalysisProgress::Stage::decoding &&
                       !toolChildren().empty();
            },
            120000));

        switch (action) {
        case Action::remove:
            rig->remove(id);
            break;
        case Action::clearAll:
            rig->clearAll();
            break;
        case Action::destroy:
            rig.model.reset();
            // Checked without waiting, as the destructor must not return while a tool still runs.
            EXPECT_TRUE(toolChildren().empty());
            // Its threads are joined: results that were on their way must not reach the destroyed model.
            ASSERT_TRUE(runQueued());
            // The checks after the switch use the model, which no longer exists here.
            continue;
        }
        // The stopped analysis reports back at once; nothing of it stays.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig->isWorking(); }, 10000));
        EXPECT_TRUE(toolChildren().empty());
        EXPECT_TRUE(rig->analyses().empty());
        EXPECT_TRUE(rig->progress().empty());
    }
}

} // namespace
