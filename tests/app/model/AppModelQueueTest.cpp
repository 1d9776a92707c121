/*
 * Drives an AppModel through ModelRig and its scripted backend to check how the analysis queue
 * moves: one file runs while the others wait, and its end, failure, removal or a cleared list lets
 * the next one start. A test that looks at the queue in mid-run calls hold before add, so that the
 * file cannot finish first; release then lets it end, and settle waits for the model to come to
 * rest. The "file:state" names and the backend's started and stopped lists are compared whole, so
 * order counts as well as content.
 */
#include "ModelFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

using Case = FileAnalysis::Status::Case;

// Keeps the event loop turning for up to five seconds until the backend has begun at least n
// files, and returns false on a timeout. An entry can already read "running" before the backend
// has begun it, so the state in names() is no substitute for this wait.
bool startedCount(ModelRig& rig, std::size_t n) {
    return QTest::qWaitFor([&] { return rig.backend->started().size() >= n; }, 5000);
}

TEST(AppModelQueue, AnalysesOneFileAtATimeInListOrder) {
    ModelRig rig;
    rig.backend->hold("a.mp4");
    rig->add({clips / "a.mp4", clips / "b.mp4", clips / "c.mp4"});

    EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.mp4:running", "b.mp4:queued", "c.mp4:queued"}));
    EXPECT_TRUE(rig->isWorking());
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("a.mp4"));
    ASSERT_TRUE(startedCount(rig, 1));
    // Gives the model another turn of the event loop in which a second file could start. Without
    // it the next two checks might pass merely because nothing had happened yet.
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(rig.names()[1], "b.mp4:queued");
    EXPECT_EQ(rig.backend->started(), std::vector<std::string>{"a.mp4"});

    // Queued or running files given again change nothing.
    auto before = rig->analyses();
    // Given in reverse order, so an entry that was moved or replaced would show as a different id
    // at its index.
    rig->add({clips / "b.mp4", clips / "a.mp4"});
    ASSERT_EQ(rig->analyses().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(rig->analyses()[i].id, before[i].id);

    rig.backend->release("a.mp4");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.backend->started(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.mp4:done", "b.mp4:done", "c.mp4:done"}));
    EXPECT_TRUE(rig->progress().empty());
}

TEST(AppModelQueue, AFinishedFileAddedAgainIsANewEntryAtTheEnd) {
    ModelRig rig;
    rig.backend->script("broken.mp4", {.error = "no"});
    rig.addAndSettle({clips / "a.mp4", clips / "broken.mp4", clips / "c.mp4"});
    rig->setSelectedAnalysisID(rig.idOf("c.mp4"));
    std::string oldA = rig.idOf("a.mp4");

    rig.backend->hold("a.mp4");
    rig->add({clips / "a.mp4", clips / "broken.mp4"});
    // Finished entries leave their old places, failed ones included: a, broken, c becomes c, a,
    // broken.
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"c.mp4:done", "a.mp4:running", "broken.mp4:queued"}));
    EXPECT_NE(rig.idOf("a.mp4"), oldA);
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("c.mp4")); // an existing selection stays
    rig.backend->release("a.mp4");
    ASSERT_TRUE(rig.settle());

    // The selected finished file added again loses the selection to the first entry, and its player goes.
    rig->syncPlayer();
    ASSERT_NE(rig->player(), nullptr);
    // The list c, a, broken becomes a, broken, c. The selected entry's id goes with its old entry,
    // so the selection falls to a.mp4, now in front.
    rig->add({clips / "c.mp4"});
    EXPECT_EQ(rig->player(), nullptr);
    EXPECT_EQ(rig.players->events.back(), "teardown c.mp4");
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("a.mp4"));
    ASSERT_TRUE(rig.settle());
}

TEST(AppModelQueue, OnlyUnsupportedFilesStillSelectPumpAndSave) {
    ModelRig rig;
    rig->add({clips / "notes.txt", clips / "captions.srt"});
    EXPECT_TRUE(rig->analyses().empty());
    EXPECT_FALSE(rig->selectedAnalysisID());
    // A batch that adds no entry still asks for a save.
    EXPECT_TRUE(rig->workspaceSavePending());
}

TEST(AppModelQueue, PathsAreOneEntryHoweverTheyAreWrittenAndExtensionsIgnoreCase) {
    auto folder = scratchFolder("relative");
    auto previous = std::filesystem::current_path();
    // Relative paths resolve against the working directory, which belongs to the whole process. It
    // is put back before the first ASSERT, because a failed one returns at once and would leave
    // later tests in this folder.
    std::filesystem::current_path(folder);
    ModelRig rig;
    rig.backend->hold("a.mp4");
    // Five paths give three entries: the first three all normalise to folder/a.mp4. The other two
    // keep their spelling, as case is ignored just for deciding whether the extension is
    // supported.
    rig->add({"./a.mp4", folder / "a.mp4", folder / "sub" / ".." / "a.mp4", "CAPS.MOV", "x.Mkv"});
    std::filesystem::current_path(previous);

    ASSERT_EQ(rig->analyses().size(), 3u);
    EXPECT_EQ(rig->analyses()[0].url, folder / "a.mp4");
    EXPECT_EQ(rig->analyses()[1].url, folder / "CAPS.MOV");
    EXPECT_EQ(rig->analyses()[2].url, folder / "x.Mkv");
    rig.backend->release("a.mp4");
    ASSERT_TRUE(rig.settle());
}

TEST(AppModelQueue, TheFirstCaptionFileOfABatchGoesToTheOpenPlayer) {
    ModelRig rig;
    rig->add({clips / "early.srt"}); // no player yet: ignored
    rig.addAndSettle({clips / "a.mp4"});
    rig->syncPlayer();
    ASSERT_NE(rig->player(), nullptr);

    rig->add(
        {clips / "readme.txt", clips / "sub" / ".." / "first.SRT", clips / "second.vtt", clips / "b.mov"});
    // The events begin with the player being made, so early.srt was not kept for later. Of the two
    // caption files in the batch the first is passed on, with its path normalised, and b.mov is
    // still queued from the same batch.
    EXPECT_EQ(rig.players->events, (std::vector<std::string>{"make a.mp4", "captions /clips/first.SRT"}));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.mp4:done", "b.mov:running"}));
    ASSERT_TRUE(rig.settle());
}

TEST(AppModelQueue, AThrowingAnalysisFailsTheFileAndTheQueueGoesOn) {
    ModelRig rig;
    rig.backend->script("bad.mp4",
                        {.error = "Invalid data found when processing input", .fingerprint = "f1"});
    rig.addAndSettle({clips / "bad.mp4", clips / "good.mp4"});

    const auto& bad = rig->analyses()[0];
    ASSERT_TRUE(bad.status.is(Case::failed));
    EXPECT_EQ(*bad.status.message(), "Invalid data found when processing input");
    EXPECT_FALSE(bad.media);
    // The fingerprint outlives the failure, although there is no media description.
    EXPECT_EQ(bad.fingerprint, "f1");
    EXPECT_TRUE(rig->analyses()[1].status.is(Case::done));
    EXPECT_FALSE(rig->isWorking());
}

TEST(AppModelQueue, ClearingTheListWhileAFileRunsDropsItsResult) {
    ModelRig rig;
    rig.backend->hold("a.mp4");
    rig->add({clips / "a.mp4", clips / "b.mp4"});
    // The backend must have begun a.mp4 before the list is cleared, or there might be no running
    // analysis to stop.
    ASSERT_TRUE(startedCount(rig, 1));

    rig->clearAll();
    EXPECT_TRUE(rig->analyses().empty());
    rig->add({clips / "c.mp4"});
    EXPECT_EQ(rig.names(), std::vector<std::string>{"c.mp4:queued"}); // waits for the stopped one

    // a.mp4 is never released, so the queue can come to rest here just because clearing stopped
    // the held analysis.
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.backend->stopped(), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(rig.names(), std::vector<std::string>{"c.mp4:done"});
    EXPECT_TRUE(rig->progress().empty());
    EXPECT_FALSE(rig->isWorking());
}

TEST(AppModelQueue, RemovingTheRunningFileStopsItAndTheNextStarts) {
    ModelRig rig;
    rig.backend->hold("a.mp4");
    rig->add({clips / "a.mp4", clips / "b.mp4"});
    ASSERT_TRUE(startedCount(rig, 1));

    rig->remove(rig.idOf("a.mp4"));
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("b.mp4"));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.backend->stopped(), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(rig.backend->started(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(rig.names(), std::vector<std::string>{"b.mp4:done"});
}

TEST(AppModelQueue, ASnapshotArrivingAfterItsAnalysisEndedIsDropped) {
    ModelRig rig;
    rig.backend->hold("a.mp4");
    rig->add({clips / "a.mp4"});
    ASSERT_TRUE(startedCount(rig, 1));
    std::string id = rig.idOf("a.mp4");
    // Keeps the callback beyond the analysis it was made for, so the test can call it again once
    // that has ended.
    auto deliver = rig.backend->lastProgressCallback();
    ASSERT_TRUE(deliver);

    AnalysisProgress::Snapshot snapshot;
    snapshot.fraction = 0.5;
    deliver(snapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->progress().count(id) == 1; }, 2000));
    EXPECT_EQ(rig->progress().at(id).fraction, 0.5);

    rig.backend->release("a.mp4");
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig->progress().empty());

    // Created after settling, so it counts signals from the late delivery alone.
    QSignalSpy spy(rig.model.get(), &AppModel::progressChanged);
    deliver(snapshot); // a late delivery, as the progress thread may still make one
    // A queued delivery needs this turn of the loop to reach the model; without it the checks
    // below would prove nothing.
    ASSERT_TRUE(runQueued());
    EXPECT_TRUE(rig->progress().empty());
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
