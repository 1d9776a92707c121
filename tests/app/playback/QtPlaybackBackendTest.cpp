// Qt Multimedia's player is given the file itself: a name in any script plays, and a file that cannot be
// opened is reported as not playable. Which delivery formats it plays, and which are stepped.

#include "app/playback/QtPlaybackBackend.h"
#include "app/playback/StillDecoder.h"
#include "kit/base/FrameTime.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"
#include "support/Media.h"

#include <QMediaPlayer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trellmoor {
namespace {

class QtPlaybackBackendTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }

    // 2 s of H.264 at 25 fps with AAC, as delivered.
    static std::filesystem::path delivered() {
        return test::makeMedia(
            "named.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                          "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
    }

    // Loads `file` and waits until it is found playable with its first frame on show.
    static void loadPlayable(QtPlaybackBackend& backend, const std::filesystem::path& file) {
        QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
        backend.load(file);
        ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(30)));
        ASSERT_TRUE(prepared.at(0).at(0).toBool());
        ASSERT_TRUE(test::waitFor([&] { return !backend.frameImage().isNull(); }));
    }
};

TEST_F(QtPlaybackBackendTest, AFileNamedInJapanesePlaysInTheFramework) {
    // The name holds letters that Latin-1 has no place for.
    const auto file = test::scratchFolder("names") / std::filesystem::path(u8"夏のキャンペーン_30秒.mp4");
    std::filesystem::copy_file(delivered(), file);

    QtPlaybackBackend backend(nullptr, false);
    ASSERT_NO_FATAL_FAILURE(loadPlayable(backend, file));
    EXPECT_EQ(backend.frameImage().size(), QSize(320, 180));
    EXPECT_EQ(backend.frameStart(), 0.0);

    // It plays on from there, frame after frame.
    backend.setRate(1);
    EXPECT_TRUE(test::waitFor([&] { return backend.frameStart().value_or(0) >= 0.2; }));
    backend.setRate(0);
}

// Parts joined with ffmpeg's concat demuxer and `-c copy` start their picture 21 ms after their sound:
// the framework plays them, with their sound, says where the picture's first frame starts, and every
// time the backend takes or gives counts from that frame, as the stills and the findings do. At 50 fps
// those 21 ms are more than a frame; the stills stepped to stand in for a missed seek count the same.
TEST_F(QtPlaybackBackendTest, APictureThatStartsAMomentAfterItsSoundPlaysFromItsFirstFrame) {
    for (const int rate : {25, 50}) {
        SCOPED_TRACE(rate);
        const auto file = test::frameIdentityJoined(rate);
        QtPlaybackBackend backend(nullptr, false);
        backend.setPreparePatience(120000);
        QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
        backend.load(file);
        ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(150)));
        ASSERT_TRUE(prepared.at(0).at(0).toBool());
        EXPECT_NEAR(backend.pictureStart(), 0.021, 0.001);
        ASSERT_TRUE(test::waitFor([&] { return !backend.frameImage().isNull(); }));
        EXPECT_EQ(backend.frameStart(), 0.0);
        EXPECT_EQ(test::frameIdentity(backend.frameImage()), 0);

        QSignalSpy settled(&backend, &PlaybackBackend::seekSettled);
        const int last = test::frameIdentityCount - 1;
        for (const int frame : {37, last, 1, 0}) {
            SCOPED_TRACE(frame);
            const int before = settled.count();
            backend.seek(double(frame) / rate);
            ASSERT_TRUE(test::waitFor([&] { return settled.count() > before; }, std::chrono::seconds(30)));
            EXPECT_EQ(test::frameIdentity(backend.frameImage()), frame);
            EXPECT_NEAR(backend.frameStart().value_or(-1), double(frame) / rate, 1e-6);
            EXPECT_EQ(
                test::frameIdentity(StillDecoder(file, {}).still(FrameTime::stillTime(frame, rate), 1, {})),
                frame);
        }
        backend.setRate(1);
        EXPECT_TRUE(test::waitFor([&] { return backend.frameStart().value_or(0) >= 0.2; }));
        backend.setRate(0);
        backend.shutDown();
    }
}

// Started again right after a seek, the framework may say the file ended at once (its renderer reads the
// end it reached before, on a busy machine): an end sooner than the rest of the file could play goes on
// playing, and the file's own end still ends it on its last frame.
TEST_F(QtPlaybackBackendTest, AnEndSoonerThanTheRestOfTheFileCouldPlayIsNotItsEnd) {
    QtPlaybackBackend backend(nullptr, false);
    ASSERT_NO_FATAL_FAILURE(loadPlayable(backend, delivered()));
    auto* player = backend.findChild<QMediaPlayer*>();
    ASSERT_NE(player, nullptr);
    QSignalSpy stopped(&backend, &PlaybackBackend::stoppedByItself);

    backend.setRate(1);
    emit player->mediaStatusChanged(QMediaPlayer::EndOfMedia);
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_TRUE(backend.isPlaying());
    EXPECT_TRUE(test::waitFor([&] { return backend.frameStart().value_or(0) >= 0.2; }));

    ASSERT_TRUE(test::waitFor([&] { return stopped.count() == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_NEAR(backend.frameStart().value_or(0), 49.0 / 25, 1e-6);
    backend.shutDown();
}

TEST_F(QtPlaybackBackendTest, AFileThatCannotBeOpenedIsNotPlayable) {
    QtPlaybackBackend backend(nullptr, false);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(test::scratchFolder("names") / "gone.mp4");
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }));
    EXPECT_FALSE(prepared.at(0).at(0).toBool());
}

struct DeliveryFormat {
    const char* name;
    const char* extension;
    // The picture's source and its encoding, sound included.
    std::vector<std::string> encode;
    bool plays;
};

void PrintTo(const DeliveryFormat& format, std::ostream* out) {
    *out << format.name;
}

std::vector<std::string> encoding(const std::string& picture, std::vector<std::string> codec) {
    std::vector<std::string> args{"-f", "lavfi", "-i", picture,
                                  "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-shortest"});
    return args;
}

const std::string small = "testsrc2=size=320x180:rate=25:duration=1";

class DeliveryFormatTest : public ::testing::TestWithParam<DeliveryFormat> {
protected:
    void SetUp() override { test::ensureApplication(); }
};

// The framework plays what it hands over in a layout that can be read whole; the deeper 4:2:2 and 4:4:4
// pictures come under a borrowed name and are stepped, as stills decoded in this process.
TEST_P(DeliveryFormatTest, PlaysOrStepsAsItsPicturesCanBeRead) {
    const DeliveryFormat& format = GetParam();
    std::string name = std::string("delivery-") + format.name + format.extension;
    const auto file = test::makeMedia(name, format.encode);
    QtPlaybackBackend backend(nullptr, false);
    backend.setPreparePatience(120000);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(file);
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(150)));
    EXPECT_EQ(prepared.at(0).at(0).toBool(), format.plays);
    backend.shutDown();
    if (!format.plays) {
        EXPECT_FALSE(StillDecoder(file, {}).still(0.5, 1, {}).isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeliveryFormatTest,
    ::testing::Values(
        DeliveryFormat{"h264-8bit", ".mp4",
                       encoding(small, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}), true},
        DeliveryFormat{"h264-10bit", ".mp4",
                       encoding(small, {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-c:a", "aac"}), true},
        DeliveryFormat{"hevc-main10", ".mp4",
                       encoding(small, {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                        "log-level=error", "-c:a", "aac"}),
                       true},
        // MPEG-2 4:2:2 at a constant rate, interlaced, in MXF: a tenth of XDCAM's 50 Mbit/s, which a
        // picture this small cannot fill (a single-threaded encoder fails on the stuffing).
        DeliveryFormat{"xdcam-hd422", ".mxf",
                       encoding("testsrc2=size=320x180:rate=50:duration=1",
                                {"-vf",      "tinterlace=interleave_top,setfield=tff",
                                 "-c:v",     "mpeg2video",
                                 "-pix_fmt", "yuv422p",
                                 "-flags",   "+ildct+ilme",
                                 "-top",     "1",
                                 "-b:v",     "5M",
                                 "-minrate", "5M",
                                 "-maxrate", "5M",
                                 "-bufsize", "3640833",
                                 "-g",       "12",
                                 "-bf",      "2",
                                 "-c:a",     "pcm_s24le"}),
                       true},
        // The class needs a 1080 picture; a few frames of it.
        DeliveryFormat{"avc-intra-100", ".mxf",
                       encoding("testsrc2=size=1920x1080:rate=25:duration=0.2",
                                {"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-x264-params",
                                 "avcintra-class=100", "-c:a", "pcm_s24le"}),
                       false},
        DeliveryFormat{"prores-422-hq", ".mov",
                       encoding(small, {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le",
                                        "-c:a", "pcm_s24le"}),
                       false},
        DeliveryFormat{"prores-4444", ".mov",
                       encoding(small, {"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuva444p10le",
                                        "-c:a", "pcm_s24le"}),
                       false},
        DeliveryFormat{"dnxhr-hqx", ".mxf",
                       encoding(small, {"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le",
                                        "-c:a", "pcm_s24le"}),
                       false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

} // namespace
} // namespace trellmoor
