// Rescoring after a change of the profile choice: at once from a stored description, in the background
// when a measurement is missing, and never onto an entry that has moved on meanwhile.

#include "ModelFakes.h"

#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;
// What the profile menu does after every change.
void rescoreAll(AppModel& model) {
    int count = static_cast<int>(model.analyses().size());
    for (int index = 0; index < count; ++index)
        model.rescore(index);
}

bool hasProfileReport(const FileAnalysis& entry, const std::string& profileID) {
    const FileReport* report = entry.status.report();
    if (!report)
        return false;
    return std::any_of(report->profiles.begin(), report->profiles.end(),
                       [&](const ProfileReport& p) { return p.profileID == profileID && !p.checks.empty(); });
}

// A shipped profile that asks only for what the probe gives.
TEST(AppModelRescoreReal, ALoudnessProfileAddsOneBackgroundPassThatFollowsTheChoiceOrIsDropped) {
    auto folder = scratchFolder("rescore");
    auto spot = copyAs(plainSpot(1), folder, "spot.mp4");
    auto other = copyAs(plainSpot(1), folder, "other.mp4");
    auto backend = std::make_shared<HoldingBackend>();
    ModelRig rig({.backend = backend});
    std::string probe = probeLevelProfile(*rig);
    ASSERT_FALSE(probe.empty());
    const std::string loudness = "ebu-r128";
    rig->setEnabledProfileIDs({probe});

    rig.addAndSettle({spot});
    {
        const auto& entry = entryNamed(rig, "spot.mp4");
        ASSERT_TRUE(entry.status.is(Case::done)) << rig.names()[0];
        ASSERT_TRUE(entry.media);
        EXPECT_FALSE(entry.media->signal); // no measuring pass for a probe-level profile
        EXPECT_TRUE(hasProfileReport(entry, probe));
    }

    // Enabling loudness measures in the background; off and on again meanwhile adds no pass.
    backend->hold("rescore spot.mp4");
    rig->toggle(loudness);
    rescoreAll(*rig);
    EXPECT_TRUE(entryNamed(rig, "spot.mp4").status.is(Case::done));
    EXPECT_FALSE(hasProfileReport(entryNamed(rig, "spot.mp4"), loudness));
    rig->toggle(loudness);
    rescoreAll(*rig);
    rig->toggle(loudness);
    rescoreAll(*rig);
    backend->release("rescore spot.mp4");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hasProfileReport(entryNamed(rig, "spot.mp4"), loudness); }, 120000));
    ASSERT_TRUE(waitFor([&] { return !rig->isRescoring(); }, std::chrono::seconds(60)));
    EXPECT_EQ(backend->count("rescore spot.mp4"), 1);
    EXPECT_EQ(backend->count("analyze spot.mp4"), 1);
    const auto& measured = entryNamed(rig, "spot.mp4");
    ASSERT_TRUE(measured.media && measured.media->signal);
    EXPECT_TRUE(measured.media->signal->integratedLKFS);
    EXPECT_TRUE(hasProfileReport(measured, probe));

    // Removing a file while its rescore runs drops the result.
    rig->setEnabledProfileIDs({probe});
    rig.addAndSettle({other});
    backend->hold("rescore other.mp4");
    rig->toggle(loudness);
    rescoreAll(*rig);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->count("rescore other.mp4") == 1; }, 10000));
    rig->remove(rig.idOf("other.mp4"));
    backend->release("rescore other.mp4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->count("rescored other.mp4") == 1; }, 30000));
    ASSERT_TRUE(waitFor([&] { return !rig->isRescoring(); }));
    EXPECT_EQ(rig.names(), std::vector<std::string>{"spot.mp4:done"});
}

// A file that changed on disk while its rescore ran: the restore check queues it behind another
// analysis, and the rescore that ends then must not mark it done with the old description.
TEST(AppModelRescoreReal, AChangedFileWhoseRescoreWasRunningEndsAnalysedNotStale) {
    auto folder = scratchFolder("stale");
    auto busy = copyAs(plainSpot(1), folder, "busy.mp4");
    auto changed = copyAs(plainSpot(2), folder, "changed.mp4");
    auto backend = std::make_shared<HoldingBackend>();
    fs::path workspace = scratchFolder("stale-workspace") / "workspace.json";
    std::string probe;
    {
        ModelRig first({.backend = backend, .workspaceFile = workspace});
        probe = probeLevelProfile(*first);
        first->setEnabledProfileIDs({probe});
        first.addAndSettle({changed});
        ASSERT_TRUE(entryNamed(first, "changed.mp4").status.is(Case::done));
        first->saveWorkspaceNow();
    }
    // busy.mp4 comes back without a report, so it is analysed first and holds the queue.
    auto stored = WorkspaceStore::load(workspace);
    ASSERT_TRUE(stored);
    stored->files.insert(stored->files.begin(), WorkspaceFile{busy.string(), {}, {}, {}});
    WorkspaceStore::save(*stored, workspace);
    std::ofstream(changed, std::ios::app) << std::string(1000, 'x');
    auto newSize = static_cast<std::int64_t>(fs::file_size(changed));

    backend->hold("busy.mp4");
    backend->hold("rescore changed.mp4");
    ModelRig rig({.backend = backend,
                  .settings = {{"profiles.enabled", R"(["ebu-r128"])"}},
                  .workspaceFile = workspace});
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"busy.mp4:running", "changed.mp4:done"}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return entryNamed(rig, "changed.mp4").status.is(Case::queued); }, 30000));
    EXPECT_FALSE(entryNamed(rig, "changed.mp4").media);

    backend->release("rescore changed.mp4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->count("rescored changed.mp4") == 1; }, 60000));
    ASSERT_TRUE(waitFor([&] { return !rig->isRescoring(); }));
    EXPECT_TRUE(entryNamed(rig, "changed.mp4").status.is(Case::queued)) << rig.names()[1];

    backend->release("busy.mp4");
    ASSERT_TRUE(rig.settle());
    const auto& analysed = entryNamed(rig, "changed.mp4");
    ASSERT_TRUE(analysed.status.is(Case::done)) << rig.names()[1];
    EXPECT_EQ(backend->count("analyze changed.mp4"), 2);
    ASSERT_TRUE(analysed.media);
    EXPECT_EQ(analysed.media->fileSizeBytes, newSize);
    EXPECT_EQ(analysed.fingerprint, ReviewStore::fingerprint(changed));
    EXPECT_TRUE(hasProfileReport(analysed, "ebu-r128"));
}

// The fake's background rescore names its report "<file> rescored"; a rescore from the description it
// left behind names it "<file>", which shows the catch-up.
TEST(AppModelRescore, ChangesDuringABackgroundRescoreGiveOneCatchUpOnlyWhenTheChoiceDiffers) {
    ModelRig rig;
    const auto& profiles = rig->profiles();
    struct Case {
        const char* file;
        std::vector<int> toggles; // indexes into the profiles, each followed by a rescore of every file
        const char* reportName;
    };
    const Case cases[] = {{"on.mp4", {0, 1, 2}, "on.mp4"}, {"onoff.mp4", {0, 0}, "onoff.mp4 rescored"}};
    for (const auto& c : cases) {
        rig.backend->lack(c.file);
        rig.backend->hold(std::string("rescore ") + c.file);
        rig.addAndSettle({clips / c.file});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto rescored = rig.backend->rescored();
                return !rescored.empty() && rescored.back() == c.file;
            },
            10000));
        std::size_t rescores = rig.backend->rescored().size();
        for (int index : c.toggles) {
            rig->toggle(profiles[index].id);
            rescoreAll(*rig);
        }
        EXPECT_EQ(entryNamed(rig, c.file).status.report()->fileName, c.file); // the old report meanwhile
        rig.backend->release(std::string("rescore ") + c.file);
        // The completion and any catch-up run on the next turns of the event loop.
        ASSERT_TRUE(waitFor([&] { return !rig->isRescoring(); }));
        EXPECT_EQ(rig.backend->rescored().size(), rescores) << c.file;
        EXPECT_EQ(entryNamed(rig, c.file).status.report()->fileName, c.reportName);
    }
}

TEST(AppModelRescore, AMissingEntryStaysMissingUntilItsFileIsBack) {
    auto folder = scratchFolder("missing");
    auto clip = copyAs(plainSpot(1), folder, "gone.mp4");
    fs::path workspace = scratchFolder("missing-workspace") / "workspace.json";
    {
        ModelRig first({.workspaceFile = workspace});
        first.backend->script("gone.mp4", {.fingerprint = "old"});
        first.addAndSettle({clip});
        first->saveWorkspaceNow();
    }
    fs::rename(clip, folder / "away.mp4");
    ModelRig rig({.workspaceFile = workspace});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.names() == std::vector<std::string>{"gone.mp4:missing"}; }, 10000));

    rig->toggle(rig->profiles().front().id);
    rescoreAll(*rig);
    EXPECT_EQ(rig.names(), std::vector<std::string>{"gone.mp4:missing"});

    fs::rename(folder / "away.mp4", clip);
    rig->toggle(rig->profiles().front().id);
    rescoreAll(*rig);
    EXPECT_EQ(rig.names(), std::vector<std::string>{"gone.mp4:done"});
}

TEST(AppModelRescore, AnOutdatedDescriptionIsQueuedAgainUnlessItsFileIsGone) {
    auto folder = scratchFolder("outdated");
    auto kept = copyAs(plainSpot(1), folder, "kept.mp4");
    auto deleted = copyAs(plainSpot(1), folder, "deleted.mp4");
    fs::path workspace = scratchFolder("outdated-workspace") / "workspace.json";
    {
        ModelRig first({.workspaceFile = workspace});
        first.addAndSettle({kept, deleted});
        first->saveWorkspaceNow();
    }
    auto stored = WorkspaceStore::load(workspace);
    ASSERT_TRUE(stored);
    for (auto& file : stored->files)
        file.media->analysisVersion = 4;
    WorkspaceStore::save(*stored, workspace);
    fs::remove(deleted);

    ModelRig rig({.workspaceFile = workspace});
    // The check finds deleted.mp4 gone before anything else can change it.
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"kept.mp4:running", "deleted.mp4:done"}));
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.names()[1] == "deleted.mp4:missing"; }, 10000));
    EXPECT_EQ(rig.names()[0], "kept.mp4:done");
    EXPECT_EQ(entryNamed(rig, "kept.mp4").media->analysisVersion, MediaInfo::currentAnalysisVersion);
    EXPECT_EQ(entryNamed(rig, "deleted.mp4").media->analysisVersion, 4);
}

} // namespace
