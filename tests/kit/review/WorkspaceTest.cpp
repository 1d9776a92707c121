/*
 * Checks how the list of open files is written to one JSON file and read back, including damaged
 * input and a writer killed in mid-save. Helpers build fully populated entries, and most
 * comparisons go through the serialized text or the paths in order. Reading is lenient per entry
 * but strict about the outer structure, and the tests mark where that line runs. The last test
 * forks a child that saves without pause, so it also depends on pipe, signal and timeout handling.
 */
#include "kit/review/Workspace.h"

#include "support/Media.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/Environment.h"

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

using test::readAll;
using test::writeAll;

// Sorted, since directory iteration order is unspecified, so the result can be compared with an
// exact list.
std::vector<std::string> entriesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The parse result is dereferenced without a check, so pass only valid ISO 8601 literals.
Text::TimePoint instant(const char* iso) {
    return *Text::parseISO8601(iso);
}

// A report with a failing and a passing check, and with several optional values absent, so a round
// trip covers both present and missing fields. Avoid a colon followed by a space in these strings:
// the compactness test searches the whole file for that pair.
FileReport sampleReport(const std::string& path) {
    FileReport report;
    report.fileName = fs::path(path).filename().string();
    report.filePath = path;
    report.summaryLine = "12.4 MB · 0:30 · 1920×1080 · H.264";
    ProfileReport profile;
    profile.profileID = "broadcast";
    profile.profileName = "Broadcast";
    profile.profileShortName = "TV";
    profile.sourceURL = "https://example.org/delivery";
    profile.verifiedDate = "2026-01-05";
    profile.checks = {{"loudness", "Loudness", Verdict::fail, "-20.1 LUFS", "-23 LUFS ±1", "Turn it down"},
                      {"fast-start", "Fast start", Verdict::pass, "yes", "yes", std::nullopt}};
    report.profiles = {profile};
    report.video = VideoSummary{1920, 1080, 25, 30, 750, std::nullopt, std::nullopt, false, std::nullopt};
    return report;
}

MediaInfo sampleMedia(const std::string& path) {
    MediaInfo media;
    media.url = path;
    media.fileSizeBytes = 12400000;
    media.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    media.containerKind = "MP4";
    media.durationSeconds = 30.04;
    media.analysisVersion = MediaInfo::currentAnalysisVersion;
    media.startTimecode = "10:00:00:00";
    return media;
}

// The optional draft is not given here and stays absent. The draft test sets it on the returned
// entry.
WorkspaceFile fullEntry(const std::string& path) {
    return {path, std::string(64, 'e'), sampleReport(path), sampleMedia(path)};
}

// Content comparison through the written form: reports define no equality of their own.
std::string form(const Workspace& workspace) {
    return JsonIO::write(workspace).dump();
}

// Keeps the order of the list, so comparisons also catch entries that were reordered on reading.
std::vector<std::string> pathsOf(const Workspace& workspace) {
    std::vector<std::string> paths;
    for (const auto& file : workspace.files)
        paths.push_back(file.path);
    return paths;
}

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::scratchFolder("workspace");
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    fs::path folder;
};

TEST_F(WorkspaceTest, SavedWorkspaceReadsBackStrictlyAsCompactSortedJSON) {
    Workspace workspace;
    workspace.files = {fullEntry("/media/a spot.mov"),
                       {"/media/plain.mp4", std::nullopt, std::nullopt, std::nullopt}};
    workspace.selectedPath = "/media/plain.mp4";
    // The fraction is there to be lost: the file holds whole seconds, 53.750 becoming 53, and the
    // expected value is adjusted to that before the comparison further down.
    workspace.savedAt = instant("2026-03-14T09:26:53.750Z");
    EXPECT_EQ(WorkspaceStore::url(), folder / "Trellmoor" / "workspace.json");
    WorkspaceStore::save(workspace); // the folder does not exist yet

    std::string text = readAll(WorkspaceStore::url());
    EXPECT_EQ(entriesIn(folder / "Trellmoor"), std::vector<std::string>{"workspace.json"});
    // Compact output has neither line breaks nor a space after a colon. The second check works
    // because none of the sample values contains that pair of characters.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    // Keys are sorted, so "files" opens the document and "fingerprint" opens a full entry without
    // a draft. The end of the text is predictable for the same reason.
    EXPECT_TRUE(Text::startsWith(text, R"({"files":[{"fingerprint":")")) << text.substr(0, 60);
    EXPECT_TRUE(
        Text::endsWith(text, R"(],"savedAt":"2026-03-14T09:26:53Z","selectedPath":"/media/plain.mp4"})"));
    // The plain entry shrinks to its path: absent values are left out rather than written as null.
    EXPECT_NE(text.find(R"({"path":"/media/plain.mp4"})"), std::string::npos);

    auto back = WorkspaceStore::load();
    ASSERT_TRUE(back);
    workspace.savedAt = instant("2026-03-14T09:26:53Z"); // the fraction of a second is not kept
    EXPECT_EQ(form(*back), form(workspace));
    EXPECT_FALSE(back->files[1].fingerprint || back->files[1].report || back->files[1].media);
    ASSERT_TRUE(back->files[0].report);
    EXPECT_EQ(back->files[0].report->profiles[0].checks[0].measured, "-20.1 LUFS");

    // An empty list with a valid date is a workspace all the same.
    WorkspaceStore::save(Workspace{{}, std::nullopt, instant("2026-03-14T09:26:53Z")});
    // With no selection, its key disappears as well, while the empty list keeps its own.
    EXPECT_EQ(readAll(WorkspaceStore::url()), R"({"files":[],"savedAt":"2026-03-14T09:26:53Z"})");
    auto empty = WorkspaceStore::load();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
    EXPECT_EQ(empty->savedAt, instant("2026-03-14T09:26:53Z"));
}

TEST_F(WorkspaceTest, UnreadableEntriesAreDroppedAndTheRestKept) {
    const std::string good1 = JsonIO::write(fullEntry("/m/1.mov")).dump();
    // Explicit nulls and an unknown key must not cost an entry its place. They read as absent and
    // are ignored, so this entry counts as good in the cases below.
    const std::string good3 = R"({"path":"/m/3.mov","fingerprint":null,"report":null,"unknown":1})";
    const std::string date = R"("savedAt":"2026-03-14T09:26:53Z")";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<std::string>> paths; // absent: nothing comes back
        std::optional<std::string> selected = std::nullopt;
        // False means the file offers no usable date. The loaded workspace must then carry a time
        // from around the load instead of being rejected.
        bool storedDate = false;
    };
    // One bad entry costs just that entry, but a wrong outer structure or a selection of the wrong
    // type loses the workspace. So does a list whose entries all fail, unlike a list that was
    // empty to begin with. A selection that matches no listed file is passed on unchanged, and a
    // date with a fraction counts as missing.
    const std::vector<Case> cases = {
        {"report that does not read",
         "{\"files\":[" + good1 + R"(,{"path":"/m/2.mov","report":{"fileName":"2.mov"}},)" + good3 + "]," +
             date + "}",
         std::vector<std::string>{"/m/1.mov", "/m/3.mov"}},
        {"media that does not read",
         "{\"files\":[" + good1 + R"(,{"path":"/m/2.mov","media":{"url":5}}],)" + date + "}",
         std::vector<std::string>{"/m/1.mov"}},
        {"entries that are not objects", "{\"files\":[7,\"/m/x.mov\"," + good3 + ",null]," + date + "}",
         std::vector<std::string>{"/m/3.mov"}},
        {"path missing or of the wrong type", R"({"files":[{"fingerprint":"ab"},{"path":4},)" + good3 + "]}",
         std::vector<std::string>{"/m/3.mov"}},
        {"savedAt missing", "{\"files\":[" + good3 + R"(],"selectedPath":"/m/elsewhere.mov"})",
         std::vector<std::string>{"/m/3.mov"}, "/m/elsewhere.mov"},
        {"savedAt with a fraction", "{\"files\":[" + good3 + R"(],"savedAt":"2026-03-14T09:26:53.5Z"})",
         std::vector<std::string>{"/m/3.mov"}},
        {"selection naming no listed file",
         "{\"files\":[" + good3 + R"(],"selectedPath":"/gone.mov",)" + date + "}",
         std::vector<std::string>{"/m/3.mov"}, "/gone.mov", true},
        {"every entry fails", R"({"files":[{"path":1},3],)" + date + "}", std::nullopt},
        {"selection of the wrong type", "{\"files\":[" + good3 + R"(],"selectedPath":3})", std::nullopt},
        {"files missing", "{" + date + "}", std::nullopt},
        {"files not an array", R"({"files":{"path":"/m/3.mov"}})", std::nullopt},
        {"top level not an object", "[" + good3 + "]", std::nullopt},
        {"not JSON", "{\"files\":[" + good3, std::nullopt},
    };
    fs::path file = folder / "w.json";
    for (const auto& c : cases) {
        writeAll(file, c.text);
        // One second of slack, so a substitute date cut to whole seconds still passes: a load at
        // 12:00:05.9 may report 12:00:05.0, which is later than 12:00:04.9.
        auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
        auto loaded = WorkspaceStore::load(file);
        ASSERT_EQ(loaded.has_value(), c.paths.has_value()) << c.name;
        if (!loaded)
            continue;
        EXPECT_EQ(pathsOf(*loaded), *c.paths) << c.name;
        EXPECT_EQ(loaded->selectedPath, c.selected) << c.name;
        // Without a usable date, the lower bound taken before the load shows that the substitute
        // is recent and not, for instance, the epoch.
        if (c.storedDate)
            EXPECT_EQ(loaded->savedAt, instant("2026-03-14T09:26:53Z")) << c.name;
        else
            EXPECT_GE(loaded->savedAt, before) << c.name;
    }
    // The kept entries are whole: report and media come with them.
    writeAll(file, "{\"files\":[" + good1 + ",3]}");
    auto kept = WorkspaceStore::load(file);
    ASSERT_TRUE(kept);
    // Equal text shows that nothing inside the surviving entry was trimmed while its broken
    // neighbour was dropped.
    EXPECT_EQ(JsonIO::write(kept->files[0]).dump(), good1);

    // A missing file and a folder in its place both give an empty result instead of an exception.
    EXPECT_EQ(WorkspaceStore::load(folder / "absent.json"), std::nullopt);
    EXPECT_EQ(WorkspaceStore::load(folder), std::nullopt);
}

TEST_F(WorkspaceTest, ADraftTravelsWithItsEntryAndOneThatDoesNotReadIsDroppedAlone) {
    WorkspaceFile drafted = fullEntry("/m/drafted.mov");
    AnnotationStroke circle;
    circle.id = "6C1F3A4E-0000-4000-8000-000000000001";
    circle.tool = AnnotationStroke::Tool::ellipse;
    circle.points = {{0.25, 0.5}, {0.5, 0.75}};
    // The line break in the text must be escaped on writing and restored on reading, as the
    // comparison of the whole draft confirms.
    drafted.draft = NoteDraft{"Logo comes in late\nand small", {circle}, 48};
    Workspace workspace{{drafted, {"/m/plain.mov", std::nullopt, std::nullopt, std::nullopt}},
                        std::nullopt,
                        at("2026-03-14T09:26:53Z")};
    fs::path file = folder / "drafts.json";
    WorkspaceStore::save(workspace, file);
    auto back = WorkspaceStore::load(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->files[0].draft, drafted.draft);
    EXPECT_FALSE(back->files[1].draft);
    EXPECT_EQ(readAll(file).find("\"draft\"", readAll(file).find("/m/plain.mov")), std::string::npos)
        << "no draft, no key";

    // Three ways for a draft to fail: required fields missing, text of the wrong type, and an
    // array in place of an object. In each case the entry must keep its path and fingerprint and
    // lose the draft alone, which is milder than a broken report or media, where the whole entry
    // goes.
    for (const char* broken :
         {R"("draft":{"text":"x"})", R"("draft":{"text":3,"strokes":[],"frame":1})", R"("draft":[])"}) {
        writeAll(file, std::string(R"({"files":[{"path":"/m/a.mov","fingerprint":")") + std::string(64, 'e') +
                           "\"," + broken + R"(}],"savedAt":"2026-03-14T09:26:53Z"})");
        auto loaded = WorkspaceStore::load(file);
        ASSERT_TRUE(loaded) << broken;
        ASSERT_EQ(pathsOf(*loaded), std::vector<std::string>{"/m/a.mov"}) << broken;
        EXPECT_EQ(loaded->files[0].fingerprint, std::string(64, 'e')) << broken;
        EXPECT_FALSE(loaded->files[0].draft) << broken;
        EXPECT_EQ(loaded->savedAt, at("2026-03-14T09:26:53Z")) << broken << ": the whole file still reads";
    }
}

TEST_F(WorkspaceTest, SaveIntoAPlaceThatCannotHoldItFailsAndKeepsTheOldFile) {
    fs::path file = folder / "w.json";
    Workspace workspace{{{"/m/a.mov", std::nullopt, std::nullopt, std::nullopt}}, std::nullopt, {}};
    WorkspaceStore::save(workspace, file);
    std::string before = readAll(file);
    // A plain file where the folder should be.
    EXPECT_THROW(WorkspaceStore::save(workspace, file / "w.json"), WorkspaceError);
    // A folder where the file should be cannot be replaced.
    fs::create_directories(folder / "dir.json" / "inside");
    // A rename cannot put a plain file over a directory, so the save has to report the failure.
    // The nested folder is checked afterwards to show that nothing was cleared to make room.
    EXPECT_THROW(WorkspaceStore::save(workspace, folder / "dir.json"), WorkspaceError);
    EXPECT_TRUE(fs::is_directory(folder / "dir.json" / "inside"));
    // The earlier good file lies in the same folder as both failed targets and must come through
    // byte for byte.
    EXPECT_EQ(readAll(file), before);
}

TEST_F(WorkspaceTest, KillingTheWriterAtAnyMomentLeavesAWholeFile) {
    // Two large workspaces saved in turn by a child process that is killed at random moments: the file on
    // disk must always be one of the two, whole.
    auto large = [](const std::string& tag) {
        // The 300 full entries make a save long enough for a kill to land inside it. The tag
        // appears in the paths, so the two versions differ in their text.
        Workspace workspace;
        for (int i = 0; i < 300; ++i)
            workspace.files.push_back(fullEntry("/media/" + tag + "/spot " + std::to_string(i) + ".mov"));
        workspace.selectedPath = "/media/" + tag + "/spot 7.mov";
        workspace.savedAt = instant("2026-03-14T09:26:53Z");
        return workspace;
    };
    const Workspace versions[] = {large("a"), large("b")};
    // The exact bytes for each version, obtained by saving once and reading back. This works
    // because a save writes the given date rather than the current time, so repeated saves produce
    // identical text.
    std::string expected[2];
    for (int v = 0; v < 2; ++v) {
        WorkspaceStore::save(versions[v], folder / "expected.json");
        expected[v] = readAll(folder / "expected.json");
    }
    auto saveStarted = std::chrono::steady_clock::now();
    WorkspaceStore::save(versions[0], folder / "timing.json");
    auto saveTime = std::chrono::steady_clock::now() - saveStarted;
    // Twice the measured save time plus 1000 microseconds. A save of 4 ms gives 9000, hence delays
    // from 0 to 8999 microseconds. The constant also keeps the divisor of the later modulo above
    // zero on a very fast disk.
    auto window = std::chrono::duration_cast<std::chrono::microseconds>(saveTime * 2).count() + 1000;

    fs::path file = folder / "live" / "workspace.json";
    WorkspaceStore::save(versions[0], file);
    // A fixed seed repeats the same draws in each run, although the delays still vary with the
    // measured window.
    std::mt19937 random(20261214);
    std::string previous = expected[0];
    for (int round = 0; round < 25; ++round) {
        // The writer starts with the version that is not on disk and reports each save it completes; the
        // kill comes a random time after the first, while the writer is busy with the next ones.
        int first = previous == expected[0] ? 1 : 0;
        // The pipe is the child's way to announce completed saves: one byte for each. It must be
        // created before the fork so that both processes hold its ends.
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            // The loop has no normal end; the child stops by the kill or through _exit, which
            // skips the test framework's cleanup and buffered output inherited from the parent.
            // Codes 3 and 4 stand for a failed save and a failed report.
            for (int i = 0;; ++i) {
                try {
                    // Alternates the versions. If "a" is on disk, first is 1 and the child writes
                    // b, a, b and so on, so the first save already has to change the file.
                    WorkspaceStore::save(versions[(first + i) % 2], file);
                } catch (...) {
                    ::_exit(3);
                }
                if (::write(done[1], "s", 1) != 1)
                    ::_exit(4);
            }
        }
        ::close(done[1]);
        // The parent has just closed its copy of the write end. Otherwise a child that died early
        // would leave the pipe open, and the wait would run to its limit instead of seeing the end
        // at once.
        char report = 0;
        // The first save's report, or the writer's end, within a bound: a save that hangs fails the round.
        pollfd reported{done[0], POLLIN, 0};
        // True when a byte arrives within 30 seconds. A timeout gives false, and so does the end
        // of the pipe, where read returns 0. The verdict waits until the child has been killed and
        // collected, so a failed round leaves no writer running.
        bool saved = ::poll(&reported, 1, 30000) == 1 && ::read(done[0], &report, 1) == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        // Collecting the child ensures it has ended before the file is examined, so no save can
        // still be changing it. The status then tells a kill by signal from an exit with code 3 or
        // 4.
        int status = 0;
        test::reap(child, status, std::chrono::seconds(10));
        ::close(done[0]);
        ASSERT_TRUE(saved && WIFSIGNALED(status)) << "the writer failed on its own in round " << round;
        std::string text = readAll(file);
        // Either version is acceptable, since the kill may fall before or after a replacement
        // takes effect. A mixture, a shortened file or an empty one matches neither.
        ASSERT_TRUE(text == expected[0] || text == expected[1])
            << "round " << round << ": " << text.size() << " bytes on disk";
        auto loaded = WorkspaceStore::load(file);
        ASSERT_TRUE(loaded) << round;
        EXPECT_EQ(loaded->files.size(), 300u);
        // The next round needs what is really on disk, which the number of reported saves cannot
        // tell: the child may have replaced the file and died before reporting it.
        previous = text;
    }
}

} // namespace
