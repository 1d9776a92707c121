/*
 * Three flags steer the clip: `hasPlayer_` and `usesStills_` say which source shows it, and
 * `tornDown_` silences whatever arrives late. The backend's answer to `load` sets one of the first
 * two, and a later failure moves the clip from player to stills, never back. Both sources report
 * the picture's start through `setPicture`, which signals real changes only. Frame numbers become
 * times by the one rate fixed at construction.
 */
#include "app/playback/ClipPlayback.h"

#include "kit/base/FrameTime.h"

namespace trellmoor {

double ClipPlayback::rateOf(const VideoSummary& video) {
    return FrameTime::finiteRateOr(video.frameRate, 25);
}

ClipPlayback::ClipPlayback(std::filesystem::path url, double rate, std::unique_ptr<PlaybackBackend> backend,
                           FrameStepper::Source stills, QObject* parent)
    : QObject(parent), url_(std::move(url)), rate_(FrameTime::finiteRateOr(rate, 25)),
      backend_(std::move(backend)), stills_(std::move(stills)) {
    connect(backend_.get(), &PlaybackBackend::prepared, this, &ClipPlayback::onPrepared);
    connect(backend_.get(), &PlaybackBackend::failed, this, &ClipPlayback::onFailed);
}

ClipPlayback::~ClipPlayback() {
    stepper_.reset();
    backend_->shutDown();
}

void ClipPlayback::load() {
    backend_->load(url_);
}

double ClipPlayback::frameStart(std::int64_t frame) const {
    return FrameTime::frameStart(frame, rate_);
}

std::int64_t ClipPlayback::coveringFrame(double seconds) const {
    return FrameTime::coveringFrame(seconds, rate_);
}

std::uint64_t ClipPlayback::requestStill(std::int64_t frame) {
    if (!stepper_) {
        stepper_ = std::make_unique<FrameStepper>(url_, stills_);
        connect(stepper_.get(), &FrameStepper::finished, this, [this](std::uint64_t id, const QImage& image) {
            if (!tornDown_)
                emit stillFinished(id, image);
        });
        connect(stepper_.get(), &FrameStepper::pictureFound, this, &ClipPlayback::setPicture);
    }
    return stepper_->request(FrameTime::stillTime(frame, rate_));
}

void ClipPlayback::turnToStills() {
    if (usesStills_ || tornDown_)
        return;
    if (hasPlayer_) {
        // The guard above makes the switch one-way. Playback is halted before the backend shuts
        // down, and `hasPlayer_` falls before `usesStills_` rises, so the two are never true
        // together.
        backend_->setRate(0);
        hasPlayer_ = false;
    }
    backend_->shutDown();
    usesStills_ = true;
}

void ClipPlayback::tearDown() {
    // Set first, so that a signal the backend sends while shutting down already meets the guards
    // in the handlers.
    tornDown_ = true;
    hasPlayer_ = false;
    backend_->shutDown();
    if (stepper_)
        stepper_->cancel();
}

void ClipPlayback::onPrepared(bool playable) {
    // A late or repeated answer must not revive a player that was given up.
    if (tornDown_ || hasPlayer_ || usesStills_)
        return;
    if (playable) {
        // Raised before `setPicture`, so handlers of `pictureFound` already see `hasPlayer()` as
        // true.
        hasPlayer_ = true;
        // The framework's times count from the picture's first frame.
        setPicture({backend_->pictureStart(), false});
    } else {
        turnToStills();
    }
    emit prepared(playable);
}

void ClipPlayback::setPicture(FrameTime::PictureStart picture) {
    if (tornDown_ || picture == picture_)
        return;
    picture_ = picture;
    emit pictureFound(picture);
}

void ClipPlayback::onFailed() {
    // Counts only while the player is in use.
    if (!hasPlayer_ || tornDown_)
        return;
    // Emitted while the backend is still up, so handlers can read its position. If one of them
    // calls `turnToStills` or `tearDown`, the call below returns at its guard.
    emit playerFailed();
    turnToStills();
}

} // namespace trellmoor
