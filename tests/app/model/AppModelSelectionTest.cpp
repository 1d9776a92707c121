/*
 * Checks how an AppModel keeps its selection, player, full-screen picture, compare mode, sign-offs
 * and note drafts in step with its list of files. Choosing another entry drops the old player, and
 * a new one appears with the next syncPlayer, so the tests call the two in that order. The fake
 * players and the fake full-screen picture write into one shared event log, which is where the
 * order of closing, tearing down and making is checked. File checks, sign-off records and
 * workspace writes finish later, so the tests wait for them with qWaitFor before they look at the
 * result.
 */
#include "ModelFakes.h"

#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// Runs the save pause of a rig on the test's clock out.
bool saveSettled(ModelRig& rig) {
    // The rig must be built with saveOnTestClock, since saveClock is null otherwise. A step of one
    // second ends a pause of up to 1000 ms and runs its save inside advance; a longer pause would
    // still be pending and give false. Tests call this first so that a save pending later must
    // come from the step they check.
    rig.saveClock->advance(std::chrono::seconds(1));
    return !rig->workspaceSavePending();
}

// Finished files a, b, c (or the given ones), the named one selected and shown by a player.
void showFinished(ModelRig& rig, const std::vector<std::string>& files, const std::string& selected) {
    std::vector<std::filesystem::path> urls;
    for (const auto& file : files)
        urls.push_back(clips / file);
    rig.addAndSettle(urls);
    rig->setSelectedAnalysisID(rig.idOf(selected));
    rig->syncPlayer();
    // A failed ASSERT in a helper leaves the helper and not the test that called it, and it needs
    // a function that returns void.
    ASSERT_NE(rig->player(), nullptr);
    ASSERT_EQ(rig->player()->url(), clips / selected);
}

TEST(AppModelSelection, TheSelectionRuleKeepsOrDropsThePlayer) {
    ModelRig rig({.saveOnTestClock = true});
    showFinished(rig, {"a.mp4", "b.mp4"}, "a.mp4");
    PlayerHandle* player = rig->player();
    ASSERT_TRUE(saveSettled(rig));

    rig->setSelectedAnalysisID(rig.idOf("a.mp4")); // the same value
    EXPECT_EQ(rig->player(), player);
    EXPECT_FALSE(rig->workspaceSavePending());

    // Another entry of the same file cannot exist, so any other entry drops the player.
    QPointer<PlayerHandle> watched(player);
    // The old player is gone as soon as the selection changes, without a syncPlayer in between.
    rig->setSelectedAnalysisID(rig.idOf("b.mp4"));
    EXPECT_EQ(rig->player(), nullptr);
    EXPECT_TRUE(rig->workspaceSavePending());
    EXPECT_EQ(rig.players->events.back(), "teardown a.mp4");
    // Deferred deletes wait for an event loop, and none runs here, so they are sent by hand. The
    // QPointer turns null when the player is really destroyed, which the raw pointer could not
    // show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());

    // Without a player a change still schedules a save.
    ASSERT_TRUE(saveSettled(rig));
    rig->setSelectedAnalysisID(std::nullopt);
    EXPECT_TRUE(rig->workspaceSavePending());
}

TEST(AppModelSelection, RemovingMovesTheSelectionToTheEntryThatTookItsPlace) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string selected;
        std::string removed; // a name not in the list removes an unknown id
        std::optional<std::string> selectedAfter;
        bool playerKept;
        bool saves;
    };
    // The selection stays at the index of the removed entry. Removing b from a, b, c leaves a, c,
    // and index 1 is now c. Removing c at index 2 leaves nothing there, so the selection falls
    // back to the new last entry, b. With no entry left it is empty.
    const Case cases[] = {
        {"selected middle", {"a.mp4", "b.mp4", "c.mp4"}, "b.mp4", "b.mp4", "c.mp4", false, true},
        {"selected last", {"a.mp4", "b.mp4", "c.mp4"}, "c.mp4", "c.mp4", "b.mp4", false, true},
        {"only entry", {"a.mp4"}, "a.mp4", "a.mp4", std::nullopt, false, true},
        {"not selected", {"a.mp4", "b.mp4", "c.mp4"}, "a.mp4", "c.mp4", "a.mp4", true, true},
        {"unknown id", {"a.mp4", "b.mp4"}, "a.mp4", "zzz.mp4", "a.mp4", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig({.saveOnTestClock = true});
        showFinished(rig, c.files, c.selected);
        PlayerHandle* player = rig->player();
        std::size_t count = rig->analyses().size();
        ASSERT_TRUE(saveSettled(rig));

        // idOf gives an empty string for a name that is not listed, so the unknown case passes an
        // explicit id that belongs to no entry.
        rig->remove(c.removed == "zzz.mp4" ? "NO-SUCH-ID" : rig.idOf(c.removed));

        // `saves` also tells whether an entry went away: an unknown id must neither shorten the
        // list nor schedule a save.
        EXPECT_EQ(rig->analyses().size(), c.saves ? count - 1 : count);
        EXPECT_EQ(rig->selectedAnalysisID(),
                  c.selectedAfter ? std::optional(rig.idOf(*c.selectedAfter)) : std::nullopt);
        EXPECT_EQ(rig->player() == player, c.playerKept);
        // A different pointer could also be a newly made player, so a dropped one is checked to be
        // null as well.
        if (!c.playerKept) {
            EXPECT_EQ(rig->player(), nullptr);
        }
        EXPECT_EQ(rig->workspaceSavePending(), c.saves);
    }
}

TEST(AppModelSelection, ClearAllEmptiesTheListThenTheSelectionPlayerAndCompareMode) {
    ModelRig rig({.saveOnTestClock = true});
    showFinished(rig, {"a.mp4", "b.mp4"}, "a.mp4");
    rig->setComparing(true);
    rig->togglePictureFullScreen();
    ASSERT_TRUE(saveSettled(rig));

    // Connected after the setup, so the list holds just the signals of clearAll. The lambdas run
    // inside each emit, which makes their order the order of the announcements.
    std::vector<std::string> order;
    QObject::connect(rig.model.get(), &AppModel::analysesChanged, [&] { order.push_back("list"); });
    QObject::connect(rig.model.get(), &AppModel::selectedAnalysisIDChanged,
                     [&] { order.push_back("selection"); });
    QObject::connect(rig.model.get(), &AppModel::playerChanged, [&] { order.push_back("player"); });
    QObject::connect(rig.model.get(), &AppModel::comparingChanged, [&] { order.push_back("comparing"); });
    rig->clearAll();

    // Comparing the whole vector also proves that each of the four signals came exactly once.
    EXPECT_EQ(order, (std::vector<std::string>{"list", "selection", "player", "comparing"}));
    EXPECT_TRUE(rig->analyses().empty());
    EXPECT_FALSE(rig->comparing());
    EXPECT_TRUE(rig->workspaceSavePending());
    // The full-screen picture shows the player, so it has to close before that player is torn
    // down.
    EXPECT_EQ(std::vector(rig.players->events.end() - 2, rig.players->events.end()),
              (std::vector<std::string>{"fullscreen closed", "teardown a.mp4"}));
}

TEST(AppModelPlayer, SyncTwiceKeepsThePlayerAndHandsItTheReportAgain) {
    ModelRig rig;
    showFinished(rig, {"a.mp4"}, "a.mp4");
    PlayerHandle* player = rig->player();
    // The spy starts after the first player was announced; a count of 0 means that syncing again
    // announced nothing.
    QSignalSpy announced(rig.model.get(), &AppModel::playerChanged);

    rig->syncPlayer();
    rig->syncPlayer();

    EXPECT_EQ(rig->player(), player);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(rig.players->made, 1);
    // The first sync, in showFinished, makes the player and hands over no separate report. The two
    // syncs here find the same file and add one report each.
    EXPECT_EQ(rig.players->events, (std::vector<std::string>{"make a.mp4", "report a.mp4", "report a.mp4"}));
}

TEST(AppModelPlayer, ASelectionWithoutAPictureTearsThePlayerDownAndLeavesFocus) {
    ModelRig rig;
    // Two ways to have no picture: without a width the report has no video summary at all, with
    // width 0 it has one of 0 x 0. Both must count as nothing to play.
    rig.backend->script("sound.mp4", {.width = std::nullopt});
    rig.backend->script("zero.mp4", {.width = 0});
    showFinished(rig, {"a.mp4", "sound.mp4", "zero.mp4"}, "a.mp4");
    for (const char* file : {"sound.mp4", "zero.mp4"}) {
        SCOPED_TRACE(file);
        // Each round needs a player and the focus again, because the round before ended without
        // either.
        rig->setSelectedAnalysisID(rig.idOf("a.mp4"));
        rig->syncPlayer();
        rig->setVideoFocused(true);
        rig->setSelectedAnalysisID(rig.idOf(file));
        rig->syncPlayer();
        EXPECT_EQ(rig->player(), nullptr);
        EXPECT_FALSE(rig->videoFocused());
    }
}

TEST(AppModelPlayer, ReplacingThePlayerForAnotherFileMakesOneNewPlayer) {
    ModelRig rig;
    showFinished(rig, {"a.mp4", "b.mp4"}, "a.mp4");
    rig->togglePictureFullScreen();
    rig->setSelectedAnalysisID(rig.idOf("b.mp4"));
    rig->syncPlayer();
    ASSERT_NE(rig->player(), nullptr);
    EXPECT_EQ(rig->player()->url(), clips / "b.mp4");
    // The change of selection closes the full screen and tears a.mp4 down; the sync then makes
    // b.mp4. The full list shows that no player was made in between and that full screen did not
    // reopen for the new one.
    EXPECT_EQ(rig.players->events,
              (std::vector<std::string>{"make a.mp4", "fullscreen a.mp4", "fullscreen closed",
                                        "teardown a.mp4", "make b.mp4"}));
}

TEST(AppModelPlayer, TheFullScreenPictureTogglesAndClosesBeforeEveryTearDown) {
    {
        ModelRig rig;
        rig->togglePictureFullScreen(); // no player: nothing
        EXPECT_TRUE(rig.players->events.empty());
        showFinished(rig, {"a.mp4"}, "a.mp4");
        rig->togglePictureFullScreen();
        EXPECT_TRUE(rig.fullScreen->isOpen());
        rig->togglePictureFullScreen();
        EXPECT_FALSE(rig.fullScreen->isOpen());
        rig->togglePictureFullScreen();
        EXPECT_TRUE(rig.fullScreen->isOpen());
    }

    struct Case {
        const char* name;
        std::function<void(ModelRig&)> drop;
    };
    // Four ways to lose the player. Adding a listed file again counts as one, since its entry goes
    // back to be analysed and has nothing finished to show.
    const Case cases[] = {
        {"selection moves", [](ModelRig& rig) { rig->setSelectedAnalysisID(rig.idOf("b.mp4")); }},
        {"remove", [](ModelRig& rig) { rig->remove(rig.idOf("a.mp4")); }},
        {"clear all", [](ModelRig& rig) { rig->clearAll(); }},
        {"added again", [](ModelRig& rig) { rig->add({clips / "a.mp4"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        showFinished(rig, {"a.mp4", "b.mp4"}, "a.mp4");
        rig->togglePictureFullScreen();
        c.drop(rig);
        EXPECT_EQ(rig->player(), nullptr);
        EXPECT_FALSE(rig.fullScreen->isOpen());
        // The two closing events must be the last ones, in this order, whichever way the player
        // was dropped.
        EXPECT_EQ(std::vector(rig.players->events.end() - 2, rig.players->events.end()),
                  (std::vector<std::string>{"fullscreen closed", "teardown a.mp4"}));
        // Adding a file again starts an analysis, which is left to finish before the rig goes
        // away.
        rig.settle();
    }
}

TEST(AppModelCompare, CompareModeEndsWhenFewerThanTwoSourcesRemainAfterAnyChange) {
    struct Case {
        const char* name;
        std::function<void(ModelRig&)> change;
    };
    const Case cases[] = {
        {"remove", [](ModelRig& rig) { rig->remove(rig.idOf("b.mp4")); }},
        {"added again", [](ModelRig& rig) { rig->add({clips / "b.mp4"}); }},
        {"clear all", [](ModelRig& rig) { rig->clearAll(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        rig.backend->script("sound.mp4", {.width = std::nullopt});
        // The sound file has no picture and does not count, so a.mp4 and b.mp4 are exactly the two
        // sources that comparing needs. Each change below takes at least b.mp4 away.
        rig.addAndSettle({clips / "a.mp4", clips / "b.mp4", clips / "sound.mp4"});
        rig->setComparing(true);
        c.change(rig);
        // Checked before settling: a file added again is not finished at this moment, so one
        // source is left and compare mode ends at once.
        EXPECT_FALSE(rig->comparing());
        rig.settle();
    }
    // Three comparable files: removing one keeps compare mode.
    ModelRig rig;
    rig.addAndSettle({clips / "a.mp4", clips / "b.mp4", clips / "c.mp4"});
    rig->setComparing(true);
    rig->remove(rig.idOf("c.mp4"));
    EXPECT_TRUE(rig->comparing());
}

// Fails the test when the main thread fingerprints a file or reads or writes a record while it lives.
class MainThreadStaysOffTheDisk {
public:
    // The observer is one setting for the whole store, called on the thread that makes the access.
    // Work on the records' thread passes; an access on the application's main thread is reported
    // with its path.
    MainThreadStaysOffTheDisk() {
        ReviewStore::setAccessObserver([](const std::filesystem::path& path) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ADD_FAILURE() << "the main thread touched " << path;
        });
    }
    // An empty observer ends the watch, so disk access after this object's life is not held
    // against the main thread.
    ~MainThreadStaysOffTheDisk() { ReviewStore::setAccessObserver({}); }
};

TEST(AppModelSignOffs, EntriesTakeTheirSignOffFromTheRecordsServiceAndNeverReadADiskOnTheMainThread) {
    const std::string shared(64, 'a');
    FileReview review;
    review.fingerprint = shared;
    ReviewSignOff signOff;
    signOff.decision = ReviewSignOff::Decision::approved;
    signOff.decidedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    review.signOff = signOff;
    // Stored before the guard exists, because here the test itself writes on the main thread.
    ReviewStore::save(review);

    // Held in an optional so that the watch can be lifted for the test's own disk access and put
    // back afterwards.
    std::optional<MainThreadStaysOffTheDisk> guard;
    guard.emplace();
    ModelRig rig;
    rig.backend->script("a.mp4", {.fingerprint = shared});
    // Two paths with the same fingerprint stand for one content and share one record. none.mp4 has
    // no script, so the backend gives no fingerprint for it and it can have no sign-off.
    rig.backend->script("copy-of-a.mp4", {.fingerprint = shared});
    rig.backend->script("other.mp4", {.fingerprint = std::string(64, 'b')});
    rig.addAndSettle({clips / "a.mp4", clips / "copy-of-a.mp4", clips / "other.mp4", clips / "none.mp4"});
    // What was stored arrives from the records' thread.
    const auto& entries = rig->analyses();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries[0].signOff && entries[1].signOff; }, 5000));
    EXPECT_EQ(entries[0].signOff->decision, ReviewSignOff::Decision::approved);

    // A sign-off written through the service (as the player writes it) reaches every entry of that
    // content at once from memory.
    review.signOff->decision = ReviewSignOff::Decision::needsRevisions;
    // The outer optional tells whether the callback has run, the inner one holds the failure text.
    // A finished save without failure is therefore a set outer value with an empty inner one.
    std::optional<std::optional<std::string>> outcome;
    rig->records().save(review, nullptr,
                        [&](const std::optional<std::string>& failure) { outcome = failure; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_FALSE(*outcome);
    for (int i : {0, 1}) {
        ASSERT_TRUE(entries[static_cast<std::size_t>(i)].signOff);
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].signOff->decision,
                  ReviewSignOff::Decision::needsRevisions);
    }
    EXPECT_FALSE(entries[2].signOff);
    EXPECT_FALSE(entries[3].signOff);

    // A refresh answers from memory: the disk is not read again for every file.
    guard.reset();
    // The record leaves the disk behind the service's back. A refresh that read the disk would now
    // lose the sign-off, so finding needsRevisions below shows that the answer came from memory.
    ReviewStore::remove(shared);
    guard.emplace();
    rig->refreshSignOffs();
    ASSERT_TRUE(entries[0].signOff);
    EXPECT_EQ(entries[0].signOff->decision, ReviewSignOff::Decision::needsRevisions);
}

TEST(AppModelMissing, AFileItsPlayerCannotOpenIsCheckedAndMarkedWhenGone) {
    ModelRig rig;
    showFinished(rig, {"b.mp4", "c.mp4"}, "c.mp4");
    // Choosing c.mp4 starts the first check. It has to end before openFailed is sent, so that the
    // second count belongs to the failed opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->fileChecksEnded() == 1; }, 5000));
    emit rig->player()->openFailed(); // a file that is there but does not play stays as it is
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->fileChecksEnded() == 2; }, 5000));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"b.mp4:done", "c.mp4:done"}));
    ASSERT_NE(rig->player(), nullptr);

    rig.backend->vanish("c.mp4"); // gone after it was chosen
    emit rig->player()->openFailed();
    // The failed opening alone marks nothing, as the step before showed; the entry turns missing
    // because the check no longer finds the file, and its player goes with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.names()[1] == "c.mp4:missing"; }, 5000));
    EXPECT_EQ(rig->player(), nullptr);
}

// A note written and not saved is kept by the content it was written on: it comes back when its file is
// chosen again, on its frame, and goes with the list to the workspace file.
TEST(AppModelDrafts, ANoteNotSavedComesBackWhenItsFileIsChosenAgain) {
    ModelRig rig({.saveOnTestClock = true});
    rig.backend->script("a.mp4", {.fingerprint = std::string(64, 'a')});
    rig.backend->script("b.mp4", {.fingerprint = std::string(64, 'b')});
    showFinished(rig, {"a.mp4", "b.mp4"}, "a.mp4");
    ASSERT_TRUE(saveSettled(rig));
    const NoteDraft typed{"Logo comes in late", {}, 37};
    // The cast holds because this rig uses its default factory, which makes FakePlayer objects.
    // write sets the note and emits draftChanged, which is how the model learns of it.
    static_cast<FakePlayer*>(rig->player())->write(typed);
    EXPECT_TRUE(rig->workspaceSavePending()) << "typing reaches the workspace file once it pauses";

    rig->setSelectedAnalysisID(rig.idOf("b.mp4"));
    rig->syncPlayer();
    // Restoring a draft logs a "draft" event after the "make", so a "make" in last place means
    // nothing was restored.
    EXPECT_EQ(rig.players->events.back(), "make b.mp4") << "b has no draft";
    // The player that held the note is gone by now, so this answer comes from the model's own
    // copy.
    EXPECT_EQ(rig->draftOf(rig.idOf("a.mp4")), typed);
    EXPECT_FALSE(rig->draftOf(rig.idOf("b.mp4")));

    rig->setSelectedAnalysisID(rig.idOf("a.mp4"));
    rig->syncPlayer();
    EXPECT_EQ(rig.players->events.back(), "draft 'Logo comes in late' at 37");
    EXPECT_EQ(rig->player()->draft(), typed);

    // Saved with the list, under its entry; a note saved (no draft left) is gone from it.
    ASSERT_TRUE(saveSettled(rig));
    std::optional<Workspace> saved;
    // The pause has ended, but the file may not be written yet. It is loaded again until both
    // entries and the first draft are there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            saved = WorkspaceStore::load(rig.workspaceFile);
            return saved && saved->files.size() == 2 && saved->files[0].draft;
        },
        5000));
    EXPECT_EQ(saved->files[0].draft, typed);
    EXPECT_FALSE(saved->files[1].draft);
    static_cast<FakePlayer*>(rig->player())->write(std::nullopt);
    // Saves without waiting for the pause, so the test clock need not move.
    rig->saveWorkspaceNow();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !WorkspaceStore::load(rig.workspaceFile)->files[0].draft; }, 5000));
    EXPECT_FALSE(rig->draftOf(rig.idOf("a.mp4")));
}

// A listed file that moved or was deleted is marked missing as soon as it is chosen, or as soon as its
// player cannot open it; its draft stays reachable through the content it was written on.
TEST(AppModelMissing, AFileGoneWhenChosenOrOpenedIsMissingAtOnce) {
    ModelRig rig;
    rig.backend->script("a.mp4", {.fingerprint = std::string(64, 'a')});
    showFinished(rig, {"a.mp4", "b.mp4", "c.mp4"}, "a.mp4");
    static_cast<FakePlayer*>(rig->player())->write(NoteDraft{"Keep me", {}, 3});
    rig->setSelectedAnalysisID(rig.idOf("b.mp4"));
    // Taken away while b.mp4 is chosen, so the loss shows when a.mp4 is chosen again and not
    // through a failed opening.
    rig.backend->vanish("a.mp4");

    rig->setSelectedAnalysisID(rig.idOf("a.mp4"));
    rig->syncPlayer(); // the report view asks before the check's outcome arrives
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.names()[0] == "a.mp4:missing"; }, 5000));
    // Whether or not the sync above made a player, none may be left once the entry is missing.
    EXPECT_EQ(rig->player(), nullptr);
    EXPECT_TRUE(rig->workspaceSavePending());
    const FileAnalysis& gone = *rig->entry(rig.idOf("a.mp4"));
    // Marking an entry missing keeps its fingerprint and media. The draft is found by that
    // fingerprint, so clearing it would lose the note.
    EXPECT_EQ(gone.fingerprint, std::string(64, 'a'));
    EXPECT_TRUE(gone.media);
    ASSERT_TRUE(rig->draftOf(gone.id));
    EXPECT_EQ(rig->draftOf(gone.id)->text, "Keep me");

    EXPECT_EQ(rig.names()[1], "b.mp4:done");
}

} // namespace
