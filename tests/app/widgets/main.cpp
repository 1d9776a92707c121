// The window's tests run offscreen with a widget application, animations off, the dark appearance,
// data and settings folders of each test's own, and the player's media backend.

#include "app/model/Animations.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/widgets/PaletteAppearance.h"
#include "support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    trellmoor::test::giveEachTestItsOwnHome();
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
