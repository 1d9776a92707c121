#pragma once

// Zooming and panning the player's picture as a plain value. Scale 1 is the whole picture fitted into
// the pane; the picture is drawn pictureSize × scale large, centred on the pane's centre moved by `pan`.
// Actual pixels (one picture pixel per point) is the pixel scale: the video's width over the fitted
// width. Sizes and viewport points are in points; picture points are fractions of the picture.

#include "kit/base/Geometry.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

enum class ZoomCommand { fit, actualPixels, zoomIn, zoomOut };

struct ZoomState {
    // Width and height in points. Compared exactly (QSizeF compares fuzzily).
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    struct Stop {
        std::string label;
        double scale = 1;
        bool operator==(const Stop&) const = default;
    };

    static constexpr double maxScale = 32.0;

    double scale = 1.0;
    // Offset of the enlarged picture's centre from the viewport's centre; positive moves right and down.
    Size pan;
    Size viewportSize;
    // The picture fitted into the viewport at scale 1.
    Size pictureSize;

    bool operator==(const ZoomState&) const = default;

    // The picture fitted into `size`, letterboxed or pillarboxed; 0 × 0 without a usable size or video.
    static Size fittedPicture(Size size, std::int64_t videoWidth, std::int64_t videoHeight);
    // The pane for an available width: the picture's shape, no higher than `maxHeight`, at least 1 high.
    static Size viewport(double availableWidth, std::int64_t videoWidth, std::int64_t videoHeight,
                         std::optional<double> maxHeight);

    // Video width over the fitted width; 1 until the picture has a size.
    double pixelScale(std::int64_t videoWidth) const;
    // 100 at actual pixels, 50 for a fitted picture shown at half its pixel size.
    double percent(std::int64_t videoWidth) const;
    // Above 1.001: a scale of 1.001 still counts as fitted.
    bool isZoomed() const { return scale > 1.001; }
    // Whether the picture is shown at actual pixels or larger, for choosing the magnification filter.
    bool showsActualPixels(std::int64_t videoWidth) const;

    // `pan` kept within the limits at which the enlarged picture leaves no gap at an edge (and stays
    // centred along an axis where it is smaller than the viewport).
    Size clamped(Size pan, double scale) const;
    // The picture point under a viewport point; the centre when the picture has no size.
    NormalizedPoint normalizedPoint(QPointF viewportPoint) const;
    // The pan that brings a picture point to the viewport's centre at `scale`, clamped.
    Size panCentring(NormalizedPoint point, double scale) const;

    // Sets the scale within 1 … 32: at 1 the pan is zero; otherwise the anchor is brought to the centre,
    // or without one the current pan is clamped for the new scale.
    void set(double scale, std::optional<NormalizedPoint> anchor);
    // The double-click: back to fit when zoomed, otherwise to actual pixels (2 to 32) on the point.
    void toggle(NormalizedPoint point, std::int64_t videoWidth);
    // A drag: the pan it started from plus its total translation, clamped.
    void panBy(Size translation, Size start);

    // The scale a keyboard command asks for (before the clamps of set()).
    double commandScale(ZoomCommand command, std::int64_t videoWidth) const;
    // set() with the command's scale and no anchor.
    void apply(ZoomCommand command, std::int64_t videoWidth);
    // Takes a new pane size: the fitted picture is recomputed and the pan re-clamped, keeping the scale.
    // Does nothing (and answers false) for the same size, a size without area or an unknown video size.
    bool setContainerSize(Size size, std::int64_t videoWidth, std::int64_t videoHeight);

    // "Fit", then 100%, 200% and 400% of actual pixels where they lie more than 2 % above fit.
    std::vector<Stop> stops(std::int64_t videoWidth) const;
};

// The transport bar's zoom menu: its label, its items and its fixed texts.
namespace ZoomMenu {

inline constexpr const char* symbol = "plus.magnifyingglass";
inline constexpr const char* checkSymbol = "checkmark";
inline constexpr const char* help = "Zoom the picture for a closer look";
inline constexpr const char* hint = "Double-click the picture to zoom to a spot. Drag to move around.";

struct Item {
    std::string label;
    double scale = 1;
    bool checked = false;
    bool operator==(const Item&) const = default;
};

// "Fit" while not zoomed, otherwise the percentage rounded half away from zero, "200%".
std::string label(const ZoomState& zoom, std::int64_t videoWidth);
// One item per stop; the stop within max(1 % of its scale, 0.01) of the current scale is checked.
std::vector<Item> items(const ZoomState& zoom, std::int64_t videoWidth);

} // namespace ZoomMenu

} // namespace trellmoor
