#include "app/playback/ShuttleEngine.h"

#include <QThread>
#include <QTimer>

#include <cmath>

namespace trellmoor {

ShuttleEngine::ShuttleEngine(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(static_cast<int>(std::lround(tickSeconds * 1000)));
    // A Qt timer also fires while a menu is open or the window is being resized; it belongs to the
    // engine, so it ends with it.
    connect(timer_, &QTimer::timeout, this, &ShuttleEngine::tick);
}

bool ShuttleEngine::isTimerRunning() const {
    return timer_->isActive();
}

void ShuttleEngine::press(ShuttleState::Direction direction, bool slow) {
    ShuttleState next = state_;
    next.press(direction, slow);
    setRate(next.rate);
    apply();
}

void ShuttleEngine::stop() {
    if (state_.isStopped())
        return;
    setRate(0);
    apply();
}

void ShuttleEngine::toggle() {
    ShuttleState next = state_;
    next.toggle();
    setRate(next.rate);
    apply();
}

void ShuttleEngine::apply() {
    stopTimer();
    carry_ = 0;
    if (state_.isStopped()) {
        walking_ = false;
        applyRate(0);
        return;
    }
    if (applyRate(state_.rate)) {
        walking_ = false;
        return;
    }
    walking_ = true;
    applyRate(0);
    timer_->start();
}

void ShuttleEngine::playbackEnded() {
    if (walking_ || state_.isStopped())
        return;
    setRate(0);
}

void ShuttleEngine::tearDown() {
    stopTimer();
    walking_ = false;
    state_.stop();
    emit stateChanged();
}

void ShuttleEngine::tick() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (state_.isStopped()) {
        stopTimer();
        return;
    }
    auto step = ShuttleState::advance(state_.rate, frameRate(), tickSeconds, carry_);
    carry_ = step.carry;
    if (step.frames == 0)
        return;
    if (stepFrames(step.frames))
        return;
    // At the first or last frame: the shuttle shows stopped; `walking_` stays until the next apply.
    setRate(0);
    stopTimer();
}

void ShuttleEngine::setRate(double rate) {
    if (state_.rate == rate)
        return;
    state_.rate = rate;
    emit stateChanged();
}

void ShuttleEngine::stopTimer() {
    timer_->stop();
}

} // namespace trellmoor
