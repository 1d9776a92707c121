#pragma once

// Positions in fractions of the picture: 0 to 1 across its width and height, origin at the top left,
// y growing downwards. The records keep whatever values they are given; nothing clamps them.

#include "kit/base/Json.h"

#include <QPointF>
#include <QRectF>

namespace trellmoor {

struct NormalizedPoint {
    double x = 0;
    double y = 0;

    static NormalizedPoint from(const QPointF& point) { return {point.x(), point.y()}; }
    QPointF point() const { return {x, y}; }

    bool operator==(const NormalizedPoint&) const = default;
};

struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Stores the rectangle's minimum corner and its size, so a rectangle given with a negative width or
    // height is kept in its normalized form.
    static NormalizedRect from(const QRectF& rect) {
        QRectF n = rect.normalized();
        return {n.x(), n.y(), n.width(), n.height()};
    }
    QRectF rect() const { return {x, y, width, height}; }

    bool operator==(const NormalizedRect&) const = default;
};

inline void to_json(Json& j, const NormalizedPoint& v) {
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
}

inline void from_json(const Json& j, NormalizedPoint& v) {
    v.x = jsonRequired<double>(j, "x");
    v.y = jsonRequired<double>(j, "y");
}

inline void to_json(Json& j, const NormalizedRect& v) {
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
}

inline void from_json(const Json& j, NormalizedRect& v) {
    v.x = jsonRequired<double>(j, "x");
    v.y = jsonRequired<double>(j, "y");
    v.width = jsonRequired<double>(j, "width");
    v.height = jsonRequired<double>(j, "height");
}

} // namespace trellmoor
