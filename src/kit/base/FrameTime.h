#pragma once

// Frame and seconds arithmetic shared by every subsystem. A rate that is missing or not a positive
// number stands in with the caller's fallback: the checks count 24 frames a second where a file has no
// picture rate, the player and the marker files 25, so the fallback is always passed in.

#include <cstdint>

namespace trellmoor::FrameTime {

// `rate` when it is a positive number, else `fallback`.
double rateOr(double rate, double fallback);
// The frame nearest to `seconds` at `rate`, rounded half away from zero (0 for a time that is no number).
std::int64_t frameOf(double seconds, double rate);

} // namespace trellmoor::FrameTime
