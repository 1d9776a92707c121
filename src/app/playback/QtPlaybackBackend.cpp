#include "app/playback/QtPlaybackBackend.h"

#include "app/playback/VideoFrameImage.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace trellmoor {

void QtPlaybackBackend::chooseFFmpegBackend() {
    if (!std::getenv("QT_MEDIA_BACKEND"))
        setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
}

QtPlaybackBackend::QtPlaybackBackend(QObject* parent, bool withAudio)
    : PlaybackBackend(parent), player_(new QMediaPlayer(this)), sink_(new QVideoSink(this)),
      seekTimer_(new QTimer(this)), prepareTimer_(new QTimer(this)),
      arrivals_(std::make_shared<Arrivals>(this)), conversions_(std::make_shared<Conversions>(this)) {
    player_->setVideoSink(sink_);
    setAudioAttached(withAudio);
    seekTimer_->setSingleShot(true);
    seekTimer_->setInterval(seekPatienceMs);
    connect(seekTimer_, &QTimer::timeout, this, &QtPlaybackBackend::onSeekPatienceSpent);
    prepareTimer_->setSingleShot(true);
    prepareTimer_->setInterval(preparePatienceMs);
    connect(prepareTimer_, &QTimer::timeout, this, [this] { finishPreparing(false); });

    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { onStatus(status); });
    connect(player_, &QMediaPlayer::errorOccurred, this, &QtPlaybackBackend::onError);
    // The sink is fed on the backend's render thread; the frame goes from there straight to conversion,
    // and waits for the main thread with the few before it.
    connect(
        sink_, &QVideoSink::videoFrameChanged, this,
        [arrivals = arrivals_, conversions = conversions_](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            conversions->submit(frame);
            arrivals->arrive(frame);
        },
        Qt::DirectConnection);
}

void QtPlaybackBackend::Arrivals::arrive(const QVideoFrame& frame) {
    std::lock_guard guard(lock);
    if (!owner)
        return;
    if (frames.size() >= most)
        frames.erase(frames.begin());
    frames.push_back(frame);
    if (called)
        return;
    called = true;
    // Posted under the lock, so the owner cannot be going meanwhile: `close` takes the lock first.
    QMetaObject::invokeMethod(owner, &QtPlaybackBackend::onFrames, Qt::QueuedConnection);
}

std::vector<QVideoFrame> QtPlaybackBackend::Arrivals::take() {
    std::lock_guard guard(lock);
    called = false;
    return std::exchange(frames, {});
}

void QtPlaybackBackend::Arrivals::close() {
    std::lock_guard guard(lock);
    owner = nullptr;
    frames.clear();
}

void QtPlaybackBackend::onFrames() {
    for (const QVideoFrame& frame : arrivals_->take())
        onFrame(frame);
}

void QtPlaybackBackend::Conversions::submit(const QVideoFrame& frame) {
    {
        std::lock_guard guard(lock);
        if ((pending && *pending == frame) || working == frame)
            return;
        if (waiting >= mostWaiting) {
            held = frame;
            return;
        }
        held.reset();
        pending = frame;
    }
    // Only the newest frame is converted: a frame still waiting is dropped for this one.
    worker.submit([this, frame](std::stop_token) { return convert(frame); });
}

void QtPlaybackBackend::Conversions::taken() {
    std::optional<QVideoFrame> next;
    {
        std::lock_guard guard(lock);
        --waiting;
        next = std::exchange(held, std::nullopt);
    }
    if (next)
        submit(*next);
}

LatestRequestWorker::Delivery QtPlaybackBackend::Conversions::convert(const QVideoFrame& frame) {
    {
        std::lock_guard guard(lock);
        pending.reset();
        working = frame;
    }
    QImage image = converter.convert(frame);
    {
        std::lock_guard guard(lock);
        working = QVideoFrame();
        ++waiting;
    }
    return [backend = owner, frame, image] {
        backend->conversions_->taken();
        backend->onConverted(frame, image);
    };
}

QtPlaybackBackend::~QtPlaybackBackend() {
    shutDown();
    // Joined before the backend goes; a conversion still queued is dropped with its events.
    conversions_->worker.close();
}

void QtPlaybackBackend::load(const std::filesystem::path& url) {
    stage_ = Stage::loading;
    prepareTimer_->start();
    // The framework opens a source address by its Latin-1 text, which turns every letter beyond
    // Latin-1 into "?", so it is handed the file itself. The file is opened on the backend's thread: the
    // main thread never waits for a file to open. No frame is converted before the file is handed
    // over, so nothing newer takes the job's place.
    const QString name = QString::fromStdString(url.string());
    QThread* home = thread();
    conversions_->worker.submit(
        [backend = this, name, home](std::stop_token) -> LatestRequestWorker::Delivery {
            auto file = std::make_shared<std::unique_ptr<QFile>>(std::make_unique<QFile>(name));
            if ((*file)->open(QIODevice::ReadOnly))
                // Parented to the player on the backend's thread.
                (*file)->moveToThread(home);
            else
                file->reset();
            return [backend, file, name] { backend->setSource(std::move(*file), name); };
        });
}

void QtPlaybackBackend::setSource(std::unique_ptr<QFile> file, const QString& name) {
    if (stage_ != Stage::loading)
        return;
    if (!file) {
        finishPreparing(false);
        return;
    }
    // The player's own: it reads the file from its threads until it goes, and then the file goes with
    // it. The address only names the kind of file.
    file->setParent(player_);
    player_->setSourceDevice(file.release(), QUrl::fromLocalFile(name));
}

bool QtPlaybackBackend::canPlay(double rate) const {
    return stage_ == Stage::ready && rate > 0 && rate <= fastestRate;
}

void QtPlaybackBackend::setRate(double rate) {
    if (stage_ != Stage::ready)
        return;
    if (rate == 0) {
        if (!playing_)
            return;
        playing_ = false;
        // A player that ran into its end is left alone: pausing it would send it back to the start.
        if (!ended_)
            player_->pause();
        return;
    }
    // A paused seek still on its way is overtaken: play from where it was going, and the frame it
    // settled on no longer ends it.
    if (showing_)
        showing_->settles = false;
    std::optional<Target> wanted = pendingSeek_ ? pendingSeek_ : seekTarget_;
    std::optional<std::int64_t> from;
    if (wanted)
        from = wanted->ms;
    seekTimer_->stop();
    seekTarget_.reset();
    pendingSeek_.reset();
    missed_.reset();
    if (ended_) {
        from = from.value_or(player_->position());
        ended_ = false;
    }
    if (from) {
        player_->stop();
        player_->setPosition(*from);
    }
    player_->setPlaybackRate(rate);
    earlyEnds_ = 0;
    markPlayFrom(from.value_or(player_->position()));
    player_->play();
    playing_ = true;
}

void QtPlaybackBackend::markPlayFrom(std::int64_t ms) {
    playFromMs_ = ms;
    playClock_.start();
    playedOn_ = false;
}

std::int64_t QtPlaybackBackend::positionMs(double seconds) {
    // The player shows the first frame that starts at or after the millisecond it is given, and a frame
    // at 29.97 fps starts a fraction of a millisecond after a whole one (frame 1 at 33.367 ms): the
    // millisecond half to one and a half before the frame's start names it. The frame before starts far
    // earlier (16.7 ms at 59.94 fps), so it is never the one shown.
    double ms = std::floor(seconds * 1000 - 0.5);
    return static_cast<std::int64_t>(std::isfinite(ms) && ms > 0 ? ms : 0);
}

QtPlaybackBackend::Target QtPlaybackBackend::targetOf(double seconds) {
    return {positionMs(seconds), std::isfinite(seconds) && seconds > 0 ? seconds : 0};
}

void QtPlaybackBackend::seek(double seconds) {
    if (stage_ != Stage::ready)
        return;
    Target target = targetOf(seconds + pictureStart());
    if (playing_) {
        // A running player goes on from the frame that starts there, as a paused one shows it.
        player_->setPosition(target.ms);
        markPlayFrom(target.ms);
        return;
    }
    // A seek whose frame is still being converted is in flight too.
    if (seekTarget_ || (showing_ && showing_->settles)) {
        pendingSeek_ = target;
        return;
    }
    startExactSeek(target);
}

void QtPlaybackBackend::startExactSeek(Target target) {
    seekTarget_ = target;
    seekSawFrame_ = false;
    missed_.reset();
    ended_ = false;
    askForFrameAt(target.ms);
    seekTimer_->start();
}

void QtPlaybackBackend::askForFrameAt(std::int64_t ms) {
    player_->stop();
    player_->setPosition(ms);
    player_->pause();
}

void QtPlaybackBackend::onFrame(const QVideoFrame& frame) {
    if (stage_ == Stage::shutDown || !frame.isValid())
        return;
    latest_ = frame;
    if (playing_ && frame.startTime() / 1000 > playFromMs_)
        playedOn_ = true;
    if (seekTarget_) {
        seekSawFrame_ = true;
        if (arrived(frame, *seekTarget_) ||
            (stage_ == Stage::probing && landsAfter(frame, seekTarget_->ms)) ||
            (stage_ == Stage::firstFrame && startsAMomentLate(frame)))
            settleSeek();
        return;
    }
    // The frame of a seek that ran out of patience, come late on a busy machine: it is what the
    // position names, so it shows after all.
    if (stage_ == Stage::ready && !playing_ && missed_ && arrived(frame, *missed_)) {
        missed_.reset();
        // A settling picture still being converted gives way to it, and the seek settles with it.
        publish(frame, showing_ && showing_->settles);
        return;
    }
    // A paused player keeps the frame its last seek settled on: one that still trickles in after a
    // pause or the end of the file would show a frame the position does not name.
    if (stage_ == Stage::ready && playing_)
        publish(frame);
}

// A seek that brought another frame than the one wanted ends with it. One that brought no frame at all
// while the file is being prepared is only slow (a busy machine decodes late): preparation keeps
// waiting, bounded by its own patience, rather than calling a good file unplayable.
void QtPlaybackBackend::onSeekPatienceSpent() {
    if (seekTarget_ && !seekSawFrame_ && stage_ != Stage::ready) {
        seekTimer_->start();
        return;
    }
    std::optional<Target> missed;
    if (seekTarget_ && stage_ == Stage::ready && !arrived(latest_, *seekTarget_))
        missed = seekTarget_;
    const bool sawFrame = seekSawFrame_;
    settleSeek();
    // Settling may have started the next seek, which the missed one no longer concerns.
    if (!missed || seekTarget_)
        return;
    missed_ = missed;
    // A player that brought no frame at all may have dropped the request: it is asked once more.
    if (!sawFrame)
        askForFrameAt(missed->ms);
}

void QtPlaybackBackend::settleSeek() {
    if (!seekTarget_)
        return;
    seekTimer_->stop();
    seekTarget_.reset();
    if (stage_ != Stage::ready) {
        continuePreparing();
        return;
    }
    // After a time-out this is whatever came last; the caller measures it by its start time.
    if (pendingSeek_) {
        publish(latest_);
        Target next = *pendingSeek_;
        pendingSeek_.reset();
        startExactSeek(next);
        return;
    }
    if (latest_.isValid())
        publish(latest_, true);
    else
        emit seekSettled();
}

void QtPlaybackBackend::onStatus(int value) {
    auto status = static_cast<QMediaPlayer::MediaStatus>(value);
    if (stage_ == Stage::loading) {
        if (status == QMediaPlayer::InvalidMedia) {
            finishPreparing(false);
        } else if (status == QMediaPlayer::LoadedMedia) {
            // A file without a duration cannot be placed, whatever else it holds.
            if (!player_->hasVideo() || player_->duration() <= 0 || !player_->isSeekable()) {
                finishPreparing(false);
                return;
            }
            stage_ = Stage::firstFrame;
            startExactSeek(targetOf(0));
        }
        return;
    }
    if (stage_ == Stage::ready && status == QMediaPlayer::EndOfMedia && playing_) {
        // The framework's clock never runs ahead of the wall's: an end before any frame past the start,
        // sooner than the rest of the file takes to play by more than a few frames, is not the file's.
        constexpr std::int64_t slackMs = 500;
        const double playable = double(playClock_.elapsed()) * player_->playbackRate();
        if (!playedOn_ && earlyEnds_ < 2 && player_->duration() - playFromMs_ > playable + slackMs) {
            ++earlyEnds_;
            player_->stop();
            player_->setPosition(playFromMs_);
            markPlayFrom(playFromMs_);
            player_->play();
            return;
        }
        playing_ = false;
        ended_ = true;
        emit stoppedByItself();
    }
}

void QtPlaybackBackend::onError() {
    if (stage_ == Stage::ready) {
        stage_ = Stage::failed;
        playing_ = false;
        emit failed();
    } else if (stage_ == Stage::loading || stage_ == Stage::firstFrame || stage_ == Stage::probing ||
               stage_ == Stage::probingNext || stage_ == Stage::returning) {
        finishPreparing(false);
    }
}

// The test seeks of preparation: the first frame must start at 0 (streams that start later carry
// their absolute times and never move), a frame near the middle must arrive when a seek asks for it,
// and the player goes back to the first frame.
void QtPlaybackBackend::continuePreparing() {
    switch (stage_) {
    case Stage::firstFrame:
        // A picture whose samples cannot all be read would show in the wrong colours.
        if (!(covers(latest_, 0) || startsAMomentLate(latest_)) || !VideoFrameImage::readable(latest_)) {
            finishPreparing(false);
            return;
        }
        pictureStartUs_ = covers(latest_, 0) ? 0 : latest_.startTime();
        stage_ = Stage::probing;
        probe_ = {player_->duration() / 2, static_cast<double>(player_->duration() / 2) / 1000};
        startExactSeek(probe_);
        return;
    case Stage::probing:
        // The middle of the duration mostly falls inside a frame (half of 3 s at 25 fps does), and the
        // player shows the next one: whichever came, the frame must have moved there, and is then asked
        // for by its start as every seek asks.
        if (!covers(latest_, probe_.ms * 1000) && !landsAfter(latest_, probe_.ms)) {
            finishPreparing(false);
            return;
        }
        stage_ = Stage::probingNext;
        probe_ = targetOf(static_cast<double>(latest_.startTime()) / 1e6);
        startExactSeek(probe_);
        return;
    case Stage::probingNext:
        if (!arrived(latest_, probe_)) {
            finishPreparing(false);
            return;
        }
        stage_ = Stage::returning;
        startExactSeek(targetOf(pictureStart()));
        return;
    case Stage::returning:
        finishPreparing(covers(latest_, pictureStartUs_));
        return;
    default:
        return;
    }
}

void QtPlaybackBackend::finishPreparing(bool playable) {
    if (stage_ == Stage::ready || stage_ == Stage::failed || stage_ == Stage::shutDown)
        return;
    prepareTimer_->stop();
    seekTimer_->stop();
    seekTarget_.reset();
    pendingSeek_.reset();
    if (playable) {
        stage_ = Stage::ready;
        publish(latest_);
    } else {
        stage_ = Stage::failed;
        player_->stop();
    }
    emit prepared(playable);
}

void QtPlaybackBackend::publish(const QVideoFrame& frame, bool settles) {
    if (!frame.isValid())
        return;
    if (convertedFrame_ == frame) {
        showing_.reset();
        show(frame, convertedImage_, settles);
        return;
    }
    showing_ = Showing{frame, settles};
    conversions_->submit(frame);
}

void QtPlaybackBackend::onConverted(const QVideoFrame& frame, const QImage& image) {
    if (stage_ == Stage::shutDown)
        return;
    convertedFrame_ = frame;
    convertedImage_ = image;
    // Unless a newer frame is on its way.
    if (!showing_ || !(showing_->frame == frame))
        return;
    const bool settles = showing_->settles;
    showing_.reset();
    show(frame, image, settles);
}

void QtPlaybackBackend::show(const QVideoFrame& frame, const QImage& image, bool settles) {
    shown_ = frame;
    // A frame that cannot be converted leaves the last picture on show.
    if (!image.isNull())
        shownImage_ = image;
    emit frameChanged();
    if (!settles)
        return;
    if (pendingSeek_) {
        Target next = *pendingSeek_;
        pendingSeek_.reset();
        startExactSeek(next);
        return;
    }
    emit seekSettled();
}

// The frame a seek asked for: the first one that starts at or after the millisecond given to the
// player, which starts at most one and a half milliseconds later (a little more leaves room for time
// stamps rounded to microseconds and milliseconds), or one that holds the time wanted.
bool QtPlaybackBackend::arrived(const QVideoFrame& frame, const Target& target) const {
    if (!frame.isValid() || frame.startTime() < 0)
        return false;
    std::int64_t from = target.ms * 1000;
    if (from <= frame.startTime() && frame.startTime() < from + 2000)
        return true;
    return covers(frame, std::llround(target.seconds * 1e6));
}

bool QtPlaybackBackend::covers(const QVideoFrame& frame, std::int64_t us) const {
    if (!frame.isValid() || frame.startTime() < 0)
        return false;
    if (frame.endTime() > frame.startTime())
        return frame.startTime() <= us && us < frame.endTime();
    return frame.startTime() == us;
}

// A paused player shows the first frame that starts at or after the position it was given: for a
// position inside a frame, the one right after it.
bool QtPlaybackBackend::landsAfter(const QVideoFrame& frame, std::int64_t ms) const {
    if (!frame.isValid() || frame.startTime() < 0 || frame.endTime() <= frame.startTime())
        return false;
    std::int64_t us = ms * 1000;
    std::int64_t length = frame.endTime() - frame.startTime();
    return us < frame.startTime() && frame.startTime() - length <= us;
}

// A picture that starts a moment after its sound (an audio encoder's priming, or a concatenation of such
// files, puts it 21 ms late) plays with it where the player can place every frame: the player then
// times its frames on the file's timeline, and the backend counts them from the picture's first frame,
// as the stills and the findings do. Measured with Qt 6.4's FFmpeg backend: seeks to a picture that
// starts 21 ms, 40 ms, 0.1 s, 0.5 s, 1 s or 3 s after its sound land on their frames exactly, but the
// player's position ends at the longest stream's own length, which leaves the frames beyond it
// unreachable (the last 7 of 200 at 0.5 s, the last 20 at 1 s); a file whose streams both start late
// moves off its first frame for no seek. A start within a frame, or 50 ms, of the sound reaches them all.
bool QtPlaybackBackend::startsAMomentLate(const QVideoFrame& frame) const {
    if (!frame.isValid() || frame.startTime() <= 0 || !player_->hasAudio())
        return false;
    const std::int64_t length = frame.endTime() > frame.startTime() ? frame.endTime() - frame.startTime() : 0;
    return frame.startTime() <= std::max<std::int64_t>(length, 50000);
}

double QtPlaybackBackend::pictureStart() const {
    return static_cast<double>(pictureStartUs_) / 1e6;
}

double QtPlaybackBackend::position() const {
    if (shown_.isValid() && shown_.startTime() >= 0)
        return static_cast<double>(std::max<std::int64_t>(shown_.startTime() - pictureStartUs_, 0)) / 1e6;
    return std::max(static_cast<double>(player_->position()) / 1000 - pictureStart(), 0.0);
}

QImage QtPlaybackBackend::frameImage() const {
    return shownImage_;
}

std::optional<double> QtPlaybackBackend::frameStart() const {
    if (!shown_.isValid() || shown_.startTime() < 0)
        return std::nullopt;
    return static_cast<double>(std::max<std::int64_t>(shown_.startTime() - pictureStartUs_, 0)) / 1e6;
}

void QtPlaybackBackend::setMuted(bool muted) {
    if (audio_)
        audio_->setMuted(muted);
}

void QtPlaybackBackend::setAudioAttached(bool attached) {
    if (attached && !audio_) {
        // The FFmpeg backend crashes with an audio output and no device to play it on.
        if (QMediaDevices::audioOutputs().isEmpty())
            return;
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    } else if (!attached && audio_) {
        player_->setAudioOutput(nullptr);
        delete audio_;
        audio_ = nullptr;
    }
}

void QtPlaybackBackend::setPreparePatience(int ms) {
    prepareTimer_->setInterval(ms);
}

void QtPlaybackBackend::setSeekPatience(int ms) {
    seekTimer_->setInterval(ms);
}

void QtPlaybackBackend::shutDown() {
    if (stage_ == Stage::shutDown)
        return;
    stage_ = Stage::shutDown;
    playing_ = false;
    showing_.reset();
    seekTimer_->stop();
    prepareTimer_->stop();
    disconnect(player_, nullptr, this, nullptr);
    disconnect(sink_, nullptr, this, nullptr);
    arrivals_->close();
    player_->stop();
}

} // namespace trellmoor
