/*
 * Checks how the loudness rules of several selected profiles are folded into one target and one
 * true-peak rule, with the captions that describe them. Small rule literals are turned into
 * profiles, passed to the across functions, and the result is compared as a value and as text. The
 * remaining checks cover marks, band, equality and the limits of the peak window.
 */
#include "kit/profiles/LoudnessTarget.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

// Filled by position: Rule{{}, {}, -2, -10} leaves target and tolerance unset and gives a ceiling
// of -2 and a floor of -10.
struct Rule {
    std::optional<double> target, tolerance, ceiling, floor;
};

// A null entry makes a profile with no loudness rule, which is different from a rule whose fields
// are unset. Ids count up from "p0".
std::vector<Profile> profiles(std::initializer_list<std::optional<Rule>> rules) {
    std::vector<Profile> out;
    for (const auto& rule : rules) {
        Profile p;
        p.id = "p" + std::to_string(out.size());
        if (rule) {
            LoudnessRule loudness;
            loudness.targetLKFS = rule->target;
            loudness.toleranceLU = rule->tolerance;
            loudness.maxTruePeakDb = rule->ceiling;
            loudness.minTruePeakDb = rule->floor;
            p.loudness = loudness;
        }
        out.push_back(p);
    }
    return out;
}

} // namespace

TEST(LoudnessTarget, FoldsTargetsAndTolerancesAcrossProfiles) {
    // Equal targets merge and the smallest tolerance wins, so 1 and 2 give 1; with no tolerance
    // given it is 2. Different targets are listed once each in ascending order, without a
    // tolerance. The stray 0.5 must not tighten the -24 ± 3 case, because its profile has no
    // target.
    struct Case {
        std::vector<Profile> profiles;
        LoudnessTarget expected;
        const char* caption;
    };
    const std::optional<Rule> noRule;
    const Case cases[] = {
        {profiles({Rule{-23}, Rule{-24}, Rule{-23}}), LoudnessTarget::several({-24, -23}),
         "targets -24 and -23"},
        {profiles({Rule{-23, 1}, Rule{-23, 2}}), LoudnessTarget::single(-23, 1), "target -23 ± 1"},
        {profiles({Rule{-23}, Rule{-23}}), LoudnessTarget::single(-23, 2), "target -23 ± 2"},
        // Written with the decimals they have, not rounded to whole numbers.
        {profiles({Rule{-23, 0.5}, Rule{-23, 1}}), LoudnessTarget::single(-23, 0.5), "target -23 ± 0.5"},
        {profiles({Rule{-24.5}, Rule{-23}}), LoudnessTarget::several({-24.5, -23}), "targets -24.5 and -23"},
        // A tolerance without a target is not considered, nor is a profile without a loudness rule.
        {profiles({Rule{-24, 3}, Rule{std::nullopt, 0.5}, noRule}), LoudnessTarget::single(-24, 3),
         "target -24 ± 3"},
        {profiles({noRule, Rule{std::nullopt, 1, -1}}), LoudnessTarget::none(),
         "no target for the selected platforms"},
        {{}, LoudnessTarget::none(), "no target for the selected platforms"},
    };
    for (const auto& c : cases) {
        LoudnessTarget target = LoudnessTarget::across(c.profiles);
        EXPECT_EQ(target, c.expected) << c.caption;
        EXPECT_EQ(target.caption(), c.caption);
    }
    auto several = LoudnessTarget::across(profiles({Rule{-23}, Rule{-24}}));
    EXPECT_EQ(several.marks(), (std::vector<float>{-24, -23}));
    // A band needs a single target to lie around.
    EXPECT_FALSE(several.band());
    auto single = LoudnessTarget::across(profiles({Rule{-23, 1}}));
    EXPECT_EQ(single.marks(), std::vector<float>{-23});
    EXPECT_EQ(single.band(), (std::pair<float, float>{-23, 1}));
    EXPECT_TRUE(LoudnessTarget::none().marks().empty());
    EXPECT_NE(LoudnessTarget::single(-23, 1), LoudnessTarget::single(-23, 2));
    // Whether a target is single or several is part of its identity, even when the value is the
    // same.
    EXPECT_NE(LoudnessTarget::single(-23, 2), LoudnessTarget::several({-23}));
}

TEST(TruePeakRule, WindowComesOnlyFromProfilesThatSetAFloor) {
    // The expected rule is written floor first, then ceiling. Once a profile sets both, the others
    // drop out: -3 is stricter than -1, yet the second case gives -8 to -1. Among windows the
    // highest floor and lowest ceiling win. A floor without a ceiling makes no window, and with no
    // ceiling anywhere there is no rule.
    struct Case {
        std::vector<Profile> profiles;
        std::optional<TruePeakRule> expected;
        const char* caption; // nullptr: no rule
    };
    const Case cases[] = {
        {profiles({Rule{{}, {}, -1}, Rule{{}, {}, -2, -10}}), TruePeakRule{-10.f, -2}, "window -10 to -2"},
        {profiles({Rule{{}, {}, -3}, Rule{{}, {}, -1, -8}}), TruePeakRule{-8.f, -1}, "window -8 to -1"},
        {profiles({Rule{{}, {}, -1, -12}, Rule{{}, {}, -2, -8}}), TruePeakRule{-8.f, -2}, "window -8 to -2"},
        {profiles({Rule{{}, {}, {}, -8}, Rule{{}, {}, -1}}), TruePeakRule{std::nullopt, -1}, "ceiling -1"},
        {profiles({Rule{{}, {}, -1}, Rule{{}, {}, -2}, std::nullopt}), TruePeakRule{std::nullopt, -2},
         "ceiling -2"},
        {profiles({Rule{{}, {}, {}, -8}, Rule{-23}}), std::nullopt, nullptr},
        {{}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruePeakRule::across(c.profiles), c.expected) << (c.caption ? c.caption : "none");
        auto caption = TruePeakRule::caption(c.profiles);
        EXPECT_EQ(caption.has_value(), c.caption != nullptr);
        // The check above does not stop the test, so both sides are tested before they are read.
        if (caption && c.caption) {
            EXPECT_EQ(*caption, c.caption);
        }
    }
}

TEST(TruePeakRule, BothEdgesAreInclusive) {
    TruePeakRule window{-8.f, -1};
    for (auto [peak, allowed] :
         {std::pair{-1.f, true}, {-8.f, true}, {-4.f, true}, {-0.9f, false}, {-8.1f, false}})
        EXPECT_EQ(window.allows(peak), allowed) << peak;
    // Without a floor even -60 is allowed; just the ceiling is applied.
    TruePeakRule ceiling{std::nullopt, -1};
    EXPECT_TRUE(ceiling.allows(-60));
    EXPECT_FALSE(ceiling.allows(-0.5f));
    EXPECT_NE(window, (TruePeakRule{std::nullopt, -1}));
}
