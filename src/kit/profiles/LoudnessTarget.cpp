/*
 * Folds the loudness rules of several profiles into one loudness scale and one true-peak limit for
 * display. The across functions do all the folding, in a single pass over the profiles; the
 * captions, marks, band and limit test only read the result. In a folded target, kind decides
 * which fields count, so each reader looks at it before touching a value.
 */
#include "kit/profiles/LoudnessTarget.h"

#include "kit/base/Text.h"

#include <algorithm>

namespace trellmoor {

LoudnessTarget LoudnessTarget::across(const std::vector<Profile>& profiles) {
    std::vector<float> targets;
    std::optional<double> tolerance;
    for (const auto& profile : profiles) {
        if (!profile.loudness || !profile.loudness->targetLKFS)
            continue;
        // Narrowed before duplicates are removed, so targets that are equal as floats merge into
        // one.
        targets.push_back(static_cast<float>(*profile.loudness->targetLKFS));
        if (auto given = profile.loudness->toleranceLU)
            tolerance = tolerance ? std::min(*tolerance, *given) : *given;
    }
    // unique drops only neighbouring repeats, so the sort must come first: -14, -24, -14 becomes
    // -24, -14. It also gives the ascending order that the captions and marks rely on.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    if (targets.empty())
        return none();
    // The tolerances are dropped here, as no one band fits several targets.
    if (targets.size() > 1)
        return several(std::move(targets));
    return single(targets.front(), static_cast<float>(tolerance.value_or(2.0)));
}

// Empty for several targets as well as for none, so a caller cannot tell those two apart from this
// alone.
std::optional<std::pair<float, float>> LoudnessTarget::band() const {
    if (kind != Kind::single)
        return std::nullopt;
    return std::pair{target, tolerance};
}

std::string LoudnessTarget::caption() const {
    switch (kind) {
    case Kind::single:
        return "target " + Text::shortDecimal(target) + " ± " + Text::shortDecimal(tolerance);
    case Kind::several: {
        std::vector<std::string> parts;
        for (float value : targets)
            parts.push_back(Text::shortDecimal(value));
        return "targets " + Text::join(parts, " and ");
    }
    case Kind::none:
        break;
    }
    // Also reached by a kind outside the enumeration.
    return "no target for the selected platforms";
}

std::vector<float> LoudnessTarget::marks() const {
    switch (kind) {
    case Kind::single:
        return {target};
    case Kind::several:
        return targets;
    case Kind::none:
        break;
    }
    return {};
}

// Floats are compared exactly, which suits values that are copied and not computed.
bool LoudnessTarget::operator==(const LoudnessTarget& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::single:
        return target == other.target && tolerance == other.tolerance;
    case Kind::several:
        return targets == other.targets;
    case Kind::none:
        break;
    }
    return true;
}

std::optional<TruePeakRule> TruePeakRule::across(const std::vector<Profile>& profiles) {
    std::optional<double> floor;
    // Kept apart from anyCeiling so a profile without a floor cannot narrow the window: one with
    // -10 to -2 and another with only a ceiling of -6 give the window -10 to -2.
    std::optional<double> windowCeiling; // among the rules that set a floor
    std::optional<double> anyCeiling;
    // The first value replaces the empty state; later ones can only bring it down.
    auto lower = [](std::optional<double>& current, double value) {
        current = current ? std::min(*current, value) : value;
    };
    for (const auto& profile : profiles) {
        if (!profile.loudness)
            continue;
        const LoudnessRule& rule = *profile.loudness;
        if (rule.maxTruePeakDb)
            lower(anyCeiling, *rule.maxTruePeakDb);
        if (rule.minTruePeakDb) {
            floor = floor ? std::max(*floor, *rule.minTruePeakDb) : *rule.minTruePeakDb;
            if (rule.maxTruePeakDb)
                lower(windowCeiling, *rule.maxTruePeakDb);
        }
    }
    // A floor whose own profiles give no ceiling makes no window; the floor is then dropped and
    // the lowest ceiling overall is used.
    if (floor && windowCeiling)
        return TruePeakRule{static_cast<float>(*floor), static_cast<float>(*windowCeiling)};
    if (anyCeiling)
        return TruePeakRule{std::nullopt, static_cast<float>(*anyCeiling)};
    return std::nullopt;
}

std::optional<std::string> TruePeakRule::caption(const std::vector<Profile>& profiles) {
    if (auto rule = across(profiles))
        return rule->caption();
    return std::nullopt;
}

// Whole numbers only: a ceiling of -2.4 reads as -2, while allows() still compares with the exact
// value.
std::string TruePeakRule::caption() const {
    if (floor)
        return Text::format("window %.0f to %.0f", static_cast<double>(*floor), static_cast<double>(ceiling));
    return Text::format("ceiling %.0f", static_cast<double>(ceiling));
}

// A NaN reading fails the first comparison and so is not allowed.
bool TruePeakRule::allows(float truePeak) const {
    return truePeak <= ceiling && (!floor || truePeak >= *floor);
}

} // namespace trellmoor
