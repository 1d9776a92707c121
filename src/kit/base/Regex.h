#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellmoor::Regex {

// Patterns are PCRE2 through QRegularExpression, the closest match to the ICU expressions the
// patterns were written for.

// For each match of `pattern` in `text`, in order, the texts of its capture groups 1, 2, ...; a group
// that took no part in the match is left out of that match's list. An invalid pattern gives nothing.
std::vector<std::vector<std::string>> matches(const std::string& pattern, const std::string& text);

// The first group of the first match; absent without a match or when that group took no part.
std::optional<std::string> firstMatch(const std::string& pattern, const std::string& text);

} // namespace trellmoor::Regex
