/*
 * Checks what an AppModel announces, reads at start-up, derives from its list and writes to the
 * workspace file. A ModelRig supplies fake settings, tools, folders and a scripted backend, so
 * each starting state is set through its options or scripts before the model acts. Setters are
 * judged by counting signals and by what reached the fakes. Files held in the backend stay running
 * or queued, which lets unfinished entries be checked beside finished ones.
 */
#include "ModelFakes.h"

#include "kit/review/Workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

TEST(AppModelObservation, AValueFieldAnnouncesOnlyARealChange) {
    // The rig stores an empty profile choice, so the model starts with no profile enabled and the
    // first case writes an equal set.
    ModelRig rig;
    AppModel& model = *rig;
    struct Case {
        const char* name;
        void (AppModel::*signal)();
        std::function<void()> write;
        int expected;
    };
    // The cases share one model and run in order, each starting from the state the one before
    // left. The set {x} is new once and equal the next time; toggling y gives {x, y} and then {x}
    // again, two changes. Reordering the rows would change the expected counts. Comparing can be
    // switched on here with an empty list: the setter does not ask for two sources.
    const Case cases[] = {
        {"same empty profile set", &AppModel::enabledProfileIDsChanged,
         [&] { model.setEnabledProfileIDs({}); }, 0},
        {"new profile set", &AppModel::enabledProfileIDsChanged, [&] { model.setEnabledProfileIDs({"x"}); },
         1},
        {"equal profile set", &AppModel::enabledProfileIDsChanged, [&] { model.setEnabledProfileIDs({"x"}); },
         0},
        {"toggle on", &AppModel::enabledProfileIDsChanged, [&] { model.toggle("y"); }, 1},
        {"toggle off", &AppModel::enabledProfileIDsChanged, [&] { model.toggle("y"); }, 1},
        {"no selection again", &AppModel::selectedAnalysisIDChanged, [&] { model.setSelectedAnalysisID({}); },
         0},
        {"comparing unchanged", &AppModel::comparingChanged, [&] { model.setComparing(false); }, 0},
        {"comparing on", &AppModel::comparingChanged, [&] { model.setComparing(true); }, 1},
        {"comparing on again", &AppModel::comparingChanged, [&] { model.setComparing(true); }, 0},
        {"focus unchanged", &AppModel::videoFocusedChanged, [&] { model.setVideoFocused(false); }, 0},
        {"focus on", &AppModel::videoFocusedChanged, [&] { model.setVideoFocused(true); }, 1},
        {"same appearance", &AppModel::appearanceChanged, [&] { model.setAppearance(AppearanceMode::dark); },
         0},
        {"new appearance", &AppModel::appearanceChanged, [&] { model.setAppearance(AppearanceMode::light); },
         1},
        // The player is an object reference: every write is announced, also none over none.
        {"player none over none", &AppModel::playerChanged, [&] { model.syncPlayer(); }, 1},
    };
    for (const auto& c : cases) {
        // A new spy for each case counts just that write, not the signals of earlier rows.
        QSignalSpy spy(&model, c.signal);
        c.write();
        EXPECT_EQ(spy.count(), c.expected) << c.name;
    }
    EXPECT_EQ(model.enabledProfileIDs(), std::set<std::string>{"x"});
}

TEST(AppModelObservation, EveryAppearanceWriteIsStoredAndApplied) {
    ModelRig rig({.settings = {{"appearance", "light"}}});
    EXPECT_EQ(rig->appearance(), AppearanceMode::light);
    EXPECT_TRUE(rig.appearance->applied.empty()); // reading the stored mode applies nothing

    // Emptied so that a value found afterwards must have been written by the setter and not left
    // from the start.
    rig.settings->values.clear();
    // Light is already the current mode. Such a write announces no change, yet it is stored and
    // applied.
    rig->setAppearance(AppearanceMode::light);
    EXPECT_EQ(rig.settings->values["appearance"], "light");
    rig->setAppearance(AppearanceMode::system);
    EXPECT_EQ(rig.settings->values["appearance"], "system");
    EXPECT_EQ(rig.appearance->applied, (std::vector{AppearanceMode::light, AppearanceMode::system}));
}

TEST(AppModelStartUp, ReadsAppearanceToolsAndProfiles) {
    {
        // Stored modes are matched by exact case: "Light" is not "light", so the model falls back
        // to dark.
        ModelRig rig({.settings = {{"appearance", "Light"}}});
        EXPECT_EQ(rig->appearance(), AppearanceMode::dark);
        EXPECT_FALSE(rig->toolMissing());
        EXPECT_FALSE(rig->profiles().empty());
        EXPECT_FALSE(rig->profilesError());
    }
    // One missing tool of the two is enough, so each is left out alone.
    for (const char* missing : {"ffprobe", "ffmpeg"}) {
        ModelRig rig({.missingTools = {missing}});
        EXPECT_TRUE(rig->toolMissing()) << missing;
    }
    {
        // The root exists without a Profiles folder, and the message names the full path that was
        // tried.
        auto root = scratchFolder("noprofiles");
        ModelRig rig({.profileRoots = std::vector{root}});
        EXPECT_TRUE(rig->profiles().empty());
        EXPECT_EQ(rig->profilesError(),
                  "Could not find the platform profiles. Looked in:\n" + (root / "Profiles").string());
    }
    {
        auto root = scratchFolder("emptyprofiles");
        // With the folder there but empty, the search succeeds and the error is a different one.
        std::filesystem::create_directories(root / "Profiles");
        ModelRig rig({.profileRoots = std::vector{root}});
        EXPECT_EQ(rig->profilesError(), "No platform profiles were found in the app bundle.");
    }
}

TEST(AppModelDerived, EnabledProfilesKeepLoadOrderAndSkipUnknownIDs) {
    ModelRig rig;
    const auto& loaded = rig->profiles();
    // At least three, so that the first and last profile differ and one between them stays off.
    ASSERT_GE(loaded.size(), 3u);
    // Switched on last before first, so a result in the order of toggling would come out reversed.
    rig->toggle(loaded.back().id);
    rig->toggle("no-such-platform");
    rig->toggle(loaded.front().id);

    auto enabled = rig->enabledProfiles();
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].id, loaded.front().id);
    EXPECT_EQ(enabled[1].id, loaded.back().id);
}

TEST(AppModelDerived, ComparableSourcesAreFinishedFilesWithAPicture) {
    ModelRig rig;
    rig.backend->script("zero.mp4", {.width = 0});
    rig.backend->script("sound.mp4", {.width = std::nullopt});
    rig.backend->script("broken.mp4", {.error = "unreadable"});
    rig.addAndSettle(
        {clips / "a.mp4", clips / "zero.mp4", clips / "sound.mp4", clips / "broken.mp4", clips / "b.mp4"});
    // The held file stays inside analyze, and queued.mp4 waits behind it, which gives an entry in
    // each unfinished state.
    rig.backend->hold("running.mp4");
    rig->add({clips / "running.mp4", clips / "queued.mp4"});
    ASSERT_EQ(rig.names(),
              (std::vector<std::string>{"a.mp4:done", "zero.mp4:done", "sound.mp4:done", "broken.mp4:failed",
                                        "b.mp4:done", "running.mp4:running", "queued.mp4:queued"}));

    auto sources = rig->comparableSources();
    // Of seven entries two qualify: zero.mp4 has width 0, sound.mp4 has no video summary,
    // broken.mp4 failed, and the last two are unfinished.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "a.mp4");
    EXPECT_EQ(sources[0].url, clips / "a.mp4");
    EXPECT_EQ(sources[0].video.width, 1920);
    EXPECT_EQ(sources[1].name, "b.mp4");

    // Still queued: no media, no report.
    rig->setSelectedAnalysisID(rig.idOf("queued.mp4"));
    EXPECT_FALSE(rig->selectedMedia());
    EXPECT_FALSE(rig->selectedReport());
    rig->setSelectedAnalysisID(rig.idOf("a.mp4"));
    ASSERT_TRUE(rig->selectedMedia());
    EXPECT_EQ(rig->selectedMedia()->url, clips / "a.mp4");
    // Without the release the held analysis would keep settle waiting until its timeout.
    rig.backend->release("running.mp4");
    EXPECT_TRUE(rig.settle());
}

TEST(AppModelWorkspace, SavesEveryEntryInListOrderWithTheSelectedPath) {
    ModelRig rig;
    rig.backend->script("broken.mp4", {.error = "no", .fingerprint = "f2"});
    rig.backend->script("a.mp4", {.fingerprint = "f1"});
    rig.addAndSettle({clips / "a.mp4", clips / "broken.mp4"});
    // Held so that the save meets an entry still being analysed; it must be written too, without a
    // report.
    rig.backend->hold("c.mp4");
    rig->add({clips / "c.mp4"});
    rig->setSelectedAnalysisID(rig.idOf("broken.mp4"));
    rig->saveWorkspaceNow();
    auto file = rig.workspaceFile;
    rig.model.reset(); // stops c.mp4 and leaves the written file behind

    // Read after the model is destroyed, so no polling is needed here.
    auto saved = WorkspaceStore::load(file);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->files.size(), 3u);
    EXPECT_EQ(saved->files[0].path, "/clips/a.mp4");
    EXPECT_EQ(saved->files[0].fingerprint, "f1");
    EXPECT_TRUE(saved->files[0].report);
    EXPECT_TRUE(saved->files[0].media);
    EXPECT_EQ(saved->files[1].path, "/clips/broken.mp4");
    EXPECT_FALSE(saved->files[1].report);
    EXPECT_EQ(saved->files[2].path, "/clips/c.mp4");
    EXPECT_FALSE(saved->files[2].report);
    // The selection is stored as a path, not as the id the model uses while it runs, and a failed
    // entry can be the selected one.
    EXPECT_EQ(saved->selectedPath, "/clips/broken.mp4");
}

} // namespace
