#include "app/playback/CompareController.h"

#include "app/playback/ClipPlayback.h"
#include "app/playback/CompareLayout.h"
#include "app/playback/QtPlaybackBackend.h"
#include "kit/base/FrameTime.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace trellmoor {

namespace {

double clampTo(double value, double longest) {
    return std::min(std::max(longest, 0.0), std::max(value, 0.0));
}

// The start of the clip's frame that covers `seconds`, where its player is sent. A clip time between
// frames (the shared timeline steps by the fastest clip's frames, and a run stops anywhere) is shown as
// the frame it falls in, so neither the player nor the stills can round it into the next frame.
double coveringFrameStart(const ClipPlayback& playback, double seconds) {
    return playback.frameStart(playback.coveringFrame(seconds));
}

double middle(std::vector<double> values) {
    auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

CompareController::Services CompareController::Services::real() {
    Services services;
    services.makeBackend = [] { return std::make_unique<QtPlaybackBackend>(nullptr, false); };
    services.stills = FrameStepper::decoder();
    services.makeClock = [] { return CompareClock::steady(); };
    return services;
}

CompareController::CompareController(std::vector<Source> sources, Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), clock_(services_.makeClock()),
      shuttle_(new ShuttleEngine(this)), guideOptions_(GuideOptions::loadFromDefaults()) {
    // The engine is a child of the controller and goes with it, so its functions may hold it plainly.
    shuttle_->frameRate = [this] { return sharedRate(); };
    shuttle_->applyRate = [this](double rate) { return run(rate); };
    shuttle_->stepFrames = [this](std::int64_t steps) { return walk(steps); };

    std::vector<Tile> tiles;
    for (auto& source : sources) {
        Tile tile;
        tile.id = QUuid::createUuid();
        tile.url = std::move(source.url);
        tile.name = std::move(source.name);
        tile.video = std::move(source.video);
        tile.signOff = services_.signOff ? services_.signOff(tile.url) : std::move(source.signOff);
        slots_[tile.id];
        tiles.push_back(std::move(tile));
    }
    tiles_ = std::move(tiles);
    prepareNext();
}

CompareController::~CompareController() {
    // The stills' ffmpeg is killed and their threads ended; the players stop before they go.
    for (auto& [id, slot] : slots_)
        slot.playback.reset();
}

std::vector<CompareController::Tile> CompareController::displayTiles() const {
    std::vector<AspectFamily> families;
    for (const auto& tile : tiles_)
        families.push_back(classifyAspect(tile.video.width, tile.video.height, 0.02));
    std::vector<Tile> ordered;
    for (int index : CompareLayout::order(families))
        ordered.push_back(tiles_[static_cast<std::size_t>(index)]);
    return ordered;
}

void CompareController::setSyncMode(SyncAlignment mode) {
    if (mode == syncMode_)
        return;
    syncMode_ = mode;
    emit syncModeChanged();
    shuttle_->stop();
    seek(mode == SyncAlignment::fromEnd ? longestDuration() : 0);
}

void CompareController::setGuideOptions(const GuideOptions& options) {
    bool changed = !(options == guideOptions_);
    guideOptions_ = options;
    guideOptions_.saveToDefaults();
    if (changed)
        emit guideOptionsChanged();
}

double CompareController::offset(const QUuid& tile) const {
    auto found = offsets_.find(tile);
    return found == offsets_.end() ? 0 : found->second;
}

void CompareController::setCanEnlargeTiles(bool can) {
    if (can == canEnlargeTiles_)
        return;
    canEnlargeTiles_ = can;
    emit canEnlargeTilesChanged();
}

double CompareController::longestDuration() const {
    double longest = 0;
    for (const auto& tile : tiles_)
        if (std::isfinite(tile.video.durationSeconds))
            longest = std::max(longest, tile.video.durationSeconds);
    return longest;
}

Timecode CompareController::shownTimecode() const {
    const double rate = sharedRate();
    return Timecode(FrameTime::coveringFrame(shownPosition_, rate), rate);
}

double CompareController::sharedRate() const {
    if (tiles_.empty())
        return 25;
    double rate = 0;
    for (const auto& tile : tiles_)
        rate = std::max(rate, ClipPlayback::rateOf(tile.video));
    return rate;
}

bool CompareController::hasOffsets() const {
    return std::any_of(offsets_.begin(), offsets_.end(),
                       [](const auto& entry) { return std::abs(entry.second) > 0.0005; });
}

double CompareController::time(const Tile& tile, double position) const {
    return CompareTiming::time(position, longestDuration(), tile.video.durationSeconds, syncMode_,
                               stepInterval(), offset(tile.id));
}

double CompareController::timeUntilStart(const Tile& tile) const {
    return CompareTiming::timeUntilStart(position_, longestDuration(), tile.video.durationSeconds, syncMode_,
                                         offset(tile.id));
}

std::optional<double> CompareController::shownTime(const QUuid& tile) const {
    auto index = indexOf(tile);
    if (!index)
        return std::nullopt;
    if (const auto& held = slots_.at(tile).held)
        return held->time;
    return liveShownTime(*index);
}

std::optional<double> CompareController::liveShownTime(std::size_t index) const {
    const Slot& slot = slots_.at(tiles_[index].id);
    if (tiles_[index].hasPlayer) {
        // The framework gives a frame's start in whole microseconds, which puts a third of the frames at
        // 29.97 fps a hair before their start: the start nearest to it is the frame's own.
        auto start = slot.playback->backend().frameStart();
        if (!start)
            return std::nullopt;
        return slot.playback->frameStart(FrameTime::frameOf(*start, slot.playback->rate()));
    }
    if (tiles_[index].usesFrameStepper)
        return slot.stillShown;
    return std::nullopt;
}

QImage CompareController::picture(const QUuid& tile) const {
    auto index = indexOf(tile);
    if (!index)
        return {};
    if (const auto& held = slots_.at(tile).held)
        return held->image;
    return livePicture(*index);
}

QImage CompareController::livePicture(std::size_t index) const {
    const Tile& tile = tiles_[index];
    if (tile.hasPlayer)
        return slots_.at(tile.id).playback->backend().frameImage();
    return tile.fallbackImage;
}

PlaybackBackend* CompareController::player(const QUuid& tile) const {
    auto index = indexOf(tile);
    if (!index || !tiles_[*index].hasPlayer)
        return nullptr;
    return &slots_.at(tile).playback->backend();
}

// Preparation: one clip at a time, in source order; the last places every clip at the start.

void CompareController::prepareNext() {
    if (tornDown_)
        return;
    if (preparing_ >= tiles_.size()) {
        prepared_ = true;
        if (run_ && !run_->armed) {
            // Play was asked for while the clips were being prepared: the run starts now, unless a clip
            // turned out not to play at its rate, and then the shuttle walks frames.
            const double rate = run_->rate;
            run_.reset();
            if (run(rate))
                return;
            seek(position_);
            if (shuttle_->state().rate == rate)
                shuttle_->apply();
            return;
        }
        // Every clip goes where the shared position stands, moved meanwhile or not.
        seek(position_);
        return;
    }
    std::size_t index = preparing_;
    const Tile& tile = tiles_[index];
    Slot& slot = slots_[tile.id];
    slot.playback = std::make_unique<ClipPlayback>(tile.url, ClipPlayback::rateOf(tile.video),
                                                   services_.makeBackend(), services_.stills);
    ClipPlayback* playback = slot.playback.get();
    QUuid id = tile.id;
    connect(playback, &ClipPlayback::prepared, this,
            [this, index](bool playable) { onPrepared(index, playable); });
    connect(&playback->backend(), &PlaybackBackend::seekSettled, this, [this, id] {
        auto found = slots_.find(id);
        if (found == slots_.end() || !found->second.awaitingFrame)
            return;
        found->second.awaitingFrame = false;
        // The run starts as soon as every clip shows its first frame.
        if (run_ && run_->armed && !run_->started && readyToLaunch())
            launchRun();
        noteShown();
    });
    connect(&playback->backend(), &PlaybackBackend::frameChanged, this, [this] {
        if (run_ && run_->started) {
            passStartGate();
            followShownFrames();
        }
    });
    connect(playback, &ClipPlayback::playerFailed, this, [this, id] {
        // A clip whose player gives up goes on as stills.
        auto index = indexOf(id);
        if (!index || !tiles_[*index].hasPlayer)
            return;
        slots_[id].awaitingFrame = false;
        slots_[id].playback->turnToStills();
        tiles_[*index].hasPlayer = false;
        tiles_[*index].usesFrameStepper = true;
        emit tilesChanged();
        loadFallback(*index);
        // A run goes on with the clip as stills.
        if (run_ && run_->started)
            followClock(*index);
    });
    connect(playback, &ClipPlayback::stillFinished, this,
            [this, id](std::uint64_t request, const QImage& image) {
                if (tornDown_)
                    return;
                auto index = indexOf(id);
                Slot& slot = slots_[id];
                if (!index || slot.stillRequest != request)
                    return;
                slot.awaitingStill = false;
                // No still keeps the previous one on show.
                if (!image.isNull()) {
                    tiles_[*index].fallbackImage = image;
                    slot.stillShown = slot.playback->frameStart(slot.stillFrame);
                    emit stillChanged(id);
                }
                if (run_ && run_->armed && !run_->started && readyToLaunch())
                    launchRun();
                if (run_ && run_->started) {
                    passStartGate();
                    followShownFrames();
                }
                noteShown();
            });
    playback->load();
}

void CompareController::onPrepared(std::size_t index, bool playable) {
    if (tornDown_ || index >= tiles_.size() || index != preparing_)
        return;
    Tile& tile = tiles_[index];
    Slot& slot = slots_[tile.id];
    if (playable) {
        slot.playback->backend().setMuted(true);
        tile.hasPlayer = true;
    } else {
        tile.usesFrameStepper = true;
    }
    emit tilesChanged();
    if (!playable)
        loadFallback(index);
    ++preparing_;
    prepareNext();
}

// Placing the clips.

void CompareController::loadFallback(std::size_t index) {
    if (index >= tiles_.size())
        return;
    const Tile& tile = tiles_[index];
    Slot& slot = slots_[tile.id];
    // The still of the clip's frame that covers its time.
    slot.stillFrame = slot.playback->coveringFrame(time(tile, position_));
    slot.stillRequest = slot.playback->requestStill(slot.stillFrame);
    slot.awaitingStill = true;
}

void CompareController::placeTile(std::size_t index) {
    const Tile& tile = tiles_[index];
    Slot& slot = slots_[tile.id];
    if (tile.hasPlayer) {
        slot.awaitingFrame = !slot.playback->backend().isPlaying();
        slot.playback->backend().seek(coveringFrameStart(*slot.playback, time(tile, position_)));
    } else if (tile.usesFrameStepper) {
        loadFallback(index);
    }
}

void CompareController::placeTiles() {
    placed_ = position_;
    for (std::size_t index = 0; index < tiles_.size(); ++index)
        if (tiles_[index].id != soloTileID_)
            placeTile(index);
}

void CompareController::applyTime(std::size_t index) {
    if (index < tiles_.size())
        placeTile(index);
}

void CompareController::setPosition(double position) {
    if (position == position_)
        return;
    position_ = position;
    emit positionChanged();
}

void CompareController::setShownPosition(double position) {
    if (position == shownPosition_)
        return;
    shownPosition_ = position;
    emit shownPositionChanged();
}

bool CompareController::awaitingAny() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& entry) {
        return entry.second.awaitingFrame || entry.second.awaitingStill;
    });
}

void CompareController::noteShown() {
    // During a run the ticks follow the pictures.
    if (run_ && run_->started)
        return;
    if (awaitingAny())
        return;
    // Every clip shows its frame: the pictures change together, and a walk that has gone on meanwhile
    // sends the clips to where it stands now, skipping the frames between.
    releasePictures();
    setShownPosition(walkFollows_ ? placed_ : position_);
    if (walkFollows_ && !run_ && std::abs(position_ - placed_) > 1e-9) {
        stepPictures();
        return;
    }
    walkFollows_ = false;
}

void CompareController::stepPictures() {
    walkFollows_ = true;
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        const Tile& tile = tiles_[index];
        Slot& slot = slots_[tile.id];
        if (tile.id != soloTileID_ && (tile.hasPlayer || tile.usesFrameStepper) && !slot.held)
            slot.held = Slot::Held{livePicture(index), liveShownTime(index)};
    }
    placeTiles();
    noteShown();
}

void CompareController::releasePictures() {
    for (const auto& tile : tiles_) {
        Slot& slot = slots_[tile.id];
        if (!slot.held)
            continue;
        slot.held.reset();
        emit pictureChanged(tile.id);
    }
}

void CompareController::seek(double seconds) {
    if (run_) {
        shuttle_->stop();
        endRun();
    }
    walkFollows_ = false;
    releasePictures();
    setPosition(clampTo(seconds, longestDuration()));
    placeTiles();
    noteShown();
}

bool CompareController::walk(std::int64_t steps) {
    double target = position_ + stepInterval() * static_cast<double>(steps);
    double moved = clampTo(target, longestDuration());
    if (std::abs(moved - position_) <= 1e-9)
        return false;
    if (run_) {
        seek(moved);
        return true;
    }
    // The walk's position moves on at the walk's pace; the clips follow it once every one of them shows
    // its frame for the step before.
    setPosition(moved);
    if (awaitingAny())
        walkFollows_ = true;
    else
        stepPictures();
    return true;
}

void CompareController::togglePlay() {
    shuttle_->toggle();
}

void CompareController::zoom(ZoomCommand command) {
    double size = tileSize_;
    switch (command) {
    case ZoomCommand::fit:
        size = 0;
        break;
    case ZoomCommand::actualPixels:
        break;
    case ZoomCommand::zoomIn:
        size = std::min(tileSize_ + 0.125, 1.0);
        break;
    case ZoomCommand::zoomOut:
        size = std::max(tileSize_ - 0.125, 0.0);
        break;
    }
    setTileSize(size);
}

void CompareController::setTileSize(double size) {
    size = std::isfinite(size) ? std::clamp(size, 0.0, 1.0) : 0.0;
    if (size == tileSize_)
        return;
    tileSize_ = size;
    emit tileSizeChanged();
}

// Running all clips together.

bool CompareController::run(double rate) {
    if (rate == 0) {
        endRun();
        return true;
    }
    if (!std::isfinite(rate) || tornDown_)
        return false;
    stopSolo();
    if (tiles_.empty())
        return false;
    // A clip whose player cannot play at the rate cannot run; a clip shown as stills follows the clock at
    // any rate, and a clip that is still being prepared is waited for.
    for (const auto& tile : tiles_)
        if (tile.hasPlayer && !slots_[tile.id].playback->backend().canPlay(rate))
            return false;
    endRun();
    if (rate > 0 && position_ >= longestDuration() - 0.01)
        setPosition(0);
    else if (rate < 0 && position_ <= 0)
        return false;
    run_ = Run{};
    run_->position = position_;
    run_->rate = rate;
    if (prepared_)
        armRun();
    return true;
}

void CompareController::armRun() {
    run_->armed = true;
    for (auto& [id, slot] : slots_) {
        slot.pace = 1;
        slot.lag.reset();
        slot.lagSum = 0;
        slot.lastShown.reset();
    }
    // Every clip is sought to its exact frame while paused; the start waits for those frames.
    placeTiles();
    runTimers_.push_back(clock_->after(settlePatience, [this] { launchRun(); }));
    tickTimer_ = clock_->after(tickSeconds, [this] { tickRun(); });
    if (readyToLaunch())
        launchRun();
}

bool CompareController::readyToLaunch() const {
    return !awaitingAny();
}

void CompareController::launchRun() {
    if (!run_ || run_->started)
        return;
    run_->started = true;
    walkFollows_ = false;
    releasePictures();
    run_->host = clock_->now() + startLead;
    run_->lastTick = run_->host;
    double rate = run_->rate;
    std::vector<std::pair<std::size_t, double>> dueAtOnce;
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        const Tile& tile = tiles_[index];
        if (tile.usesFrameStepper) {
            // Stills follow the clock from the start on, whenever the clip's own frames come.
            slots_[tile.id].follow = clock_->after(startLead, [this, index] { followClock(index); });
            if (askedInStep(tile, position_, longestDuration()))
                holdAtStart(index);
            continue;
        }
        auto entry = CompareTiming::entry(position_, longestDuration(), tile.video.durationSeconds, syncMode_,
                                          stepInterval(), offset(tile.id), rate);
        if (!entry)
            continue; // Nothing left to play that way: the clip stays where it was placed.
        double wait = entry->delay / std::abs(rate);
        double clipTime = entry->clipTime;
        if (wait <= 0) {
            dueAtOnce.emplace_back(index, clipTime);
            holdAtStart(index);
        } else if (wait <= startLead) {
            runTimers_.push_back(
                clock_->after(startLead + wait, [this, index, clipTime] { startClip(index, clipTime); }));
        } else {
            // A later entry sleeps until about `startLead` before its start, then arms a precise timer of
            // its own against the run's start.
            ++delayedEntries_;
            runTimers_.push_back(clock_->after(wait, [this, index, clipTime, wait] {
                --delayedEntries_;
                if (!run_ || index >= tiles_.size())
                    return;
                Slot& slot = slots_[tiles_[index].id];
                // A backward entry's time is one shared step before the end, which can fall inside a frame.
                double frameStart = coveringFrameStart(*slot.playback, clipTime);
                if (std::abs(slot.playback->backend().position() - frameStart) > 1e-6)
                    slot.playback->backend().seek(frameStart);
                double remaining = run_->host + wait - clock_->now();
                runTimers_.push_back(
                    clock_->after(remaining, [this, index, clipTime] { startClip(index, clipTime); }));
            }));
        }
    }
    runTimers_.push_back(clock_->after(startLead, [this, dueAtOnce] {
        for (const auto& [index, clipTime] : dueAtOnce)
            startClip(index, clipTime);
    }));
    if (startGate_)
        runTimers_.push_back(clock_->after(startLead + settlePatience, [this] { openStartGate(); }));
}

void CompareController::holdAtStart(std::size_t index) {
    slots_[tiles_[index].id].held = Slot::Held{livePicture(index), liveShownTime(index)};
    startGate_ = true;
}

void CompareController::passStartGate() {
    if (!startGate_)
        return;
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        const auto& held = slots_[tiles_[index].id].held;
        if (!held)
            continue;
        const auto live = liveShownTime(index);
        if (!live || live == held->time)
            return;
    }
    openStartGate();
}

void CompareController::openStartGate() {
    if (!startGate_)
        return;
    startGate_ = false;
    releasePictures();
    followShownFrames();
}

void CompareController::startClip(std::size_t index, double) {
    if (!run_ || index >= tiles_.size() || !tiles_[index].hasPlayer)
        return;
    slots_[tiles_[index].id].playback->backend().setRate(run_->rate);
}

void CompareController::followClock(std::size_t index) {
    if (!run_ || !run_->started || index >= tiles_.size())
        return;
    const Tile& tile = tiles_[index];
    Slot& slot = slots_[tile.id];
    slot.follow.reset();
    if (!tile.usesFrameStepper)
        return;
    const double position = runPosition();
    const std::int64_t frame = slot.playback->coveringFrame(time(tile, position));
    if (frame != slot.stillFrame) {
        slot.stillFrame = frame;
        slot.stillRequest = slot.playback->requestStill(frame);
        slot.awaitingStill = true;
    }
    // The clock reaches the clip's next frame going forward, and leaves this one going back; a clip held
    // at an end, or waiting for its entry, is looked at on every tick.
    const double rate = run_->rate;
    const double aligned =
        CompareTiming::alignedTime(position, longestDuration(), tile.video.durationSeconds, syncMode_) +
        offset(tile.id);
    const double edge = slot.playback->frameStart(rate > 0 ? frame + 1 : frame);
    double wait = (edge - aligned) / rate;
    if (!(wait > 0))
        wait = tickSeconds;
    // A hair past the edge, so the clock stands inside the new frame.
    wait = std::clamp(wait + 0.0005, 0.001, tickSeconds);
    slot.follow = clock_->after(wait, [this, index] { followClock(index); });
}

double CompareController::runPosition() const {
    if (!run_)
        return position_;
    if (!run_->started)
        return run_->position;
    double elapsed = std::max(clock_->now() - run_->host, 0.0);
    return run_->position + run_->rate * elapsed;
}

void CompareController::tickRun() {
    tickTimer_.reset();
    if (!run_)
        return;
    double position = runPosition();
    if (CompareTiming::runFinished(position, run_->rate, longestDuration())) {
        endRun();
        shuttle_->playbackEnded();
        return;
    }
    setPosition(position);
    if (run_->started) {
        const double now = clock_->now();
        const double elapsed = std::max(now - run_->lastTick, 0.0);
        run_->lastTick = now;
        keepInStep(position, now, elapsed);
    }
    tickTimer_ = clock_->after(tickSeconds, [this] { tickRun(); });
}

void CompareController::keepInStep(double position, double now, double elapsed) {
    const double rate = run_->rate;
    const double direction = rate > 0 ? 1 : -1;
    const double longest = longestDuration();
    for (const auto& tile : tiles_) {
        if (!tile.hasPlayer || tile.id == soloTileID_)
            continue;
        Slot& slot = slots_[tile.id];
        PlaybackBackend& backend = slot.playback->backend();
        const std::optional<double> shown = backend.frameStart();
        if (!backend.isPlaying() || !shown)
            continue;
        // Only a clip between its first and last frame runs with the clock; one still waiting for its
        // entry or standing at an end is left alone.
        const auto asked = askedInStep(tile, position, longest);
        if (!asked)
            continue;
        if (slot.lastShown != shown) {
            slot.lastShown = shown;
            slot.shownSince = now;
            slot.paceWhenShown = slot.pace;
        }
        if (now - slot.shownSince > stallFrames / (slot.playback->rate() * std::abs(rate))) {
            slot.lag.reset();
            if (slot.pace != slot.paceWhenShown) {
                slot.pace = slot.paceWhenShown;
                backend.setRate(rate * slot.pace);
            }
            continue;
        }
        // How far the picture stands behind the clock: the clock's time against the middle of the frame
        // on show, in the direction of the run.
        const double lag = direction * (*asked - (*shown + 0.5 / slot.playback->rate()));
        slot.lag = slot.lag ? *slot.lag + lagSmoothing * (lag - *slot.lag) : lag;
        if (std::abs(*slot.lag) < catchUpBand)
            slot.lagSum = std::clamp(slot.lagSum + lag * elapsed, (slowestPace - 1) / paceMemory,
                                     (fastestPace - 1) / paceMemory);
        double pace =
            std::clamp(1 + paceGain * *slot.lag + paceMemory * slot.lagSum, slowestPace, fastestPace);
        if (!backend.canPlay(rate * pace))
            pace = 1;
        // Every change interrupts the player a moment, and the framework times frames in whole
        // milliseconds (2.5 % of a frame at 25 fps), so a smaller one would show nothing.
        if (std::abs(pace - slot.pace) < paceStep)
            continue;
        slot.pace = pace;
        backend.setRate(rate * pace);
    }
    followShownFrames();
}

std::optional<double> CompareController::askedInStep(const Tile& tile, double position,
                                                     double longest) const {
    const double duration = tile.video.durationSeconds;
    const double asked = CompareTiming::alignedTime(position, longest, duration, syncMode_) + offset(tile.id);
    if (!(asked >= 0 && asked <= std::max(duration - stepInterval(), 0.0)))
        return std::nullopt;
    return asked;
}

void CompareController::followShownFrames() {
    if (!run_ || !run_->started)
        return;
    const double position = position_;
    const double longest = longestDuration();
    // Where the pictures on show stand on the shared timeline, one for each clip in step: a clip waiting
    // for its entry or standing at an end does not count.
    std::vector<double> onShow;
    for (const auto& tile : tiles_) {
        if (tile.id == soloTileID_ || (tile.hasPlayer && !slots_[tile.id].playback->backend().isPlaying()))
            continue;
        const auto shown = shownTime(tile.id);
        const auto asked = askedInStep(tile, position, longest);
        if (shown && asked)
            onShow.push_back(position + (*shown - *asked));
    }
    setShownPosition(onShow.empty() ? position : middle(std::move(onShow)));
}

void CompareController::endRun() {
    startGate_ = false;
    for (auto ticket : runTimers_)
        clock_->cancel(ticket);
    runTimers_.clear();
    delayedEntries_ = 0;
    if (tickTimer_)
        clock_->cancel(*tickTimer_);
    tickTimer_.reset();
    std::optional<double> stoppedAt;
    if (run_)
        stoppedAt = runPosition();
    run_.reset();
    for (const auto& tile : tiles_) {
        Slot& slot = slots_[tile.id];
        slot.pace = 1;
        if (slot.follow)
            clock_->cancel(*slot.follow);
        slot.follow.reset();
        if (tile.hasPlayer && tile.id != soloTileID_ && slot.playback->backend().isPlaying())
            slot.playback->backend().setRate(0);
    }
    if (stoppedAt) {
        // Every clip stands exactly at its time for the frozen position.
        setPosition(clampTo(*stoppedAt, longestDuration()));
        placeTiles();
        noteShown();
    }
}

// One clip alone.

void CompareController::toggleSolo(const QUuid& tile) {
    if (soloTileID_ == tile) {
        stopSolo();
        return;
    }
    stopSolo();
    shuttle_->stop();
    if (run_)
        endRun();
    auto index = indexOf(tile);
    if (!index || !tiles_[*index].hasPlayer)
        return;
    soloTileID_ = tile;
    PlaybackBackend& backend = slots_[tile].playback->backend();
    backend.setAudioAttached(true);
    backend.setMuted(false);
    soloTimer_ = clock_->after(tickSeconds, [this] { observeSolo(); });
    backend.setRate(1);
    emit soloTileChanged();
}

void CompareController::observeSolo() {
    soloTimer_.reset();
    if (!soloTileID_)
        return;
    auto index = indexOf(*soloTileID_);
    if (!index)
        return;
    const Tile& tile = tiles_[*index];
    // Positive when the clip has played ahead of the shared position.
    double aligned =
        CompareTiming::alignedTime(position_, longestDuration(), tile.video.durationSeconds, syncMode_);
    setOffset(tile.id, slots_[tile.id].playback->backend().position() - aligned);
    soloTimer_ = clock_->after(tickSeconds, [this] { observeSolo(); });
}

void CompareController::stopSolo() {
    if (!soloTileID_)
        return;
    if (soloTimer_)
        clock_->cancel(*soloTimer_);
    soloTimer_.reset();
    if (auto index = indexOf(*soloTileID_); index && tiles_[*index].hasPlayer) {
        PlaybackBackend& backend = slots_[*soloTileID_].playback->backend();
        backend.setRate(0);
        backend.setMuted(true);
        backend.setAudioAttached(false);
    }
    // The clip keeps the offset it was played to.
    soloTileID_.reset();
    emit soloTileChanged();
}

void CompareController::scrub(const QUuid& tile, double seconds) {
    if (run_) {
        shuttle_->stop();
        endRun();
    }
    stopSolo();
    auto index = indexOf(tile);
    if (!index)
        return;
    double duration = tiles_[*index].video.durationSeconds;
    double clipTime = std::min(std::max(duration - stepInterval(), 0.0), std::max(seconds, 0.0));
    setOffset(tile, CompareTiming::offset(clipTime, position_, longestDuration(), duration, syncMode_,
                                          stepInterval()));
    applyTime(*index);
}

void CompareController::clearOffset(const QUuid& tile) {
    if (run_) {
        shuttle_->stop();
        endRun();
    }
    removeOffset(tile);
    if (auto index = indexOf(tile))
        applyTime(*index);
}

void CompareController::syncAll() {
    stopSolo();
    if (!offsets_.empty()) {
        offsets_.clear();
        emit offsetsChanged();
    }
    seek(position_);
}

void CompareController::setOffset(const QUuid& tile, double value) {
    auto found = offsets_.find(tile);
    if (found != offsets_.end() && found->second == value)
        return;
    offsets_[tile] = value;
    emit offsetsChanged();
}

void CompareController::removeOffset(const QUuid& tile) {
    if (offsets_.erase(tile) > 0)
        emit offsetsChanged();
}

std::optional<std::size_t> CompareController::indexOf(const QUuid& tile) const {
    for (std::size_t index = 0; index < tiles_.size(); ++index)
        if (tiles_[index].id == tile)
            return index;
    return std::nullopt;
}

// Leaving the screen.

void CompareController::tearDown() {
    if (tornDown_)
        return;
    stopSolo();
    shuttle_->tearDown();
    endRun();
    tornDown_ = true;
    for (auto& [id, slot] : slots_) {
        if (slot.playback) {
            slot.playback->backend().setRate(0);
            slot.playback->tearDown();
        }
    }
    if (!tiles_.empty()) {
        tiles_.clear();
        emit tilesChanged();
    }
}

} // namespace trellmoor
