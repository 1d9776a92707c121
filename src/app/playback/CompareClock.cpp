/*
 * Two clocks hand out rising ticket numbers and keep waiting actions in a map keyed by them. The
 * steady one leaves firing to the event loop through a `QTimer` for each ticket; the manual one
 * runs actions inside `advance`, on the caller's stack. Both remove an entry before running its
 * action, so an action may freely set or cancel timers.
 */
#include "app/playback/CompareClock.h"

#include "kit/base/FrameTime.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace trellmoor {

namespace {

class SteadyClock : public CompareClock {
public:
    SteadyClock() { elapsed_.start(); }
    // The timers have no parent, so the map owns those still waiting. Deleting them drops their
    // connections, and no action can reach a destroyed clock.
    ~SteadyClock() override {
        for (auto& [ticket, timer] : timers_)
            delete timer;
    }

    double now() const override { return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9; }

    Ticket after(double seconds, std::function<void()> action) override {
        Ticket ticket = ++last_;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(
            std::chrono::milliseconds(FrameTime::millisecondsOf(seconds)));
        QObject::connect(timer, &QTimer::timeout, timer, [this, ticket, action = std::move(action)] {
            // The action may cancel or add timers, so the timer leaves the table before it runs.
            auto found = timers_.find(ticket);
            if (found == timers_.end())
                return;
            // This runs inside the timer's own `timeout` signal, so deletion must wait for the
            // event loop.
            found->second->deleteLater();
            timers_.erase(found);
            action();
        });
        timers_.emplace(ticket, timer);
        timer->start();
        return ticket;
    }

    void cancel(Ticket ticket) override {
        auto found = timers_.find(ticket);
        if (found == timers_.end())
            return;
        // Stopped at once, because the deferred deletion alone would leave it time to fire.
        found->second->stop();
        found->second->deleteLater();
        timers_.erase(found);
    }

private:
    QElapsedTimer elapsed_;
    Ticket last_ = 0;
    std::map<Ticket, QTimer*> timers_;
};

} // namespace

std::unique_ptr<CompareClock> CompareClock::steady() {
    return std::make_unique<SteadyClock>();
}

CompareClock::Ticket ManualCompareClock::after(double seconds, std::function<void()> action) {
    Ticket ticket = ++last_;
    // A negative delay counts as 0, yet the action still waits for the next `advance`.
    due_.emplace(ticket, Due{now_ + std::max(seconds, 0.0), std::move(action)});
    return ticket;
}

void ManualCompareClock::advance(double seconds) {
    // With the clock at 1000 and timers due at 1000.5 and 1000.2, `advance(1)` fires 1000.2, then
    // 1000.5, and ends at 1001. The search starts afresh each round, so a timer that the second
    // action sets 0.25 ahead fires too, at 1000.75. An action that keeps setting itself again with
    // 0 seconds would never let the loop end.
    double until = now_ + seconds;
    while (true) {
        // The earliest timer due by `until`; ties in the order they were set.
        auto next = due_.end();
        for (auto it = due_.begin(); it != due_.end(); ++it)
            if (it->second.at <= until + 1e-12 && (next == due_.end() || it->second.at < next->second.at))
                next = it;
        if (next == due_.end())
            break;
        now_ = std::max(now_, next->second.at);
        auto action = std::move(next->second.action);
        due_.erase(next);
        action();
    }
    now_ = until;
}

} // namespace trellmoor
