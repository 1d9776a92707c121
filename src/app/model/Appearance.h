#pragma once

// The window appearance the user picks, and the fixed interface colours every view shares.

#include "kit/base/Json.h"

#include <QColor>

#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

// In menu order. Raw values "dark", "light", "system"; reading one matches exactly, case included.
enum class AppearanceMode { dark, light, system };

std::string toString(AppearanceMode mode);
template <> std::optional<AppearanceMode> fromString<AppearanceMode>(std::string_view text);

// The mode a stored setting asks for: "light" and "system" as written, anything else or nothing gives dark.
AppearanceMode storedAppearance(const std::optional<std::string>& text);

// The settings key the mode is stored under.
inline constexpr const char* appearanceKey = "appearance";

// The interface colours: sRGB, opaque, the same in every appearance mode.
namespace Theme {

const QColor& ground();      // the window, its panes and lists
const QColor& raised();      // raised panels and fields
const QColor& hairline();    // hairlines and borders
const QColor& readout();     // behind meters, live instruments and scopes
const QColor& pictureWell(); // behind the picture; the same colour as readout
const QColor& pass();
const QColor& warn(); // the amber ink's colour
const QColor& fail();
const QColor& marking(); // the red ink's colour: the ring that marks a finding on the picture

} // namespace Theme

} // namespace trellmoor
