/*
 * Checks that each ScratchDir makes a folder of its own, open to its owner alone, and removes it
 * with its contents when the object goes out of scope.
 */
#include "kit/base/ScratchDir.h"

#include "support/Environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace trellmoor;
namespace fs = std::filesystem;

TEST(ScratchDir, APrivateFolderOfItsOwnThatGoesWithEverythingInIt) {
    test::TemporaryFolder temporary;
    fs::path kept;
    {
        ScratchDir first("textscan"), second("textscan");
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(first.path().filename().string().rfind("textscan-", 0), 0u);
        struct stat info {};
        ASSERT_EQ(::stat(first.path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        fs::create_directories(first.path() / "head");
        std::ofstream(first.path() / "head" / "00001.png") << "x";
        // Copied out because `first` is gone when its removal is checked.
        kept = first.path();
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(temporary.empty());
}
