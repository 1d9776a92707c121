// The model's tests need an event loop for its queued results and timers, and private data and settings
// folders so nothing reaches the user's own.

#include "support/Media.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("XDG_DATA_HOME", trellmoor::test::scratchFolder("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", trellmoor::test::scratchFolder("config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // the PDF export draws text
    return RUN_ALL_TESTS();
}
