#pragma once

// What the comments panel uses of the shown file's player: its review record, its detected events and
// selections, the note being composed (text, strokes, tool, ink) and the operations that change them.
// The player's own review part implements it, and the player hands it out through
// PlayerHandle::reviewSide(); the panel finds it on the model's player when it acts and never keeps
// it. Main thread only.

#include "app/model/Seams.h"
#include "app/playback/AnnotationTool.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class ReviewSide {
public:
    // Where the user changes the record, and where a save that did not reach the disk is told.
    enum class Place { note, signOff, captions };

    virtual ~ReviewSide() = default;

    // ---- Read
    // The file's review record; none when it could not be loaded or created.
    virtual const std::optional<FileReview>& record() const = 0;
    virtual std::vector<SignalEvent> detectedEvents() const = 0;
    virtual std::optional<std::string> selectedEventID() const = 0;
    virtual const std::optional<std::string>& selectedCommentID() const = 0;
    virtual bool isComposing() const = 0;
    virtual AnnotationTool tool() const = 0;
    virtual AnnotationStroke::Ink ink() const = 0;
    virtual const std::vector<AnnotationStroke>& draftStrokes() const = 0;
    virtual const std::string& draftText() const = 0;
    // A draft stroke, or draft text with more than white space and line breaks.
    virtual bool hasDraft() const = 0;
    virtual double currentSeconds() const = 0;
    // The video's own frame rate, 0 when it has none.
    virtual double videoFrameRate() const = 0;
    // Why the last change made at `place` did not reach the disk ("Could not save the comment: No space
    // left on device"); nothing once a later change there was written or given up.
    virtual std::optional<std::string> saveFailure(Place) const { return std::nullopt; }

    // ---- Write
    virtual void setComposing(bool composing) = 0;
    virtual void setTool(AnnotationTool tool) = 0;
    virtual void setInk(AnnotationStroke::Ink ink) = 0;
    virtual void setDraftText(const std::string& text) = 0;
    // Appends a finished stroke to the draft and starts composing.
    virtual void addDraftStroke(const AnnotationStroke& stroke) = 0;
    // Drops the last draft stroke for good.
    virtual void undoDraftStroke() = 0;
    // The composer's Cancel: the draft strokes, then the text go, composing ends and the tool goes back
    // to the pointer, in this order.
    virtual void cancelDraft() = 0;
    virtual void stopShuttle() = 0;
    // Select the item and move the player to it.
    virtual void goToEvent(const SignalEvent& event) = 0;
    virtual void goTo(const ReviewComment& comment) = 0;
    // Removes the comment from the record and writes it.
    virtual void removeComment(const ReviewComment& comment) = 0;
    // Saves the draft as a note at the playhead's frame (or only empties an empty draft) and ends
    // composing.
    virtual void saveComment(const std::optional<std::string>& author) = 0;
    // Sets or clears the sign-off and writes the record.
    virtual void setSignOff(std::optional<ReviewSignOff::Decision> decision) = 0;

    // ---- Observe
    // Calls `changed` after any of the values above changed, for as long as both the review side and
    // `context` live.
    virtual QMetaObject::Connection observe(QObject* context, std::function<void()> changed) = 0;
};

// One signal for every change of a review side, for implementations that gather several sources.
class ReviewSideNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// The review side of a player, when it has one.
ReviewSide* reviewSideOf(PlayerHandle* player);

} // namespace trellmoor
