#pragma once

// The review record of one media file as the reviewer works on it: the record as it is on disk, the note
// being composed (its drawing strokes with undo and redo, its text, the tool and the ink), saving it as a
// note, deleting and selecting notes, the sign-off and the chosen caption file. Every change is written
// through the window's review records, off the main thread; `record()` is what is on disk, so a change
// shows only once it was written, and a failed write takes the change back, leaves the note in the
// composer and says why beside the place the user acted (`saveFailure`).
//
// The player's review side builds on it with its playhead, findings and shuttle; so does the review of a
// listed file that moved or was deleted, which is reached through the fingerprint its entry holds.
// Main thread only.

#include "app/playback/AnnotationTool.h"
#include "app/playback/ReviewSide.h"
#include "kit/review/ReviewComment.h"
#include "kit/review/Workspace.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class ReviewRecords;

class ReviewNotes : public QObject, public ReviewSide {
    Q_OBJECT
public:
    // The record as it is on disk (a new one not written yet included).
    const std::optional<FileReview>& record() const override { return record_; }
    // The record is still being loaded.
    bool isLoading() const { return loading_; }
    // A change waits to be written.
    bool isSaving() const { return pendingSaves_ > 0; }
    // What the file's page tells of its notes: that the saved ones could not be read and where they
    // were kept. Nothing when they read.
    const std::optional<std::string>& notice() const { return notice_; }
    // The message a failed save puts on the player's message line, whichever change it held.
    static std::string saveFailedMessage(const std::string& reason);
    // What is told beside the place the user acted when a change made there was not written.
    static std::string failureAt(Place place, const std::string& reason);
    // The notice of a record moved aside.
    static std::string movedAsideNotice(const std::filesystem::path& keptAs);
    std::optional<std::string> saveFailure(Place place) const override;

    // ---- The note being composed ----
    const std::vector<AnnotationStroke>& draftStrokes() const override { return draftStrokes_; }
    const std::vector<AnnotationStroke>& undoneStrokes() const { return undoneStrokes_; }
    const std::string& draftText() const override { return draftText_; }
    void setDraftText(const std::string& text) override;
    bool isComposing() const override { return composing_; }
    void setComposing(bool composing) override;
    AnnotationTool tool() const override { return tool_; }
    void setTool(AnnotationTool tool) override;
    AnnotationStroke::Ink ink() const override { return ink_; }
    void setInk(AnnotationStroke::Ink ink) override;

    // A finished stroke from the canvas; ends the redo history and starts composing.
    void addDraftStroke(const AnnotationStroke& stroke) override;
    // The composer's own undo: the last stroke goes for good.
    void undoDraftStroke() override;
    // Ctrl+Z and Ctrl+Shift+Z: decline (false) while text is typed, so the text field gets the key.
    bool undoDrawing();
    bool redoDrawing();
    // There is text (beyond blanks) or a stroke to save.
    bool hasDraft() const override;
    // The composer's Cancel: strokes and text go, composing ends, the tool goes back to the pointer.
    void cancelDraft() override;
    // Saves the draft as a note on the current frame and selects it once it is on disk; an empty draft
    // is only cleared. A failed save keeps the draft and composing, and shows why.
    void saveComment(const std::optional<std::string>& author = std::nullopt) override;

    // The note being written, on the frame a note saved now goes to; nothing while there is neither
    // text nor a stroke.
    std::optional<NoteDraft> draft() const;
    // Gives back a note written earlier: its text and strokes, on its frame; with strokes it is being
    // composed again, as it was when they were drawn.
    void restoreDraft(const NoteDraft& draft);

    // ---- Saved notes ----
    const std::optional<std::string>& selectedCommentID() const override { return selectedCommentID_; }
    void removeComment(const ReviewComment& comment) override;
    // Selects the note (and shows it where there is a picture).
    void goTo(const ReviewComment& comment) override;
    // The saved strokes the picture shows over `frame`: the notes within one frame of it, none while a
    // note is being composed.
    std::vector<AnnotationStroke> strokesOnPicture(std::int64_t frame) const;
    void clearSelectedComment();

    // ---- Sign-off ----
    // Sets the decision with the QC state of the current report, or clears it with nothing.
    void setSignOff(std::optional<ReviewSignOff::Decision> decision) override;

    // The caption file chosen for this media file, stored in the record.
    void setCaptionsPath(const std::optional<std::string>& path);

    // Writes the working record; once it is on disk it becomes `record()` and `written` runs. A failure
    // takes the change back (the working record returns to what is on disk), is told beside `place` and
    // on the player's message line, and runs `failed`.
    void persist(Place place, std::function<void()> written = {}, std::function<void()> failed = {});

    // Every change of the record, the draft, the selections and whatever the side adds.
    QMetaObject::Connection observe(QObject* context, std::function<void()> changed) override;

signals:
    void recordChanged();
    // The record arrived (or it is known that there is none); once per side.
    void recordLoaded();
    void draftChanged();
    void composingChanged();
    void toolChanged();
    void inkChanged();
    void selectedCommentChanged();
    void saveFailureChanged();
    // Any of the review side's values changed (emitted once something observes the side).
    void sideChanged();

protected:
    explicit ReviewNotes(ReviewRecords& records);

    // The record arrived: none when it cannot be read now (`failure` says why, unless the media file is
    // simply gone).
    void arrive(std::optional<FileReview> record, std::optional<std::filesystem::path> movedAside,
                std::optional<std::string> failure, bool mediaGone);

    // The frame a note saved now is tied to, and the rate it is counted at.
    virtual std::int64_t noteFrame() const = 0;
    virtual double noteFrameRate() const = 0;
    // The report whose QC state a sign-off records; none without one.
    virtual const FileReport* signOffReport() const { return nullptr; }
    // Writes what is known of the picture into the record before it is saved.
    virtual void stampPicture(FileReview&) const {}
    // A restored draft's frame: where a note saved now goes.
    virtual void moveTo(std::int64_t frame) = 0;
    // A note was selected: show it.
    virtual void showComment(const ReviewComment&) {}
    // A save failed, or one went through: the player's message line.
    virtual void tellSaveFailed(const std::string&) {}
    virtual void tellSaved() {}
    // Connects further sources of change to `sideChanged` (called once, when the side is first observed).
    virtual void gatherChanges() {}

    ReviewRecords& records_;

private:
    void setSelectedCommentID(const std::optional<std::string>& id);
    void clearDraft();
    void setSaveFailure(Place place, std::optional<std::string> failure);

    std::optional<FileReview> record_;
    // The record with every change handed to the writer, written or not: the next change builds on it.
    std::optional<FileReview> working_;
    bool loading_ = true;
    bool savingComment_ = false;
    int pendingSaves_ = 0;
    std::optional<std::string> notice_;
    std::map<Place, std::string> failures_;
    std::vector<AnnotationStroke> draftStrokes_;
    std::vector<AnnotationStroke> undoneStrokes_;
    std::string draftText_;
    bool composing_ = false;
    AnnotationTool tool_ = AnnotationTool::pointer;
    AnnotationStroke::Ink ink_ = AnnotationStroke::Ink::red;
    std::optional<std::string> selectedCommentID_;
    bool gathersChanges_ = false;
};

} // namespace trellmoor
