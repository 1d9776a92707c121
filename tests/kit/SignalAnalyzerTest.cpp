/*
 * Runs one table of patterns and texts through both matches() and firstMatch(), so the two must
 * agree on what was found; an invalid pattern gives no match instead of an error.
 */
#include "kit/SignalAnalyzer.h"

#include <gtest/gtest.h>

namespace trellmoor {
namespace {

using Groups = std::vector<std::vector<std::string>>;

TEST(SignalAnalyzerMatches, CapturesEveryMatchAndLeavesOutGroupsThatTookNoPart) {
    struct Case {
        std::string pattern, text;
        Groups groups;
        // The first match's group 1. In the second case that match is a lone b from group 2, so
        // this is absent although the groups hold a value.
        std::optional<std::string> first;
    } cases[] = {
        {"crop=(\\d+):(\\d+)", "crop=320:180 x crop=1920:800", {{"320", "180"}, {"1920", "800"}}, "320"},
        {"(a)?(b)", "b ab", {{"b"}, {"a", "b"}}, std::nullopt}, // group 1 missing from the first match
        {"silence_end", "silence_end silence_end", {{}, {}}, std::nullopt},
        {"I:\\s+(-?[\\d.]+|-inf)\\s+LUFS", "  I:   -inf LUFS", {{"-inf"}}, "-inf"},
        {"(\\d+", "12", {}, std::nullopt}, // invalid pattern
        {"(x)", "", {}, std::nullopt},
        {"caf(\\S)", "caf\xC3\xA9", {{"\xC3\xA9"}}, "\xC3\xA9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SignalAnalyzer::matches(c.pattern, c.text), c.groups) << c.pattern;
        EXPECT_EQ(SignalAnalyzer::firstMatch(c.pattern, c.text), c.first) << c.pattern;
    }
}

} // namespace
} // namespace trellmoor
