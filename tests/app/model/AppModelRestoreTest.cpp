// The file list across a restart: what comes back, what the check on disk finds, and how saves are
// debounced and kept from overwriting a workspace file that could not be read.

#include "ModelFakes.h"

#include <QSignalSpy>

#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

// A finished entry as the fake analyses it, stored under `path`.
WorkspaceFile finished(const fs::path& path) {
    Analyzer::Result result = resultFor(path);
    // The fingerprint is left empty; a test that needs one sets it on the returned value.
    return WorkspaceFile{path.string(), std::nullopt, result.report, result.media};
}

// Writes the list through WorkspaceStore, the same class the tests use to read saved files back,
// and returns the path to hand to a ModelRig. An empty selectedPath means that no selection was
// stored.
fs::path writeWorkspace(std::vector<WorkspaceFile> files, std::optional<std::string> selectedPath) {
    fs::path file = scratchFolder("workspace") / "workspace.json";
    Workspace workspace;
    workspace.files = std::move(files);
    workspace.selectedPath = std::move(selectedPath);
    WorkspaceStore::save(workspace, file);
    return file;
}

TEST(AppModelRestoreReal, ARestartChecksEveryFinishedFileOnDisk) {
    auto folder = scratchFolder("restart");
    // The order matters: the stored entries are edited by index further down, where 3 is old.mp4
    // and 4 is nofp.mp4.
    const std::vector<std::string> names{"keep.mp4", "deleted.mp4", "grown.mp4", "old.mp4", "nofp.mp4"};
    std::vector<fs::path> files;
    for (const auto& name : names)
        files.push_back(copyAs(plainSpot(1), folder, name));
    fs::path workspace = scratchFolder("restart-workspace") / "workspace.json";
    std::map<std::string, std::string> settings;
    std::map<std::string, std::optional<std::string>> fingerprints;
    {
        ModelRig first({.backend = AppServices::real().backend, .workspaceFile = workspace});
        first->setEnabledProfileIDs({probeLevelProfile(*first)});
        first.addAndSettle(files);
        // Selects the last entry, since a restored first entry could not be told from the default
        // selection.
        first->setSelectedAnalysisID(first.idOf("nofp.mp4"));
        for (const auto& entry : first->analyses()) {
            ASSERT_TRUE(entry.status.is(Case::done)) << entry.url;
            fingerprints[entry.url.filename().string()] = entry.fingerprint;
        }
        // Writes at once instead of waiting for the save delay, as the stored file is loaded and
        // edited right after this rig is gone.
        first->saveWorkspaceNow();
        // Copied out because the rig ends with this block; the second rig needs the same enabled
        // profiles.
        settings = first.settings->values;
    }

    // From here to the second rig no model is running, so each difference has to be found by the
    // check after the restart: one file gone, one longer, one description outdated and one
    // fingerprint absent.
    fs::remove(folder / "deleted.mp4");
    std::ofstream(folder / "grown.mp4", std::ios::app) << std::string(4096, '\0');
    auto stored = WorkspaceStore::load(workspace);
    ASSERT_TRUE(stored);
    stored->files[3].media->analysisVersion = 4;
    // The file itself is unchanged, so the model should fill in the fingerprint without analysing
    // it again.
    stored->files[4].fingerprint.reset();
    WorkspaceStore::save(*stored, workspace);

    auto backend = std::make_shared<HoldingBackend>();
    ModelRig rig({.backend = backend, .settings = settings, .workspaceFile = workspace});
    // At once, before the check: finished entries are done from their stored descriptions, and the
    // outdated one is analysed again.
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"keep.mp4:done", "deleted.mp4:done", "grown.mp4:done",
                                                     "old.mp4:running", "nofp.mp4:done"}));
    EXPECT_EQ(rig->selectedAnalysisID(), rig.idOf("nofp.mp4"));

    // The states alone are not enough to wait for: nofp.mp4 reads "done" both before and after its
    // fingerprint is filled in, so the condition asks for the fingerprint too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.names() == std::vector<std::string>{"keep.mp4:done", "deleted.mp4:missing",
                                                           "grown.mp4:done", "old.mp4:done",
                                                           "nofp.mp4:done"} &&
                   entryNamed(rig, "grown.mp4").media && entryNamed(rig, "nofp.mp4").fingerprint;
        },
        120000))
        << Text::join(rig.names(), " ");

    // The file on disk still matches its stored fingerprint, so its stored description is used and
    // no analysis runs.
    EXPECT_EQ(backend->count("analyze keep.mp4"), 0);
    EXPECT_EQ(entryNamed(rig, "keep.mp4").fingerprint, fingerprints["keep.mp4"]);
    EXPECT_TRUE(entryNamed(rig, "deleted.mp4").media); // kept for when the file comes back
    EXPECT_EQ(backend->count("analyze grown.mp4"), 1);
    EXPECT_EQ(entryNamed(rig, "grown.mp4").fingerprint, ReviewStore::fingerprint(folder / "grown.mp4"));
    EXPECT_NE(entryNamed(rig, "grown.mp4").fingerprint, fingerprints["grown.mp4"]);
    EXPECT_EQ(entryNamed(rig, "grown.mp4").media->fileSizeBytes,
              static_cast<std::int64_t>(fs::file_size(folder / "grown.mp4")));
    EXPECT_EQ(backend->count("analyze old.mp4"), 1);
    EXPECT_EQ(entryNamed(rig, "old.mp4").media->analysisVersion, MediaInfo::currentAnalysisVersion);
    EXPECT_EQ(backend->count("analyze nofp.mp4"), 0);
    // Equal to the value from the first run, because the bytes are the same; the count above shows
    // that it came without an analysis.
    EXPECT_EQ(entryNamed(rig, "nofp.mp4").fingerprint, fingerprints["nofp.mp4"]);

    // What the check found is saved.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Read back from disk, since the save happens some time after the change. The missing
            // file at index 1 is stored without its report, and index 4 now has its fingerprint.
            auto saved = WorkspaceStore::load(workspace);
            return saved && saved->files.size() == 5 &&
                   saved->files[4].fingerprint == fingerprints["nofp.mp4"] && !saved->files[1].report;
        },
        5000));
}

TEST(AppModelRestore, WithoutAWorkspaceFileNothingStartsAndNothingIsSaved) {
    auto delay = std::make_unique<ManualSaveDelay>();
    // Taken before the move, which leaves delay null. The rig owns the object from then on, so
    // clock may be used just while the rig lives.
    ManualSaveDelay* clock = delay.get();
    ModelRig rig({.saveDelay = std::move(delay)});
    EXPECT_TRUE(rig->analyses().empty());
    EXPECT_FALSE(rig->selectedAnalysisID());
    EXPECT_FALSE(rig->isWorking());
    EXPECT_FALSE(rig->workspaceSavePending());
    // A second is longer than the 600 ms that end a pending delay in the test of ten changes
    // below, so a count of zero means that no save was waiting.
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(clock->ended, 0);
    EXPECT_EQ(rig->workspaceWritesEnded(), 0u);
    EXPECT_FALSE(fs::exists(rig.workspaceFile));
}

TEST(AppModelRestore, TheStoredPathSelectsTheFirstMatchAndUnfinishedEntriesComeBackQueued) {
    const fs::path a = "/clips/a.mp4";
    WorkspaceFile unfinished{"/clips/c.mp4", std::string("f3"), std::nullopt, std::nullopt};
    struct Case {
        std::optional<std::string> selectedPath;
        int selected;
    };
    // The first path matches two entries and selects the earlier one. An unknown path and no path
    // also give index 0, so the last case, with index 2, is the one that proves the stored path is
    // used.
    for (const Case& c : {Case{"/clips/a.mp4", 0}, Case{"/clips/nowhere.mp4", 0}, Case{std::nullopt, 0},
                          Case{"/clips/c.mp4", 2}}) {
        ModelRig rig(
            {.workspaceFile = writeWorkspace({finished(a), finished(a), unfinished}, c.selectedPath)});
        // Both entries for a.mp4 come back: a restore keeps duplicates, whereas adding the same
        // path twice gives one entry.
        ASSERT_EQ(rig.names(), (std::vector<std::string>{"a.mp4:done", "a.mp4:done", "c.mp4:running"}));
        EXPECT_EQ(rig->selectedAnalysisID(), rig->analyses()[c.selected].id)
            << c.selectedPath.value_or("none");
        EXPECT_EQ(rig->analyses()[2].fingerprint, "f3");
        ASSERT_TRUE(rig.settle());
        // The finished entries are not sent to the backend; just the one stored without a report
        // is.
        EXPECT_EQ(rig.backend->started(), std::vector<std::string>{"c.mp4"});
    }
}

TEST(AppModelRestore, ASelectedFileThatVanishedLosesItsPlayer) {
    ModelRig rig({.workspaceFile = writeWorkspace({finished("/clips/vanished.mp4")}, std::nullopt)});
    rig->syncPlayer(); // before the check's outcome can arrive
    ASSERT_NE(rig->player(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.names()[0] == "vanished.mp4:missing"; }, 5000));
    EXPECT_EQ(rig->player(), nullptr);
    EXPECT_EQ(rig.players->events, (std::vector<std::string>{"make vanished.mp4", "teardown vanished.mp4"}));
    // Going missing changes the entry, so it asks for a save like a change made by the user.
    EXPECT_TRUE(rig->workspaceSavePending());
}

TEST(AppModelRestore, ANoteNotSavedComesBackAfterARestartAndStaysWithAFileThatVanished) {
    WorkspaceFile drafted = finished("/clips/drafted.mp4");
    drafted.fingerprint = std::string(64, 'd');
    // The text and the 12 both turn up in the player's event below, which shows that the draft
    // reaches a new player whole.
    drafted.draft = NoteDraft{"Tighten the end card", {}, 12};
    ModelRig rig({.workspaceFile = writeWorkspace({drafted, finished("/clips/plain.mp4")}, std::nullopt)});
    rig->syncPlayer(); // before the check's outcome can arrive
    ASSERT_NE(rig->player(), nullptr);
    EXPECT_EQ(rig.players->events,
              (std::vector<std::string>{"make drafted.mp4", "draft 'Tighten the end card' at 12"}));
    // The file is not on disk: missing, and its draft still there for its notes' page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.names()[0] == "drafted.mp4:missing"; }, 5000));
    EXPECT_EQ(rig->draftOf(rig->analyses()[0].id), drafted.draft);
    // The second entry was stored without a draft and must not pick up its neighbour's.
    EXPECT_FALSE(rig->draftOf(rig->analyses()[1].id));
}

TEST(AppModelRestore, TenChangesATenthOfASecondApartWriteTheWorkspaceOnce) {
    auto delay = std::make_unique<ManualSaveDelay>();
    ManualSaveDelay* clock = delay.get();
    ModelRig rig({.saveDelay = std::move(delay)});
    rig.addAndSettle({"/clips/a.mp4", "/clips/b.mp4"});
    // Ends the delay started by adding and analysing the two files, so the counts below start from
    // one finished write.
    clock->advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(waitFor([&] { return rig->workspaceWritesEnded() == 1; }));
    ASSERT_TRUE(fs::exists(rig.workspaceFile));
    // With the file gone, a write that came too early would show by the file being there again.
    fs::remove(rig.workspaceFile);

    for (int change = 0; change < 10; ++change) {
        // Alternates between the two entries, so that each selection differs from the one before
        // it.
        rig->setSelectedAnalysisID(rig->analyses()[change % 2].id);
        clock->advance(std::chrono::milliseconds(100));
        // The ten steps add up to 1000 ms, more than the 600 ms that were enough above. The count
        // can stay at 1 just because each change starts the delay afresh.
        EXPECT_EQ(clock->ended, 1) << "a save asked for after change " << change;
        EXPECT_FALSE(fs::exists(rig.workspaceFile)) << "written after change " << change;
    }
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return rig->workspaceWritesEnded() == 2; }));
    ASSERT_TRUE(fs::exists(rig.workspaceFile));
    struct stat first {};
    ::stat(rig.workspaceFile.c_str(), &first);
    // No change was made since the last write, so more time passing must not bring another.
    clock->advance(std::chrono::milliseconds(800));
    EXPECT_EQ(clock->ended, 2);
    EXPECT_EQ(rig->workspaceWritesEnded(), 2u);
    struct stat later {};
    ::stat(rig.workspaceFile.c_str(), &later);
    EXPECT_EQ(first.st_ino, later.st_ino); // every save replaces the file, so one inode means one write
}

TEST(AppModelRestore, AnUnreadableWorkspaceIsMovedAsideBeforeTheFirstSave) {
    // The first text breaks off in the middle of the JSON. The second is well-formed, but its
    // entry has no path; both count as unreadable.
    for (const std::string& bytes :
         {std::string("{\"files\": [ {\"path\": "), std::string("{\"files\": [{\"nopath\": 1}]}")}) {
        fs::path file = scratchFolder("unreadable") / "workspace.json";
        std::ofstream(file) << bytes;
        ModelRig rig({.workspaceFile = file});
        EXPECT_TRUE(rig->analyses().empty());

        std::vector<fs::path> aside;
        // Collects whatever else lies in the folder, so the size check also catches a second copy
        // or a leftover file.
        for (const auto& item : fs::directory_iterator(file.parent_path()))
            if (item.path() != file)
                aside.push_back(item.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(Text::startsWith(aside[0].filename().string(), "workspace.unreadable-")) << aside[0];
        EXPECT_EQ(aside[0].extension(), ".json");
        std::ifstream in(aside[0]);
        // Compared byte for byte: the file is kept as it was, not written out anew from what could
        // be parsed.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);
        // The window tells where it went.
        EXPECT_EQ(rig->exportMessage(), "The previous file list could not be read. It was kept as " +
                                            aside[0].filename().string() + " in " +
                                            file.parent_path().string() + ".");

        rig.addAndSettle({"/clips/a.mp4"});
        // The new list goes to the usual name, and loading it shows that it is readable now. The
        // copy set aside must survive that save.
        ASSERT_TRUE(QTest::qWaitFor([&] { return WorkspaceStore::load(file).has_value(); }, 3000));
        EXPECT_TRUE(fs::exists(aside[0]));
    }
}

TEST(AppModelRestore, AWorkspaceThatCannotBeWrittenIsToldOnce) {
    // A file where the workspace's folder should be: every save fails.
    fs::path blocked = scratchFolder("blocked");
    // A regular file cannot be a parent folder whatever the user's rights, so the save fails even
    // when the tests run as root, which a read-only folder would not ensure.
    std::ofstream(blocked / "Trellmoor") << "in the way";
    fs::path file = blocked / "Trellmoor" / "workspace.json";
    ModelRig rig({.workspaceFile = file});
    rig.addAndSettle({"/clips/a.mp4"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->exportMessage().has_value(); }, 3000));
    EXPECT_TRUE(Text::startsWith(*rig->exportMessage(), "Could not save the list of files: "))
        << *rig->exportMessage();
    EXPECT_EQ(rig->exportMessage()->find(file.string()), std::string::npos) << "the reason alone";

    // Not told again for every change while it keeps failing.
    QSignalSpy told(&*rig, &AppModel::exportMessageChanged);
    for (int again = 0; again < 2; ++again) {
        // A failed write counts as ended too. Taking the number beforehand and waiting for it to
        // grow makes sure that each attempt has run its course before the signals are counted.
        const auto ended = rig->workspaceWritesEnded();
        rig->saveWorkspaceNow();
        ASSERT_TRUE(waitFor([&] { return rig->workspaceWritesEnded() > ended; }));
    }
    EXPECT_EQ(told.count(), 0);
}

} // namespace
