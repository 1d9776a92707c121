#pragma once

// The reviewer's side of the player of one file: the file's review record and the note being composed
// (see ReviewNotes), with the player's playhead, findings and shuttle beside them: a note is saved on the
// frame under the playhead, going to a note seeks there, and a failed save is also told on the player's
// message line. This is what the comments panel, the annotation canvas and the keyboard transport's
// Ctrl+Z call. Main thread only.

#include "app/playback/ReviewNotes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class PlayerController;

class PlayerReview : public ReviewNotes {
    Q_OBJECT
public:
    // Starts loading the file's record, or makes a new one (written with its first change); until it
    // arrives, and without one (the file cannot be read), notes and sign-off do nothing.
    PlayerReview(PlayerController& player, ReviewRecords& records);

    // ---- As the review side: the player's findings, playhead and shuttle ----
    std::vector<SignalEvent> detectedEvents() const override;
    std::optional<std::string> selectedEventID() const override;
    double currentSeconds() const override;
    double videoFrameRate() const override;
    void stopShuttle() override;
    void goToEvent(const SignalEvent& event) override;

signals:
    // The media file could not be opened for its record because nothing is at its path any more.
    void mediaGone();

protected:
    std::int64_t noteFrame() const override;
    double noteFrameRate() const override;
    const FileReport* signOffReport() const override;
    void stampPicture(FileReview& review) const override;
    void moveTo(std::int64_t frame) override;
    // Clears a selected finding and seeks to the note's frame.
    void showComment(const ReviewComment& comment) override;
    void tellSaveFailed(const std::string& message) override;
    void tellSaved() override;
    // The findings' selection, the caption findings, the report and the playhead.
    void gatherChanges() override;

private:
    PlayerController& player_;
};

} // namespace trellmoor
