#include "kit/base/SaveFile.h"

#include "support/Environment.h"
#include "support/Media.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

// Runs `save` in a child process and tells whether it threw SaveFileError. The child may be given a file
// size limit: with SIGXFSZ ignored, a write past it fails with EFBIG as a write to a full disk fails,
// without needing a full disk or root.
enum class Outcome { saved, failed, crashed };

Outcome inChild(std::function<void()> save, std::optional<rlim_t> sizeLimit) {
    pid_t child = ::fork();
    if (child == 0) {
        if (sizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*sizeLimit, *sizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(3);
        }
        try {
            save();
        } catch (const SaveFileError& error) {
            ::_exit(error.reason.empty() ? 4 : 1);
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(0);
    }
    int status = 0;
    // A save that hangs is killed and counts as a crash.
    if (!trellmoor::test::reap(child, status, std::chrono::seconds(60)) || !WIFEXITED(status))
        return Outcome::crashed;
    return WEXITSTATUS(status) == 0   ? Outcome::saved
           : WEXITSTATUS(status) == 1 ? Outcome::failed
                                      : Outcome::crashed;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SaveFile, AFailedSaveLeavesThePreviousFileWholeAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::optional<rlim_t> sizeLimit;
        std::size_t newSize;
    };
    // 1,200 bytes fit the limit but the 1,500 do not: the old 1,000-byte file must survive whole.
    const Case cases[] = {
        {"a write cut short by the size limit", 1200, 1500},
        {"no room for even the first byte", 0, 10},
        {"a write far past the limit", 4096, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = test::scratchFolder("savefile");
        fs::path file = folder / "record.json";
        std::string previous(1000, 'p');
        test::writeAll(file, previous);
        std::string next(c.newSize, 'n');
        EXPECT_EQ(inChild([&] { SaveFile::write(file, next); }, c.sizeLimit), Outcome::failed);
        EXPECT_EQ(test::readAll(file), previous);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"record.json"});
    }
}

TEST(SaveFile, AFileThatFitsTheLimitIsWrittenWhole) {
    fs::path folder = test::scratchFolder("savefile");
    fs::path file = folder / "record.json";
    test::writeAll(file, std::string(1000, 'p'));
    ::chmod(file.c_str(), 0640);
    std::string next(1500, 'n');
    EXPECT_EQ(inChild([&] { SaveFile::write(file, next); }, 2000), Outcome::saved);
    EXPECT_EQ(test::readAll(file), next);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"record.json"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SaveFile, AFolderThatCannotTakeTheFileFailsWithTheSystemsReason) {
    fs::path folder = test::scratchFolder("savefile");
    // A folder in the file's place cannot be replaced by a file; a missing folder cannot hold one.
    fs::create_directory(folder / "taken");
    test::writeAll(folder / "taken" / "inside", "kept");
    for (const fs::path& file : {folder / "taken", folder / "missing" / "record.json"}) {
        SCOPED_TRACE(file.string());
        try {
            SaveFile::write(file, "new");
            ADD_FAILURE() << "no error";
        } catch (const SaveFileError& error) {
            EXPECT_EQ(error.file, file);
            EXPECT_FALSE(error.reason.empty());
            EXPECT_EQ(std::string(error.what()), file.string() + ": " + error.reason);
        }
    }
    EXPECT_EQ(test::readAll(folder / "taken" / "inside"), "kept");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"taken"});
}
