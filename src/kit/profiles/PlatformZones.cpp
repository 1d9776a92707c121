/*
 * Sorts frames into a few shapes by their aspect ratio and holds the fixed rectangles that two
 * platforms cover with their controls. Each platform's set is built on first use and then copied
 * into one list, which every lookup walks in order. Lookups hand out copies, so callers cannot
 * alter the catalogue.
 */
#include "kit/profiles/PlatformZones.h"

#include <cmath>

namespace trellmoor {

std::string toString(AspectFamily family) {
    switch (family) {
    case AspectFamily::wide16x9:
        return "wide16x9";
    case AspectFamily::vertical9x16:
        return "vertical9x16";
    case AspectFamily::square1x1:
        return "square1x1";
    case AspectFamily::tall4x5:
        return "tall4x5";
    case AspectFamily::other:
        return "other";
    }
    return "other";
}

// Compares with what toString writes, so the spellings live in one place and the match is exact,
// including case. A new shape must also join allAspectFamilies to be readable.
template <> std::optional<AspectFamily> fromString<AspectFamily>(std::string_view text) {
    for (auto family : allAspectFamilies)
        if (text == toString(family))
            return family;
    return std::nullopt;
}

AspectFamily classifyAspect(std::int64_t width, std::int64_t height, double tolerance) {
    // Keeps a zero height out of the division below.
    if (width < 1 || height < 1)
        return AspectFamily::other;
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    const std::pair<AspectFamily, double> references[] = {{AspectFamily::wide16x9, 16.0 / 9.0},
                                                          {AspectFamily::vertical9x16, 9.0 / 16.0},
                                                          {AspectFamily::square1x1, 1.0},
                                                          {AspectFamily::tall4x5, 0.8}};
    // The deviation is relative to the reference. At a tolerance of 0.02, 1920x1072 (1.791, off by
    // 0.7%) is wide and 1920x1040 (1.846, off by 3.8%) is other. The four ranges do not overlap at
    // that tolerance, so the order matters only for a much larger one.
    for (auto [family, reference] : references)
        if (std::abs(ratio - reference) / reference <= tolerance)
            return family;
    return AspectFamily::other;
}

namespace PlatformZoneCatalog {

// The rectangles are x, y, width, height and meet without overlapping. On 1080x1920 they cover the
// top 240 rows, everything from row 1260 down, 120 columns on the left, and on the right 120
// columns that widen to 300 from row 840.
const PlatformZone& tiktok() {
    // The fractions of ninths and eighteenths are exact ratios of a 1080-wide frame, not rounded decimals.
    static const PlatformZone zone{"tiktok",
                                   "TikTok",
                                   AspectFamily::vertical9x16,
                                   "https://ads.tiktok.com/help/article/video-ads-specifications",
                                   "2026-09-01",
                                   {
                                       {0, 0, 1, 0.125},
                                       {0, 0.65625, 1, 0.34375},
                                       {0, 0.125, 1.0 / 9.0, 0.53125},
                                       {8.0 / 9.0, 0.125, 1.0 / 9.0, 0.3125},
                                       {13.0 / 18.0, 0.4375, 5.0 / 18.0, 0.21875},
                                   }};
    return zone;
}

// Bands at the top and bottom with a strip down each side between them, again without overlap: the
// side strips run from 0.14 to 0.65, where the bottom band starts. The clear area is 88% of the
// width and 51% of the height.
const PlatformZone& metaReelsStories() {
    static const PlatformZone zone{"meta-reels-stories",
                                   "Reels / Stories",
                                   AspectFamily::vertical9x16,
                                   "https://www.facebook.com/business/ads-guide/update/image/instagram-reels",
                                   "2026-09-01",
                                   {
                                       {0, 0, 1, 0.14},
                                       {0, 0.65, 1, 0.35},
                                       {0, 0.14, 0.06, 0.51},
                                       {0.94, 0.14, 0.06, 0.51},
                                   }};
    return zone;
}

// The list holds its own copies, so its elements have other addresses than the objects returned by
// the two functions above.
const std::vector<PlatformZone>& all() {
    static const std::vector<PlatformZone> zones{tiktok(), metaReelsStories()};
    return zones;
}

// Empty for a shape that no platform has zones for.
std::vector<PlatformZone> zones(AspectFamily family) {
    std::vector<PlatformZone> out;
    for (const auto& zone : all())
        if (zone.aspect == family)
            out.push_back(zone);
    return out;
}

// The id must match exactly. An unknown one gives an empty result, which lets a caller pass over
// it.
std::optional<PlatformZone> zone(std::string_view id) {
    for (const auto& zone : all())
        if (zone.id == id)
            return zone;
    return std::nullopt;
}

} // namespace PlatformZoneCatalog

} // namespace trellmoor
