#include "kit/base/Json.h"
#include "kit/export/MeasurementCSV.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/profiles/Report.h"
#include "kit/base/Text.h"
#include "support/PipelineMedia.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace trellmoor;

namespace {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

CommandRun report(std::vector<std::string> args) {
    auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "trellmoor-report";
    args.insert(args.begin(), program.string());
    CommandRun run;
    run.status = test::runProgram(args, &run.out, &run.err);
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (auto& line : Text::split(text, '\n'))
        if (!line.empty())
            out.push_back(line);
    return out;
}

} // namespace

TEST(ReportCommand, WrongArgumentsExitWithTwoAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{}, "no file given"},
        {{"--frobnicate", "a.mp4"}, "unknown option --frobnicate"},
        {{"--csv", "--json", "a.mp4"}, "--csv and --json"},
        {{"--profile"}, "--profile needs a profile id"},
        {{"--profile", "nope", "a.mp4"}, "unknown profile nope; known profiles: "},
    };
    for (const auto& c : cases) {
        CommandRun run = report(c.args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.says;
    }
    CommandRun unknown = report({"--profile", "nope", "a.mp4"});
    EXPECT_NE(unknown.err.find("ebu-r128"), std::string::npos) << unknown.err;
}

TEST(ReportCommand, ListsShippedProfilesWithIdGroupAndName) {
    CommandRun run = report({"--list-profiles"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto profiles = ProfileStore::loadAll();
    auto listed = lines(run.out);
    ASSERT_EQ(listed.size(), profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i)
        EXPECT_EQ(listed[i], profiles[i].id + "\t" + toString(profiles[i].group) + "\t" + profiles[i].name);
}

TEST(ReportCommand, ExitStatusFollowsProfilesAndFileTrouble) {
    auto spot = test::shortCleanSpot();
    ASSERT_FALSE(spot.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inOut;
    };
    const std::string missing = (test::scratchFolder("cli") / "missing.mp4").string();
    const Case cases[] = {
        {{"--profile", "youtube", spot.string()}, 0, "  YOUTUBE (spec inferred)  PASS\n"},
        {{"--profile", "ebu-r128", spot.string()}, 1, "  EBU R 128 BROADCAST  FAIL"},
        {{"--profile", "ebu-r128", spot.string(), missing}, 2, "  EBU R 128 BROADCAST  FAIL"},
    };
    for (const auto& c : cases) {
        CommandRun run = report(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(Text::startsWith(run.out, spot.filename().string() + "    ")) << run.out;
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        if (c.status == 2)
            EXPECT_TRUE(Text::startsWith(run.err, missing + ": ")) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
}

TEST(ReportCommand, TableAndJsonOutputs) {
    auto spot = test::shortCleanSpot();
    auto picture = test::silentClip();
    ASSERT_FALSE(spot.empty());
    ASSERT_FALSE(picture.empty());

    CommandRun csv = report({"--csv", spot.string(), picture.string()});
    EXPECT_EQ(csv.status, 0) << csv.err;
    auto rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], MeasurementCSV::headerLine());
    EXPECT_TRUE(Text::startsWith(rows[1], spot.filename().string() + ",mp4,h264,640,360,"));
    EXPECT_EQ(Text::split(rows[1], ',').size(), 38u);
    EXPECT_TRUE(Text::startsWith(rows[2], picture.filename().string() + ",mp4,h264,320,180,"));

    CommandRun json = report({"--json", "--profile", "youtube", "--profile", "ebu-r128", spot.string(), picture.string()});
    EXPECT_EQ(json.status, 1) << json.err;
    auto records = lines(json.out);
    ASSERT_EQ(records.size(), 2u);
    FileReport first = parseJson(records[0]).get<FileReport>();
    EXPECT_EQ(first.fileName, spot.filename().string());
    ASSERT_EQ(first.profiles.size(), 2u);
    EXPECT_EQ(first.profiles[0].profileID, "youtube");
    FileReport second = parseJson(records[1]).get<FileReport>();
    EXPECT_EQ(second.fileName, picture.filename().string());
}
