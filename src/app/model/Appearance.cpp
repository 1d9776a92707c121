/*
 * Turns the appearance setting into text and back, and hands out the interface colours. Both
 * conversions walk one small table, and storedAppearance adds the fallback for a setting that is
 * absent or unreadable. The colours are function-local statics, built on first use and then shared
 * by reference.
 */
#include "app/model/Appearance.h"

#include "kit/review/AnnotationRenderer.h"

namespace trellmoor {

namespace {

struct ModeName {
    AppearanceMode mode;
    const char* raw;
};
// Each mode needs a row here: one without it would be written as "dark" and so come back as dark.
constexpr ModeName modeNames[] = {
    {AppearanceMode::dark, "dark"},
    {AppearanceMode::light, "light"},
    {AppearanceMode::system, "system"},
};

} // namespace

std::string toString(AppearanceMode mode) {
    for (const auto& m : modeNames)
        if (m.mode == mode)
            return m.raw;
    return "dark";
}

template <> std::optional<AppearanceMode> fromString<AppearanceMode>(std::string_view text) {
    for (const auto& m : modeNames)
        if (text == m.raw)
            return m.mode;
    return std::nullopt;
}

AppearanceMode storedAppearance(const std::optional<std::string>& text) {
    // A stored "Light" matches no row, so fromString gives nothing and value_or turns that into
    // dark.
    return text ? fromString<AppearanceMode>(*text).value_or(AppearanceMode::dark) : AppearanceMode::dark;
}

namespace Theme {

const QColor& ground() {
    static const QColor colour(23, 24, 28);
    return colour;
}

const QColor& raised() {
    static const QColor colour(38, 40, 46);
    return colour;
}

const QColor& hairline() {
    static const QColor colour(51, 54, 61);
    return colour;
}

const QColor& readout() {
    static const QColor colour(28, 30, 35);
    return colour;
}

const QColor& pictureWell() {
    return readout();
}

const QColor& pass() {
    static const QColor colour = QColor::fromRgbF(0.29f, 0.871f, 0.502f);
    return colour;
}

const QColor& warn() {
    // Asked of the renderer once, on the first call; later calls return that stored copy.
    static const QColor colour = AnnotationRenderer::color(AnnotationStroke::Ink::amber);
    return colour;
}

const QColor& fail() {
    static const QColor colour = QColor::fromRgbF(0.973f, 0.443f, 0.443f);
    return colour;
}

const QColor& marking() {
    static const QColor colour = AnnotationRenderer::color(AnnotationStroke::Ink::red);
    return colour;
}

} // namespace Theme

} // namespace trellmoor
