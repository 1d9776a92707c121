#pragma once

// The scope switches: where they are remembered and what the "Scopes" button's pop-over and the
// picture's context menu list.

#include "app/playback/GuidesMenu.h"
#include "kit/signal/Scopes.h"

#include <string>
#include <vector>

class QSettings;

namespace trellmoor {

namespace ScopeKeys {
inline constexpr const char* waveform = "scopes.waveform";
inline constexpr const char* parade = "scopes.parade";
inline constexpr const char* vectorscope = "scopes.vectorscope";
inline constexpr const char* outOfRange = "scopes.outOfRange";
} // namespace ScopeKeys

// The switches from the application's settings; an absent key is off, so every scope is off at first.
ScopeOptions loadScopeOptions();
ScopeOptions loadScopeOptions(const QSettings& settings);
// Writes all four keys.
void saveScopeOptions(const ScopeOptions& options);
void saveScopeOptions(const ScopeOptions& options, QSettings& settings);

namespace ScopesMenu {

inline constexpr const char* title = "Scopes";
// The switches are named by their settings keys (ScopeKeys).

// "waveform.circle.fill" while any switch is on, else "waveform.circle".
std::string symbol(const ScopeOptions& options);
// "Waveform", "RGB parade", "Vectorscope", a divider, "Highlight out-of-range picture".
std::vector<ChecklistItem> items(const ScopeOptions& options);
ScopeOptions toggled(const ScopeOptions& options, const std::string& id, bool on);

// The picture's context menu: the guide switches and, when the owner has scopes, a divider, the
// "Scopes" heading and the scope switches.
std::vector<ChecklistItem> pictureMenu(const GuideOptions& guides, AspectFamily aspect,
                                       bool hasDetectedPicture, const ScopeOptions* scopes);

} // namespace ScopesMenu

} // namespace trellmoor
