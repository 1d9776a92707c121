// The stored profile choice: which profiles come back enabled as the shipped set changes, how the
// lists are written, and that the user's settings file gives them back as written.

#include "ModelFakes.h"

#include "app/model/ProfileSelection.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>

#include <fstream>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using IDs = std::set<std::string>;

// The id doubles as the name, since the tests here compare ids and use the group to decide what
// counts as enabled by default.
Profile profile(const std::string& id, ProfileGroup group) {
    Profile p;
    p.id = id;
    p.name = id;
    p.group = group;
    return p;
}

// The first four make up the shipped set of the load cases. The two new ones stay out of it, so a
// known list that names just the shipped ids makes them count as added later.
const Profile youtube = profile("youtube", ProfileGroup::digital);
const Profile tiktok = profile("tiktok", ProfileGroup::digital);
const Profile clearcast = profile("uk-clearcast", ProfileGroup::broadcast);
const Profile ebu = profile("ebu-r128-s1", ProfileGroup::recommendation);
const Profile newDigital = profile("hulu", ProfileGroup::digital);
const Profile newBroadcast = profile("de-rtl", ProfileGroup::broadcast);

// The stored map holds raw setting text by key. An absent key means nothing was ever stored, which
// differs from a stored "[]".
struct LoadCase {
    const char* name;
    std::map<std::string, std::string> stored;
    std::vector<Profile> available;
    IDs expected;
};

// The rule under test: the result is the stored enabled ids that are still available, plus each
// available digital profile missing from a readable known list. With "[]" enabled and the four
// shipped ids known, hulu comes in as new and digital, while de-rtl is new but broadcast and stays
// off.
TEST(ProfileSelectionStore, LoadKeepsKnownChoicesAndEnablesOnlyNewDigitalProfiles) {
    const std::vector<Profile> shipped{youtube, tiktok, clearcast, ebu};
    const std::string allKnown = R"(["ebu-r128-s1","tiktok","uk-clearcast","youtube"])";
    // An unusable enabled list falls back to the available digital profiles even when a known list
    // is present. An unusable known list must not be read as an empty one: with ["youtube",3]
    // taken as empty, youtube would look new and be enabled beside uk-clearcast.
    const LoadCase cases[] = {
        {"first run: the digital profiles", {}, shipped, {"tiktok", "youtube"}},
        {"everything disabled stays disabled",
         {{"profiles.enabled", "[]"}, {"profiles.known", allKnown}},
         shipped,
         {}},
        {"a new digital profile is enabled, a new broadcast one is not",
         {{"profiles.enabled", "[]"}, {"profiles.known", allKnown}},
         {youtube, newBroadcast, tiktok, clearcast, newDigital, ebu},
         {"hulu"}},
        {"known profiles keep their stored state",
         {{"profiles.enabled", R"(["uk-clearcast"])"}, {"profiles.known", allKnown}},
         {youtube, tiktok, clearcast, ebu, newDigital},
         {"hulu", "uk-clearcast"}},
        {"without a known list nothing counts as new",
         {{"profiles.enabled", R"(["uk-clearcast"])"}},
         {youtube, clearcast, newDigital},
         {"uk-clearcast"}},
        {"a known list of the wrong kind counts as missing",
         {{"profiles.enabled", R"(["uk-clearcast"])"}, {"profiles.known", R"(["youtube",3])"}},
         {youtube, clearcast},
         {"uk-clearcast"}},
        {"an enabled list of the wrong kind gives the default",
         {{"profiles.enabled", R"("uk-clearcast")"}, {"profiles.known", allKnown}},
         shipped,
         {"tiktok", "youtube"}},
        {"unreadable text gives the default",
         {{"profiles.enabled", "uk-clearcast"}},
         shipped,
         {"tiktok", "youtube"}},
        {"a stored id of a profile that is gone is dropped",
         {{"profiles.enabled", R"(["gone","youtube"])"}, {"profiles.known", R"(["gone","youtube"])"}},
         {youtube},
         {"youtube"}},
        {"a profile removed and added back counts as new again",
         {{"profiles.enabled", "[]"}, {"profiles.known", R"(["uk-clearcast"])"}},
         {youtube, clearcast},
         {"youtube"}},
        {"no profiles at all give nothing", {{"profiles.enabled", R"(["youtube"])"}}, {}, {}},
        {"first run without profiles gives nothing", {}, {}, {}},
    };
    for (const auto& c : cases) {
        MemorySettings settings;
        settings.values = c.stored;
        EXPECT_EQ(ProfileSelectionStore::load(settings, c.available), c.expected) << c.name;
    }
}

// The enabled ids are written as given, so hulu is stored although it is not among the profiles
// passed in. The known list comes from those profiles, sorted by id whatever their order.
TEST(ProfileSelectionStore, SaveWritesBothListsSortedAsJSONText) {
    MemorySettings settings;
    ProfileSelectionStore::save(settings, {"youtube", "uk-clearcast", "hulu"},
                                {youtube, clearcast, ebu, tiktok});
    EXPECT_EQ(settings.values["profiles.enabled"], R"(["hulu","uk-clearcast","youtube"])");
    EXPECT_EQ(settings.values["profiles.known"], R"(["ebu-r128-s1","tiktok","uk-clearcast","youtube"])");

    // A second save replaces both lists. The empty choice has to be written as "[]", because load
    // takes an absent enabled list for a first run and would turn the digital profiles on.
    ProfileSelectionStore::save(settings, {}, {youtube});
    EXPECT_EQ(settings.values["profiles.enabled"], "[]");
    EXPECT_EQ(settings.values["profiles.known"], R"(["youtube"])");
}

// The user's settings file, as another run of the program left it: an empty list and a one-element list
// must come back as lists, not as "invalid" or a plain string that would reset the choice.
TEST(ProfileSelectionStore, TheUsersSettingsFileGivesBackEmptyAndOneElementLists) {
    fs::path file =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
        "Trellmoor" / "Trellmoor.conf";
    // An output stream does not create folders. Without this the write would fail silently and the
    // cases would not read their lines.
    fs::create_directories(file.parent_path());
    const std::vector<Profile> shipped{youtube, tiktok, clearcast};
    struct Case {
        const char* lines;
        IDs expected;
    };
    // The file escapes inner quotes with a backslash, and the cases cover values with and without
    // outer quotes. In the second, only youtube is known, so tiktok is enabled as new, youtube
    // stays off and uk-clearcast comes from the stored list. The third has no known list, so
    // nothing is added.
    const Case cases[] = {
        {"profiles.enabled=[]\nprofiles.known=\"[\\\"tiktok\\\",\\\"uk-clearcast\\\",\\\"youtube\\\"]\"\n",
         {}},
        {"profiles.enabled=[\\\"uk-clearcast\\\"]\nprofiles.known=[\\\"youtube\\\"]\n",
         {"tiktok", "uk-clearcast"}},
        {"profiles.enabled=\"[\\\"tiktok\\\",\\\"uk-clearcast\\\"]\"\n", {"tiktok", "uk-clearcast"}},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the settings are opened. Truncating matters for the third case, which must not inherit a
        // known list from the second.
        std::ofstream(file, std::ios::trunc) << "[General]\n" << c.lines;
        auto settings = AppServices::real().settings;
        EXPECT_EQ(ProfileSelectionStore::load(*settings, shipped), c.expected) << c.lines;
    }

    // And what the program writes reads back in a later run the same way.
    AppServices::real().settings->setText("profiles.known", "[]");
    {
        auto settings = AppServices::real().settings;
        // The save has to replace the "[]" known list stored just above. If that stayed, youtube
        // and tiktok would count as new in the next load and join uk-clearcast.
        ProfileSelectionStore::save(*settings, {"uk-clearcast"}, shipped);
    }
    auto settings = AppServices::real().settings;
    EXPECT_EQ(ProfileSelectionStore::load(*settings, shipped), IDs{"uk-clearcast"});
    fs::remove(file);
}

TEST(ProfileSelectionStartUp, AFirstRunEnablesTheDigitalProfilesAndStoresThem) {
    ModelRig rig({.firstRun = true});
    IDs digital;
    std::vector<std::string> all;
    // The expected ids are gathered from the profiles the model loaded, so the test holds when the
    // shipped set changes.
    for (const auto& p : rig->profiles()) {
        all.push_back(p.id);
        if (p.group == ProfileGroup::digital)
            digital.insert(p.id);
    }
    // This stops the test early, because the first digital id is dereferenced further down.
    ASSERT_FALSE(digital.empty());
    EXPECT_EQ(rig->enabledProfileIDs(), digital);
    // The stored known list is sorted, and the comparison is on the exact JSON text, so the order
    // has to match.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(rig.settings->values["profiles.known"], Json(all).dump());

    // Each later change stores the choice again, toggling twice included.
    std::string first = *digital.begin();
    rig->toggle(first);
    // Searching with the quotes included matches a whole id, not one that is merely part of a
    // longer id.
    EXPECT_EQ(rig.settings->values["profiles.enabled"].find('"' + first + '"'), std::string::npos);
    rig->toggle(first);
    EXPECT_NE(rig.settings->values["profiles.enabled"].find('"' + first + '"'), std::string::npos);
}

TEST(ProfileSelectionStartUp, AnEmptyChoiceOrAFailedProfileLoadWritesNothingBack) {
    {
        // A stored "[]" without a known list leaves nothing to count as new, so the choice stays
        // empty, and start-up must not add the known list by itself.
        ModelRig rig({.settings = {{"profiles.enabled", "[]"}}});
        EXPECT_TRUE(rig->enabledProfileIDs().empty());
        EXPECT_FALSE(rig.settings->values.count("profiles.known"));
    }
    {
        // With no profile to load, nothing can be enabled, yet the stored choice must survive.
        // Writing the empty result back would lose youtube for the next start that does find its
        // profiles.
        ModelRig rig({.settings = {{"profiles.enabled", R"(["youtube"])"}},
                      .profileRoots = std::vector{scratchFolder("noprofiles")}});
        EXPECT_TRUE(rig->enabledProfileIDs().empty());
        EXPECT_EQ(rig.settings->values["profiles.enabled"], R"(["youtube"])");
        EXPECT_FALSE(rig.settings->values.count("profiles.known"));
    }
}

} // namespace
