/*
 * Constructing the object opens the record by fingerprint and passes the result on to arrive();
 * times are worked out from the frame number held in place of a playhead.
 */
#include "app/playback/StoredReview.h"

#include "app/model/ReviewRecords.h"
#include "kit/base/FrameTime.h"

namespace trellmoor {

StoredReview::StoredReview(ReviewRecords& records, const std::string& fingerprint,
                           const std::filesystem::path& file, std::int64_t sizeBytes, double frameRate)
    : ReviewNotes(records), frameRate_(frameRate) {
    records_.openStored(fingerprint, file, sizeBytes, this, [this](ReviewRecords::Opened opened) {
        arrive(std::move(opened.review), std::move(opened.movedAside), std::move(opened.failure), false);
    });
}

double StoredReview::noteFrameRate() const {
    return FrameTime::finiteRateOr(frameRate_, 25);
}

// At 25 frames a second, frame 50 gives 2 seconds.
double StoredReview::currentSeconds() const {
    return static_cast<double>(frame_) / noteFrameRate();
}

} // namespace trellmoor
