#pragma once

// The J K L shuttle of one player (or of several clips in step): it holds the shuttle's rate, hands it
// to whatever plays the picture, and walks frames itself on a timer when that cannot play the rate.
// The engine knows nothing of players; its owner gives it three functions. Main thread only.

#include "app/playback/ShuttleState.h"

#include <QObject>

#include <cstdint>
#include <functional>

class QTimer;

namespace trellmoor {

class ShuttleEngine : public QObject {
    Q_OBJECT
public:
    // How often the engine walks frames when the owner cannot play the rate.
    static constexpr double tickSeconds = 1.0 / 30;

    explicit ShuttleEngine(QObject* parent = nullptr);

    // Plays at a rate (0 pauses); true when the owner took it.
    std::function<bool(double rate)> applyRate = [](double) { return false; };
    // Moves by a number of frames; true when it did (or cannot tell yet), false at an end.
    std::function<bool(std::int64_t frames)> stepFrames = [](std::int64_t) { return false; };
    // Frames per second used for walking, asked again on every tick.
    std::function<double()> frameRate = [] { return 25.0; };

    const ShuttleState& state() const { return state_; }
    // The engine walks frames because the owner refused the rate (or a walk ran into an end since).
    bool isWalking() const { return walking_; }
    bool isTimerRunning() const;

    void press(ShuttleState::Direction direction, bool slow);
    // Stops a moving shuttle; a stopped one is left alone and the owner hears nothing.
    void stop();
    // Stopped becomes normal speed forward, anything else stops (play and pause).
    void toggle();
    // Hands the current rate to the owner, or starts walking when the owner refuses it.
    void apply();
    // The owner's player stopped by itself (at an end): the shuttle shows stopped. Ignored while the
    // engine walks, since then the engine paused the player itself.
    void playbackEnded();
    // Stops walking and shows stopped without telling the owner; the owner's own tear-down pauses it.
    void tearDown();

    // One walking tick: the timer calls it every `tickSeconds` while walking.
    void tick();

signals:
    void stateChanged();

private:
    void setRate(double rate);
    void stopTimer();

    ShuttleState state_;
    QTimer* timer_ = nullptr;
    double carry_ = 0;
    bool walking_ = false;
};

} // namespace trellmoor
