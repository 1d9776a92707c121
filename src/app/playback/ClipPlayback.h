#pragma once

// One clip shown through the media framework when it can play the file, else as decoded stills: the
// player and every compare tile show their clip this way. It prepares the file, turns to stills when
// the framework cannot play it or gives up while playing, asks for the still of a frame at the time
// that names that frame, tells where the picture starts in the file, so that a frame can be read from
// the file by its own times, and stops both for good on tear-down. Main thread only.
//
// Preparing -> player (prepared and playable) -> stills (the player failed); preparing -> stills (not
// playable). Tear-down stops whichever runs; nothing is emitted after it.

#include "app/playback/FrameStepper.h"
#include "app/playback/PlaybackBackend.h"
#include "kit/base/FrameTime.h"
#include "kit/profiles/Report.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace trellmoor {

class ClipPlayback : public QObject {
    Q_OBJECT
public:
    // The rate a clip is stepped, sought and asked for stills by: its own, or 25 when it has none (or
    // one without a frame length).
    static double rateOf(const VideoSummary& video);

    // Takes the clip's player; nothing starts before `load`.
    ClipPlayback(std::filesystem::path url, double rate, std::unique_ptr<PlaybackBackend> backend,
                 FrameStepper::Source stills, QObject* parent = nullptr);
    // Ends the still reading (killing its ffmpeg, joining its thread), then stops the player.
    ~ClipPlayback() override;

    // Starts preparing the file; `prepared` follows later.
    void load();

    // The framework plays the clip (false while preparing, on stills and after tear-down).
    bool hasPlayer() const { return hasPlayer_; }
    // The framework cannot play the clip: it is shown as stills.
    bool usesStills() const { return usesStills_; }
    // The framework's player; after it stopped it answers with its last state and shows nothing more.
    PlaybackBackend& backend() const { return *backend_; }

    double rate() const { return rate_; }
    // Where `frame` starts, where the player is sent for it.
    double frameStart(std::int64_t frame) const;
    // The frame whose span holds `seconds`.
    std::int64_t coveringFrame(double seconds) const;
    // Where the picture starts in the file, as the clip shows its frames: told by the framework once it
    // plays the clip, by the stills once they show it (`pictureFound`); the file's start until then.
    FrameTime::PictureStart picture() const { return picture_; }

    // Asks for the still of `frame` and answers the request's number (see FrameStepper::request); the
    // still reading starts with the first request.
    std::uint64_t requestStill(std::int64_t frame);

    // Stops the player for good: the clip is shown as stills from now on. Nothing when it already is.
    void turnToStills();
    // Stops the player and the still reading; a still that arrives later is dropped.
    void tearDown();

signals:
    // Preparing ended: true when the framework plays the clip, false when it is shown as stills.
    void prepared(bool playable);
    // The playing player cannot go on. It still answers `position`; the clip turns to stills right after
    // the handlers return, unless one of them turned it already.
    void playerFailed();
    // The still of request `id` (null when there is none).
    void stillFinished(std::uint64_t id, const QImage& image);
    // `picture()` has changed: the framework that plays the clip, or the stills before their first
    // one, tell that the picture starts after the file's start.
    void pictureFound(trellmoor::FrameTime::PictureStart picture);

private:
    void onPrepared(bool playable);
    void onFailed();
    void setPicture(FrameTime::PictureStart picture);

    const std::filesystem::path url_;
    const double rate_;
    std::unique_ptr<PlaybackBackend> backend_;
    const FrameStepper::Source stills_;
    // Made on the first still: a clip the framework plays may never need one.
    std::unique_ptr<FrameStepper> stepper_;
    bool hasPlayer_ = false;
    bool usesStills_ = false;
    bool tornDown_ = false;
    FrameTime::PictureStart picture_;
};

} // namespace trellmoor
