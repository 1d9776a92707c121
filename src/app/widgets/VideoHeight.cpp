/*
 * Reads and writes one number in the application's settings, giving 460 when the stored value is
 * absent, does not convert to a number or is not finite.
 */
#include "app/widgets/VideoHeight.h"

#include <QSettings>

#include <cmath>

namespace trellmoor {

namespace {

constexpr const char* videoHeightKey = "videoHeight";
constexpr double defaultVideoHeight = 460;

} // namespace

double storedVideoHeight() {
    bool ok = false;
    double height = QSettings().value(videoHeightKey).toDouble(&ok);
    return ok && std::isfinite(height) ? height : defaultVideoHeight;
}

void storeVideoHeight(double height) {
    QSettings().setValue(videoHeightKey, height);
}

} // namespace trellmoor
