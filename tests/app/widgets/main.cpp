// The window's tests run offscreen with a widget application, animations off, the dark appearance,
// private data and settings folders so nothing reaches the user's own, and the player's media backend.

#include "app/model/Animations.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/widgets/PaletteAppearance.h"
#include "support/Media.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("XDG_DATA_HOME", trellmoor::test::scratchFolder("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", trellmoor::test::scratchFolder("config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    trellmoor::QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Trellmoor");
    QCoreApplication::setApplicationName("Trellmoor");
    trellmoor::Animations::setEnabled(false);
    trellmoor::PaletteAppearance appearance;
    appearance.apply(trellmoor::AppearanceMode::dark);
    return RUN_ALL_TESTS();
}
