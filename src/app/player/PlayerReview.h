#pragma once

// The reviewer's side of the player of one file: the file's review record, the note being composed
// (its drawing strokes with undo and redo, its text), saving it as a note on the current frame,
// deleting and going to notes, and the sign-off. The record is loaded and every change written through
// the window's review records, off the main thread; `record()` is what is on disk, so a change shows
// only once it was written, and a failed write leaves the note in the composer and says why. This is
// what the comments panel, the annotation canvas and the keyboard transport's Ctrl+Z call. Main thread
// only.

#include "app/player/AnnotationTool.h"
#include "kit/review/ReviewComment.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class PlayerController;
class ReviewRecords;

class PlayerReview : public QObject {
    Q_OBJECT
public:
    // Starts loading the file's record, or makes a new one (written with its first change); until it
    // arrives, and without one (the file cannot be read), notes and sign-off do nothing.
    PlayerReview(PlayerController& player, ReviewRecords& records);

    // The record as it is on disk (a new one not written yet included).
    const std::optional<FileReview>& record() const { return record_; }
    // The record is still being loaded.
    bool isLoading() const { return loading_; }
    // A change waits to be written.
    bool isSaving() const { return pendingSaves_ > 0; }
    // What the file's page tells of its notes: that the saved ones could not be read and where they
    // were kept. Nothing when they read.
    const std::optional<std::string>& notice() const { return notice_; }
    // The message a failed save puts on the player's message line.
    static std::string saveFailedMessage(const std::string& reason);
    // The notice of a record moved aside.
    static std::string movedAsideNotice(const std::filesystem::path& keptAs);

    // ---- The note being composed ----
    const std::vector<AnnotationStroke>& draftStrokes() const { return draftStrokes_; }
    const std::vector<AnnotationStroke>& undoneStrokes() const { return undoneStrokes_; }
    const std::string& draftText() const { return draftText_; }
    void setDraftText(const std::string& text);
    bool isComposing() const { return composing_; }
    void setComposing(bool composing);
    AnnotationTool tool() const { return tool_; }
    void setTool(AnnotationTool tool);
    AnnotationStroke::Ink ink() const { return ink_; }
    void setInk(AnnotationStroke::Ink ink);

    // A finished stroke from the canvas; ends the redo history and starts composing.
    void addDraftStroke(const AnnotationStroke& stroke);
    // The composer's own undo: the last stroke goes for good.
    void undoDraftStroke();
    // Ctrl+Z and Ctrl+Shift+Z: decline (false) while text is typed, so the text field gets the key.
    bool undoDrawing();
    bool redoDrawing();
    // There is text (beyond blanks) or a stroke to save.
    bool hasDraft() const;
    // The composer's Cancel: strokes and text go, composing ends, the tool goes back to the pointer.
    void cancelDraft();
    // Saves the draft as a note on the current frame and selects it once it is on disk; an empty draft
    // is only cleared. A failed save keeps the draft and composing, and shows why.
    void saveComment(const std::optional<std::string>& author = std::nullopt);

    // ---- Saved notes ----
    const std::optional<std::string>& selectedCommentID() const { return selectedCommentID_; }
    void removeComment(const ReviewComment& comment);
    // Selects the note, clears a selected finding and seeks to the note's frame.
    void goTo(const ReviewComment& comment);
    // The saved strokes the picture shows over `frame`: the notes within one frame of it, none while a
    // note is being composed.
    std::vector<AnnotationStroke> strokesOnPicture(std::int64_t frame) const;

    // ---- Sign-off ----
    // Sets the decision with the QC state of the current report, or clears it with nothing.
    void setSignOff(std::optional<ReviewSignOff::Decision> decision);

    // The caption file chosen for this media file, stored in the record.
    void setCaptionsPath(const std::optional<std::string>& path);

    // Writes the working record (with the picture's size); once it is on disk it becomes `record()`
    // and `written` runs. A failure shows "Could not save the comment: " and the reason, takes the
    // change back (the working record returns to what is on disk) and runs `failed`.
    void persist(std::function<void()> written = {}, std::function<void()> failed = {});

    // Selection changes made by the findings.
    void clearSelectedComment();

signals:
    void recordChanged();
    // The record arrived (or it is known that there is none); once per player.
    void recordLoaded();
    void draftChanged();
    void composingChanged();
    void toolChanged();
    void inkChanged();
    void selectedCommentChanged();

private:
    void setSelectedCommentID(const std::optional<std::string>& id);
    void clearDraft();

    void arrive(std::optional<FileReview> record, std::optional<std::filesystem::path> movedAside,
                std::optional<std::string> failure);

    PlayerController& player_;
    ReviewRecords& records_;
    std::optional<FileReview> record_;
    // The record with every change handed to the writer, written or not: the next change builds on it.
    std::optional<FileReview> working_;
    bool loading_ = true;
    bool savingComment_ = false;
    int pendingSaves_ = 0;
    std::optional<std::string> notice_;
    std::vector<AnnotationStroke> draftStrokes_;
    std::vector<AnnotationStroke> undoneStrokes_;
    std::string draftText_;
    bool composing_ = false;
    AnnotationTool tool_ = AnnotationTool::pointer;
    AnnotationStroke::Ink ink_ = AnnotationStroke::Ink::red;
    std::optional<std::string> selectedCommentID_;
};

} // namespace trellmoor
