#pragma once

// Profiles for the pipeline's tests, and the rows of the reports they score.

#include "kit/profiles/ProfileStore.h"
#include "kit/profiles/Report.h"

#include <gtest/gtest.h>

#include <string>

namespace trellmoor::test {

// A shipped profile by its id.
inline Profile shipped(const std::string& id) {
    auto profile = ProfileStore::profile(id);
    EXPECT_TRUE(profile) << id;
    return profile.value_or(Profile{});
}

// A profile with no rules.
inline Profile bare(const std::string& id) {
    Profile profile;
    profile.id = id;
    profile.name = id;
    return profile;
}

inline const ProfileReport* findProfile(const FileReport& report, const std::string& id) {
    for (const auto& profile : report.profiles)
        if (profile.profileID == id)
            return &profile;
    return nullptr;
}

inline const CheckResult* findCheck(const ProfileReport& profile, const std::string& id) {
    for (const auto& check : profile.checks)
        if (check.id == id)
            return &check;
    return nullptr;
}

// A row of the named profile's report.
inline const CheckResult* findCheck(const FileReport& report, const std::string& profile,
                                    const std::string& id) {
    const ProfileReport* scored = findProfile(report, profile);
    return scored ? findCheck(*scored, id) : nullptr;
}

} // namespace trellmoor::test
