// The main() of every test binary without an application object of its own: every test with folders of
// its own.

#include "kit/base/ImageFormats.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Before any test starts a thread: tests decode pictures on threads that end long before the binary
    // does, and none of them may become Qt's main thread.
    trellmoor::ImageFormats::load();
    ::testing::InitGoogleTest(&argc, argv);
    trellmoor::test::giveEachTestItsOwnHome();
    return RUN_ALL_TESTS();
}
