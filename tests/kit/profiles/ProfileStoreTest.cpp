/*
 * Builds small profile folders under a scratch directory and checks how ProfileStore finds, reads,
 * sorts and looks up profiles. Each root is a parent folder, and the store looks for a "Profiles"
 * folder inside it, so the tests pass roots and write their files one level deeper. The last test
 * passes no roots, which makes the store use its default ones, and checks the real profiles for
 * rules that decoding alone doesn't settle.
 */
#include "kit/profiles/ProfileStore.h"
#include "kit/profiles/PlatformZones.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include <fstream>
#include <set>

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store reads the folder.
    std::ofstream(path) << text;
}

// Sets the five required keys and nothing else, so the result decodes as a profile without rules
// and differs just in what sorting and lookup use.
std::string profileText(const std::string& id, const std::string& name, const std::string& group) {
    Json doc = {{"id", id},
                {"name", name},
                {"group", group},
                {"sourceURL", "https://example.org"},
                {"verifiedDate", "2026-12-14"}};
    return doc.dump();
}

std::vector<std::string> ids(const std::vector<Profile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles)
        out.push_back(p.id);
    return out;
}

} // namespace

TEST(ProfileStore, MissingFolderNamesEveryCandidateInOrder) {
    fs::path root = test::scratchFolder("store");
    // Root b does have an entry named "Profiles", but it is a plain file; a bare existence check
    // would accept it and the error below would not be raised.
    writeFile(root / "b" / "Profiles", "a plain file is not a folder");
    std::vector<fs::path> roots{root / "a", root / "b"};
    EXPECT_FALSE(ProfileStore::profilesDirectory(roots).url);
    try {
        ProfileStore::loadAll(roots);
        FAIL() << "expected a missing-profiles error";
    } catch (const ProfileStore::ProfileError& e) {
        std::string a = (root / "a" / "Profiles").string(), b = (root / "b" / "Profiles").string();
        EXPECT_EQ(e.kind, ProfileStore::ProfileError::Kind::profilesMissing);
        EXPECT_EQ(e.searched, (std::vector<std::string>{a, b}));
        EXPECT_STREQ(e.what(), ("Could not find the platform profiles. Looked in:\n" + a + "\n" + b).c_str());
    }
}

TEST(ProfileStore, FirstExistingFolderIsReadAndOnlyItsJsonFiles) {
    fs::path root = test::scratchFolder("store");
    fs::path first = root / "r1" / "Profiles", second = root / "r2" / "Profiles";
    writeFile(first / "a.json", profileText("a", "A", "digital"));
    writeFile(first / ".hidden.json", profileText("hidden", "H", "digital"));
    // This text would make the load throw if it were parsed, so the passing load shows that the
    // extension is matched by case.
    writeFile(first / "b.JSON", "not even JSON");
    writeFile(first / "notes.txt", "not JSON");
    // Files in subfolders are not picked up: "c" is missing from the expected ids.
    writeFile(first / "sub" / "c.json", profileText("c", "C", "digital"));
    writeFile(second / "d.json", profileText("d", "D", "digital"));

    auto directory = ProfileStore::profilesDirectory({root / "r0", root / "r1", root / "r2"});
    EXPECT_EQ(directory.url, first);
    // The searched list holds all three candidates, although the second one already matched.
    EXPECT_EQ(directory.searched.size(), 3u);
    EXPECT_EQ(ids(ProfileStore::loadAll({root / "r0", root / "r1", root / "r2"})),
              (std::vector<std::string>{"a", "hidden"}));

    // An existing folder without profiles gives an empty list; the missing-profiles error is kept
    // for when no folder is found.
    fs::create_directories(root / "empty" / "Profiles");
    EXPECT_TRUE(ProfileStore::loadAll({root / "empty"}).empty());
}

TEST(ProfileStore, SortsByGroupThenNameByCodePointsAfterComposition) {
    fs::path root = test::scratchFolder("store");
    fs::path folder = root / "Profiles";
    // The digits in the file names give a different order from the expected one, so directory
    // order can't pass by luck. Groups come first (digital, broadcast, recommendation), then names
    // by code point: "Zeta" precedes "alpha" because Z is 90 and a is 97.
    writeFile(folder / "1.json", profileText("advice", "Advice", "recommendation"));
    writeFile(folder / "2.json", profileText("broadcast-A", "A", "broadcast"));
    writeFile(folder / "3.json", profileText("alpha", "alpha", "digital"));
    writeFile(folder / "4.json", profileText("zeta", "Zeta", "digital"));
    writeFile(folder / "5.json", profileText("b", "b", "digital"));
    // Composed, the name is the single code point 233, after f at 102. Uncomposed it would begin
    // with e at 101 and sort before f.
    writeFile(folder / "6.json",
              profileText("e-accent", "e\xCC\x81", "digital")); // decomposed é sorts after f
    writeFile(folder / "7.json", profileText("f", "f", "digital"));
    writeFile(folder / "8.json", profileText("b-again", "b", "digital"));
    EXPECT_EQ(ids(ProfileStore::loadAll({root})),
              (std::vector<std::string>{"zeta", "alpha", "b", "b-again", "f", "e-accent", "broadcast-A",
                                        "advice"}));
    EXPECT_EQ(ProfileStore::profile("zeta", {root})->name, "Zeta");
    // Lookup goes by id and is case-sensitive: "Zeta" is this profile's name, while its id is
    // "zeta".
    EXPECT_FALSE(ProfileStore::profile("Zeta", {root}));
    EXPECT_FALSE(ProfileStore::profile("nobody", {root}));
}

TEST(ProfileStore, OneUnreadableOrInvalidFileFailsTheWholeLoad) {
    for (int bad = 0; bad < 2; ++bad) {
        fs::path root = test::scratchFolder("store");
        for (int i = 0; i < 20; ++i)
            writeFile(root / "Profiles" / ("p" + std::to_string(i) + ".json"),
                      profileText("p" + std::to_string(i), "P", "digital"));
        if (bad == 0) {
            // Well-formed JSON that lacks two required keys and has a group in the wrong case, so
            // it fails in decoding and not in parsing.
            writeFile(root / "Profiles" / "broken.json", R"({"id":"x","name":"X","group":"Digital"})");
            EXPECT_THROW(ProfileStore::loadAll({root}), JsonError);
        } else {
            // A directory whose name ends in .json is not skipped; it counts as a profile that
            // can't be read.
            fs::create_directories(root / "Profiles" / "folder.json");
            EXPECT_THROW(ProfileStore::loadAll({root}), Error);
        }
    }
}

TEST(ProfileStore, ShippedProfilesAllLoadAndAreWellFormed) {
    auto directory = ProfileStore::profilesDirectory();
    // Stops here when no folder is found, since loadAll would then throw and hide the searched
    // paths.
    ASSERT_TRUE(directory.url) << "searched: " << Text::join(directory.searched, ", ");
    std::vector<Profile> profiles = ProfileStore::loadAll();
    ASSERT_GE(profiles.size(), 15u);
    std::set<std::string> seen;
    std::set<ProfileGroup> groups;
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.id);
        EXPECT_TRUE(seen.insert(p.id).second) << "duplicate id";
        groups.insert(p.group);
        // QDate rejects impossible days such as 2026-02-30, and the length check holds the text to
        // ten characters.
        QDate date = QDate::fromString(QString::fromStdString(p.verifiedDate), "yyyy-MM-dd");
        EXPECT_TRUE(date.isValid() && p.verifiedDate.size() == 10) << p.verifiedDate;
        EXPECT_TRUE(Text::startsWith(p.sourceURL, "https://") || Text::startsWith(p.sourceURL, "http://"));
        EXPECT_TRUE(p.container || p.video || p.frameRate || p.audio || p.loudness || p.duration ||
                    p.content || p.file || p.recommendedBitrate)
            << "profile without any rule";
        // Each zone a profile names must exist in PlatformZoneCatalog, so a new zone name needs
        // its catalog entry too.
        if (p.content && p.content->textClearOfZones) {
            for (const auto& zone : *p.content->textClearOfZones)
                EXPECT_TRUE(PlatformZoneCatalog::zone(zone)) << "unknown zone " << zone;
        }
        if (p.inferred.value_or(false)) {
            EXPECT_TRUE(p.notes) << "an inferred profile says what was inferred";
        }
    }
    EXPECT_EQ(groups.size(), 3u);
}
