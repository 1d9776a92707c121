/*
 * Packs tiles greedily into rows and searches for the picture height whose packing fits. place()
 * sizes each tile first, then walks the items once, closing a row when the group changes or the
 * next tile would overrun the width. fitHeight() has no formula of its own: it runs place() at
 * trial heights and compares the resulting total. Nothing is kept between calls.
 */
#include "app/playback/CompareLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trellmoor::CompareLayout {

int rank(AspectFamily family) {
    for (std::size_t i = 0; i < familyOrder.size(); ++i)
        if (familyOrder[i] == family)
            return static_cast<int>(i);
    return static_cast<int>(familyOrder.size());
}

std::vector<int> order(const std::vector<AspectFamily>& families) {
    std::vector<int> indices(families.size());
    std::iota(indices.begin(), indices.end(), 0);
    std::stable_sort(indices.begin(), indices.end(),
                     [&](int a, int b) { return rank(families[a]) < rank(families[b]); });
    return indices;
}

Layout place(const std::vector<Item>& items, double tileHeight, double width, double spacing, double label) {
    Layout layout;
    if (items.empty() || !(width > 0))
        return layout;

    std::vector<double> heights(items.size()), widths(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        double aspect = items[i].aspect;
        // A flat or missing shape still gets a sliver of a tile rather than a division by zero.
        if (!(aspect >= 0.01))
            aspect = 0.01;
        // The second term keeps a wide tile inside the width: at width 800 and aspect 2, a
        // tileHeight of 500 becomes 400 and the tile is exactly 800 wide.
        heights[i] = std::min(tileHeight, width / aspect);
        widths[i] = heights[i] * aspect;
    }

    layout.placements.resize(items.size());
    std::vector<std::size_t> row;
    double rowWidth = 0;
    double top = 0;
    auto closeRow = [&] {
        double rowHeight = 0;
        for (auto i : row)
            rowHeight = std::max(rowHeight, heights[i]);
        double x = (width - rowWidth) / 2;
        // A row may be up to half a point wider than the width, which would put its start left of
        // 0.
        if (x < 0)
            x = 0;
        for (auto i : row) {
            layout.placements[i] = {x, top + rowHeight - heights[i], widths[i], heights[i]};
            x += widths[i] + spacing;
        }
        top += rowHeight + label + spacing;
        row.clear();
        rowWidth = 0;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!row.empty() &&
            (items[i].group != items[row.back()].group || width + 0.5 < rowWidth + spacing + widths[i]))
            closeRow();
        rowWidth = row.empty() ? widths[i] : rowWidth + spacing + widths[i];
        row.push_back(i);
    }
    closeRow();
    // The gap below the last row is taken off again; its label band stays.
    layout.height = std::max(top - spacing, 0.0);
    return layout;
}

double maxHeight(double height, double label) {
    double available = height - label;
    return available > minimumHeight ? available : minimumHeight;
}

double fitHeight(const std::vector<Item>& items, double width, double height, double spacing, double label) {
    double limit = height + 0.5;
    if (place(items, minimumHeight, width, spacing, label).height > limit)
        return minimumHeight;
    double hi = maxHeight(height, label);
    if (place(items, hi, width, spacing, label).height <= limit)
        return hi;
    double lo = minimumHeight;
    // At each step lo is a height that fits and hi one that does not. Thirty halvings shrink the
    // gap between them about a billionfold.
    for (int step = 0; step < 30; ++step) {
        double mid = (lo + hi) * 0.5;
        if (place(items, mid, width, spacing, label).height <= limit)
            lo = mid;
        else
            hi = mid;
    }
    return std::floor(lo);
}

} // namespace trellmoor::CompareLayout
