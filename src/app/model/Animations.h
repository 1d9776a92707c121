#pragma once

// One switch for every animation of the window: the drop highlight, the progress bar's sweep, the
// ring's spin and the picture pane's fades. Tests and screenshots turn it off so that each state is
// drawn at once and stays put.

namespace trellmoor::Animations {

bool enabled();
void setEnabled(bool enabled);

} // namespace trellmoor::Animations
