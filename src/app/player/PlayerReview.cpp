/*
 * Holds the review of one player's file: its notes, sign-off and caption path, plus the unsaved
 * draft of a new note. The record is opened asynchronously and reaches `arrive()`; until then
 * edits to it do nothing. Edits change `working_` first, then `persist()` hands a copy to the
 * store, and only a successful write moves that copy into `record_`, which the views show. After a
 * failed write `working_` falls back to `record_`. Draft text, strokes, tool and ink live outside
 * both copies, and their setters signal only real changes.
 */
#include "app/player/PlayerReview.h"

#include "app/model/ReviewRecords.h"
#include "app/player/PlayerController.h"
#include "app/player/PlayerFindings.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace trellmoor {

std::string toString(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::pointer:
        return "pointer";
    case AnnotationTool::pen:
        return "pen";
    case AnnotationTool::ellipse:
        return "ellipse";
    case AnnotationTool::arrow:
        return "arrow";
    }
    // Reached only by a value outside the enumeration, which is written as the pointer.
    return "pointer";
}

// Compares against `toString`, so both directions share one set of names. The match is exact:
// "pen" is found, "Pen" gives nothing.
template <> std::optional<AnnotationTool> fromString<AnnotationTool>(std::string_view text) {
    for (AnnotationTool tool : allAnnotationTools)
        if (toString(tool) == text)
            return tool;
    return std::nullopt;
}

namespace {

// Blanks and line breaks (of any script) trimmed from both ends.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Dates are stored to the whole second; the record in memory holds what a new player reads back.
Text::TimePoint wholeSecondsNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

PlayerReview::PlayerReview(PlayerController& player, ReviewRecords& records)
    : player_(player), records_(records) {
    records_.open(player_.url(), this, [this](ReviewRecords::Opened opened) {
        arrive(std::move(opened.review), std::move(opened.movedAside), std::move(opened.failure));
    });
}

std::string PlayerReview::saveFailedMessage(const std::string& reason) {
    return "Could not save the comment: " + reason;
}

std::string PlayerReview::movedAsideNotice(const std::filesystem::path& keptAs) {
    return "The saved notes for this file could not be read. They were kept as " +
           keptAs.filename().string() + " in " + keptAs.parent_path().string() + ".";
}

void PlayerReview::arrive(std::optional<FileReview> record, std::optional<std::filesystem::path> movedAside,
                          std::optional<std::string> failure) {
    // Without a record (the file or its record cannot be read now) notes and sign-off have nothing to
    // work on; a record that exists is never written over while it cannot be read.
    record_ = std::move(record);
    // Both copies start equal; they differ only while an edit is waiting for its write.
    working_ = record_;
    loading_ = false;
    // The notice about a moved record wins over a plain failure, and a failure that still came
    // with a record is not shown.
    if (movedAside)
        notice_ = movedAsideNotice(*movedAside);
    else if (failure && !record_)
        notice_ = "The saved notes for this file could not be read: " + *failure;
    emit recordChanged();
    emit recordLoaded();
}

void PlayerReview::setDraftText(const std::string& text) {
    if (text == draftText_)
        return;
    draftText_ = text;
    emit draftChanged();
}

void PlayerReview::setComposing(bool composing) {
    if (composing == composing_)
        return;
    composing_ = composing;
    emit composingChanged();
}

void PlayerReview::setTool(AnnotationTool tool) {
    if (tool == tool_)
        return;
    tool_ = tool;
    emit toolChanged();
}

void PlayerReview::setInk(AnnotationStroke::Ink ink) {
    if (ink == ink_)
        return;
    ink_ = ink;
    emit inkChanged();
}

void PlayerReview::addDraftStroke(const AnnotationStroke& stroke) {
    draftStrokes_.push_back(stroke);
    // A new stroke ends the redo chain: after drawing A and B, undoing B and drawing C, B can no
    // longer come back.
    undoneStrokes_.clear();
    emit draftChanged();
    setComposing(true);
}

// Unlike `undoDrawing`, this drops the stroke for good, without keeping it for redo.
void PlayerReview::undoDraftStroke() {
    if (draftStrokes_.empty())
        return;
    draftStrokes_.pop_back();
    emit draftChanged();
}

// Declines as soon as the draft has any text, even blanks, and the result tells the caller whether
// a stroke was taken back. The stroke moves to `undoneStrokes_`, from which `redoDrawing` fetches
// the latest first.
bool PlayerReview::undoDrawing() {
    if (!draftText_.empty() || draftStrokes_.empty())
        return false;
    undoneStrokes_.push_back(draftStrokes_.back());
    draftStrokes_.pop_back();
    emit draftChanged();
    return true;
}

bool PlayerReview::redoDrawing() {
    if (!draftText_.empty() || undoneStrokes_.empty())
        return false;
    draftStrokes_.push_back(undoneStrokes_.back());
    undoneStrokes_.pop_back();
    emit draftChanged();
    setComposing(true);
    return true;
}

// Text made only of blanks does not count as a draft, in line with `saveComment`, which saves no
// such note.
bool PlayerReview::hasDraft() const {
    return !draftStrokes_.empty() || !trimmed(draftText_).empty();
}

void PlayerReview::clearDraft() {
    // Noted before clearing, so that clearing an empty draft sends no `draftChanged`. The composer
    // and the tool are reset either way.
    bool changed = !draftStrokes_.empty() || !draftText_.empty();
    draftStrokes_.clear();
    draftText_.clear();
    if (changed)
        emit draftChanged();
    setComposing(false);
    setTool(AnnotationTool::pointer);
}

void PlayerReview::cancelDraft() {
    clearDraft();
}

void PlayerReview::saveComment(const std::optional<std::string>& author) {
    // The flag keeps a second call from adding the same note twice while the first write is still
    // under way.
    if (!working_ || savingComment_)
        return;
    std::string text = trimmed(draftText_);
    if (text.empty() && draftStrokes_.empty()) {
        clearDraft();
        return;
    }
    ReviewComment comment;
    comment.id = makeUUID();
    comment.frameRate = player_.frameRate();
    // The note belongs to the frame on show at the moment of saving, not the one where the draft
    // was begun.
    comment.frame = player_.currentFrame();
    comment.text = text;
    comment.author = author;
    comment.createdAt = wholeSecondsNow();
    comment.strokes = draftStrokes_;
    working_->comments.push_back(comment);
    // The draft stays in the composer until the note is on disk; a failed save leaves it there.
    savingComment_ = true;
    // The untrimmed draft is kept for comparison when the write ends. If "Too dark" was saved and
    // the user has typed on to "Too dark here", the texts differ and the composer keeps the longer
    // one.
    const std::string savedText = draftText_;
    const std::vector<AnnotationStroke> savedStrokes = draftStrokes_;
    persist(
        [this, id = comment.id, savedText, savedStrokes] {
            savingComment_ = false;
            setSelectedCommentID(id);
            if (draftText_ == savedText && draftStrokes_ == savedStrokes)
                clearDraft();
        },
        [this] { savingComment_ = false; });
}

void PlayerReview::removeComment(const ReviewComment& comment) {
    if (!working_)
        return;
    // Matched by id, so a copy taken from an older state of the record still removes the right
    // note.
    std::erase_if(working_->comments, [&](const ReviewComment& each) { return each.id == comment.id; });
    persist();
}

// Choosing a note drops the chosen finding, so the two are not selected together.
void PlayerReview::goTo(const ReviewComment& comment) {
    setSelectedCommentID(comment.id);
    player_.findings().clearSelection();
    player_.seek(comment.frame);
}

std::vector<AnnotationStroke> PlayerReview::strokesOnPicture(std::int64_t frame) const {
    // While a note is being composed the saved strokes are hidden, leaving the draft alone on the
    // picture.
    if (composing_ || !record_)
        return {};
    return record_->strokesAt(frame, 1);
}

void PlayerReview::setSignOff(std::optional<ReviewSignOff::Decision> decision) {
    if (!working_)
        return;
    // No decision withdraws the sign-off. A decision also copies the report's verdict, headline
    // and failing profiles, so a later report does not change what was signed; without a report
    // those fields keep their defaults.
    if (!decision) {
        working_->signOff.reset();
    } else {
        ReviewSignOff signOff;
        signOff.decision = *decision;
        signOff.decidedAt = wholeSecondsNow();
        if (const auto& report = player_.report()) {
            signOff.qcVerdictWhenSigned = report->summaryVerdict();
            signOff.qcSummaryWhenSigned = report->summaryHeadline();
            for (const auto& profile : report->failingProfiles())
                signOff.failingWhenSigned.push_back(profile.profileShortName);
        }
        working_->signOff = signOff;
    }
    persist();
}

void PlayerReview::setCaptionsPath(const std::optional<std::string>& path) {
    if (!working_)
        return;
    working_->captionsPath = path;
    persist();
}

// `written` and `failed` are optional, and one of them runs when the store reports back. Neither
// runs when there is no record to save.
void PlayerReview::persist(std::function<void()> written, std::function<void()> failed) {
    if (!working_)
        return;
    working_->videoWidth = player_.video().width;
    working_->videoHeight = player_.video().height;
    // The callback keeps this copy because `working_` may have been edited again before the write
    // ends; `record_` must become what was written, not what came after.
    FileReview handed = *working_;
    ++pendingSaves_;
    records_.save(handed, this,
                  [this, handed, written = std::move(written),
                   failed = std::move(failed)](const std::optional<std::string>& failure) {
                      --pendingSaves_;
                      if (failure) {
                          // Takes the failed edit out again, so a note that did not reach the disk
                          // is not left in the working copy. `failed` runs before the signal, so
                          // listeners already find the saving flag lowered.
                          working_ = record_;
                          player_.setExportMessage(saveFailedMessage(*failure));
                          if (failed)
                              failed();
                          emit recordChanged();
                          return;
                      }
                      record_ = handed;
                      record_->updatedAt = wholeSecondsNow();
                      // A save that went through ends the tale of one that did not.
                      const auto& message = player_.exportMessage();
                      // An empty reason yields just the fixed opening of the message, used here as
                      // a prefix test. Export messages about other matters therefore stay.
                      if (message && message->rfind(saveFailedMessage(""), 0) == 0)
                          player_.setExportMessage(std::nullopt);
                      emit recordChanged();
                      // Runs after `recordChanged`, so views already have the new note when
                      // `saveComment` selects it.
                      if (written)
                          written();
                  });
}

void PlayerReview::clearSelectedComment() {
    setSelectedCommentID(std::nullopt);
}

void PlayerReview::setSelectedCommentID(const std::optional<std::string>& id) {
    // Selecting the same note again sends no signal.
    if (id == selectedCommentID_)
        return;
    selectedCommentID_ = id;
    emit selectedCommentChanged();
}

} // namespace trellmoor
