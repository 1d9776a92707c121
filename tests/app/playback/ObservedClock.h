#pragma once

// The steady clock a compare controller runs on, read from outside too: the controller's latest reading
// is the moment of the shared position it has just computed, so the shared clock can be told at any
// moment. The compare bench measures frames against it.

#include "app/playback/CompareClock.h"

#include <functional>
#include <memory>

namespace trellmoor::test {

class ObservedClock : public CompareClock {
public:
    double now() const override { return lastRead_ = steady_->now(); }
    Ticket after(double seconds, std::function<void()> action) override {
        return steady_->after(seconds, std::move(action));
    }
    void cancel(Ticket ticket) override { steady_->cancel(ticket); }
    // The clock now, without counting as the controller's reading.
    double read() const { return steady_->now(); }
    double lastRead() const { return lastRead_; }

private:
    std::unique_ptr<CompareClock> steady_ = CompareClock::steady();
    mutable double lastRead_ = 0;
};

} // namespace trellmoor::test
