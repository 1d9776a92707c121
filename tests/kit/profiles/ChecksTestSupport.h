#pragma once

// Builders for the checker tests: a bare profile and a plain 1080p25 file, to be changed field by field.

#include "kit/profiles/Checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trellmoor::test {

inline Profile bareProfile() {
    Profile profile;
    profile.id = "test";
    profile.name = "Test Platform";
    profile.group = ProfileGroup::digital;
    profile.sourceURL = "https://example.com/delivery";
    profile.verifiedDate = "2026-09-01";
    return profile;
}

inline VideoStreamInfo plainVideo() {
    VideoStreamInfo video;
    video.codec = "h264";
    video.rawCodecName = "h264";
    video.encoderProfile = "High";
    video.level = 40;
    video.width = 1920;
    video.height = 1080;
    video.pixFmt = "yuv420p";
    video.chroma = "420";
    video.sampleAspect = "1:1";
    video.fieldOrder = "progressive";
    video.nominalFrameRate = 25;
    video.frameCount = 750;
    video.durationSeconds = 30;
    video.bitrateKbps = 10000;
    return video;
}

inline AudioStreamInfo plainAudio() {
    AudioStreamInfo audio;
    audio.codec = "aac";
    audio.rawCodecName = "aac";
    audio.sampleRate = 48000;
    audio.channels = 2;
    audio.bitrateKbps = 192;
    audio.streamCount = 1;
    audio.durationSeconds = 30;
    return audio;
}

inline MediaInfo plainMedia(const std::string& fileName = "SPOT0001.mp4") {
    MediaInfo media;
    media.url = "/media/" + fileName;
    media.fileSizeBytes = 40'000'000;
    media.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    media.containerKind = "mp4";
    media.durationSeconds = 30;
    media.video = plainVideo();
    media.audio = plainAudio();
    media.moovBeforeMdat = true;
    return media;
}

// A row as one comparable value; "-" stands for an absent fix.
struct Row {
    std::string id;
    Verdict verdict = Verdict::pass;
    std::string measured;
    std::string expected;
    std::string fix = "-";

    bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.id << ", " << toString(row.verdict) << ", \"" << row.measured << "\", \""
               << row.expected << "\", \"" << row.fix << "\"}";
}

inline Row asRow(const CheckResult& result) {
    return {result.id, result.verdict, result.measured, result.expected, result.fix.value_or("-")};
}

inline std::vector<Row> rowsOf(const Profile& profile, const MediaInfo& media) {
    std::vector<Row> rows;
    for (const CheckResult& result : Checker::evaluate(profile, media).checks)
        rows.push_back(asRow(result));
    return rows;
}

inline std::vector<std::string> idsOf(const Profile& profile, const MediaInfo& media) {
    std::vector<std::string> ids;
    for (const CheckResult& result : Checker::evaluate(profile, media).checks)
        ids.push_back(result.id);
    return ids;
}

// The one row with the id; fails the test when there is none or more than one.
inline Row onlyRow(const Profile& profile, const MediaInfo& media, const std::string& id) {
    std::vector<Row> found;
    for (const Row& row : rowsOf(profile, media))
        if (row.id == id)
            found.push_back(row);
    EXPECT_EQ(found.size(), 1u) << "rows with id " << id;
    return found.empty() ? Row{} : found.front();
}

// A row that a measured file should carry against a profile, or not carry at all (`measured` null).
struct ExpectedRow {
    const Profile* profile;
    const char* id;
    Verdict verdict;
    const char* measured;
};

// Scores the file against each expectation's profile and compares the row's verdict and measured text.
inline void expectRows(const MediaInfo& media, const std::vector<ExpectedRow>& expected) {
    for (const ExpectedRow& e : expected) {
        SCOPED_TRACE(e.profile->id + " " + e.id);
        std::optional<CheckResult> found;
        for (const CheckResult& result : Checker::evaluate(*e.profile, media).checks)
            if (result.id == e.id)
                found = result;
        if (!e.measured) {
            EXPECT_FALSE(found) << found->measured;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->verdict, e.verdict);
        EXPECT_EQ(found->measured, e.measured);
    }
}

// One table row of a checks test: a name for the failure message, what the case changes in a bare
// profile and a plain file, and the rows the report then holds.
struct Case {
    const char* name;
    std::function<void(Profile&, MediaInfo&)> setup;
    std::vector<Row> rows;
};

inline void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Profile profile = bareProfile();
        MediaInfo media = plainMedia();
        c.setup(profile, media);
        EXPECT_EQ(rowsOf(profile, media), c.rows) << c.name;
    }
}

} // namespace trellmoor::test
