/*
 * Turns the verification date written in each profile into a day count, an age class and a sorted
 * text table. The date is parsed to midnight UTC, that instant and the caller's `asOf` are both
 * converted to local wall-clock time, and the difference in days decides the class. A date that
 * fails at either step travels on as an empty optional and ends as the unreadable state, so one
 * bad profile never stops the table. Nothing is cached: results depend on the arguments and the
 * current time zone.
 */
#include "kit/profiles/SpecFreshness.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace trellmoor {

namespace {

// Accepts plain ASCII digits only, so signs and blanks fail. The length limit also keeps `value`
// from overflowing: the callers here allow at most four digits, 9999.
std::optional<int> digits(std::string_view text, std::size_t minCount, std::size_t maxCount) {
    if (text.size() < minCount || text.size() > maxCount)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Date and time of day are kept apart so that days are counted by calendar date; a 23 or 25 hour
// day at a clock change still counts as one.
struct LocalTime {
    std::int64_t day = 0;       // days since 1970-01-01 of the local calendar date
    std::int64_t nanoOfDay = 0; // wall-clock time within that date
};

std::optional<LocalTime> localTime(Text::TimePoint time) {
    using namespace std::chrono;
    // Rounds towards the past, so the remainder added below is never negative even before 1970:
    // -0.25 s becomes -1 s plus 0.75 s.
    const auto whole = floor<seconds>(time);
    const std::time_t wholeSeconds = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm local{};
    if (localtime_r(&wholeSeconds, &local) == nullptr)
        return std::nullopt;
    const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    LocalTime out;
    out.day = sys_days(date).time_since_epoch().count();
    // The cast widens the sum before it is multiplied; 23:59:59 in nanoseconds is far beyond 32
    // bits.
    out.nanoOfDay =
        (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000'000 +
        duration_cast<nanoseconds>(time - whole).count();
    return out;
}

// Pads with spaces, but also cuts text longer than `width`.
std::string fitted(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

} // namespace

std::string toString(ProfileFreshness freshness) {
    switch (freshness) {
    case ProfileFreshness::fresh:
        return "fresh";
    case ProfileFreshness::stale:
        return "stale";
    case ProfileFreshness::expired:
        return "expired";
    case ProfileFreshness::unreadable:
        break;
    }
    return "unreadable";
}

// Compares against toString() so both directions share one spelling. A new state must be added to
// this list as well.
template <> std::optional<ProfileFreshness> fromString<ProfileFreshness>(std::string_view text) {
    for (ProfileFreshness state : {ProfileFreshness::fresh, ProfileFreshness::stale,
                                   ProfileFreshness::expired, ProfileFreshness::unreadable})
        if (text == toString(state))
            return state;
    return std::nullopt;
}

std::optional<Text::TimePoint> ProfileFreshnessReport::verifiedOn(const Profile& profile) {
    const std::vector<std::string> parts = Text::split(profile.verifiedDate, '-');
    if (parts.size() != 3)
        return std::nullopt;
    // The year needs four digits, while month and day may have one, so 2024-3-5 reads like
    // 2024-03-05.
    const auto y = digits(parts[0], 4, 4);
    const auto m = digits(parts[1], 1, 2);
    const auto d = digits(parts[2], 1, 2);
    if (!y || !m || !d)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y},
                                           std::chrono::month{static_cast<unsigned>(*m)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    // Digits alone do not make a date: 2023-02-29 is refused here, 2024-02-29 passes.
    if (!date.ok())
        return std::nullopt;
    return Text::TimePoint(std::chrono::sys_days(date));
}

std::optional<std::int64_t> ProfileFreshnessReport::daysSinceVerified(const Profile& profile,
                                                                      Text::TimePoint asOf) {
    const auto verified = verifiedOn(profile);
    if (!verified)
        return std::nullopt;
    // Midnight UTC is seldom local midnight: five hours west of UTC it is 19:00 on the previous
    // day, and the day count turns over at that hour.
    const auto from = localTime(*verified);
    const auto to = localTime(asOf);
    if (!from || !to)
        return std::nullopt;
    // Calendar days between the two local dates, less one where the last day is not complete.
    std::int64_t days = to->day - from->day;
    // Both branches round towards zero. From day 100 at 19:00 to day 103 at 10:00 gives 3, then 2;
    // to day 98 at 21:00 gives -2, then -1.
    if (days > 0 && to->nanoOfDay < from->nanoOfDay)
        --days;
    else if (days < 0 && to->nanoOfDay > from->nanoOfDay)
        ++days;
    return days;
}

ProfileFreshness ProfileFreshnessReport::freshness(const Profile& profile, Text::TimePoint asOf) {
    const auto days = daysSinceVerified(profile, asOf);
    if (!days)
        return ProfileFreshness::unreadable;
    // Both limits are inclusive: 180 is fresh, 181 stale, 365 still stale, 366 expired.
    if (*days <= staleAfterDays)
        return ProfileFreshness::fresh;
    if (*days <= expiredAfterDays)
        return ProfileFreshness::stale;
    return ProfileFreshness::expired;
}

std::vector<ProfileFreshnessRow> ProfileFreshnessReport::rows(const std::vector<Profile>& profiles,
                                                              Text::TimePoint asOf) {
    std::vector<ProfileFreshnessRow> out;
    out.reserve(profiles.size());
    // The braces fill the row in member order, so reordering its string members would swap columns
    // without a compile error.
    for (const Profile& profile : profiles)
        out.push_back({profile.id, profile.name, profile.sourceURL, profile.verifiedDate,
                       daysSinceVerified(profile, asOf), freshness(profile, asOf)});
    std::stable_sort(out.begin(), out.end(), [](const ProfileFreshnessRow& a, const ProfileFreshnessRow& b) {
        // Two unreadable rows compare as equal, which the sort requires and which keeps them in
        // input order.
        if (!a.days || !b.days)
            return !a.days.has_value() && b.days.has_value();
        return *a.days > *b.days;
    });
    return out;
}

std::string ProfileFreshnessReport::summary(const std::vector<Profile>& profiles, Text::TimePoint asOf) {
    std::vector<std::string> lines;
    for (const ProfileFreshnessRow& row : rows(profiles, asOf)) {
        const std::string age =
            row.days ? Text::format("%lldd", static_cast<long long>(*row.days)) : std::string("unreadable");
        lines.push_back("  " + fitted(toString(row.state), 10) + fitted(age, 12) + row.verifiedDate + "  " +
                        row.name);
    }
    return Text::join(lines, "\n");
}

} // namespace trellmoor
