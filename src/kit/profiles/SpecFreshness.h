#pragma once

// How long ago each platform profile's rules were last compared with the platform's published delivery
// requirements (its verification date), and a plain-text table of all profiles, oldest verification
// first, for whoever keeps the profile files current. Pure apart from reading the current time zone.

#include "kit/base/Json.h"
#include "kit/profiles/Profile.h"
#include "kit/base/Text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// The age class of a verification date.
enum class ProfileFreshness { fresh, stale, expired, unreadable };

std::string toString(ProfileFreshness freshness);
// Exactly "fresh", "stale", "expired" or "unreadable"; case matters.
template <> std::optional<ProfileFreshness> fromString<ProfileFreshness>(std::string_view text);

// One line of the table.
struct ProfileFreshnessRow {
    std::string id;
    std::string name;
    std::string sourceURL;            // as written in the profile
    std::string verifiedDate;         // as written in the profile
    std::optional<std::int64_t> days; // whole days since verification; absent when the date is unreadable
    ProfileFreshness state = ProfileFreshness::unreadable;

    bool operator==(const ProfileFreshnessRow&) const = default;
};

namespace ProfileFreshnessReport {

// Up to this many days old a verification is fresh; up to expiredAfterDays it is stale; beyond, expired.
inline constexpr std::int64_t staleAfterDays = 180;
inline constexpr std::int64_t expiredAfterDays = 365;

// Midnight UTC of the profile's "yyyy-MM-dd" verification date; nothing for any other form or an
// impossible date.
std::optional<Text::TimePoint> verifiedOn(const Profile& profile);
// Whole calendar days from the verification date to `asOf` in the current time zone (a part day does
// not count); negative when the date lies after `asOf`.
std::optional<std::int64_t> daysSinceVerified(const Profile& profile, Text::TimePoint asOf);
// Unreadable without a day count; fresh up to 180 days (negative included), stale up to 365, then expired.
ProfileFreshness freshness(const Profile& profile, Text::TimePoint asOf);

// One row per profile, sorted stably: unreadable dates first, then the oldest verification first.
std::vector<ProfileFreshnessRow> rows(const std::vector<Profile>& profiles, Text::TimePoint asOf);
// The rows as text lines: two spaces, the state in 10 columns, the age ("200d" or "unreadable") in 12,
// the date as written, two spaces and the name; joined by line feeds, none after the last.
std::string summary(const std::vector<Profile>& profiles, Text::TimePoint asOf);

} // namespace ProfileFreshnessReport

} // namespace trellmoor
