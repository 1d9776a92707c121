#include "kit/base/FrameTime.h"

#include "kit/base/Text.h"

namespace trellmoor::FrameTime {

double rateOr(double rate, double fallback) {
    return rate > 0 ? rate : fallback;
}

std::int64_t frameOf(double seconds, double rate) {
    return Text::toInt64Or(Text::roundHalfAway(seconds * rate), 0);
}

} // namespace trellmoor::FrameTime
