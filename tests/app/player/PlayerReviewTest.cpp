/*
 * Checks a player's review notes, sign-off, drawing undo and findings through the player that
 * `make` hands out, comparing what the review shows with the record on disk. A note starts as
 * draft text and strokes, `saveComment` hands it in, and `written(*player)` must return before
 * `stored(media)` or `record()` is expected to hold it. Findings come from the report and from a
 * loaded caption file, which has to `settle` first. Going to a finding moves the position, takes
 * over the selection from the notes and may change the guide switches. Those switches are kept in
 * saved defaults that outlive a player, so the findings tests reset them.
 */
#include "app/playback/PlayerReview.h"
#include "app/playback/PlayerFindings.h"
#include "app/player/PlayerKeys.h"

#include "ReviewSideFixture.h"

#include "kit/profiles/PlatformZones.h"

#include <QSettings>
#include <QSignalSpy>

#include <fstream>

namespace trellmoor {
namespace {

using test::videoOf;

// A two-point pen stroke. Its id is new with each call, so a test that later looks for the stroke
// keeps the returned value instead of building it again from the same `x`.
AnnotationStroke stroke(double x) {
    AnnotationStroke result;
    result.id = makeUUID();
    result.tool = AnnotationStroke::Tool::pen;
    result.points = {{x, 0.1}, {x + 0.1, 0.2}};
    return result;
}

// One report profile with a single loudness check carrying `verdict`. The two loudness figures are
// the same whatever the verdict, so the verdict alone decides pass or fail. `shortName` is the
// name the sign-off test finds again in the list of failing profiles.
ProfileReport gateProfile(const std::string& shortName, Verdict verdict) {
    ProfileReport profile;
    profile.profileID = shortName;
    profile.profileName = shortName + " delivery";
    profile.profileShortName = shortName;
    profile.checks.push_back({"loudness", "Loudness", verdict, "-20 LKFS", "-23 LKFS", std::nullopt});
    return profile;
}

class PlayerReviewTest : public test::ReviewSideFixture {};

TEST_F(PlayerReviewTest, DrawingUndoAndRedoAnswerTheKeys) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerReview& review = player->review();
    auto a = stroke(0.1), b = stroke(0.2), c = stroke(0.3);
    EXPECT_FALSE(review.undoDrawing());
    for (const auto& each : {a, b, c})
        review.addDraftStroke(each);
    EXPECT_TRUE(review.isComposing());
    // Three strokes allow three undos. The fourth call answers false because nothing is left to
    // take back, and the redos below mirror that.
    EXPECT_TRUE(review.undoDrawing());
    EXPECT_TRUE(review.undoDrawing());
    EXPECT_TRUE(review.undoDrawing());
    EXPECT_FALSE(review.undoDrawing());
    EXPECT_TRUE(review.redoDrawing());
    EXPECT_TRUE(review.redoDrawing());
    EXPECT_TRUE(review.redoDrawing());
    EXPECT_FALSE(review.redoDrawing());
    // The redos bring the strokes back in the order they were drawn, not in the order they were
    // undone.
    EXPECT_EQ(review.draftStrokes(), (std::vector<AnnotationStroke>{a, b, c}));

    // A new stroke after an undo ends the redo history; the composer's own undo cannot be redone.
    EXPECT_TRUE(review.undoDrawing());
    // The undo took `c` away, so the draft is `a`, `b` and this new stroke. `undoDraftStroke` then
    // removes the new one, and neither it nor `c` can be redone.
    review.addDraftStroke(stroke(0.4));
    EXPECT_FALSE(review.redoDrawing());
    review.undoDraftStroke();
    EXPECT_FALSE(review.redoDrawing());
    EXPECT_EQ(review.draftStrokes(), (std::vector<AnnotationStroke>{a, b}));

    // While text is typed the keys belong to the text.
    review.setDraftText(" ");
    // A single blank already counts as text here, although blanks alone make no note when saved.
    // The undo is refused and both strokes stay.
    EXPECT_FALSE(review.undoDrawing());
    EXPECT_EQ(review.draftStrokes().size(), 2u);
}

TEST_F(PlayerReviewTest, NotesAndSignOffAreStoredAtOnceAndReadBackByANewPlayer) {
    auto media = uniqueMedia();
    FileReport report;
    // Two of three profiles fail, with a passing one between them, so the sign-off must both pick
    // out the failing ones and keep them in report order.
    report.profiles = {gateProfile("TV", Verdict::fail), gateProfile("Web", Verdict::pass),
                       gateProfile("Cinema", Verdict::fail)};
    auto player = make(media, videoOf(1920, 1080, 25, 10), report);
    PlayerReview& review = player->review();
    // The record exists in memory as soon as the player does, while the disk stays untouched until
    // something changes.
    ASSERT_TRUE(review.record());
    EXPECT_FALSE(stored(media)) << "a new record is written with its first change";

    // Blanks alone are no note.
    review.setDraftText(" \n\t ");
    review.setComposing(true);
    EXPECT_FALSE(review.hasDraft());
    review.saveComment();
    EXPECT_FALSE(stored(media));
    EXPECT_FALSE(review.isComposing());

    // The note belongs to the position at which it is made: frame 26 here is the frame read back
    // from disk below.
    player->seek(26);
    review.setTool(AnnotationTool::arrow);
    review.addDraftStroke(stroke(0.5));
    // Blank lines and spaces around the text are dropped on saving, but the line break inside it
    // stays.
    review.setDraftText("\n\n  Logo too small\nand too late  \n\n");
    EXPECT_TRUE(review.hasDraft());
    review.saveComment();
    // Shown as saved only once it is on disk: a crash a moment later loses nothing that showed.
    EXPECT_TRUE(review.record()->comments.empty());
    ASSERT_TRUE(written(*player));
    auto onDisk = stored(media);
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->comments.size(), 1u);
    // A copy, since the note is handed to `removeComment` later, after the record has changed.
    const ReviewComment first = onDisk->comments[0];
    EXPECT_EQ(first.frame, 26);
    EXPECT_EQ(first.frameRate, 25);
    EXPECT_EQ(first.text, "Logo too small\nand too late");
    EXPECT_EQ(first.strokes.size(), 1u);
    EXPECT_EQ(onDisk->videoWidth, 1920);
    // A finished save selects the new note and empties the composer: no strokes, no text, and the
    // arrow tool gives way to the pointer.
    EXPECT_EQ(review.selectedCommentID(), first.id);
    EXPECT_TRUE(review.draftStrokes().empty());
    EXPECT_EQ(review.draftText(), "");
    EXPECT_EQ(review.tool(), AnnotationTool::pointer);

    // Strokes alone make a note with empty text.
    player->seek(40);
    review.addDraftStroke(stroke(0.6));
    // The author is passed with the save. The drawing is enough for a note, so the empty text does
    // not stop it.
    review.saveComment("Ana");
    ASSERT_TRUE(written(*player));
    ASSERT_EQ(review.record()->comments.size(), 2u);
    EXPECT_EQ(review.record()->comments[1].text, "");
    EXPECT_EQ(review.record()->comments[1].author, "Ana");

    review.removeComment(first);
    // Removing a note that is already gone must do no harm: of the two notes, Ana's is still there
    // at the end of the test.
    review.removeComment(first);
    review.setSignOff(ReviewSignOff::Decision::approved);
    ASSERT_TRUE(written(*player));
    ASSERT_TRUE(review.record()->signOff);
    // The sign-off keeps the report's verdict, headline and failing profiles as they stood when it
    // was given, so it can be read without the report.
    EXPECT_EQ(review.record()->signOff->qcVerdictWhenSigned, Verdict::fail);
    EXPECT_EQ(review.record()->signOff->qcSummaryWhenSigned, report.summaryHeadline());
    EXPECT_EQ(review.record()->signOff->failingWhenSigned, (std::vector<std::string>{"TV", "Cinema"}));

    // Copied before the player is destroyed, because `record()` belongs to the review that goes
    // with it.
    const FileReview expected = *review.record();
    player.reset();
    auto again = make(media, videoOf(1920, 1080, 25, 10), report);
    ASSERT_TRUE(again->review().record());
    FileReview readBack = *again->review().record();
    // Only the store's own stamp differs.
    readBack.updatedAt = expected.updatedAt;
    EXPECT_EQ(readBack, expected);

    // An empty decision takes the sign-off back, and the removal is written like any other change
    // while the remaining note stays.
    again->review().setSignOff(std::nullopt);
    ASSERT_TRUE(written(*again));
    EXPECT_FALSE(stored(media)->signOff);
    EXPECT_EQ(stored(media)->comments.size(), 1u);
}

TEST_F(PlayerReviewTest, ASignOffWithoutReportRecordsNoVerdictAndAFileWithoutRateCountsTwentyFive) {
    auto media = uniqueMedia();
    // The rate is 0 and no report is given. Both gaps matter below: the sign-off has no verdict to
    // copy, and the note needs a rate to go with its frame.
    auto player = make(media, videoOf(640, 360, 0, 10));
    player->review().setSignOff(ReviewSignOff::Decision::needsRevisions);
    ASSERT_TRUE(written(*player));
    auto signOff = stored(media)->signOff;
    ASSERT_TRUE(signOff);
    EXPECT_EQ(signOff->decision, ReviewSignOff::Decision::needsRevisions);
    EXPECT_FALSE(signOff->qcVerdictWhenSigned);
    EXPECT_FALSE(signOff->qcSummaryWhenSigned);
    EXPECT_TRUE(signOff->failingWhenSigned.empty());

    player->seek(30);
    player->review().setDraftText("Fine");
    player->review().saveComment();
    ASSERT_TRUE(written(*player));
    // A note is stored with a usable rate even when the video has none: 25 stands in for 0, and
    // frame 30 is kept as asked.
    EXPECT_EQ(stored(media)->comments.at(0).frameRate, 25);
    EXPECT_EQ(stored(media)->comments.at(0).frame, 30);
}

TEST_F(PlayerReviewTest, StrokesShowOnTheirFrameAndOneFrameEitherSide) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerReview& review = player->review();
    player->seek(50);
    auto drawn = stroke(0.3);
    review.addDraftStroke(drawn);
    review.saveComment();
    ASSERT_TRUE(written(*player));
    // A stroke drawn on frame 50 shows on 49, 50 and 51. Frames 48 and 52 check both edges from
    // outside.
    for (std::int64_t frame : {49, 50, 51})
        EXPECT_EQ(review.strokesOnPicture(frame), std::vector<AnnotationStroke>{drawn}) << frame;
    for (std::int64_t frame : {48, 52})
        EXPECT_TRUE(review.strokesOnPicture(frame).empty()) << frame;
    // While a note is composed only its own strokes are drawn.
    review.setComposing(true);
    // The draft has no strokes yet, so the saved stroke on this very frame is hidden and nothing
    // is drawn.
    EXPECT_TRUE(review.strokesOnPicture(50).empty());
}

TEST_F(PlayerReviewTest, AFailedSaveKeepsTheNoteInTheComposerAndShowsNothingAsSaved) {
    auto media = uniqueMedia();
    auto player = make(media, videoOf(1920, 1080, 25, 10));
    PlayerReview& review = player->review();
    review.setDraftText("Kept note");
    review.saveComment();
    ASSERT_TRUE(written(*player));
    // One note is already on disk. It is the state that the failed save must leave untouched, in
    // the file and in the record.
    const FileReview before = *stored(media);

    // A file where the reviews folder should be.
    auto data = test::scratchFolder("blocked");
    std::filesystem::create_directories(data / "Trellmoor");
    // A plain file takes the name of the folder, so no record can be written below it.
    test::writeAll(data / "Trellmoor" / "Reviews", "in the way");
    auto drawn = stroke(0.4);
    {
        // The override has to last until `written` returns, since the write may still be under way
        // when `saveComment` does. Once the block ends, `stored` looks in the usual folder again.
        test::ScopedEnv env("XDG_DATA_HOME", data.c_str());
        player->seek(12);
        review.addDraftStroke(drawn);
        review.setDraftText("Check the super");
        review.saveComment();
        // A sign-off handed in before the failure is known fails with it.
        review.setSignOff(ReviewSignOff::Decision::approved);
        ASSERT_TRUE(written(*player));
    }
    ASSERT_TRUE(player->exportMessage());
    EXPECT_TRUE(player->exportMessage()->starts_with("Could not save the comment: "))
        << *player->exportMessage();
    // The message gives the cause without the path of the folder, which a user has no need to see.
    EXPECT_EQ(player->exportMessage()->find(data.string()), std::string::npos) << "the reason alone";
    // Each failure is also told where it was made: beside the composer and beside the sign-off.
    const std::string reason =
        player->exportMessage()->substr(std::string("Could not save the comment: ").size());
    EXPECT_EQ(review.saveFailure(ReviewSide::Place::note), "Could not save the comment: " + reason);
    EXPECT_EQ(review.saveFailure(ReviewSide::Place::signOff), "Could not save the sign-off: " + reason);
    EXPECT_FALSE(review.saveFailure(ReviewSide::Place::captions));
    // The note is still being composed, drawing and all; the record shows what is on disk.
    EXPECT_EQ(review.draftText(), "Check the super");
    EXPECT_EQ(review.draftStrokes(), std::vector<AnnotationStroke>{drawn});
    EXPECT_TRUE(review.isComposing());
    EXPECT_EQ(review.record()->comments.size(), 1u);
    EXPECT_FALSE(review.record()->signOff);
    // The failed note and sign-off left no half-written change in the file.
    EXPECT_EQ(stored(media), before);

    // Saved again once the folder takes it: the note goes in once, and the message goes.
    review.saveComment();
    ASSERT_TRUE(written(*player));
    EXPECT_FALSE(player->exportMessage());
    ASSERT_EQ(stored(media)->comments.size(), 2u);
    EXPECT_EQ(stored(media)->comments[1].text, "Check the super");
    EXPECT_FALSE(stored(media)->signOff);
    EXPECT_EQ(review.draftText(), "");
    EXPECT_FALSE(review.saveFailure(ReviewSide::Place::note));
    // Each place keeps its own failure. The note's success clears the note's message, but the
    // sign-off was dropped and its message stands until it is given again.
    EXPECT_TRUE(review.saveFailure(ReviewSide::Place::signOff)) << "not tried again, so still not saved";
}

TEST_F(PlayerReviewTest, ANoteGivenBackReturnsWithItsDrawingOnItsFrame) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    PlayerReview& review = player->review();
    EXPECT_FALSE(player->draft());
    // The spy is in place before the seek, so the count of 2 below also shows that moving an empty
    // draft to another frame is no change: one signal is for the text, one for the stroke.
    QSignalSpy changed(player.get(), &PlayerHandle::draftChanged);
    player->seek(40);
    review.setDraftText("Half a thought");
    const auto drawn = stroke(0.3);
    review.addDraftStroke(drawn);
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(player->draft());
    // The draft carries its frame along with text and strokes, which lets another player take it
    // up at the right place.
    EXPECT_EQ(*player->draft(), (NoteDraft{"Half a thought", {drawn}, 40}));

    auto next = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    // The new player starts without a draft, and restoring moves it to frame 40 as well. The save
    // below therefore lands on 40 without a seek of its own.
    next->restoreDraft(*player->draft());
    EXPECT_EQ(next->currentFrame(), 40);
    EXPECT_EQ(next->review().draftText(), "Half a thought");
    EXPECT_EQ(next->review().draftStrokes(), std::vector<AnnotationStroke>{drawn});
    EXPECT_TRUE(next->review().isComposing()) << "a drawing is being composed, as when it was drawn";
    next->review().saveComment();
    ASSERT_TRUE(written(*next));
    EXPECT_EQ(next->review().record()->comments.at(0).frame, 40);
    // Once saved, the note is no longer a draft, so it would not be handed on a second time.
    EXPECT_FALSE(next->draft());
}

TEST_F(PlayerReviewTest, ARecordThatNoLongerReadsIsToldWithWhereItWasKept) {
    auto media = uniqueMedia();
    auto folder = ReviewStore::directory();
    std::filesystem::create_directories(folder);
    std::string print;
    {
        TestLook look;
        print = ReviewStore::fingerprint(media);
    }
    // Well-formed JSON with the wrong type: `comments` is a number where a list belongs. It must
    // lie there before the player is made, under the media's fingerprint, for the player to find
    // it.
    test::writeAll(folder / (print + ".json"), "{\"comments\": 3}");
    auto player = make(media, videoOf(1920, 1080, 25, 10));
    ASSERT_TRUE(player->review().notice());
    std::string notice = *player->review().notice();
    const std::string head =
        "The saved notes for this file could not be read. They were kept as " + print + ".unreadable-";
    // A search that may match at position 0 alone, so this asks whether the notice begins with
    // `head`. The part of the name after "unreadable-" is left open.
    EXPECT_EQ(notice.rfind(head, 0), 0u) << notice;
    EXPECT_TRUE(notice.ends_with(".json in " + folder.string() + ".")) << notice;
    // The bytes are where it says.
    auto from = notice.find("kept as ") + 8;
    std::string name = notice.substr(from, notice.find(" in ", from) - from);
    // The old content is kept byte for byte under the new name, so unreadable notes are set aside
    // and not lost.
    EXPECT_EQ(test::readAll(folder / name), "{\"comments\": 3}");
    // A fresh record starts, and a file whose notes read has no notice.
    EXPECT_TRUE(player->review().record());
    EXPECT_FALSE(make(uniqueMedia(), videoOf(1920, 1080, 25, 10))->review().notice());
}

TEST_F(PlayerReviewTest, AFileThatCannotBeReadHasNoRecordAndNotesDoNothing) {
    auto player = make(test::scratchFolder("gone") / "missing.mov", videoOf(1920, 1080, 25, 10));
    EXPECT_FALSE(player->review().record());
    // A file that is simply gone has no unreadable notes: its entry is marked moved or deleted instead.
    EXPECT_FALSE(player->review().notice());
    player->review().setDraftText("Nothing to store it in");
    player->review().saveComment();
    player->review().setSignOff(ReviewSignOff::Decision::approved);
    // With no record to write to, the save leaves the text in the composer instead of clearing it,
    // and reports no failure.
    EXPECT_EQ(player->review().draftText(), "Nothing to store it in");
    EXPECT_FALSE(player->exportMessage());
}

TEST_F(PlayerReviewTest, TheKeysMoveThePlayerAndUndoItsDrawings) {
    // The rate of 0 counts as 25 here too, so ten seconds make 250 frames, numbered 0 to 249.
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 0, 10));
    auto keys = playerTransportActions(*player);
    keys.step(3);
    EXPECT_EQ(player->currentFrame(), 3);
    // Steps stop at the ends of the clip: 3 - 10 gives 0, and 249 + 10 below stays at 249.
    keys.step(-10);
    EXPECT_EQ(player->currentFrame(), 0);
    keys.jump(true);
    EXPECT_EQ(player->currentFrame(), 249);
    keys.step(10);
    EXPECT_EQ(player->currentFrame(), 249);
    keys.seek(Timecode(100, 25));
    EXPECT_EQ(keys.timecode(), Timecode(100, 25));
    keys.jump(false);
    EXPECT_EQ(player->currentFrame(), 0);

    player->review().addDraftStroke(stroke(0.1));
    EXPECT_TRUE(keys.isComposing());
    EXPECT_TRUE(keys.undo());
    EXPECT_TRUE(keys.redo());
    player->review().setDraftText("typing");
    // The redo has just put the stroke back, so there is something to undo. It is the typed text
    // that makes the key answer false.
    EXPECT_FALSE(keys.undo());

    // The actions outlive the player they were made for. Afterwards they must answer with neutral
    // values, timecode zero at 25 fps and false, and the last step must simply do nothing.
    player.reset();
    EXPECT_EQ(keys.timecode(), Timecode(0, 25));
    EXPECT_FALSE(keys.undo());
    keys.step(1);
}

// ---- Findings ----

SignalEvent event(SignalEvent::Kind kind, std::int64_t frame, std::optional<std::int64_t> end = std::nullopt,
                  std::optional<NormalizedRect> box = std::nullopt) {
    // Verdict and text are the same for the events made here, so tests tell them apart by kind,
    // frame and id.
    return SignalEvent(kind, frame, end, Verdict::warn, "finding", box);
}

// Reduces events to their ids, so that one comparison checks both which findings are listed and in
// what order.
std::vector<std::string> ids(const std::vector<SignalEvent>& events) {
    std::vector<std::string> result;
    for (const auto& each : events)
        result.push_back(each.id);
    return result;
}

class PlayerFindingsTest : public test::ReviewSideFixture {
protected:
    void SetUp() override {
        ReviewSideFixture::SetUp();
        // Going to a finding saves guide switches to the defaults, and players made later start
        // from them. Writing plain options first keeps one test's switches out of the next.
        GuideOptions().saveToDefaults();
    }

    // A caption file with a misspelt word in a cue starting at `seconds`.
    std::filesystem::path misspeltCaptions(double seconds) {
        auto file = test::scratchFolder("captions") / "spot.srt";
        // Whole seconds and milliseconds are formatted apart: 2.0 gives "00:00:02,000". The cue
        // ends at 9 s, so `seconds` has to stay below that.
        std::string start =
            Text::format("00:00:%02d,%03d", int(seconds), int(std::lround(seconds * 1000)) % 1000);
        test::writeAll(file, "1\n" + start + " --> 00:00:09,000\nThe smoth taste\n");
        return file;
    }
};

TEST_F(PlayerFindingsTest, ReportEventsKeepTheirOrderUntilCaptionFindingsAreMergedByFrame) {
    FileReport report;
    // Deliberately out of frame order (60, 20, 50), so that keeping the report's order and sorting
    // by frame give different lists.
    report.events = {event(SignalEvent::Kind::blackFrame, 60), event(SignalEvent::Kind::levels, 20),
                     event(SignalEvent::Kind::flashFrame, 50)};
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), report);
    EXPECT_EQ(ids(player->findings().detectedEvents()), ids(*report.events));

    player->loadCaptions(misspeltCaptions(2.0));
    ASSERT_TRUE(settle(*player));
    auto captions = player->findings().captionEvents();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].kind, SignalEvent::Kind::captionSpelling);
    // The cue starts at 2.0 s, and 2.0 x 25 is frame 50. That is also the frame of the flash
    // finding, which makes the merge below settle a tie.
    EXPECT_EQ(captions[0].frame, 50);
    // By frame the merged list is 20, 50, 50, 60. On the shared frame 50 the report's finding
    // comes before the caption's.
    EXPECT_EQ(ids(player->findings().detectedEvents()),
              (std::vector<std::string>{report.events->at(1).id, report.events->at(2).id, captions[0].id,
                                        report.events->at(0).id}));

    // A report without events gives the caption findings alone.
    auto alone = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), FileReport{});
    alone->loadCaptions(misspeltCaptions(1.0));
    ASSERT_TRUE(settle(*alone));
    EXPECT_EQ(ids(alone->findings().detectedEvents()), ids(alone->findings().captionEvents()));
}

TEST_F(PlayerFindingsTest, GoingToAFindingSeeksRingsItsBoxAndSwitchesOnItsGuide) {
    const NormalizedRect box{0.1, 0.2, 0.3, 0.1};
    FileReport report;
    // The first finding has a range and a box, the second neither, and each kind calls for a
    // different guide: platform zones for the first, safe areas for the second.
    report.events = {event(SignalEvent::Kind::safeZone, 120, 180, box),
                     event(SignalEvent::Kind::safeArea, 200), event(SignalEvent::Kind::blackFrame, 210)};
    auto vertical = make(uniqueMedia(), videoOf(1080, 1920, 25, 10), report);
    PlayerFindings& findings = vertical->findings();

    vertical->seek(5);
    vertical->review().setDraftText("x");
    vertical->review().saveComment();
    ASSERT_TRUE(written(*vertical));
    // A note has to be selected here, or its deselection further down would prove nothing.
    ASSERT_TRUE(vertical->review().selectedCommentID());

    findings.goTo(report.events->at(0));
    EXPECT_EQ(vertical->currentFrame(), 120);
    EXPECT_EQ(findings.selectedEventID(), report.events->at(0).id);
    EXPECT_FALSE(vertical->review().selectedCommentID());
    // The finding's end is the first frame after it.
    for (std::int64_t frame : {120, 150, 179})
        EXPECT_EQ(findings.ringAt(frame), box) << frame;
    // The range 120 to 180 is half open: 179 still has the ring, 180 no longer does.
    for (std::int64_t frame : {119, 180})
        EXPECT_FALSE(findings.ringAt(frame)) << frame;
    std::set<std::string> zones;
    for (const auto& zone : PlatformZoneCatalog::zones(AspectFamily::vertical9x16))
        zones.insert(zone.id);
    // If the catalogue gave no zones, the comparisons below would hold even when going to the
    // finding switched nothing on.
    ASSERT_FALSE(zones.empty());
    EXPECT_EQ(vertical->guideOptions().platformZoneIDs, zones);
    // The switches are changed in the player and in the saved defaults alike, so the next player
    // opens with them.
    EXPECT_EQ(GuideOptions::loadFromDefaults().platformZoneIDs, zones);

    findings.goTo(report.events->at(1));
    EXPECT_TRUE(vertical->guideOptions().safeAreas);
    EXPECT_TRUE(GuideOptions::loadFromDefaults().safeAreas);
    // No box: the ring goes.
    EXPECT_FALSE(findings.highlight());

    // Going to a note drops the finding.
    findings.goTo(report.events->at(0));
    vertical->review().goTo(vertical->review().record()->comments.at(0));
    EXPECT_FALSE(findings.selectedEventID());
    EXPECT_FALSE(findings.highlight());
    EXPECT_EQ(vertical->currentFrame(), 5);

    // A 16:9 file has no zone sets: the switches stay as they were.
    GuideOptions().saveToDefaults();
    auto wide = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), report);
    wide->findings().goTo(report.events->at(0));
    EXPECT_EQ(wide->guideOptions(), GuideOptions());
}

TEST_F(PlayerFindingsTest, NextAndPreviousStepThroughTheFindings) {
    FileReport report;
    // The list order 100, 20, 60 differs from the frame order, which shows whether a step goes by
    // position or by place in the list.
    report.events = {event(SignalEvent::Kind::levels, 100), event(SignalEvent::Kind::blackFrame, 20),
                     event(SignalEvent::Kind::flashFrame, 60)};
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), report);
    PlayerFindings& findings = player->findings();

    // Without a selection: the nearest one after (before) the position.
    player->seek(50);
    ASSERT_TRUE(findings.goToNext());
    EXPECT_EQ(player->currentFrame(), 60);
    player->seek(70);
    // The step before selected the finding at 60. With that selection kept, going back would
    // follow the list to frame 20, while without it the nearest finding before 70 is the one at
    // 60.
    findings.clearSelection();
    ASSERT_TRUE(findings.goToPrevious());
    EXPECT_EQ(player->currentFrame(), 60);

    // With one: its neighbours in the list.
    findings.goTo(report.events->at(0));
    // From the first entry the next one is second in the list, although that leads back from frame
    // 100 to frame 20.
    ASSERT_TRUE(findings.goToNext());
    EXPECT_EQ(findings.selectedEventID(), report.events->at(1).id);
    ASSERT_TRUE(findings.goToNext());
    EXPECT_EQ(findings.selectedEventID(), report.events->at(2).id);
    // Stepping does not wrap round. At the last entry, and at the first one below, the call
    // answers false.
    EXPECT_FALSE(findings.goToNext());
    ASSERT_TRUE(findings.goToPrevious());
    ASSERT_TRUE(findings.goToPrevious());
    EXPECT_EQ(findings.selectedEventID(), report.events->at(0).id);
    EXPECT_FALSE(findings.goToPrevious());
}

TEST_F(PlayerFindingsTest, AGoneToCaptionFindingShowsTheCaptions) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10), FileReport{});
    player->loadCaptions(misspeltCaptions(2.0));
    ASSERT_TRUE(settle(*player));
    // Hidden beforehand, so that it is going to the finding that brings the captions back on
    // screen.
    player->captions().setShown(false);
    auto events = player->findings().detectedEvents();
    ASSERT_EQ(events.size(), 1u);
    player->findings().goTo(events[0]);
    EXPECT_TRUE(player->captions().shown());
    EXPECT_EQ(player->currentFrame(), 50);
}

} // namespace
} // namespace trellmoor
