#pragma once

// One switch for every animation of the window: the drop highlight, the progress bar's sweep and the
// ring's spin. Tests and screenshots turn it off so that each state is drawn at once and stays put.

namespace trellmoor::Animations {

bool enabled();
void setEnabled(bool enabled);

} // namespace trellmoor::Animations
