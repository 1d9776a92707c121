// The player's keys, timecode field, captions, notes and findings are tested with a widget application,
// data and settings folders of each test's own (review records and guide switches land there, never in
// the user's own), offscreen unless told otherwise, and Qt Multimedia's FFmpeg backend chosen as the
// player does.

#include "app/playback/QtPlaybackBackend.h"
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
    return RUN_ALL_TESTS();
}
