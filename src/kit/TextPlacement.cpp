/*
 * Measures where on-screen text sits in the picture and how much of a platform's zones covers it,
 * and supplies a scratch path and sampling rate for reading it. Rectangles are normalized before
 * use, so a negative width or height does no harm.
 */
#include "kit/TextPlacement.h"

#include "kit/Text.h"

#include <QDir>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <algorithm>

namespace trellmoor {

double TextPlacement::reach(const NormalizedRect& rect) {
    QRectF r = rect.rect().normalized();
    // A left of 0.1 and right of 0.6 give 2 * max(0.4, 0.1) = 0.8; 1 touches the picture's edge.
    double horizontal = 2 * std::max(0.5 - r.left(), r.right() - 0.5);
    double vertical = 2 * std::max(0.5 - r.top(), r.bottom() - 0.5);
    return std::max({horizontal, vertical, 0.0});
}

double TextPlacement::coverage(const NormalizedRect& rect, const PlatformZone& zone) {
    QRectF box = rect.rect().normalized();
    double area = box.width() * box.height();
    // Written negated so that a NaN area also returns 0 before the division.
    if (!(area > 0))
        return 0;
    double covered = 0;
    for (const auto& region : zone.regions) {
        // Rectangles that only touch along an edge intersect in an empty rectangle and add nothing.
        QRectF common = box.intersected(region.rect.rect().normalized());
        if (!common.isEmpty())
            covered += common.width() * common.height();
    }
    // Overlapping regions each add their share, so the sum can exceed the box.
    return std::min(1.0, covered / area);
}

std::filesystem::path TextPlacementReader::scratchDirectory() {
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return std::filesystem::path(QDir::tempPath().toStdString()) / ("textscan-" + uuid.toStdString());
}

double TextPlacementReader::sampleRate(double duration) {
    return duration > 120 ? 1.0 : 2.0;
}

} // namespace trellmoor
