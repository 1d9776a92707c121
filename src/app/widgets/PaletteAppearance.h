#pragma once

// Puts an appearance mode into effect: the Fusion style with a dark or a light palette, or for "Match
// System" the palette the platform theme gave at start-up (Qt cannot ask for the system's colour
// scheme). The palette reaches the menu bar, menus, pop-overs, dialogs and tool tips; the window's own
// surfaces carry the fixed surface palette in every mode (Style::surfacePalette), and the style sees to
// it that widgets drawn through a style sheet there take it too, whenever they are built. Scroll bars
// are drawn dark in every mode, also those created later, because the style itself draws them with the
// dark palette. The same style makes every slider of the window jump to a click on its track.

#include "app/model/Seams.h"

#include <QPalette>

namespace trellmoor {

class PaletteAppearance : public AppearanceApplier {
public:
    // Remembers the start-up palette and installs the style; needs the application object.
    PaletteAppearance();
    void apply(AppearanceMode mode) override;

    static QPalette darkPalette();
    static QPalette lightPalette();
    const QPalette& systemPalette() const { return system_; }

private:
    QPalette system_;
};

} // namespace trellmoor
