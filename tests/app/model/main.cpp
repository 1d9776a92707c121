// The model's tests need an event loop for its queued results and timers, and data and settings
// folders of each test's own.

#include "support/TestHome.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    trellmoor::test::giveEachTestItsOwnHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // the PDF export draws text
    return RUN_ALL_TESTS();
}
