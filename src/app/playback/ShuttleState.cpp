#include "app/playback/ShuttleState.h"

#include "kit/base/Text.h"

#include <cmath>

namespace trellmoor {

std::optional<std::string> ShuttleState::label() const {
    if (rate == 0 || rate == 1 || rate == -1)
        return std::nullopt;
    double speed = std::abs(rate);
    std::string number =
        speed < 1 ? Text::format("%g", speed)
                  : Text::format("%lld", static_cast<long long>(Text::toInt64Or(std::round(speed), 0)));
    return number + (rate < 0 ? "x rev" : "x");
}

void ShuttleState::press(Direction direction, bool slow) {
    double sign = direction == Direction::forward ? 1 : -1;
    if (slow) {
        rate = sign * slowSpeed;
        return;
    }
    bool againstOrStopped = direction == Direction::forward ? rate <= 0 : rate >= 0;
    if (againstOrStopped) {
        rate = sign;
        return;
    }
    // A small margin so that a rate a hair under a rung still moves on to the next one.
    double current = std::abs(rate) + 0.0001;
    double next = speeds.back();
    for (double speed : speeds)
        if (speed > current) {
            next = speed;
            break;
        }
    rate = sign * next;
}

ShuttleState::Advance ShuttleState::advance(double rate, double frameRate, double seconds, double carry) {
    // Summed in this order so that, with a tick of 1/30 s, a quarter speed at 24 fps steps on every fifth
    // tick and normal speed at 30 fps steps on every tick.
    double total = carry + rate * frameRate * seconds;
    double whole = std::trunc(total);
    if (!std::isfinite(whole) || std::abs(whole) >= 1'000'000)
        return {};
    return {static_cast<std::int64_t>(whole), total - whole};
}

} // namespace trellmoor
