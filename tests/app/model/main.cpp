// The model's tests need an event loop for its queued results and timers, and private data and settings
// folders so nothing reaches the user's own.

#include "support/Media.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("XDG_DATA_HOME", trellmoor::test::scratchFolder("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", trellmoor::test::scratchFolder("config").c_str(), 1);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
