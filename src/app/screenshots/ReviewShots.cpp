/*
 * Draws the main window after a review note fails to save, its video disappears or its stored
 * record no longer reads. The failures are caused for real on disk: each picture copies a
 * generated clip, opens it in a fresh application and drives the player's review from code. Order
 * matters, since a folder is blocked or a file deleted only once a first note is stored, while a
 * broken record has to lie there before the application starts. The waits run the event loop
 * between steps, and a state that does not arrive gives a null image.
 */
#include "ReviewShots.h"
#include "Shots.h"
#include "WindowShots.h"

#include "app/model/ReviewRecords.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/review/SignOffBlock.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/MainWindow.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <cstdio>

namespace trellmoor::ReviewShots {

namespace fs = std::filesystem;

namespace {

using Shots::waitFor;

// Each name can be used once per scratch folder: copy_file without options throws when the target
// exists. The clip runs 4 s at 25 frames per second, which makes 100 frames.
fs::path spot(const std::string& name) {
    fs::path clip = test::makeMedia(
        "review-shot.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-f", "lavfi",
                            "-i", "sine=frequency=1000:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    fs::path named = test::scratchFolder("review-shot") / name;
    fs::copy_file(clip, named);
    return named;
}

QImage grab(MainWindow& window) {
    QApplication::processEvents();
    QTest::qWait(150);
    return window.grab().toImage();
}

// The window on `file`, its player on screen with its record loaded; the caller grabs it.
struct Window {
    // Leaves player null both when no picture came and when the record is still loading after 10
    // s, so callers have one thing to check. The profile is enabled before the file is added, so
    // the analysis starts with it.
    explicit Window(const fs::path& file) : app(services()) {
        app.launch({"trellmoor"});
        app.model().setEnabledProfileIDs({"ebu-r128"});
        app.model().add({file});
        app.windows().front()->resize(1400, 1000);
        player = WindowShots::firstFileOnScreen(app.model(), file.filename().c_str());
        if (player && !waitFor([&] { return !player->review().isLoading(); }, 10000))
            player = nullptr;
    }
    // Static because it runs while app is being initialised. The application and the player
    // factory get the same ReviewRecords, so both work on one set of notes.
    static AppServices services() {
        AppServices made;
        made.records = std::make_shared<ReviewRecords>();
        made.players = PlayerController::factory(made.records);
        return made;
    }
    MainWindow& window() { return *app.windows().front(); }
    ReportView* page() { return window().findChild<ReportView*>(); }

    DesktopApp app;
    PlayerController* player = nullptr;
};

// Writes a note through the player's review and waits until it is on disk; false (told) when it is not.
bool saveNote(PlayerReview& review, const std::string& text) {
    review.setDraftText(text);
    review.saveComment();
    // The end of saving does not tell success, so the record is checked as well. Comments left
    // from before would pass that check too, which makes it a proof only for a file's first note.
    if (!waitFor([&] { return !review.isSaving(); }, 10000) || !review.record() ||
        review.record()->comments.empty()) {
        std::fprintf(stderr, "the note was not saved\n");
        return false;
    }
    return true;
}

// A file where the reviews folder was: nothing can be written there any more.
void blockReviewsFolder() {
    // Renaming keeps the stored record but takes its folder away, and a plain file under the old
    // name stops the folder from being made again. The rename throws when there is no folder yet,
    // so a note must be saved first.
    fs::path reviews = ReviewStore::directory();
    fs::rename(reviews, reviews.string() + "-away");
    test::writeAll(reviews, "in the way");
}

} // namespace

QImage saveFailed() {
    fs::path file = spot("Summer Sale 15s.mp4");
    Window shown(file);
    if (!shown.player)
        return {};
    PlayerReview& review = shown.player->review();
    if (!saveNote(review, "Super comes in two frames early."))
        return {};
    blockReviewsFolder();
    shown.player->seek(50);
    AnnotationStroke ring;
    ring.id = makeUUID();
    ring.tool = AnnotationStroke::Tool::ellipse;
    ring.points = {{0.55, 0.62}, {0.86, 0.88}};
    review.addDraftStroke(ring);
    review.setDraftText("Logo sits under the safe line; lift it.");
    review.saveComment();
    ReportView* page = shown.page();
    if (!page || !waitFor([&] { return page->playerMessage()->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the failed save was never told\n");
        return {};
    }
    // The message line closes the report column: it is brought into view, as the user would scroll.
    if (auto* scroll = page->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(page->playerMessage());
    return grab(shown.window());
}

QImage saveFailedBeside() {
    fs::path file = spot("Spring Offer 15s.mp4");
    Window shown(file);
    if (!shown.player)
        return {};
    PlayerReview& review = shown.player->review();
    if (!saveNote(review, "Price card is cut at the edge."))
        return {};
    blockReviewsFolder();
    shown.player->seek(50);
    review.setComposing(true);
    review.setDraftText("Logo sits under the safe line; lift it.");
    review.saveComment();
    // A second refused write, separate from the note's: the wait below asks for both labels, since
    // one may appear before the other.
    review.setSignOff(ReviewSignOff::Decision::needsRevisions);
    auto* panel = shown.window().findChild<CommentsPanel*>();
    if (!panel || !waitFor(
                      [&] {
                          return panel->noteFailureLabel()->isVisible() &&
                                 panel->signOffBlock()->failureLabel()->isVisible();
                      },
                      10000)) {
        std::fprintf(stderr, "the failed saves were never told beside the panel\n");
        return {};
    }
    return grab(shown.window());
}

QImage deletedWhileListed() {
    fs::path file = spot("Autumn Teaser 10s.mp4");
    fs::path other = spot("Autumn Teaser 6s.mp4");
    Window shown(file);
    if (!shown.player)
        return {};
    AppModel& model = shown.app.model();
    PlayerReview& review = shown.player->review();
    if (!saveNote(review, "Music cuts off before the end card."))
        return {};
    review.setSignOff(ReviewSignOff::Decision::needsRevisions);
    // A second note, typed and not saved, when the editor moves on to another file.
    shown.player->seek(40);
    review.setComposing(true);
    review.setDraftText("Check the voice-over level here");
    model.add({other});
    if (!waitFor(
            [&] {
                return model.analyses().size() == 2 &&
                       model.analyses()[1].status.is(FileAnalysis::Status::Case::done);
            },
            180000)) {
        std::fprintf(stderr, "the second spot was never analysed\n");
        return {};
    }
    model.setSelectedAnalysisID(model.analyses()[1].id);
    QApplication::processEvents();
    // Deleted while the other file is selected, so choosing it again is the moment the window has
    // to notice.
    fs::remove(file);
    model.setSelectedAnalysisID(model.analyses()[0].id);
    auto* pane = shown.window().detailPane();
    if (!waitFor(
            [&] {
                // The page is checked before its notes are asked for. Exactly one row is expected,
                // although a second note was typed.
                return pane->page() == DetailPage::missing && pane->missingNotes()->commentRows().size() == 1;
            },
            10000)) {
        std::fprintf(stderr, "the deleted spot never showed as missing with its notes\n");
        return {};
    }
    return grab(shown.window());
}

QImage notesUnreadable() {
    fs::path file = spot("Holiday Promo 20s.mp4");
    fs::path reviews = ReviewStore::directory();
    // The record must be in place before the window opens, because the player loads it then. The
    // text stops inside a string, so it is not valid JSON.
    fs::create_directories(reviews);
    // Cut short when it was written by a program that did not check its writes.
    test::writeAll(reviews / (ReviewStore::fingerprint(file) + ".json"),
                   "{\"comments\":[{\"frame\":62,\"text\":\"Logo sits under the lo");
    Window shown(file);
    if (!shown.player)
        return {};
    ReportView* page = shown.page();
    if (!page || !waitFor([&] { return page->notesNotice()->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the unreadable notes were never told\n");
        return {};
    }
    return grab(shown.window());
}

} // namespace trellmoor::ReviewShots
