/*
 * Stores the enabled and the known profile ids as two JSON arrays and rebuilds the selection from
 * them. The known list is what lets loading tell a profile the user turned off from one that was
 * not there at the last save. Anything unreadable falls back to defaults instead of failing.
 */
#include "app/model/ProfileSelection.h"

#include "kit/base/Json.h"

#include <optional>

namespace trellmoor::ProfileSelectionStore {

namespace {

// A stored list of texts; nothing when the key is missing or holds anything else.
std::optional<std::vector<std::string>> storedList(const Settings& settings, const char* key) {
    std::optional<std::string> text = settings.text(key);
    if (!text)
        return std::nullopt;
    try {
        Json json = parseJson(*text);
        if (!json.is_array())
            return std::nullopt;
        std::vector<std::string> list;
        for (const auto& element : json) {
            // One element of another type rejects the whole list, so a damaged selection is not
            // read back in part.
            if (!element.is_string())
                return std::nullopt;
            list.push_back(element.get<std::string>());
        }
        return list;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// std::set<std::string> already iterates in ascending character-code order.
void storeList(Settings& settings, const char* key, const std::set<std::string>& ids) {
    Json list = Json::array();
    for (const auto& id : ids)
        list.push_back(id);
    // With the `replace` handler, invalid UTF-8 in an id is written as a replacement character;
    // the strict default would throw.
    settings.setText(key, list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

void save(Settings& settings, const std::set<std::string>& enabled, const std::vector<Profile>& known) {
    storeList(settings, enabledKey, enabled);
    // Only profiles present now are written, so one that is absent during a save counts as new
    // when it returns.
    std::set<std::string> knownIDs;
    for (const auto& profile : known)
        knownIDs.insert(profile.id);
    storeList(settings, knownKey, knownIDs);
}

std::set<std::string> defaultSelection(const std::vector<Profile>& profiles) {
    std::set<std::string> ids;
    for (const auto& profile : profiles)
        if (profile.group == ProfileGroup::digital)
            ids.insert(profile.id);
    return ids;
}

std::set<std::string> load(const Settings& settings, const std::vector<Profile>& available) {
    std::set<std::string> availableIDs;
    for (const auto& profile : available)
        availableIDs.insert(profile.id);

    auto enabled = storedList(settings, enabledKey);
    if (!enabled)
        return defaultSelection(available);

    std::set<std::string> known = availableIDs;
    if (auto stored = storedList(settings, knownKey))
        known = std::set<std::string>(stored->begin(), stored->end());

    // Example: known is {A, B}, enabled is {A}, and A, B, C and D are available, of which C is
    // digital and D is not. C and D are fresh, and the result is {A, C}; B stays off because it is
    // known.
    std::vector<Profile> fresh;
    for (const auto& profile : available)
        if (!known.count(profile.id))
            fresh.push_back(profile);

    std::set<std::string> result = defaultSelection(fresh);
    for (const auto& id : *enabled)
        if (availableIDs.count(id))
            result.insert(id);
    return result;
}

} // namespace trellmoor::ProfileSelectionStore
