#pragma once

// What the "Guides" button's pop-over and the picture's context menu list: the guide switches with
// their texts, which are on and which can be changed, and what flipping one writes back. Both places
// build from these items, so they always offer the same choices. A view turns each item into a
// checkbox, a divider or a heading.

#include "app/playback/Guides.h"
#include "kit/profiles/PlatformZones.h"

#include <string>
#include <vector>

namespace trellmoor {

// One line of a checklist.
struct ChecklistItem {
    enum class Kind { toggle, divider, heading };
    Kind kind = Kind::toggle;
    // Names the switch a toggle flips (the zone set's id for a platform zone); empty otherwise.
    std::string id;
    std::string label;
    bool checked = false;
    bool enabled = true;

    bool operator==(const ChecklistItem&) const = default;
};

namespace GuidesMenu {

inline constexpr const char* title = "Guides";
// The fixed switches are named by their settings keys (GuideKeys), a platform zone set by its id.

// "grid.circle.fill" while any switch is on (even one that shows nothing on this picture), else
// "grid.circle".
std::string symbol(const GuideOptions& options);

// Safe areas, thirds and the detected picture (disabled, though still showing its value, when the clip
// has none); then, when the picture's shape has platform zone sets, a divider, the "Platform UI"
// heading, one switch per set in catalogue order and, for a 9:16 picture, "4:5 feed crop".
std::vector<ChecklistItem> items(const GuideOptions& options, AspectFamily aspect, bool hasDetectedPicture);

// The options with switch `id` set to `on`; an unknown id changes nothing.
GuideOptions toggled(const GuideOptions& options, const std::string& id, bool on);

} // namespace GuidesMenu

} // namespace trellmoor
