#include "app/model/Animations.h"

namespace trellmoor::Animations {

namespace {
bool animationsOn = true; // main thread only, like every widget
}

bool enabled() {
    return animationsOn;
}

void setEnabled(bool enabled) {
    animationsOn = enabled;
}

} // namespace trellmoor::Animations
