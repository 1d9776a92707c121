#pragma once

// The time source of the compare screen: a steady clock that the shared position is computed from, and
// single-shot timers measured on that clock. The real one reads a monotonic clock and fires precise Qt
// timers on the main thread; tests use a clock they move by hand.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace trellmoor {

class CompareClock {
public:
    using Ticket = std::uint64_t;

    virtual ~CompareClock() = default;
    // Seconds on a steady clock; only differences mean anything.
    virtual double now() const = 0;
    // Calls `action` once, `seconds` from now (at once from the event loop when 0 or less), never from
    // inside this call.
    virtual Ticket after(double seconds, std::function<void()> action) = 0;
    // The action of `ticket` will not run; unknown and spent tickets are ignored.
    virtual void cancel(Ticket ticket) = 0;

    // The monotonic clock with precise timers on the calling thread's event loop.
    static std::unique_ptr<CompareClock> steady();
};

// A clock that stands still until the test moves it; timers fire in the order they fall due.
class ManualCompareClock : public CompareClock {
public:
    double now() const override { return now_; }
    Ticket after(double seconds, std::function<void()> action) override;
    void cancel(Ticket ticket) override { due_.erase(ticket); }
    // Moves the clock by `seconds`, firing every timer that falls due on the way at its own time.
    void advance(double seconds);
    // Timers waiting to fire.
    std::size_t pending() const { return due_.size(); }

private:
    struct Due {
        double at = 0;
        std::function<void()> action;
    };
    double now_ = 1000;
    Ticket last_ = 0;
    std::map<Ticket, Due> due_;
};

} // namespace trellmoor
