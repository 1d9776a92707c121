#pragma once

// The compare screen's grid: tiles whose pictures keep their clip's shape, packed at one common picture
// height into centred rows that never mix aspect families, and the largest such height at which every
// tile fits without scrolling. Units are layout points; the origin is the top left, y grows downward.

#include "kit/profiles/PlatformZones.h"

#include <array>
#include <vector>

namespace trellmoor::CompareLayout {

// The order in which aspect families are shown.
inline constexpr std::array<AspectFamily, 5> familyOrder{AspectFamily::wide16x9, AspectFamily::square1x1,
                                                         AspectFamily::tall4x5, AspectFamily::vertical9x16,
                                                         AspectFamily::other};
// No tile picture is fitted lower than this.
inline constexpr double minimumHeight = 90;

struct Item {
    // Tiles of different groups never share a row.
    int group = 0;
    // Picture width ÷ height.
    double aspect = 16.0 / 9.0;
    bool operator==(const Item&) const = default;
};

struct Placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Placement&) const = default;
};

struct Layout {
    // One per item, in item order.
    std::vector<Placement> placements;
    double height = 0;
};

// The family's index in familyOrder; 5 for one not listed.
int rank(AspectFamily family);
// Tile indices sorted by the rank of their family, ties in tile order.
std::vector<int> order(const std::vector<AspectFamily>& families);
// Lays the tiles out at `tileHeight` (lower where the width demands it) in rows that may overrun the
// width by half a point; each row is centred, its tiles stand on a common bottom line, and under it come
// the label band and the gap.
Layout place(const std::vector<Item>& items, double tileHeight, double width, double spacing, double label);
// The picture height at which all tiles fit into `height`: minimumHeight when even that does not fit,
// maxHeight() when that fits, otherwise the largest whole height found by bisection.
double fitHeight(const std::vector<Item>& items, double width, double height, double spacing, double label);
// The available height less one label band, never below minimumHeight.
double maxHeight(double height, double label);

} // namespace trellmoor::CompareLayout
