/*
 * Checks how the age of a profile's verification date is counted, which freshness state it leads
 * to, and how the report lists it. Dates are read as midnight UTC, but days are counted on the
 * local calendar, so tests that depend on ages fix the process time zone first. The same age then
 * drives the state, the order of the rows and the summary text. The last test applies the report
 * to the shipped profiles.
 */
#include "kit/profiles/SpecFreshness.h"

#include "kit/profiles/ProfileStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "support/Environment.h"

using namespace trellmoor;
namespace Report = trellmoor::ProfileFreshnessReport;

namespace {

// Reads the result without a check, so the text has to be a valid ISO 8601 time.
Text::TimePoint at(const char* iso) {
    return *Text::parseISO8601(iso);
}

// Sets the process time zone for the life of the object.
struct TimeZone : test::ScopedEnv {
    // tzset makes the C library take up the changed TZ variable; localtime_r is not required to
    // reread it by itself.
    explicit TimeZone(const char* zone) : ScopedEnv("TZ", zone, [] { tzset(); }) {}
};

Profile profile(std::string id, std::string verifiedDate, std::string name = "Profile") {
    Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    // Uses p.id because the parameter id has already been moved from.
    p.sourceURL = "https://example.com/" + p.id;
    p.verifiedDate = std::move(verifiedDate);
    return p;
}

std::vector<std::string> ids(const std::vector<ProfileFreshnessRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.id);
    return out;
}

} // namespace

TEST(ProfileFreshness, AgeInWholeDaysDecidesTheState) {
    const TimeZone utc("UTC");
    struct Case {
        const char* asOf;
        std::int64_t days;
        ProfileFreshness state;
    };
    // The limits are inclusive: 180 days is still fresh and 365 still stale. Part days are cut
    // towards zero on both sides of the date, so 12 hours early gives 0 and 36 hours early gives
    // -1. A date in the future counts as fresh.
    const Case cases[] = {
        {"2027-02-28T12:00:00Z", 180, ProfileFreshness::fresh},
        {"2027-03-01T12:00:00Z", 181, ProfileFreshness::stale},
        {"2027-09-01T12:00:00Z", 365, ProfileFreshness::stale},
        {"2027-09-02T12:00:00Z", 366, ProfileFreshness::expired},
        {"2026-09-02T00:00:00Z", 1, ProfileFreshness::fresh},
        {"2026-09-01T23:59:59Z", 0, ProfileFreshness::fresh}, // a part day does not count
        {"2026-08-31T12:00:00Z", 0, ProfileFreshness::fresh}, // nor before the date
        {"2026-08-30T12:00:00Z", -1, ProfileFreshness::fresh},
        {"2020-01-01T00:00:00Z", -2435, ProfileFreshness::fresh},
    };
    const Profile p = profile("p", "2026-09-01");
    EXPECT_EQ(Report::verifiedOn(p), at("2026-09-01T00:00:00Z"));
    for (const auto& c : cases) {
        EXPECT_EQ(Report::daysSinceVerified(p, at(c.asOf)), c.days) << c.asOf;
        EXPECT_EQ(Report::freshness(p, at(c.asOf)), c.state) << c.asOf;
    }
}

TEST(ProfileFreshness, DaysAreCountedOnTheLocalCalendar) {
    // Midnight UTC on 1 September is 20:00 on 31 August in New York; on 1 November the clocks go back.
    const TimeZone newYork("America/New_York");
    const Profile p = profile("p", "2026-09-01");
    EXPECT_EQ(Report::daysSinceVerified(p, at("2026-09-01T23:00:00Z")), 0);
    // 62 full days of 24 hours have passed since midnight UTC, but the day on which the clocks go
    // back has 25 hours. The local count therefore stays at 61 until 20:00, half an hour later.
    EXPECT_EQ(Report::daysSinceVerified(p, at("2026-11-02T00:30:00Z")), 61); // 19:30, not yet 20:00
    EXPECT_EQ(Report::daysSinceVerified(p, at("2026-11-02T01:00:00Z")), 62);
}

TEST(ProfileFreshness, DatesInAnyOtherFormAreUnreadable) {
    const TimeZone utc("UTC");
    // The form is strict: four-digit year, digits throughout, no time and no trailing space. The
    // day must also exist, so 30 February is refused while 29 February 2028, a leap day, is
    // accepted below.
    for (const char* text : {"2026-13-01", "01/09/2026", "", "2026-02-30", "2026-09-01T10:00:00Z",
                             "2026-09-01 ", "Sep 1, 2026", "26-09-01", "2026-09", "2026-0x-01"}) {
        const Profile p = profile("p", text);
        EXPECT_EQ(Report::verifiedOn(p), std::nullopt) << text;
        EXPECT_EQ(Report::daysSinceVerified(p, at("2027-01-01T00:00:00Z")), std::nullopt) << text;
        EXPECT_EQ(Report::freshness(p, at("2027-01-01T00:00:00Z")), ProfileFreshness::unreadable) << text;
    }
    EXPECT_EQ(Report::verifiedOn(profile("p", "2028-02-29")), at("2028-02-29T00:00:00Z"));
}

TEST(ProfileFreshness, StatesHaveExactRawTexts) {
    // Going to text and back must give the same state; the lines below fix the spelling and the
    // case.
    for (auto state : {ProfileFreshness::fresh, ProfileFreshness::stale, ProfileFreshness::expired,
                       ProfileFreshness::unreadable})
        EXPECT_EQ(fromString<ProfileFreshness>(toString(state)), state);
    EXPECT_EQ(toString(ProfileFreshness::expired), "expired");
    EXPECT_EQ(fromString<ProfileFreshness>("Fresh"), std::nullopt);
    EXPECT_EQ(fromString<ProfileFreshness>(""), std::nullopt);
}

TEST(ProfileFreshness, RowsPutUnreadableFirstThenTheOldest) {
    const TimeZone utc("UTC");
    const auto today = at("2027-01-10T09:00:00Z");
    // Deliberately out of order. Unreadable dates keep their input order among themselves, and so
    // do the two profiles of equal age, "ten" and "also-ten".
    const std::vector<Profile> profiles = {
        profile("ten", "2026-12-31"),
        profile("bad-month", "2026-13-01"),
        profile("four-hundred", "2025-12-06"),
        profile("two-hundred", "2026-06-24"),
        profile("slashes", "01/09/2026"),
        profile("also-ten", "2026-12-31"),
        profile("empty", ""),
    };
    const auto rows = Report::rows(profiles, today);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"bad-month", "slashes", "empty", "four-hundred",
                                                   "two-hundred", "ten", "also-ten"}));
    // 6 December 2025 to 10 January 2027 is 365 + 35 = 400 days.
    EXPECT_EQ(rows[3], (ProfileFreshnessRow{"four-hundred", "Profile", "https://example.com/four-hundred",
                                            "2025-12-06", 400, ProfileFreshness::expired}));
    EXPECT_EQ(rows[4].days, 200);
    EXPECT_EQ(rows[4].state, ProfileFreshness::stale);
    // An unreadable date has no age, rather than an age of zero.
    EXPECT_EQ(rows[0].days, std::nullopt);
    EXPECT_EQ(rows[0].state, ProfileFreshness::unreadable);
}

TEST(ProfileFreshness, SummaryIsAFixedWidthTable) {
    const TimeZone utc("UTC");
    const auto today = at("2025-12-13T12:00:00Z");
    // The stale profile is passed first but printed second, since the summary uses the order of
    // the rows. 27 May to 13 December is 200 days.
    const std::vector<Profile> profiles = {profile("b", "2025-05-27", "Broadcast"),
                                           profile("x", "someday", "Mystery"),
                                           profile("f", "2025-12-13", "Fresh one")};
    EXPECT_EQ(Report::summary(profiles, today), "  unreadable"
                                                "unreadable  someday  Mystery\n"
                                                "  stale     200d        2025-05-27  Broadcast\n"
                                                "  fresh     0d          2025-12-13  Fresh one");
    // No profiles give an empty text, without a heading.
    EXPECT_EQ(Report::summary({}, today), "");
}

TEST(ProfileFreshness, EveryShippedProfileIsListedWithItsAge) {
    const TimeZone utc("UTC");
    const std::vector<Profile> shipped = ProfileStore::loadAll();
    ASSERT_FALSE(shipped.empty());
    // A year after the newest verification, whatever that is, every profile has an age.
    std::optional<Text::TimePoint> newest;
    for (const Profile& p : shipped) {
        const auto verified = Report::verifiedOn(p);
        // Has to stop the test here, because the date is read just below.
        ASSERT_TRUE(verified) << p.id << " has an unreadable date: " << p.verifiedDate;
        if (!newest || *verified > *newest)
            newest = verified;
    }
    // Adding 365 days to the newest date makes every profile at least that old, so the check does
    // not depend on the current day. The extra 12 hours put the time in the middle of a day, away
    // from the point where the count changes.
    const auto today = *newest + std::chrono::hours(24 * 365 + 12);

    const auto rows = Report::rows(shipped, today);
    ASSERT_EQ(rows.size(), shipped.size());
    // A set drops repeated ids, so its size matches the number of profiles only if the ids are
    // unique.
    std::set<std::string> listed;
    for (const auto& row : rows) {
        listed.insert(row.id);
        ASSERT_TRUE(row.days) << row.id;
        EXPECT_GE(*row.days, 365) << row.id;
        EXPECT_NE(row.state, ProfileFreshness::unreadable);
    }
    EXPECT_EQ(listed.size(), shipped.size());
    // The summary ends without a newline, so splitting gives one line for each profile and no
    // empty one at the end.
    const auto lines = Text::split(Report::summary(shipped, today), '\n');
    EXPECT_EQ(lines.size(), shipped.size());
}
