#pragma once

// The marks drawn over the picture to judge framing: the two broadcast safe areas, a thirds grid with a
// centre cross, the interface zones of social platforms, the 4:5 feed crop of a vertical frame and the
// picture area the measuring pass detected. Every surface (player, full screen, compare tiles, stills)
// builds its list here from the same switches and frame size, so all of them show the same guides.
// Rectangles are fractions of the frame, origin at the top left, y down.

#include "kit/base/Geometry.h"
#include "kit/base/Json.h"
#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace trellmoor {

struct Guide {
    enum class Kind { rect, verticalLine, horizontalLine, centerCross, exclusion };
    enum class Tint { safe, social, alert, ok, neutral };
    enum class LabelCorner { topLeft, bottomLeft, topRight, bottomRight };

    // Stable within one list, e.g. "safe-93".
    std::string id;
    Kind kind = Kind::rect;
    // A vertical line uses only x, a horizontal line only y, the centre cross none of it.
    NormalizedRect rect;
    Tint tint = Tint::neutral;
    std::optional<std::string> label;
    LabelCorner labelCorner = LabelCorner::topLeft;
    bool dashed = false;

    bool operator==(const Guide&) const = default;
};

std::string toString(Guide::Tint tint);
template <> std::optional<Guide::Tint> fromString<Guide::Tint>(std::string_view text);

// The user's guide switches, shared by the player and the compare screen through the settings keys
// that begin with "guides.". Every switch is off until the user turns it on.
struct GuideOptions {
    bool safeAreas = false;
    bool thirds = false;
    bool detectedPicture = false;
    // Ids of the platform zone sets switched on.
    std::set<std::string> platformZoneIDs;
    bool feedCrop = false;

    bool anyOn() const {
        return safeAreas || thirds || detectedPicture || feedCrop || !platformZoneIDs.empty();
    }
    bool operator==(const GuideOptions&) const = default;

    // From the application's settings; an absent key is off, and a zone list that is not a JSON array of
    // texts is empty.
    static GuideOptions loadFromDefaults();
    static GuideOptions loadFromDefaults(const QSettings& settings);
    // Writes all five keys, the zone ids as a JSON array sorted ascending, so equal sets store equal text.
    void saveToDefaults() const;
    void saveToDefaults(QSettings& settings) const;
};

namespace GuideKeys {
inline constexpr const char* safeAreas = "guides.safeAreas";
inline constexpr const char* thirds = "guides.thirds";
inline constexpr const char* detectedPicture = "guides.detectedPicture";
inline constexpr const char* platformZones = "guides.platformZones";
inline constexpr const char* feedCrop = "guides.feedCrop";
} // namespace GuideKeys

namespace GuideBuilder {

// The guides the switches ask for on a frame of this pixel size, in drawing order: safe areas, thirds
// and centre, platform zones of the frame's shape, the feed crop of a 9:16 frame, the detected picture.
// Empty for a frame without area.
std::vector<Guide> guides(const GuideOptions& options, std::int64_t frameWidth, std::int64_t frameHeight,
                          const std::optional<CropRect>& activePicture);

} // namespace GuideBuilder

} // namespace trellmoor
