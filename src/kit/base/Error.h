#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

namespace trellmoor {

// Base of every error the library throws; what() is the user-facing description.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the caller stops long work through its stop token. Deliberately outside the Error
// family (and outside std::exception): a step that survives its own failures catches those, and must
// never swallow a stop along with them.
class Stopped {
public:
    const char* what() const noexcept { return "Stopped"; }
};

// Throws Stopped once `stop` has been asked to stop.
inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Stopped{};
}

} // namespace trellmoor
