#pragma once

// The J K L shuttle as a plain value: the playback rate, what pressing J or L does to it, the speed
// label the transport shows, and how a rate turns elapsed time into whole frames when frames are walked
// one tick at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace trellmoor {

struct ShuttleState {
    enum class Direction { forward, backward };

    // The speed ladder of repeated presses, the same forward and backward.
    static constexpr std::array<double, 5> speeds{1, 2, 4, 8, 16};
    // The creeping speed while K is held.
    static constexpr double slowSpeed = 0.25;

    // 0 stopped, positive forward, negative backward; 1 is normal speed.
    double rate = 0;

    bool isStopped() const { return rate == 0; }
    bool isReverse() const { return rate < 0; }
    bool isSlow() const { return rate != 0 && rate > -1 && rate < 1; }

    // Nothing at 0, 1 and -1; otherwise "2x", "16x rev", "0.25x".
    std::optional<std::string> label() const;

    // Slow gives a quarter speed that way whatever the rate was; from stop or against the current
    // direction the rate becomes normal speed that way; otherwise the next rung of the ladder, 16 at most.
    void press(Direction direction, bool slow);
    void stop() { rate = 0; }
    // Plays at normal speed from stop; stops from any other rate.
    void toggle() { rate = rate == 0 ? 1 : 0; }

    struct Advance {
        std::int64_t frames = 0;
        // The fraction of a frame not yet stepped, with the sign of the motion.
        double carry = 0;
        bool operator==(const Advance&) const = default;
    };
    // The whole frames that `seconds` at `rate` cover at `frameRate`, on top of the carry of the previous
    // tick. A result that is not finite, or a million frames or more, gives no frames and no carry.
    static Advance advance(double rate, double frameRate, double seconds, double carry);

    bool operator==(const ShuttleState&) const = default;
};

} // namespace trellmoor
