/*
 * Answers what the review notes ask of their surroundings by passing each question or command on
 * to the player, its findings or its shuttle, so playhead and selection are not copied here. The
 * constructor asks for the file's record, which comes back through a callback, and `gatherChanges`
 * turns the player's signals into the one `sideChanged`. The names of the drawing tools are turned
 * to text and back here too.
 */
#include "app/playback/PlayerReview.h"

#include "app/model/ReviewRecords.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"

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
    // Reached only by a value outside the enum.
    return "pointer";
}

// Compares with what `toString` gives, so the names stand in one place; the match is exact, and
// unknown text gives nothing.
template <> std::optional<AnnotationTool> fromString<AnnotationTool>(std::string_view text) {
    for (AnnotationTool tool : allAnnotationTools)
        if (toString(tool) == text)
            return tool;
    return std::nullopt;
}

PlayerReview::PlayerReview(PlayerController& player, ReviewRecords& records)
    : ReviewNotes(records), player_(player) {
    // Only the path is read here: the player declares its captions and findings after its review
    // side, so they do not exist yet. `mediaGone` goes out after `arrive` has taken the result in.
    records_.open(player_.url(), this, [this](ReviewRecords::Opened opened) {
        const bool gone = opened.mediaGone;
        arrive(std::move(opened.review), std::move(opened.movedAside), std::move(opened.failure), gone);
        if (gone)
            emit mediaGone();
    });
}

std::int64_t PlayerReview::noteFrame() const {
    return player_.currentFrame();
}

double PlayerReview::noteFrameRate() const {
    return player_.frameRate();
}

// Points into the player's own report, so it is good only until that report is replaced.
const FileReport* PlayerReview::signOffReport() const {
    const auto& report = player_.report();
    return report ? &*report : nullptr;
}

void PlayerReview::stampPicture(FileReview& review) const {
    review.videoWidth = player_.video().width;
    review.videoHeight = player_.video().height;
}

void PlayerReview::moveTo(std::int64_t frame) {
    player_.seek(frame);
}

// The counterpart of `PlayerFindings::goTo`, which clears the selected note: a note and a finding
// replace each other as the selection.
void PlayerReview::showComment(const ReviewComment& comment) {
    player_.findings().clearSelection();
    player_.seek(comment.frame);
}

void PlayerReview::tellSaveFailed(const std::string& message) {
    player_.setExportMessage(message);
}

void PlayerReview::tellSaved() {
    // A save that went through ends the tale of one that did not.
    const auto& message = player_.exportMessage();
    // `rfind` from position 0 matches only at the front, so a message with another opening, such
    // as that of a still export, stays.
    if (message && message->rfind(saveFailedMessage(""), 0) == 0)
        player_.setExportMessage(std::nullopt);
}

std::vector<SignalEvent> PlayerReview::detectedEvents() const {
    return player_.findings().detectedEvents();
}

std::optional<std::string> PlayerReview::selectedEventID() const {
    return player_.findings().selectedEventID();
}

double PlayerReview::currentSeconds() const {
    return player_.currentSeconds();
}

// The file's own rate, unlike `noteFrameRate`, which falls back to 25 when the file has none.
double PlayerReview::videoFrameRate() const {
    return player_.video().frameRate;
}

void PlayerReview::stopShuttle() {
    player_.shuttle().stop();
}

void PlayerReview::goToEvent(const SignalEvent& event) {
    player_.findings().goTo(event);
}

// Each call connects anew: a second one would send `sideChanged` twice for every change.
void PlayerReview::gatherChanges() {
    // The player's parts all exist by the time anything observes its review side.
    connect(&player_.findings(), &PlayerFindings::selectionChanged, this, &PlayerReview::sideChanged);
    // Caption findings join the detected events.
    connect(&player_.captions(), &PlayerCaptions::changed, this, &PlayerReview::sideChanged);
    connect(&player_, &PlayerController::reportChanged, this, &PlayerReview::sideChanged);
    connect(&player_, &PlayerController::currentSecondsChanged, this, &PlayerReview::sideChanged);
}

} // namespace trellmoor
