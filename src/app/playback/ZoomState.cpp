/*
 * Does the zoom and pan arithmetic for a picture in a pane and draws nothing itself.
 * setContainerSize() supplies the pane and fitted sizes that the other methods divide by and clamp
 * against, so it has to succeed before their answers mean much. The pan limits depend on the
 * scale, so set(), toggle() and panBy() settle the pan for the scale they leave behind. The menu
 * functions at the end only read this state.
 */
#include "app/playback/ZoomState.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

// Clamps into -limit … +limit. A pan that is not a number would hide the picture, so it counts as 0.
double clampAxis(double value, double limit) {
    // Comparisons with NaN are false, so std::clamp would pass it through.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, -limit, limit);
}

double axisLimit(double picture, double scale, double viewport) {
    // Half of what overhangs the viewport: 800 points at scale 2 in a viewport of 1000 may move
    // 300 either way.
    double limit = (picture * scale - viewport) / 2;
    return limit > 0 ? limit : 0;
}

} // namespace

ZoomState::Size ZoomState::fittedPicture(Size size, std::int64_t videoWidth, std::int64_t videoHeight) {
    if (!(size.width > 0))
        return {};
    if (size.height > 0 && videoWidth >= 1 && videoHeight >= 1) {
        double aspect = static_cast<double>(videoWidth) / static_cast<double>(videoHeight);
        // A picture narrower than the pane fills its height, otherwise its width: 1920 × 1080 in
        // 1000 × 1000 becomes 1000 × 562.5.
        if (aspect < size.width / size.height)
            return {size.height * aspect, size.height};
        return {size.width, size.width / aspect};
    }
    return {};
}

ZoomState::Size ZoomState::viewport(double availableWidth, std::int64_t videoWidth, std::int64_t videoHeight,
                                    std::optional<double> maxHeight) {
    if (!(availableWidth > 1) || videoWidth < 1 || videoHeight < 1)
        return {};
    double height = availableWidth / (static_cast<double>(videoWidth) / static_cast<double>(videoHeight));
    // The width stays as it is when the height is capped, so the pane can end up wider than the
    // picture's shape.
    if (maxHeight && *maxHeight < height)
        height = *maxHeight;
    return {availableWidth, std::max(height, 1.0)};
}

double ZoomState::pixelScale(std::int64_t videoWidth) const {
    if (pictureSize.width > 1 && videoWidth >= 1)
        return static_cast<double>(videoWidth) / pictureSize.width;
    return 1;
}

double ZoomState::percent(std::int64_t videoWidth) const {
    double pixels = pixelScale(videoWidth);
    if (!(pixels > 0))
        return 100;
    return scale / pixels * 100;
}

bool ZoomState::showsActualPixels(std::int64_t videoWidth) const {
    // The slack of 0.1 % keeps a scale that rounding left just below actual pixels from counting
    // as smaller.
    return scale >= 0.999 * pixelScale(videoWidth);
}

ZoomState::Size ZoomState::clamped(Size offset, double atScale) const {
    return {clampAxis(offset.width, axisLimit(pictureSize.width, atScale, viewportSize.width)),
            clampAxis(offset.height, axisLimit(pictureSize.height, atScale, viewportSize.height))};
}

NormalizedPoint ZoomState::normalizedPoint(QPointF point) const {
    if (!(pictureSize.width > 0) || !(pictureSize.height > 0) || !(scale > 0))
        return {0.5, 0.5};
    // Undoes the drawing steps in reverse: centre and pan, then scale, then size. With picture and
    // viewport 1000 wide, scale 2 and no pan, x = 750 gives 0.625. Points beside the picture give
    // values outside 0 … 1.
    double x = ((point.x() - viewportSize.width / 2 - pan.width) / scale) / pictureSize.width + 0.5;
    double y = ((point.y() - viewportSize.height / 2 - pan.height) / scale) / pictureSize.height + 0.5;
    return {x, y};
}

ZoomState::Size ZoomState::panCentring(NormalizedPoint point, double atScale) const {
    // For a width of 1000 at scale 2, point 0.9 asks for -800; a viewport of 1000 limits that to
    // -500.
    Size offset{pictureSize.width * (0.5 - point.x) * atScale,
                pictureSize.height * (0.5 - point.y) * atScale};
    return clamped(offset, atScale);
}

void ZoomState::set(double newScale, std::optional<NormalizedPoint> anchor) {
    // A scale that is not a number would leave nothing to draw; it means fit.
    double s = newScale;
    if (!(s > 1))
        s = 1;
    else if (s > maxScale)
        s = maxScale;
    // The pan is worked out from `s`, since `scale` still holds the old value here.
    if (s <= 1)
        pan = {};
    else if (anchor)
        pan = panCentring(*anchor, s);
    else
        pan = clamped(pan, s);
    scale = s;
}

void ZoomState::toggle(NormalizedPoint point, std::int64_t videoWidth) {
    if (isZoomed()) {
        pan = {};
        scale = 1;
        return;
    }
    // At least 2, so a video smaller than its pane still enlarges: a pixel scale of 0.5 gives 2,
    // and 4 stays 4.
    double target = std::min(std::max(pixelScale(videoWidth), 2.0), maxScale);
    pan = panCentring(point, target);
    scale = target;
}

void ZoomState::panBy(Size translation, Size start) {
    // `translation` counts from the start of the drag, so adding it to the current pan would count
    // earlier movement again.
    pan = clamped({start.width + translation.width, start.height + translation.height}, scale);
}

double ZoomState::commandScale(ZoomCommand command, std::int64_t videoWidth) const {
    switch (command) {
    case ZoomCommand::fit:
        return 1;
    case ZoomCommand::actualPixels:
        if (pictureSize.width > 1 && videoWidth >= 1)
            return std::max(static_cast<double>(videoWidth) / pictureSize.width, 1.0);
        return 1;
    case ZoomCommand::zoomIn:
        // May leave 1 … 32; set() brings it back.
        return scale * 2;
    case ZoomCommand::zoomOut:
        return scale * 0.5;
    }
    return scale;
}

void ZoomState::apply(ZoomCommand command, std::int64_t videoWidth) {
    set(commandScale(command, videoWidth), std::nullopt);
}

bool ZoomState::setContainerSize(Size size, std::int64_t videoWidth, std::int64_t videoHeight) {
    // Refusals come before any field is written, so a false answer leaves the state untouched.
    if (size == viewportSize || !(size.width > 0) || !(size.height > 0) || videoWidth < 1 || videoHeight < 1)
        return false;
    Size fitted = fittedPicture(size, videoWidth, videoHeight);
    if (!(fitted.width > 0))
        return false;
    // Both sizes must be stored before set(), which clamps the pan against them.
    viewportSize = size;
    pictureSize = fitted;
    set(scale, std::nullopt);
    return true;
}

std::vector<ZoomState::Stop> ZoomState::stops(std::int64_t videoWidth) const {
    std::vector<Stop> out{{"Fit", 1.0}};
    double pixels = pixelScale(videoWidth);
    for (int percentage : {100, 200, 400}) {
        // With a pixel scale of 0.5, 100% and 200% come to 0.5 and 1 and are dropped, while 400%
        // stays at 2.
        double s = pixels * percentage / 100;
        // A stop within 2 % of the fitted size (or below it) would only repeat Fit.
        if (s > 1.02)
            out.push_back({Text::format("%d%%", percentage), std::min(s, maxScale)});
    }
    return out;
}

namespace ZoomMenu {

std::string label(const ZoomState& zoom, std::int64_t videoWidth) {
    if (!zoom.isZoomed())
        return "Fit";
    double rounded = std::round(zoom.percent(videoWidth));
    return Text::format("%lld%%", static_cast<long long>(Text::toInt64Or(rounded, 0)));
}

std::vector<Item> items(const ZoomState& zoom, std::int64_t videoWidth) {
    std::vector<Item> out;
    for (const auto& stop : zoom.stops(videoWidth)) {
        // Between stops nothing is checked: scale 3 matches neither 2 nor 4.
        bool checked = std::abs(stop.scale - zoom.scale) < std::max(0.01 * stop.scale, 0.01);
        out.push_back({stop.label, stop.scale, checked});
    }
    return out;
}

} // namespace ZoomMenu

} // namespace trellmoor
