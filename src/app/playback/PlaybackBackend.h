#pragma once

// What the player model needs of a media framework: load a file and say whether it can play it, play
// at a rate, pause, seek exactly, report the frame on show with its start time, the rates it keeps up
// with, and mute. `QtPlaybackBackend` is the working one; tests drive the model with a fake.

#include <QImage>
#include <QObject>
#include <QVideoFrame>

#include <filesystem>
#include <optional>

namespace trellmoor {

class PlaybackBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts loading; `prepared` follows later, never from inside this call.
    virtual void load(const std::filesystem::path& url) = 0;
    // Whether the backend keeps up with `rate` for this file (false before `prepared(true)`); rate 0
    // is never asked.
    virtual bool canPlay(double rate) const = 0;
    // Plays at `rate`; 0 pauses. A player that stopped at its end stays as it is on 0.
    virtual void setRate(double rate) = 0;
    virtual bool isPlaying() const = 0;
    // Moves to the frame that starts at `seconds` (or covers it), exactly. A paused seek answers with
    // `seekSettled` once its frame is on show or the backend gave up; seeks that follow one in flight
    // are merged into the newest, which alone settles.
    virtual void seek(double seconds) = 0;
    // The start time of the frame on show, in seconds from the file's start; before any frame, where
    // the backend believes it is.
    virtual double position() const = 0;
    // The frame on show (null before the first) and its start time.
    virtual QImage frameImage() const = 0;
    virtual std::optional<double> frameStart() const = 0;
    // Where the picture's first frame starts on the file's timeline, in seconds, once the file is
    // prepared: the times the backend takes and gives count from that frame. 0 for a picture that starts
    // with the file.
    virtual double pictureStart() const { return 0; }
    // The frame on show as the framework decoded it, for the live scopes; invalid when there is none.
    virtual QVideoFrame videoFrame() const { return {}; }
    virtual void setMuted(bool muted) = 0;
    // Gives the player a sound output (when the system has a device) or takes it away; a player
    // without one plays silently.
    virtual void setAudioAttached(bool) {}
    // Stops for good: no signal follows.
    virtual void shutDown() = 0;

signals:
    // Loading ended: the file plays here, or it must be shown some other way.
    void prepared(bool playable);
    // A prepared file cannot go on playing.
    void failed();
    // Another frame is on show.
    void frameChanged();
    // The newest paused seek has its frame on show, or the backend gave up on it.
    void seekSettled();
    // Playback ran into the end of the file and stopped by itself.
    void stoppedByItself();
};

} // namespace trellmoor
