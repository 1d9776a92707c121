#pragma once

// What the sound meters show for several profiles at once: one loudness scale and one true-peak
// reading, folded from the profiles' loudness rules. Plain values; nothing of the media is read.

#include "kit/profiles/Profile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trellmoor {

// One target with its tolerance, several distinct targets, or none.
struct LoudnessTarget {
    enum class Kind { single, several, none };

    Kind kind = Kind::none;
    float target = 0;           // single
    float tolerance = 0;        // single
    std::vector<float> targets; // several: distinct, ascending

    static LoudnessTarget single(float target, float tolerance) {
        return {Kind::single, target, tolerance, {}};
    }
    static LoudnessTarget several(std::vector<float> targets) {
        return {Kind::several, 0, 0, std::move(targets)};
    }
    static LoudnessTarget none() { return {}; }

    // The distinct targets of the profiles that set one; a single target takes the smallest tolerance
    // given beside a target, else 2 LU.
    static LoudnessTarget across(const std::vector<Profile>& profiles);

    // (target, tolerance) of a single target.
    std::optional<std::pair<float, float>> band() const;
    std::string caption() const;
    // The target values the meter marks.
    std::vector<float> marks() const;

    // Case by case: the payload of the other cases plays no part.
    bool operator==(const LoudnessTarget& other) const;
};

// The true-peak window (a ceiling, and a floor when a profile sets one) the reading is coloured by.
struct TruePeakRule {
    std::optional<float> floor;
    float ceiling = 0;

    // A window is built only from the profiles that set a floor: the highest floor with the lowest
    // ceiling among those same profiles. Otherwise the lowest ceiling of all. None without any ceiling.
    static std::optional<TruePeakRule> across(const std::vector<Profile>& profiles);
    static std::optional<std::string> caption(const std::vector<Profile>& profiles);

    std::string caption() const;
    // Both edges are inclusive.
    bool allows(float truePeak) const;

    bool operator==(const TruePeakRule&) const = default;
};

} // namespace trellmoor
