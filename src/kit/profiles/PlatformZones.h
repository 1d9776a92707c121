#pragma once

// Frame shapes and the built-in catalogue of interface zones that social platforms draw over vertical
// video. The catalogue is read-only and built once, safely from any thread.

#include "kit/base/Geometry.h"
#include "kit/base/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

enum class AspectFamily { wide16x9, vertical9x16, square1x1, tall4x5, other };
std::string toString(AspectFamily family);
template <> std::optional<AspectFamily> fromString<AspectFamily>(std::string_view text);

inline constexpr std::array<AspectFamily, 5> allAspectFamilies{
    AspectFamily::wide16x9, AspectFamily::vertical9x16, AspectFamily::square1x1, AspectFamily::tall4x5,
    AspectFamily::other};

// The relative tolerance every caller classifies with.
inline constexpr double aspectTolerance = 0.02;

// The first of 16:9, 9:16, 1:1 and 4:5 whose ratio width ÷ height is within `tolerance` of the
// picture's (relative to the reference); other when none is, or when a side is below 1.
AspectFamily classifyAspect(std::int64_t width, std::int64_t height, double tolerance);

// One platform's interface zones for one frame shape.
struct PlatformZone {
    // One covered rectangle in fractions of the frame, origin at the top left.
    struct Region {
        NormalizedRect rect;
        Region(double x, double y, double width, double height) : rect{x, y, width, height} {}
    };

    std::string id;
    std::string name;
    AspectFamily aspect = AspectFamily::other;
    std::string sourceURL;
    std::string verifiedDate; // "yyyy-MM-dd"
    std::vector<Region> regions;
};

namespace PlatformZoneCatalog {

const PlatformZone& tiktok();
const PlatformZone& metaReelsStories();
// Every built-in zone set, in catalogue order.
const std::vector<PlatformZone>& all();
// The zone sets drawn for a frame shape, in catalogue order.
std::vector<PlatformZone> zones(AspectFamily family);
// The first zone set with the id.
std::optional<PlatformZone> zone(std::string_view id);

// Height of a full-width 4:5 area of a 9:16 frame, as a fraction of the frame's height (1350 of 1920).
inline constexpr double feedCropHeightFraction = 0.703125;

} // namespace PlatformZoneCatalog

} // namespace trellmoor
