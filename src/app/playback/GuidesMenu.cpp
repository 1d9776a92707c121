/*
 * Builds the checklist of guide switches from the current options and applies a flipped switch to
 * a copy of them. The id of each toggle in the list is what toggled() expects back, so the two
 * functions must agree on every id. Nothing is stored here; the caller keeps and saves the
 * returned options.
 */
#include "app/playback/GuidesMenu.h"

namespace trellmoor::GuidesMenu {

std::string symbol(const GuideOptions& options) {
    return options.anyOn() ? "grid.circle.fill" : "grid.circle";
}

std::vector<ChecklistItem> items(const GuideOptions& options, AspectFamily aspect, bool hasDetectedPicture) {
    using Kind = ChecklistItem::Kind;
    std::vector<ChecklistItem> list{
        {Kind::toggle, GuideKeys::safeAreas, "Safe areas (90% / 93%)", options.safeAreas, true},
        {Kind::toggle, GuideKeys::thirds, "Thirds and center", options.thirds, true},
        {Kind::toggle, GuideKeys::detectedPicture, "Detected picture area", options.detectedPicture,
         hasDetectedPicture},
    };
    const auto zones = PlatformZoneCatalog::zones(aspect);
    // Returning here also leaves out the feed crop, which belongs to the platform section.
    if (zones.empty())
        return list;
    list.push_back({Kind::divider, "", "", false, true});
    list.push_back({Kind::heading, "", "Platform UI", false, true});
    for (const auto& zone : zones)
        list.push_back({Kind::toggle, zone.id, zone.name + " safe zone",
                        options.platformZoneIDs.contains(zone.id), true});
    if (aspect == AspectFamily::vertical9x16)
        list.push_back({Kind::toggle, GuideKeys::feedCrop, "4:5 feed crop", options.feedCrop, true});
    return list;
}

GuideOptions toggled(const GuideOptions& options, const std::string& id, bool on) {
    GuideOptions result = options;
    if (id == GuideKeys::safeAreas)
        result.safeAreas = on;
    else if (id == GuideKeys::thirds)
        result.thirds = on;
    else if (id == GuideKeys::detectedPicture)
        result.detectedPicture = on;
    else if (id == GuideKeys::feedCrop)
        result.feedCrop = on;
    else if (PlatformZoneCatalog::zone(id)) {
        // Sets the state instead of inverting it, so repeating a call changes nothing. The zone is
        // looked up by id alone, whatever the picture's shape.
        if (on)
            result.platformZoneIDs.insert(id);
        else
            result.platformZoneIDs.erase(id);
    }
    return result;
}

} // namespace trellmoor::GuidesMenu
