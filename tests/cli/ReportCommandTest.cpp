/*
 * Runs the trellmoor-report program as a separate process and checks what a user or script sees of
 * it: exit status, standard output and standard error. Tests that let the command finish go
 * through report(), which fills a CommandRun, and lines() then splits the captured text for
 * comparison. The interruption test spawns the program itself, because it has to watch and signal
 * a process that is still running. Expected rows, headers and records are taken from the kit's own
 * classes where possible, so the command and the library have to agree.
 */
#include "kit/base/Json.h"
#include "kit/base/Text.h"
#include "kit/export/MeasurementCSV.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/profiles/Report.h"
#include "support/Environment.h"
#include "support/PipelineMedia.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace trellmoor;

namespace {

// The status starts at -1, which the command never gives as an expected result here, so an
// unfilled run cannot pass for a real one.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program is looked up beside the running test binary through /proc/self/exe, so the working
// directory does not matter, but both binaries must be built into the same folder. The arguments
// come by value because the program's path is put in front of them as the first one.
CommandRun report(std::vector<std::string> args) {
    auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "trellmoor-report";
    args.insert(args.begin(), program.string());
    CommandRun run;
    run.status = test::runProgram(args, &run.out, &run.err);
    return run;
}

// Empty pieces are dropped, so the newline that ends the output adds no extra entry; "a\n\nb\n"
// gives a and b. Counts taken from this are therefore counts of lines with text in them.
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
    // A missing file also ends with status 2, so the status alone would not show that the
    // arguments were refused. The message in each case tells the two apart.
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
    // The case above stops at "known profiles: "; this checks that a shipped id really follows.
    CommandRun unknown = report({"--profile", "nope", "a.mp4"});
    EXPECT_NE(unknown.err.find("ebu-r128"), std::string::npos) << unknown.err;
    // A mistyped option is answered with the usage, on standard error.
    CommandRun mistyped = report({"--frobnicate", "a.mp4"});
    EXPECT_NE(mistyped.err.find("usage: trellmoor-report"), std::string::npos) << mistyped.err;
    EXPECT_NE(mistyped.err.find("exit status:"), std::string::npos) << mistyped.err;
}

TEST(ReportCommand, HelpPrintsTheUsageWithOptionsAndExitStatuses) {
    // This run's output is also the reference that the other forms of asking for help are compared
    // with below.
    const CommandRun help = report({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(Text::startsWith(help.out, "usage: trellmoor-report ")) << help.out;
    // The three statuses are searched for with their line break and indent, so a digit elsewhere
    // in the usage does not count as a match.
    for (const char* says : {"--profile ID", "--list-profiles", "--csv", "measures without scoring", "--json",
                             "-h, --help", "exit status:", "\n  0 ", "\n  1 ", "\n  2 "})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    // The short form, and help among other arguments (even a missing file), print the same and analyse
    // nothing.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"--csv", "-h", "missing.mp4"}}) {
        const CommandRun run = report(args);
        EXPECT_EQ(run.status, 0) << args.back();
        EXPECT_EQ(run.out, help.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(ReportCommand, ListsShippedProfilesWithIdGroupAndName) {
    CommandRun run = report({"--list-profiles"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto profiles = ProfileStore::loadAll();
    auto listed = lines(run.out);
    // Rows are compared by index, so the command must list the profiles in the order loadAll()
    // returns them. Equal sizes are asserted first to keep that indexing in range.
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
    // Nothing is written at this path, so the command is given a name with no file behind it.
    const std::string missing = (test::scratchFolder("cli") / "missing.mp4").string();
    // Status 0 means that the profile passed, 1 that it failed, and 2 that a file could not be
    // analysed. The last case has both a failed profile and a missing file: 2 wins over 1, and the
    // report of the readable file is still printed.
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
        // The output is captured rather than shown on a terminal, so it must hold no escape
        // sequences for colour.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        if (c.status == 2)
            EXPECT_TRUE(Text::startsWith(run.err, missing + ": ")) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
}

// What a QC desk meets: a named pipe is refused at once, and a file cut short is trouble, not a report
// of its first half.
TEST(ReportCommand, PipesAndTruncatedFilesAreTrouble) {
    const auto folder = test::scratchFolder("cli-trouble");
    const auto fifo = folder / "feed.mp4";
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The command has to recognise the pipe by its file type before it tries to read
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Fast start puts the index at the front, so the first half of the file still opens as media
    // and the trouble shows only once decoding runs out of data.
    const auto whole = test::makeMedia(
        "cli-whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=4", "-f", "lavfi", "-i",
                          "sine=sample_rate=48000:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
    const auto cut = folder / "cut.mp4";
    const std::string bytes = test::readAll(whole);
    test::writeAll(cut, bytes.substr(0, bytes.size() / 2));

    CommandRun run = report({"--profile", "ebu-r128", fifo.string(), cut.string()});
    EXPECT_EQ(run.status, 2);
    // The cut file can be decoded for a while, yet nothing measured from that part may reach
    // standard output.
    EXPECT_EQ(run.out, "");
    const auto messages = lines(run.err);
    // One line for each file, in the order of the arguments; the indexes below rely on that.
    ASSERT_EQ(messages.size(), 2u) << run.err;
    EXPECT_EQ(messages[0], fifo.string() +
                               ": This is a named pipe, not a media file: only regular files can be "
                               "analysed.");
    EXPECT_TRUE(Text::startsWith(messages[1], cut.string() + ": Decoding stopped at ")) << messages[1];
    EXPECT_NE(messages[1].find("the file looks truncated or damaged."), std::string::npos) << messages[1];
}

// A file that is not media says so in plain words alone; ffprobe's own message is shown only where no
// plain reason was found.
TEST(ReportCommand, UnreadableFilesSayWhyInPlainWords) {
    const auto folder = test::scratchFolder("cli-unreadable");
    const auto empty = folder / "empty.mp4";
    test::writeAll(empty, "");
    const auto notes = folder / "notes.mp4";
    test::writeAll(notes, "These are notes, not a movie.\n");
    // Without fast start the index comes last, so a copy cut short has none.
    const auto whole = test::makeMedia("cli-index-last.mp4",
                                       {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2",
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const auto cut = folder / "cut.mp4";
    // The whole clip must be longer than 4000 bytes, because substr would otherwise return all of
    // it, index included.
    test::writeAll(cut, test::readAll(whole).substr(0, 4000));
    const auto missing = folder / "missing.mp4";

    const std::string notMedia =
        "This is not a media file ffprobe can read, or it is cut short before its index.";
    struct Case {
        std::filesystem::path file;
        std::string reason; // empty: ffprobe's message, holding `detail`
        std::string detail;
    };
    const Case cases[] = {
        {empty, "The file is empty.", ""},
        {notes, notMedia, ""},
        {cut, notMedia, ""},
        {missing, "", "No such file or directory"},
    };
    // The trouble has to read the same with and without --csv, and --csv must not turn it into a
    // row or a status of 0.
    for (const bool csv : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file.filename().string() + (csv ? " --csv" : ""));
            std::vector<std::string> args{"--profile", "hulu", c.file.string()};
            if (csv)
                args.insert(args.begin(), "--csv");
            const CommandRun run = report(args);
            EXPECT_EQ(run.status, 2);
            const std::string said = c.file.string() + ": ";
            ASSERT_TRUE(Text::startsWith(run.err, said)) << run.err;
            const std::string message = run.err.substr(said.size());
            if (c.reason.empty()) {
                // Only the lead and the detail are compared, since the rest of the message is
                // ffprobe's own wording.
                EXPECT_TRUE(Text::startsWith(message, "ffprobe exited with status 1: ")) << message;
                EXPECT_NE(message.find(c.detail), std::string::npos) << message;
            } else {
                // The whole message is compared, so the test fails if ffprobe's text is added
                // after the plain reason.
                EXPECT_EQ(message, c.reason + "\n");
            }
        }
    }
}

namespace {

// A folder that is missing or cannot be opened gives an empty list, since the iterator then starts
// at its end and the error is dropped. The polling below needs this, as the command makes and
// removes its folders in the meantime.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (Text::startsWith(entry.path().filename().string(), prefix))
            found.push_back(entry.path());
    return found;
}

// The child processes of a process, from every one of its threads.
std::vector<std::string> childrenOf(pid_t pid) {
    std::vector<std::string> children;
    // The kernel keeps a separate children list for each thread, so reading only the main thread's
    // would miss an ffmpeg started from a worker thread.
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
        for (const auto& child : Text::split(Text::trim(test::readAll(task.path() / "children")), ' '))
            if (!child.empty())
                children.push_back(child);
    return children;
}

} // namespace

// Ctrl-C or SIGTERM in the middle of an analysis: the command ends its ffmpeg, removes its scratch
// folders (the text scan's frames among them) and exits as the signal asks.
TEST(ReportCommand, InterruptedItEndsItsChildrenAndLeavesNoScratchFolders) {
    // Forty seconds of video give the signal time to arrive while the analysis is still going on.
    const auto clip = test::makeMedia("cli-long-vertical.mp4",
                                      {"-f", "lavfi", "-i", "testsrc2=size=270x480:rate=25:duration=40", "-f",
                                       "lavfi", "-i", "sine=sample_rate=48000:duration=40", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "trellmoor-report";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::TemporaryFolder temporary; // the command's temporary folder, through TMPDIR
        // Read only after the temporary folder is set up, so that this is the folder the command
        // will inherit.
        const std::filesystem::path tmp = std::getenv("TMPDIR");
        std::vector<std::string> args{program.string(), "--profile", "tiktok", clip.string()};
        // These pointers lead into the strings of args, so args must stay unchanged until the
        // spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Spawned directly rather than through report(), because the process id is needed while
        // the command runs. Passing environ hands TMPDIR on to it.
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Wait until the measuring pass is writing text frames.
        std::vector<std::string> children;
        bool framesWritten = false;
        test::waitFor(
            [&] {
                // A file whose name starts with 0 inside a textscan- folder is taken as a written
                // frame; the folder alone would not show that the scan had begun.
                for (const auto& folder : entries(tmp, "textscan-"))
                    framesWritten = framesWritten || !entries(folder, "0").empty();
                // Read again on every poll, so the list kept is the one from just before the
                // signal.
                children = childrenOf(pid);
                return framesWritten;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(5));
        EXPECT_TRUE(framesWritten);
        // With no children recorded, the check at the end of the loop would pass without looking
        // at anything.
        EXPECT_FALSE(children.empty());
        ::kill(pid, signal);

        int status = 0;
        if (!test::reap(pid, status, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the command went on after the signal";
            continue;
        }
        // The command must catch the signal, clean up and exit by itself. The status is then 128
        // plus the signal's number: 130 for SIGINT (2) and 143 for SIGTERM (15).
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_TRUE(temporary.empty());
        // A child that has ended but has not been waited for still has its /proc entry, so the
        // children must be reaped as well as stopped.
        for (const auto& child : children)
            EXPECT_FALSE(std::filesystem::exists("/proc/" + child)) << "child " << child << " lives on";
    }
}

TEST(ReportCommand, TableAndJsonOutputs) {
    auto spot = test::shortCleanSpot();
    auto picture = test::silentClip();
    ASSERT_FALSE(spot.empty());
    ASSERT_FALSE(picture.empty());

    // No profile is named, so nothing is scored and the status stays 0, although the same spot
    // fails ebu-r128 elsewhere in these tests.
    CommandRun csv = report({"--csv", spot.string(), picture.string()});
    EXPECT_EQ(csv.status, 0) << csv.err;
    auto rows = lines(csv.out);
    // The header and one row for each file, in argument order.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], MeasurementCSV::headerLine());
    EXPECT_TRUE(Text::startsWith(rows[1], spot.filename().string() + ",mp4,h264,640,360,"));
    // The split takes every comma as a separator, so this count holds only while no field of the
    // row contains one.
    EXPECT_EQ(Text::split(rows[1], ',').size(), 38u);
    EXPECT_TRUE(Text::startsWith(rows[2], picture.filename().string() + ",mp4,h264,320,180,"));

    // --profile may be repeated, and the results keep the order in which the profiles were named.
    // One failed profile is enough for status 1.
    CommandRun json =
        report({"--json", "--profile", "youtube", "--profile", "ebu-r128", spot.string(), picture.string()});
    EXPECT_EQ(json.status, 1) << json.err;
    // Each file gives one complete JSON record on its own line, so the output can be parsed line
    // by line.
    auto records = lines(json.out);
    ASSERT_EQ(records.size(), 2u);
    FileReport first = parseJson(records[0]).get<FileReport>();
    EXPECT_EQ(first.fileName, spot.filename().string());
    ASSERT_EQ(first.profiles.size(), 2u);
    EXPECT_EQ(first.profiles[0].profileID, "youtube");
    FileReport second = parseJson(records[1]).get<FileReport>();
    EXPECT_EQ(second.fileName, picture.filename().string());
}
