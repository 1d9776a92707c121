// The real program, twice: a second launch hands its file to the running window and ends at once, and
// SIGTERM during an analysis quits the window as Quit does.

#include "support/Environment.h"
#include "support/Media.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

// Resolves the test binary's own path through /proc and takes trellmoor from the same folder, so
// the two have to be built side by side.
fs::path program() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "trellmoor";
}

// Returns the bare names of entries that start with textscan- or textedge-. A folder that is
// absent or unreadable sets the error code and yields an empty list instead of throwing.
std::vector<std::string> scratchFoldersIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("textscan-", 0) == 0 || name.rfind("textedge-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// Processes whose command line names something under `folder` (the clips: ffmpeg reading them).
std::vector<std::string> processesUsing(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // The kernel separates the arguments with NUL bytes, so the entry is read as binary into
        // one string. An entry without a readable cmdline, such as a process that has just ended,
        // leaves the string empty and matches nothing.
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), {});
        // The window itself has a clip's path on its command line, so the folder alone would count
        // it too; asking for ffmpeg as well leaves it out.
        if (line.find(folder.string()) != std::string::npos && line.find("ffmpeg") != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

TEST(Launch, ASecondLaunchHandsItsFileOverAndSigtermQuitsAsQuitDoes) {
    const fs::path home = test::scratchFolder("launch");
    const fs::path clips = home / "clips";
    for (const char* folder : {"data", "config", "run", "tmp", "clips"})
        fs::create_directories(home / folder);
    // The XDG rules want the runtime folder open to its owner alone, mode 0700; replace drops
    // whatever other bits the umask left.
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path first = clips / "First.mp4", second = clips / "Second.mp4";
    auto made = test::makeMedia("launch.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=4", "-f",
                                 "lavfi", "-i", "sine=frequency=1000:duration=4", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    fs::copy_file(made, first);
    fs::copy_file(made, second);

    // Both launches get this one environment, because they have to agree on the runtime and data
    // folders to meet at the same socket and lock. TMPDIR keeps the scratch folders inside home,
    // where the test looks for them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
    environment.insert("TMPDIR", QString::fromStdString((home / "tmp").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess running;
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(QString::fromStdString(program().string()), {QString::fromStdString(first.string())});
    ASSERT_TRUE(running.waitForStarted(10000));
    // The socket file is the sign that the first launch can be reached; started before that, the
    // second could find nobody to take its file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(home / "run" / "trellmoor.socket"); }, 30000));
    EXPECT_TRUE(fs::exists(home / "data" / "Trellmoor" / "trellmoor.lock"));

    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(QString::fromStdString(program().string()), {QString::fromStdString(second.string())});
    ASSERT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(running.state(), QProcess::Running);

    // The analysis of the first file runs ffmpeg and reads frames into a scratch folder: the signal
    // comes then.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !scratchFoldersIn(home / "tmp").empty() || !processesUsing(clips).empty(); }, 120000))
        << "no analysis was seen running";
    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(60000));
    // QProcess reports a process killed by a signal as CrashExit, so NormalExit with code 0 shows
    // that SIGTERM was handled and the program left by its own exit.
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);

    EXPECT_TRUE(scratchFoldersIn(home / "tmp").empty()) << scratchFoldersIn(home / "tmp").front();
    EXPECT_TRUE(processesUsing(clips).empty()) << "an ffmpeg outlived the window";
    // The list, with the file the later launch handed over, was written on the way out.
    const std::string workspace = test::readAll(home / "data" / "Trellmoor" / "workspace.json");
    EXPECT_NE(workspace.find(first.string()), std::string::npos) << workspace;
    EXPECT_NE(workspace.find(second.string()), std::string::npos) << workspace;
    // Both files were seen while the window ran, so their absence means they were removed on the
    // way out.
    EXPECT_FALSE(fs::exists(home / "run" / "trellmoor.socket"));
    EXPECT_FALSE(fs::exists(home / "data" / "Trellmoor" / "trellmoor.lock"));
}

} // namespace
} // namespace trellmoor
