#include "app/playback/PlayerController.h"

#include "app/model/ReviewRecords.h"
#include "app/playback/ClipPlayback.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/playback/ScopesMenu.h"
#include "kit/base/FrameTime.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace trellmoor {

PlayerController::Services PlayerController::Services::real() {
    Services services{[] { return std::make_unique<QtPlaybackBackend>(); }, FrameStepper::decoder()};
    services.scopeFrames = ScopesFeed::ffmpegFrames();
    return services;
}

PlayerFactory PlayerController::factory(std::shared_ptr<ReviewRecords> records) {
    return [records](const std::filesystem::path& url, const VideoSummary& video,
                     const FileReport& report) -> PlayerHandle* {
        Services services = Services::real();
        services.records = records;
        return new PlayerController(url, video, report, std::move(services));
    };
}

PlayerController::PlayerController(std::filesystem::path url, VideoSummary video,
                                   std::optional<FileReport> report, Services services, QObject* parent)
    : PlayerHandle(parent), url_(std::move(url)), video_(std::move(video)), report_(std::move(report)),
      services_(std::move(services)), shuttle_(new ShuttleEngine(this)), positionTimer_(new QTimer(this)),
      guideOptions_(GuideOptions::loadFromDefaults()), scopeOptions_(loadScopeOptions()),
      mailbox_(std::make_shared<MainThreadMailbox>(this)) {
    // The engine is a child of the controller and goes with it, so its functions may hold it plainly.
    shuttle_->frameRate = [this] { return frameRate(); };
    shuttle_->applyRate = [this](double rate) { return run(rate); };
    shuttle_->stepFrames = [this](std::int64_t frames) { return walk(frames); };

    if (!services_.records)
        services_.records = std::make_shared<ReviewRecords>();
    review_ = std::make_unique<PlayerReview>(*this, *services_.records);
    captions_ = std::make_unique<PlayerCaptions>(*this);
    findings_ = std::make_unique<PlayerFindings>(*this);
    // The caption file chosen for this media file is in its record, which arrives in the background.
    connect(review_.get(), &PlayerReview::recordLoaded, this, [this] { captions_->restore(); });
    connect(review_.get(), &PlayerReview::draftChanged, this, &PlayerHandle::draftChanged);
    // A file that is gone cannot be opened: whoever lists it learns of it.
    connect(review_.get(), &PlayerReview::mediaGone, this, &PlayerHandle::openFailed);
    // A composed still burns in what the player shows: the file's notes, the note being drawn and the
    // captions on screen.
    stillMarks_ = [this] {
        return StillMarks{review_->record(), review_->draftStrokes(), captions_->activeCues()};
    };

    positionTimer_->setInterval(positionIntervalMs);
    connect(positionTimer_, &QTimer::timeout, this, &PlayerController::followPlayer);

    playback_ = std::make_unique<ClipPlayback>(url_, ClipPlayback::rateOf(video_), services_.makeBackend(),
                                               services_.stills);
    connect(playback_.get(), &ClipPlayback::prepared, this, &PlayerController::onPrepared);
    connect(playback_.get(), &ClipPlayback::playerFailed, this, &PlayerController::onPlayerFailed);
    connect(playback_.get(), &ClipPlayback::stillFinished, this, &PlayerController::onStill);
    connect(playback_.get(), &ClipPlayback::pictureFound, this, [this](FrameTime::PictureStart picture) {
        const double lead = picture.afterSound ? picture.seconds : 0;
        if (lead == soundLead_)
            return;
        soundLead_ = lead;
        emit soundLeadChanged();
    });
    PlaybackBackend* backend = &playback_->backend();
    connect(backend, &PlaybackBackend::stoppedByItself, this, &PlayerController::onStoppedByItself);
    connect(backend, &PlaybackBackend::seekSettled, this, &PlayerController::onSeekSettled);
    connect(backend, &PlaybackBackend::frameChanged, this, [this] {
        ++shownFrames_;
        if (!playback_->hasPlayer())
            return;
        const auto start = playback_->backend().frameStart();
        if (!start)
            return;
        // While the player runs the position is the frame it shows, taken with the frame itself so that
        // the timecode changes with the picture. The last frames of a run may reach the picture after the
        // player ran into its end, when pictures were converted behind it: they move the position too.
        if (positionTimer_->isActive() || ranIntoEnd_)
            followPlayer();
        const std::int64_t frame = FrameTime::frameOf(*start, frameRate());
        offer(frame, playback_->backend().frameImage(), true);
        // The player came to the frame a still was asked for: its own picture stays.
        if (correctionFrame_ && shownFrame_ == correctionFrame_ && shownFromPlayer_)
            dropCorrection();
    });

    ScopesFeed::Player scopePlayer{[this] { return playback_->hasPlayer(); }, [this] { return shownFrames_; },
                                   [this] { return playback_->backend().videoFrame(); },
                                   [this] { return usesFrameStepper_; }, [this] { return fileSeconds(); }};
    scopesFeed_ = new ScopesFeed(url_, video_, std::move(scopePlayer), services_.scopeFrames, this);
    scopesFeed_->setOptions(scopeOptions_);
    connect(scopesFeed_, &ScopesFeed::imagesChanged, this, &PlayerController::scopeImagesChanged);

    playback_->load();
}

PlayerController::~PlayerController() {
    mailbox_->close();
    // The feed stops its ffmpeg and ends its thread while the backend it reads still exists.
    delete scopesFeed_;
    scopesFeed_ = nullptr;
    // The stills' ffmpeg is killed and their thread ended; the player stops before the rest goes.
    playback_.reset();
}

void PlayerController::setReport(const FileReport& report) {
    report_ = report;
    emit reportChanged();
}

void PlayerController::loadCaptions(const std::filesystem::path& file) {
    captions_->load(file);
}

OpenRequest PlayerController::captionsRequest() const {
    // The set is ordered, so the types come out alphabetically. Sidecar captions are delivered beside
    // the media: the dialog starts in the folder of the file on screen.
    const auto& extensions = CaptionTrack::sidecarExtensions();
    return {
        PlayerCaptions::panelMessage, "Captions", {extensions.begin(), extensions.end()}, url_.parent_path()};
}

void PlayerController::presentCaptionsPanel() {
    if (!services_.chooseCaptionsFile)
        return;
    if (auto chosen = services_.chooseCaptionsFile(captionsRequest()))
        loadCaptions(*chosen);
}

QImage PlayerController::picture() const {
    if (!shownImage_.isNull())
        return shownImage_;
    return playback_->backend().frameImage();
}

bool PlayerController::hasPlayer() const {
    return playback_->hasPlayer();
}

double PlayerController::frameRate() const {
    return playback_->rate();
}

std::int64_t PlayerController::currentFrame() const {
    return FrameTime::frameOf(currentSeconds_, frameRate());
}

Timecode PlayerController::shownTimecode() const {
    return Timecode(std::max<std::int64_t>(shownFrame_.value_or(currentFrame()), 0), frameRate());
}

std::int64_t PlayerController::lastFrameIndex() const {
    // Far beyond any real file, and far enough from the integer limits that frame sums cannot overflow.
    constexpr std::int64_t largest = std::int64_t{1} << 40;
    return std::clamp<std::int64_t>(FrameTime::frameOf(video_.durationSeconds, frameRate()) - 1, 0, largest);
}

double PlayerController::secondsOf(std::int64_t frame) const {
    return playback_->frameStart(frame);
}

std::optional<double> PlayerController::fileSeconds() const {
    // ffmpeg reads the file's own times, where a picture that starts after the file's start has its
    // frames that much later than the frames they are shown on (and a fraction of a frame off them when
    // it stands on its sound's timeline).
    return FrameTime::fileSeconds(currentFrame(), frameRate(), playback_->picture());
}

std::int64_t PlayerController::clampFrame(std::int64_t frame) const {
    return std::clamp<std::int64_t>(frame, 0, lastFrameIndex());
}

void PlayerController::togglePlay() {
    shuttle_->toggle();
}

void PlayerController::seek(std::int64_t frame) {
    frame = clampFrame(frame);
    std::int64_t from = currentFrame();
    ranIntoEnd_ = false;
    setCurrentSeconds(secondsOf(frame));
    if (tornDown_)
        return;
    if (playback_->hasPlayer()) {
        bool paused = !playback_->backend().isPlaying();
        playback_->backend().seek(secondsOf(frame));
        // A paused seek is checked against the frame the player then shows.
        if (paused)
            seekCheck_ = frame;
        else
            seekCheck_.reset();
        // The player decodes its way to a paused frame from the last keyframe, which takes tens of
        // milliseconds for a step and can take seconds for a jump into the last group of pictures: the
        // decoded still, usually already in the stepper's cache, stands in until the player shows the frame.
        // A still asked for a frame the position has left is no longer wanted.
        if (!paused || shownFrame_ == frame)
            dropCorrection();
        else if (frame != from)
            showStill(frame);
    } else if (usesFrameStepper_) {
        loadFallbackFrame();
    }
}

bool PlayerController::run(double rate) {
    if (!playback_->hasPlayer())
        return rate == 0;
    if (rate == 0) {
        bool wasPlaying = playback_->backend().isPlaying();
        positionTimer_->stop();
        playback_->backend().setRate(0);
        // A player stopped in mid-run shows some frame: seek to it exactly, so that the timecode, the
        // picture and every later step agree on it.
        if (wasPlaying)
            seek(FrameTime::frameOf(playback_->backend().position(), frameRate()));
        return true;
    }
    if (!playback_->backend().canPlay(rate))
        return false;
    if (rate > 0 && currentFrame() >= lastFrameIndex())
        seek(0);
    if (rate < 0 && currentFrame() < 1)
        return false;
    // The picture on show stays until the running player's first frame replaces it.
    dropCorrection();
    ranIntoEnd_ = false;
    seekCheck_.reset();
    playback_->backend().setRate(rate);
    positionTimer_->start();
    return true;
}

bool PlayerController::walk(std::int64_t frames) {
    if (usesFrameStepper_ && fallbackInFlight_)
        return true;
    std::int64_t current = currentFrame();
    std::int64_t target = clampFrame(current + frames);
    if (target == current)
        return false;
    seek(target);
    return true;
}

void PlayerController::loadFallbackFrame() {
    fallbackInFlight_ = true;
    fallbackFrame_ = currentFrame();
    fallbackRequest_ = playback_->requestStill(fallbackFrame_);
}

void PlayerController::onPrepared(bool playable) {
    if (tornDown_)
        return;
    if (!playable) {
        enterFrameStepper();
        emit openFailed();
    } else {
        emit hasPlayerChanged();
        emit pictureChanged();
        // Seeks made while the file was being prepared moved only the position; bring the player there.
        if (currentFrame() != 0)
            seek(currentFrame());
    }
    if (scopeOptions_.anyOn())
        scopesFeed_->start();
}

void PlayerController::onPlayerFailed() {
    // The stills go on from the position a running player had reached.
    if (positionTimer_->isActive())
        setCurrentSeconds(playback_->backend().position());
    enterFrameStepper();
    shuttle_->playbackEnded();
    emit openFailed();
}

void PlayerController::enterFrameStepper() {
    positionTimer_->stop();
    seekCheck_.reset();
    dropCorrection();
    bool hadPlayer = playback_->hasPlayer();
    playback_->turnToStills();
    if (hadPlayer)
        emit hasPlayerChanged();
    setUsesFrameStepper(true);
    loadFallbackFrame();
}

void PlayerController::onStoppedByItself() {
    if (!playback_->hasPlayer())
        return;
    positionTimer_->stop();
    followPlayer();
    ranIntoEnd_ = true;
    shuttle_->playbackEnded();
}

void PlayerController::onSeekSettled() {
    if (!seekCheck_ || !playback_->hasPlayer())
        return;
    std::int64_t wanted = *seekCheck_;
    seekCheck_.reset();
    // The player's own frame has replaced the still that stood in for it.
    if (playerShows(wanted)) {
        dropCorrection();
        return;
    }
    // The player shows another frame than the one asked for: the decoded still stands in until the
    // player shows it.
    if (correctionFrame_ != wanted && shownFrame_ != wanted)
        showStill(wanted);
}

bool PlayerController::playerShows(std::int64_t frame) const {
    auto start = playback_->backend().frameStart();
    return start && FrameTime::frameOf(*start, frameRate()) == frame;
}

void PlayerController::showStill(std::int64_t frame) {
    correctionFrame_ = frame;
    correctionRequest_ = playback_->requestStill(frame);
}

void PlayerController::onStill(std::uint64_t id, const QImage& image) {
    if (id == fallbackRequest_ && fallbackInFlight_) {
        // Only the newest request ends the wait: an older one that finishes late is dropped.
        fallbackInFlight_ = false;
        if (image.isNull())
            return;
        fallbackImage_ = image;
        emit fallbackImageChanged();
        offer(fallbackFrame_, image, false);
    } else if (id == correctionRequest_ && correctionFrame_) {
        offer(*correctionFrame_, image, false);
    }
}

void PlayerController::offer(std::int64_t frame, const QImage& image, bool fromPlayer) {
    if (image.isNull() || !onTheWay(frame, fromPlayer))
        return;
    shownImage_ = image;
    shownFrame_ = frame;
    shownFromPlayer_ = fromPlayer;
    emit pictureChanged();
}

bool PlayerController::onTheWay(std::int64_t frame, bool fromPlayer) const {
    if (!shownFrame_)
        return true;
    const std::int64_t from = *shownFrame_;
    // The same frame again: the player's own picture of it replaces a still, never the other way.
    if (frame == from)
        return fromPlayer || !shownFromPlayer_ || !playback_->hasPlayer();
    const std::int64_t to = currentFrame();
    if (frame == to)
        return true;
    return (from < frame && frame < to) || (to < frame && frame < from);
}

void PlayerController::tearDown() {
    tornDown_ = true;
    scopesFeed_->tearDown();
    positionTimer_->stop();
    shuttle_->tearDown();
    seekCheck_.reset();
    bool hadPlayer = playback_->hasPlayer();
    playback_->tearDown();
    if (hadPlayer)
        emit hasPlayerChanged();
    fallbackInFlight_ = false;
}

void PlayerController::followPlayer() {
    if (!playback_->hasPlayer())
        return;
    setCurrentSeconds(playback_->backend().position());
}

void PlayerController::dropCorrection() {
    correctionFrame_.reset();
    correctionRequest_ = 0;
}

void PlayerController::setCurrentSeconds(double seconds) {
    if (seconds == currentSeconds_)
        return;
    currentSeconds_ = seconds;
    emit currentSecondsChanged();
}

void PlayerController::setUsesFrameStepper(bool on) {
    if (usesFrameStepper_ == on)
        return;
    usesFrameStepper_ = on;
    emit usesFrameStepperChanged();
}

} // namespace trellmoor

namespace trellmoor {

void PlayerController::setGuideOptions(const GuideOptions& options) {
    options.saveToDefaults();
    if (options == guideOptions_)
        return;
    guideOptions_ = options;
    emit guideOptionsChanged();
}

void PlayerController::toggleZoom(NormalizedPoint point) {
    if (zoom_.pictureSize.width <= 0)
        return;
    ZoomState before = zoom_;
    zoom_.toggle(point, video_.width);
    if (zoom_ != before)
        emit zoomChanged();
}

void PlayerController::pan(ZoomState::Size translation, ZoomState::Size start) {
    ZoomState before = zoom_;
    zoom_.panBy(translation, start);
    if (zoom_ != before)
        emit zoomChanged();
}

void PlayerController::applyZoom(ZoomCommand command) {
    ZoomState before = zoom_;
    zoom_.apply(command, video_.width);
    if (zoom_ != before)
        emit zoomChanged();
}

void PlayerController::setZoomScale(double scale) {
    ZoomState before = zoom_;
    zoom_.set(scale, std::nullopt);
    if (zoom_ != before)
        emit zoomChanged();
}

void PlayerController::setContainerSize(ZoomState::Size size) {
    if (zoom_.setContainerSize(size, video_.width, video_.height))
        emit zoomChanged();
}

void PlayerController::setScopeOptions(const ScopeOptions& options) {
    saveScopeOptions(options);
    bool changed = options != scopeOptions_;
    scopeOptions_ = options;
    scopesFeed_->setOptions(options);
    if (changed)
        emit scopeOptionsChanged();
    if (options.anyOn())
        scopesFeed_->start();
    else
        scopesFeed_->stop();
}

void PlayerController::setExportMessage(std::optional<std::string> message) {
    if (message == exportMessage_)
        return;
    exportMessage_ = std::move(message);
    emit exportMessageChanged();
}

SaveRequest PlayerController::stillRequest() const {
    return {StillExport::proposedName(url_, currentFrame(), frameRate()), "PNG image", {"png"}, url_};
}

void PlayerController::exportStill(bool withGuides) {
    if (!services_.chooseStillFile)
        return;
    if (auto destination = services_.chooseStillFile(stillRequest()))
        exportStill(withGuides, *destination);
}

void PlayerController::exportStill(bool withGuides, const std::filesystem::path& destination) {
    StillExport::Job job;
    job.media = url_;
    job.seconds = fileSeconds();
    job.destination = destination;
    job.pixelSize = QSize(static_cast<int>(video_.width), static_cast<int>(video_.height));
    job.matrix = video_.matrix;
    if (withGuides) {
        job.guides = GuideBuilder::guides(guideOptions_, video_.width, video_.height, video_.activePicture);
        if (stillMarks_) {
            StillMarks marks = stillMarks_();
            job.strokes = StillExport::strokesAt(marks.review ? &*marks.review : nullptr, currentFrame(),
                                                 marks.draftStrokes);
            job.cues = std::move(marks.activeCues);
        }
    }
    if (exportRunner_) {
        // The window's runner: the export ends its work however soon this player goes.
        auto work = [job = std::move(job)](std::stop_token stop) -> std::string {
            try {
                StillExport::run(job, stop);
                return StillExport::savedMessage(job.destination);
            } catch (const Stopped&) {
                throw; // the window is closing: no file is left, and nobody is told
            } catch (const std::exception& error) {
                return StillExport::failureMessage(error);
            } catch (...) {
                return "Could not export the still: unknownError";
            }
        };
        QPointer<PlayerController> self(this);
        try {
            exportRunner_->run(std::move(work), [self](const std::string& line) {
                if (self)
                    self->setExportMessage(line);
            });
        } catch (const std::system_error& error) {
            setExportMessage(std::string("Could not export the still: ") + error.what());
        }
        return;
    }
    // Without a runner the export goes on when the player is torn down, and reports into it; destroying
    // the player stops it, leaving no file and no ffmpeg behind.
    auto work = [job = std::move(job), mailbox = mailbox_, this](std::stop_token stop) {
        std::string message;
        try {
            StillExport::run(job, stop);
            message = StillExport::savedMessage(job.destination);
        } catch (const Stopped&) {
            return; // the player is going: nobody reads the message
        } catch (const std::exception& error) {
            message = StillExport::failureMessage(error);
        } catch (...) {
            message = "Could not export the still: unknownError";
        }
        mailbox->post([this, message] {
            tasks_.reap();
            setExportMessage(message);
        });
    };
    try {
        tasks_.start(std::move(work));
    } catch (const std::system_error& error) {
        setExportMessage(std::string("Could not export the still: ") + error.what());
    }
}

ReviewSide* PlayerController::reviewSide() {
    return review_.get();
}

std::optional<NoteDraft> PlayerController::draft() const {
    return review_->draft();
}

void PlayerController::restoreDraft(const NoteDraft& draft) {
    review_->restoreDraft(draft);
}

} // namespace trellmoor
