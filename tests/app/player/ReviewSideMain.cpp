// The player's keys, timecode field, captions, notes and findings are tested with a widget application,
// private data and settings folders (review records and guide switches land there, never in the user's
// own), offscreen unless told otherwise, and Qt Multimedia's FFmpeg backend chosen as the player does.

#include "app/playback/QtPlaybackBackend.h"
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
    return RUN_ALL_TESTS();
}
