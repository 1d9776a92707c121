// The main of the test binaries that need no main of their own: every test with folders of its own.

#include "support/TestHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    trellmoor::test::giveEachTestItsOwnHome();
    return RUN_ALL_TESTS();
}
