/*
 * Keeps one media file's review in two copies, the record last known to be stored and a working
 * copy that edits change first. Removing a comment, signing off and choosing captions each edit
 * the working copy and pass it to `persist`, which makes it the record once the save succeeds and
 * puts the record back when it fails. A note starts as a draft of text and strokes and joins the
 * working copy only in `saveComment`. Until `arrive` brings a record, those edits do nothing.
 * Setters emit their signal only on a real change.
 */
#include "app/playback/ReviewNotes.h"

#include "app/model/ReviewRecords.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace trellmoor {

namespace {

// Blanks and line breaks (of any script) trimmed from both ends.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Dates are stored to the whole second; the record in memory holds what a new side reads back.
Text::TimePoint wholeSecondsNow() {
    // Rounds down, so 10:15:07.9 becomes 10:15:07.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

ReviewNotes::ReviewNotes(ReviewRecords& records) : records_(records) {}

std::string ReviewNotes::saveFailedMessage(const std::string& reason) {
    return "Could not save the comment: " + reason;
}

// A note has no wording of its own here: its case leaves the switch and gets the comment message
// at the end.
std::string ReviewNotes::failureAt(Place place, const std::string& reason) {
    switch (place) {
    case Place::note:
        break;
    case Place::signOff:
        return "Could not save the sign-off: " + reason;
    case Place::captions:
        return "Could not save the caption choice: " + reason;
    }
    return saveFailedMessage(reason);
}

std::string ReviewNotes::movedAsideNotice(const std::filesystem::path& keptAs) {
    return "The saved notes for this file could not be read. They were kept as " +
           keptAs.filename().string() + " in " + keptAs.parent_path().string() + ".";
}

std::optional<std::string> ReviewNotes::saveFailure(Place place) const {
    auto found = failures_.find(place);
    return found == failures_.end() ? std::nullopt : std::optional(found->second);
}

// The current value is compared first, so clearing a place that has no failure emits nothing.
void ReviewNotes::setSaveFailure(Place place, std::optional<std::string> failure) {
    if (saveFailure(place) == failure)
        return;
    if (failure)
        failures_[place] = *failure;
    else
        failures_.erase(place);
    emit saveFailureChanged();
}

// Both copies and the loading flag are set before the signals go out, so a listener reads the new
// state. A record moved aside takes precedence over a failure, and a failure is told only when
// there is no record and the media file still exists.
void ReviewNotes::arrive(std::optional<FileReview> record, std::optional<std::filesystem::path> movedAside,
                         std::optional<std::string> failure, bool mediaGone) {
    // Without a record (the file or its record cannot be read now) notes and sign-off have nothing to
    // work on; a record that exists is never written over while it cannot be read. A media file that
    // is simply gone is not told here: its entry is marked moved or deleted instead.
    record_ = std::move(record);
    working_ = record_;
    loading_ = false;
    if (movedAside)
        notice_ = movedAsideNotice(*movedAside);
    else if (failure && !record_ && !mediaGone)
        notice_ = "The saved notes for this file could not be read: " + *failure;
    emit recordChanged();
    emit recordLoaded();
}

void ReviewNotes::setDraftText(const std::string& text) {
    if (text == draftText_)
        return;
    draftText_ = text;
    emit draftChanged();
}

void ReviewNotes::setComposing(bool composing) {
    if (composing == composing_)
        return;
    composing_ = composing;
    emit composingChanged();
}

void ReviewNotes::setTool(AnnotationTool tool) {
    if (tool == tool_)
        return;
    tool_ = tool;
    emit toolChanged();
}

void ReviewNotes::setInk(AnnotationStroke::Ink ink) {
    if (ink == ink_)
        return;
    ink_ = ink;
    emit inkChanged();
}

// A new stroke ends redo: after drawing A and B and undoing B, drawing C leaves A and C, and B
// can't come back.
void ReviewNotes::addDraftStroke(const AnnotationStroke& stroke) {
    draftStrokes_.push_back(stroke);
    undoneStrokes_.clear();
    emit draftChanged();
    setComposing(true);
}

// Unlike `undoDrawing`, this works while the draft has text, and the stroke it removes is not kept
// for redo.
void ReviewNotes::undoDraftStroke() {
    if (draftStrokes_.empty())
        return;
    draftStrokes_.pop_back();
    emit draftChanged();
}

// Returns whether a stroke was taken back. Any draft text, even a single blank, makes it decline
// and leave the strokes alone. The stroke moves to the undone list, from which `redoDrawing` takes
// the newest first.
bool ReviewNotes::undoDrawing() {
    if (!draftText_.empty() || draftStrokes_.empty())
        return false;
    undoneStrokes_.push_back(draftStrokes_.back());
    draftStrokes_.pop_back();
    emit draftChanged();
    return true;
}

bool ReviewNotes::redoDrawing() {
    if (!draftText_.empty() || undoneStrokes_.empty())
        return false;
    draftStrokes_.push_back(undoneStrokes_.back());
    undoneStrokes_.pop_back();
    emit draftChanged();
    setComposing(true);
    return true;
}

// Text of blanks alone doesn't count here, though `draft` still returns it so that it can be
// restored as typed.
bool ReviewNotes::hasDraft() const {
    return !draftStrokes_.empty() || !trimmed(draftText_).empty();
}

void ReviewNotes::clearDraft() {
    // Must be read before the clearing below, which would make every draft look unchanged.
    bool changed = !draftStrokes_.empty() || !draftText_.empty();
    draftStrokes_.clear();
    draftText_.clear();
    if (changed)
        emit draftChanged();
    setComposing(false);
    setTool(AnnotationTool::pointer);
}

void ReviewNotes::cancelDraft() {
    clearDraft();
    // The note the failure was about is gone.
    setSaveFailure(Place::note, std::nullopt);
}

std::optional<NoteDraft> ReviewNotes::draft() const {
    if (draftText_.empty() && draftStrokes_.empty())
        return std::nullopt;
    return NoteDraft{draftText_, draftStrokes_, noteFrame()};
}

// Strokes reopen the composer; a draft of text alone leaves the composing state as it is.
void ReviewNotes::restoreDraft(const NoteDraft& draft) {
    moveTo(draft.frame);
    draftStrokes_ = draft.strokes;
    undoneStrokes_.clear();
    draftText_ = draft.text;
    emit draftChanged();
    if (!draftStrokes_.empty())
        setComposing(true);
}

void ReviewNotes::saveComment(const std::optional<std::string>& author) {
    // While a note is being saved its draft is still in the composer, so a second call would
    // otherwise add the same note twice.
    if (!working_ || savingComment_)
        return;
    std::string text = trimmed(draftText_);
    if (text.empty() && draftStrokes_.empty()) {
        clearDraft();
        return;
    }
    ReviewComment comment;
    comment.id = makeUUID();
    comment.frameRate = noteFrameRate();
    comment.frame = noteFrame();
    comment.text = text;
    comment.author = author;
    comment.createdAt = wholeSecondsNow();
    comment.strokes = draftStrokes_;
    working_->comments.push_back(comment);
    // The draft stays in the composer until the note is on disk; a failed save leaves it there.
    savingComment_ = true;
    // The untrimmed text is kept because it is compared with the draft after the save: whatever
    // was typed or drawn meanwhile makes them differ, and the draft then stays.
    const std::string savedText = draftText_;
    const std::vector<AnnotationStroke> savedStrokes = draftStrokes_;
    persist(
        Place::note,
        [this, id = comment.id, savedText, savedStrokes] {
            savingComment_ = false;
            setSelectedCommentID(id);
            if (draftText_ == savedText && draftStrokes_ == savedStrokes)
                clearDraft();
        },
        [this] { savingComment_ = false; });
}

void ReviewNotes::removeComment(const ReviewComment& comment) {
    if (!working_)
        return;
    std::erase_if(working_->comments, [&](const ReviewComment& each) { return each.id == comment.id; });
    persist(Place::note);
}

void ReviewNotes::goTo(const ReviewComment& comment) {
    setSelectedCommentID(comment.id);
    showComment(comment);
}

// Reads the stored record rather than the working copy, so a new note's strokes appear only after
// its save succeeded. While composing, no saved strokes are returned.
std::vector<AnnotationStroke> ReviewNotes::strokesOnPicture(std::int64_t frame) const {
    if (composing_ || !record_)
        return {};
    return record_->strokesAt(frame, 1);
}

void ReviewNotes::clearSelectedComment() {
    setSelectedCommentID(std::nullopt);
}

// No decision removes the sign-off. Otherwise the report's verdict, headline and failing profiles
// are copied in, so the sign-off keeps what was known when it was made even if the report changes
// later. Without a report those fields keep their defaults.
void ReviewNotes::setSignOff(std::optional<ReviewSignOff::Decision> decision) {
    if (!working_)
        return;
    if (!decision) {
        working_->signOff.reset();
    } else {
        ReviewSignOff signOff;
        signOff.decision = *decision;
        signOff.decidedAt = wholeSecondsNow();
        if (const FileReport* report = signOffReport()) {
            signOff.qcVerdictWhenSigned = report->summaryVerdict();
            signOff.qcSummaryWhenSigned = report->summaryHeadline();
            for (const auto& profile : report->failingProfiles())
                signOff.failingWhenSigned.push_back(profile.profileShortName);
        }
        working_->signOff = signOff;
    }
    persist(Place::signOff);
}

void ReviewNotes::setCaptionsPath(const std::optional<std::string>& path) {
    if (!working_)
        return;
    working_->captionsPath = path;
    persist(Place::captions);
}

// Saves the working copy and calls `written` or `failed` with the outcome; without a working copy
// it calls neither.
void ReviewNotes::persist(Place place, std::function<void()> written, std::function<void()> failed) {
    if (!working_)
        return;
    stampPicture(*working_);
    // A copy of its own, because the working copy may be edited again before the save ends: the
    // record must become what was written, not what is being edited by then.
    FileReview handed = *working_;
    ++pendingSaves_;
    // A new attempt here ends the tale of the last one until its own outcome is known.
    setSaveFailure(place, std::nullopt);
    records_.save(handed, this,
                  [this, place, handed, written = std::move(written),
                   failed = std::move(failed)](const std::optional<std::string>& failure) {
                      --pendingSaves_;
                      if (failure) {
                          // Takes the unsaved edit back out, so a note that failed to save isn't
                          // written along with the next change.
                          working_ = record_;
                          tellSaveFailed(saveFailedMessage(*failure));
                          setSaveFailure(place, failureAt(place, *failure));
                          if (failed)
                              failed();
                          emit recordChanged();
                          return;
                      }
                      // The record is replaced before `written` runs, so a note that `saveComment`
                      // selects there is already in it.
                      record_ = handed;
                      record_->updatedAt = wholeSecondsNow();
                      tellSaved();
                      emit recordChanged();
                      if (written)
                          written();
                  });
}

void ReviewNotes::setSelectedCommentID(const std::optional<std::string>& id) {
    if (id == selectedCommentID_)
        return;
    selectedCommentID_ = id;
    emit selectedCommentChanged();
}

// The first call links the separate signals to `sideChanged`, and the flag keeps later calls from
// linking them again, which would emit it several times per change. The returned connection lets
// the caller stop observing.
QMetaObject::Connection ReviewNotes::observe(QObject* context, std::function<void()> changed) {
    if (!gathersChanges_) {
        gathersChanges_ = true;
        for (auto signal :
             {&ReviewNotes::recordChanged, &ReviewNotes::draftChanged, &ReviewNotes::composingChanged,
              &ReviewNotes::toolChanged, &ReviewNotes::inkChanged, &ReviewNotes::selectedCommentChanged,
              &ReviewNotes::saveFailureChanged})
            connect(this, signal, this, &ReviewNotes::sideChanged);
        gatherChanges();
    }
    return connect(this, &ReviewNotes::sideChanged, context, std::move(changed));
}

} // namespace trellmoor
