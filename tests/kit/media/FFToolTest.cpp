#include "kit/media/FFTool.h"

#include "support/Media.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

const fs::path shell = "/bin/sh";

FFTool::Result runScript(const std::string& script, bool allowFailure = false, double timeout = 60,
                         const FFTool::Observer& observer = {}) {
    return FFTool::run(shell, {"-c", script}, allowFailure, timeout, observer);
}

TEST(FFToolRun, ReturnsBothStreamsAndTheStatusWhenFailureIsAllowed) {
    auto result = runScript("printf out; printf err >&2; exit 2", true);
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
    EXPECT_EQ(result.status, 2);

    auto clean = runScript("printf ok");
    EXPECT_EQ(clean.out, "ok");
    EXPECT_EQ(clean.status, 0);
}

TEST(FFToolRun, FailureDescriptionShowsTheStatusAndTheLast400Characters) {
    std::string longText = "HEAD" + std::string(396, 'x') + "é" + std::string(399, 'y');
    struct Case {
        std::string script;
        std::string description;
        std::string stderrText;
    } cases[] = {
        {"printf 'bad input' >&2; exit 2", "sh exited with status 2: bad input", "bad input"},
        {"exit 2", "sh exited with status 2: ", ""},
        // 800 characters of standard error: only the last 400 show, counted as characters, not bytes.
        {"printf '%s' '" + longText + "' >&2; exit 1", "sh exited with status 1: é" + std::string(399, 'y'),
         longText},
        // Bytes that are not UTF-8 are replaced rather than losing the whole message.
        {"printf 'caf\\351 missing' >&2; exit 3", "sh exited with status 3: caf\xEF\xBF\xBD missing",
         "caf\xEF\xBF\xBD missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            runScript(c.script);
            ADD_FAILURE() << "no error";
        } catch (const FFToolError& e) {
            EXPECT_EQ(e.kind, FFToolError::Kind::failed);
            EXPECT_EQ(e.tool, "sh");
            EXPECT_EQ(e.stderrText, c.stderrText);
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

TEST(FFToolRun, ErrorDescriptionsAreTheUserFacingTexts) {
    EXPECT_STREQ(FFToolError::notFound("ffprobe").what(),
                 "ffprobe not found. Install ffmpeg (sudo apt install ffmpeg) or bundle it with the app.");
    EXPECT_EQ(
        FFToolError::timedOut("ffmpeg", 600).description(),
        "ffmpeg did not finish within 600s and was stopped. The file may be corrupt or extremely long.");
    EXPECT_EQ(FFToolError::timedOut("ffmpeg", 2.9).description(),
              "ffmpeg did not finish within 2s and was stopped. The file may be corrupt or extremely long.");
}

TEST(FFToolRun, PassesArgumentsUnchangedWithoutAShell) {
    std::vector<std::string> arguments = {"with space", "it's \"quoted\"", "-leading-dash",
                                          "$HOME;`id`", "caf\xE9",         ""};
    std::vector<std::string> argv = {"-c", "printf '%s|' \"$@\"", "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = FFTool::run(shell, argv);
    std::string expected;
    for (const auto& a : arguments)
        expected += a + "|";
    EXPECT_EQ(result.out, expected);
}

TEST(FFToolRun, CannotStartIsAnErrorButNotAToolError) {
    try {
        FFTool::run("/nonexistent/ffprobe", {});
        ADD_FAILURE() << "no error";
    } catch (const FFToolError&) {
        ADD_FAILURE() << "launch failure reported as a tool error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/ffprobe"), std::string::npos);
    }
}

TEST(FFToolRun, TimeOutKillsAChildThatIgnoresTermination) {
    // Had the kill not come, the script would have slept on and then left its mark.
    const fs::path mark = test::scratchFolder("timeout") / "slept";
    auto start = std::chrono::steady_clock::now();
    try {
        // The time-out leaves the shell ample time to install its trap even on a busy machine.
        runScript("trap '' TERM; sleep 30; touch '" + mark.string() + "'", false, 2.5);
        ADD_FAILURE() << "no error";
    } catch (const FFToolError& e) {
        EXPECT_EQ(e.kind, FFToolError::Kind::timedOut);
        EXPECT_EQ(e.tool, "sh");
        EXPECT_DOUBLE_EQ(e.seconds, 2.5);
        EXPECT_EQ(e.description(),
                  "sh did not finish within 2s and was stopped. The file may be corrupt or extremely long.");
    }
    // The grace period passed (termination was ignored) and the kill came instead of the sleep's end.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
    EXPECT_FALSE(fs::exists(mark)) << "the script slept to its end";
}

TEST(FFToolRun, AStopKillsTheWholeProcessGroupAtOnce) {
    // The script leaves a grandchild that ignores termination and holds the pipes; the stop must end
    // it too, or the call would wait for its sleep and its mark.
    // The stop comes once both ignore termination and the grandchild runs, which it says on the pipe.
    const fs::path mark = test::scratchFolder("stop") / "slept";
    std::stop_source stopper;
    std::atomic<bool> ready = false;
    std::string out;
    FFTool::Observer observer;
    observer.stdoutChunk = [&](std::string_view chunk) {
        out.append(chunk);
        ready = ready || out.find("ready") != out.npos;
    };
    std::thread stopLater([&] {
        test::waitFor([&] { return ready.load(); }, std::chrono::seconds(20));
        stopper.request_stop();
    });
    EXPECT_THROW(FFTool::run(shell,
                             {"-c", "echo $$; trap '' TERM; (trap '' TERM; echo ready; sleep 30; touch '" +
                                        mark.string() + "') & sleep 30"},
                             false, 60, observer, stopper.get_token()),
                 Stopped);
    stopLater.join();
    EXPECT_FALSE(fs::exists(mark)) << "the call waited for the grandchild";
    // The script's group, grandchild included, is gone (its first line is the shell's id, the group's).
    const long group = std::atol(out.c_str());
    ASSERT_GT(group, 0) << out;
    EXPECT_TRUE(test::waitFor([&] { return !test::groupRuns(group); }, std::chrono::seconds(10)))
        << "a process of the script lives on";

    // Stopped before the start: nothing runs.
    EXPECT_THROW(FFTool::run(shell, {"-c", "exit 0"}, false, 60, {}, stopper.get_token()), Stopped);
}

TEST(FFToolRun, DrainsAMegabyteOnEachStreamWhileObserving) {
    // Standard error is written in full before standard output: a reader that waited on one stream
    // at a time would deadlock. The error text ends with "a" and no line end.
    const std::string script = "yes abcd | head -c 1048576 >&2; head -c 1048576 /dev/zero";
    std::string chunks;
    int lines = 0, otherLines = 0;
    FFTool::Observer observer;
    observer.stdoutChunk = [&](std::string_view chunk) { chunks.append(chunk); };
    observer.stderrLine = [&](const std::string& line) { line == "abcd" ? ++lines : ++otherLines; };

    auto observed = runScript(script, false, 60, observer);
    EXPECT_EQ(observed.out, std::string(1048576, '\0'));
    EXPECT_EQ(chunks, observed.out);
    ASSERT_EQ(observed.err.size(), 1048576u);
    EXPECT_EQ(observed.err.substr(observed.err.size() - 2), "\na");
    EXPECT_EQ(lines, 1048576 / 5);
    EXPECT_EQ(otherLines, 0); // the unterminated "a" is never delivered as a line

    auto plain = runScript(script);
    EXPECT_EQ(plain.out, observed.out);
    EXPECT_EQ(plain.err, observed.err);
}

TEST(LineSplitter, SplitsOnEitherLineEndAndKeepsUnfinishedText) {
    struct Case {
        std::vector<std::string> feeds;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\r\nb\n"}, {"a", "b"}},
        {{"abc", "def\n"}, {"abcdef"}},
        {{"\n\n"}, {}},
        {{"a\rb", "c\r"}, {"a", "bc"}},
        {{"no line end"}, {}},
        {{"  kept as is \n"}, {"  kept as is "}},
        {{"x\xFF\ny\n"}, {"x\xEF\xBF\xBD", "y"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        LineSplitter splitter([&](const std::string& line) { lines.push_back(line); });
        for (const auto& f : c.feeds)
            splitter.feed(f);
        EXPECT_EQ(lines, c.lines) << c.feeds.front();
    }
}

class FFToolFind : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("TRELLMOOR_FFMPEG_DIR"))
            saved_ = value;
    }
    void TearDown() override {
        if (saved_)
            setenv("TRELLMOOR_FFMPEG_DIR", saved_->c_str(), 1);
        else
            unsetenv("TRELLMOOR_FFMPEG_DIR");
    }
    static fs::path writeTool(const fs::path& folder, const std::string& name, bool executable) {
        fs::path path = folder / name;
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(FFToolFind, TakesTheEnvironmentFolderFirstAndSkipsFilesThatDoNotRun) {
    fs::path folder = test::scratchFolder("tools");
    fs::path ours = writeTool(folder, "ffprobe", true);
    writeTool(folder, "ffmpeg", false);

    setenv("TRELLMOOR_FFMPEG_DIR", folder.c_str(), 1);
    EXPECT_EQ(FFTool::find("ffprobe"), ours);
    EXPECT_EQ(FFTool::ffprobeURL(), ours);
    auto ffmpeg = FFTool::ffmpegURL(); // not executable there: found elsewhere on the system
    ASSERT_TRUE(ffmpeg);
    EXPECT_NE(*ffmpeg, folder / "ffmpeg");
    EXPECT_EQ(ffmpeg->filename(), "ffmpeg");
    EXPECT_FALSE(FFTool::find("trellmoor-no-such-tool"));

    setenv("TRELLMOOR_FFMPEG_DIR", "", 1);
    EXPECT_NE(FFTool::find("ffprobe"), ours);
}

TEST_F(FFToolFind, FallsBackToTheFirstRunnableFileOnThePath) {
    fs::path first = test::scratchFolder("path-a"), second = test::scratchFolder("path-b");
    writeTool(first, "trellmoor-probe-tool", false);
    fs::path runnable = writeTool(second, "trellmoor-probe-tool", true);
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (first.string() + ":" + second.string()).c_str(), 1);
    auto found = FFTool::find("trellmoor-probe-tool");
    auto missing = FFTool::find("trellmoor-no-such-tool");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(found, runnable);
    EXPECT_FALSE(missing);
}

} // namespace
} // namespace trellmoor
