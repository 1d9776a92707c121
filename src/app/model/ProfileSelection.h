#pragma once

// Which platform profiles the user has enabled, kept across runs. Profiles that were present at the
// last save keep the user's choice; profiles shipped since then count as new and are enabled when they
// belong to the digital group. Both lists are stored as JSON text under their settings keys, sorted
// ascending: a native settings list reads back wrong when it is empty or has one element.

#include "app/model/Seams.h"
#include "kit/profiles/Profile.h"

#include <set>
#include <string>
#include <vector>

namespace trellmoor::ProfileSelectionStore {

inline constexpr const char* enabledKey = "profiles.enabled";
inline constexpr const char* knownKey = "profiles.known";

// Writes the enabled ids and the ids of every profile now present, each list sorted ascending.
void save(Settings& settings, const std::set<std::string>& enabled, const std::vector<Profile>& known);

// The ids of the digital profiles.
std::set<std::string> defaultSelection(const std::vector<Profile>& profiles);

// The enabled ids: the stored ones that are still available, joined with the default of the profiles
// that are new since the last save. Without a stored selection (or one that is not a list of texts), the
// default of every available profile; without a stored known list, no profile counts as new.
std::set<std::string> load(const Settings& settings, const std::vector<Profile>& available);

} // namespace trellmoor::ProfileSelectionStore
