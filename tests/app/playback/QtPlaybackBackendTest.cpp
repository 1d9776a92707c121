// Qt Multimedia's player is given the file itself: a name in any script plays, and a file that cannot be
// opened is reported as not playable.

#include "app/playback/QtPlaybackBackend.h"

#include "PlayerTestSupport.h"
#include "support/Media.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>

namespace trellmoor {
namespace {

class QtPlaybackBackendTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(QtPlaybackBackendTest, AFileNamedInJapanesePlaysInTheFramework) {
    // H.264 with AAC, as delivered; the name holds letters that Latin-1 has no place for.
    const auto made = test::makeMedia(
        "named.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
    const auto file = test::scratchFolder("names") / std::filesystem::path(u8"夏のキャンペーン_30秒.mp4");
    std::filesystem::copy_file(made, file);

    QtPlaybackBackend backend(nullptr, false);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(file);
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(prepared.at(0).at(0).toBool());
    ASSERT_TRUE(test::waitFor([&] { return !backend.frameImage().isNull(); }));
    EXPECT_EQ(backend.frameImage().size(), QSize(320, 180));
    EXPECT_EQ(backend.frameStart(), 0.0);

    // It plays on from there, frame after frame.
    backend.setRate(1);
    EXPECT_TRUE(test::waitFor([&] { return backend.frameStart().value_or(0) >= 0.2; }));
    backend.setRate(0);
}

TEST_F(QtPlaybackBackendTest, AFileThatCannotBeOpenedIsNotPlayable) {
    QtPlaybackBackend backend(nullptr, false);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(test::scratchFolder("names") / "gone.mp4");
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }));
    EXPECT_FALSE(prepared.at(0).at(0).toBool());
}

} // namespace
} // namespace trellmoor
