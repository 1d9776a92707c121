#pragma once

// The review of a listed file that moved or was deleted: its record, reached through the content
// fingerprint its entry holds, with the note that was being written on it. Notes, drawings and the
// sign-off read and save as for a file that is there (the record follows the content, not the path); a
// note saved here goes to the frame its draft was written on, or the first. There is no picture, no
// playhead and no finding. Main thread only.

#include "app/playback/ReviewNotes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trellmoor {

class StoredReview : public ReviewNotes {
    Q_OBJECT
public:
    // `frameRate` is the file's own (0 when unknown); `sizeBytes` names the file in a new record.
    StoredReview(ReviewRecords& records, const std::string& fingerprint, const std::filesystem::path& file,
                 std::int64_t sizeBytes, double frameRate);

    std::vector<SignalEvent> detectedEvents() const override { return {}; }
    std::optional<std::string> selectedEventID() const override { return std::nullopt; }
    double currentSeconds() const override;
    double videoFrameRate() const override { return frameRate_; }
    void stopShuttle() override {}
    void goToEvent(const SignalEvent&) override {}

protected:
    std::int64_t noteFrame() const override { return frame_; }
    double noteFrameRate() const override;
    void moveTo(std::int64_t frame) override { frame_ = frame; }

private:
    const double frameRate_;
    std::int64_t frame_ = 0;
};

} // namespace trellmoor
