#include "app/playback/FrameStepper.h"
#include "app/playback/StillDecoder.h"
#include "kit/base/FrameTime.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"
#include "support/Media.h"
#include "support/Processes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace trellmoor {
namespace {

// A 1080p clip, so that a still keeps the decoder busy long enough to be overtaken.
std::filesystem::path largeClip() {
    return test::makeMedia("stepper-1080p.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=4", "-c:v",
                            "libx264", "-g", "50", "-pix_fmt", "yuv420p"});
}

class FrameStepperTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

struct IdentityClip {
    const char* name;
    const char* extension;
    int startOffset;
    int rateNumerator;
    int rateDenominator;
    double rate() const { return static_cast<double>(rateNumerator) / rateDenominator; }
};

void PrintTo(const IdentityClip& clip, std::ostream* out) {
    *out << clip.name;
}

class StillFramesTest : public ::testing::TestWithParam<IdentityClip> {
protected:
    void SetUp() override { test::ensureApplication(); }
};

// Forward, backward, across groups of pictures, into the last one and back: every still is the frame
// asked for, whatever was decoded or cached before it.
TEST_P(StillFramesTest, EveryStillIsTheFrameAskedFor) {
    const IdentityClip& clip = GetParam();
    FrameStepper stepper(test::frameIdentityClip(clip.extension, clip.startOffset, 8, clip.rateNumerator,
                                                 clip.rateDenominator),
                         FrameStepper::decoder());
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    int last = test::frameIdentityFrames(8, clip.rateNumerator, clip.rateDenominator) - 1;
    for (int frame : {0, 1, 2, 37, 36, 35, 49, 50, 51, 50, 49, 120, last, last - 1, last - 50, 0, last, 1}) {
        SCOPED_TRACE(frame);
        auto id = stepper.request(FrameTime::stillTime(frame, clip.rate()));
        ASSERT_TRUE(finished.wait(60000));
        auto arguments = finished.takeFirst();
        EXPECT_EQ(arguments.at(0).value<std::uint64_t>(), id);
        auto image = arguments.at(1).value<QImage>();
        EXPECT_EQ(image.width(), FrameStepper::stillWidth);
        EXPECT_EQ(image.height(), 240);
        EXPECT_EQ(test::frameIdentity(image), frame);
    }
    // A frame just past the picture's end (a duration that counts a longer sound track) shows the last
    // one; a time far past the end gives no still.
    for (int past : {1, 2}) {
        stepper.request(FrameTime::stillTime(last + past, clip.rate()));
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(test::frameIdentity(finished.takeFirst().at(1).value<QImage>()), last);
    }
    stepper.request(60);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.takeFirst().at(1).value<QImage>().isNull());
}

INSTANTIATE_TEST_SUITE_P(Clips, StillFramesTest,
                         ::testing::Values(IdentityClip{"mp4", ".mp4", 0, 25, 1},
                                           IdentityClip{"mkv", ".mkv", 0, 25, 1},
                                           IdentityClip{"offset", ".mp4", 10, 25, 1},
                                           IdentityClip{"ntscMkv", ".mkv", 0, 30000, 1001}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stills of a file the libraries cannot open come from ffmpeg runs, for the same frames.
TEST_F(FrameStepperTest, FfmpegStillsAreTheFramesTheDecoderGives) {
    FrameStepper stepper(test::frameIdentityClip(".mkv"), FrameStepper::ffmpegStills());
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    for (int frame : {0, 37, 36, 199}) {
        SCOPED_TRACE(frame);
        stepper.request(FrameTime::stillTime(frame, 25));
        ASSERT_TRUE(finished.wait(60000));
        auto image = finished.takeFirst().at(1).value<QImage>();
        EXPECT_EQ(image.width(), FrameStepper::stillWidth);
        EXPECT_EQ(test::frameIdentity(image), frame);
    }
    stepper.request(60);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.takeFirst().at(1).value<QImage>().isNull());
}

// A picture that starts well after its sound keeps its place on the sound's timeline, each frame on the
// frame nearest its start, halves rounding up, as the findings number frames: 0.5 s at 25 fps is 12.5
// frames, so picture frame n shows as frame n + 13; 0.3 s (7.5 frames) as n + 8; 0.45 s (11.25) as
// n + 11. The stepper says, once, where the picture starts: that long after the sound, on its timeline.
TEST_F(FrameStepperTest, APictureThatStartsWellAfterItsSoundStandsOnTheSoundsTimeline) {
    struct Case {
        double delay;
        int shift;
    };
    for (const Case c : {Case{0.5, 13}, Case{0.3, 8}, Case{0.45, 11}}) {
        SCOPED_TRACE(c.delay);
        FrameStepper stepper(test::frameIdentityDelayed(c.delay), FrameStepper::decoder());
        QSignalSpy finished(&stepper, &FrameStepper::finished);
        QSignalSpy place(&stepper, &FrameStepper::pictureFound);
        const int last = test::frameIdentityCount - 1;
        for (int frame : {c.shift, c.shift + 1, c.shift + 100, c.shift + 99, c.shift + last}) {
            SCOPED_TRACE(frame);
            stepper.request(FrameTime::stillTime(frame, 25));
            ASSERT_TRUE(test::waitFor([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
            EXPECT_EQ(test::frameIdentity(finished.takeFirst().at(1).value<QImage>()), frame - c.shift);
        }
        ASSERT_EQ(place.count(), 1);
        const auto picture = place.at(0).at(0).value<FrameTime::PictureStart>();
        EXPECT_NEAR(picture.seconds, c.delay, 1e-6);
        EXPECT_TRUE(picture.afterSound);
    }
    // A picture that starts 21 ms after its sound counts from its own first frame, and says where it
    // starts.
    FrameStepper joined(test::frameIdentityJoined(), FrameStepper::decoder());
    QSignalSpy finished(&joined, &FrameStepper::finished);
    QSignalSpy place(&joined, &FrameStepper::pictureFound);
    joined.request(FrameTime::stillTime(100, 25));
    ASSERT_TRUE(test::waitFor([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(test::frameIdentity(finished.takeFirst().at(1).value<QImage>()), 100);
    ASSERT_EQ(place.count(), 1);
    const auto picture = place.at(0).at(0).value<FrameTime::PictureStart>();
    EXPECT_NEAR(picture.seconds, 0.021, 0.001);
    EXPECT_FALSE(picture.afterSound);
}

// A picture that starts 0.5 s after its sound stands on the sound's timeline through ffmpeg's stills too,
// as the decoder places it: black before its first frame, picture frame n on frame n + 13 (its frames
// show n + 1 here, so black reads 0).
TEST_F(FrameStepperTest, FfmpegStillsPlaceALatePictureAsTheDecoderDoes) {
    const auto clip = test::frameIdentityDelayed(0.5, 1);
    for (const bool decoder : {true, false}) {
        SCOPED_TRACE(decoder ? "decoder" : "ffmpeg");
        FrameStepper stepper(clip, decoder ? FrameStepper::decoder() : FrameStepper::ffmpegStills());
        QSignalSpy finished(&stepper, &FrameStepper::finished);
        QSignalSpy place(&stepper, &FrameStepper::pictureFound);
        for (const auto& [frame, shown] : {std::pair{12, 0}, {13, 1}, {113, 101}, {212, 200}}) {
            SCOPED_TRACE(frame);
            stepper.request(FrameTime::stillTime(frame, 25));
            ASSERT_TRUE(finished.wait(60000));
            const auto image = finished.takeFirst().at(1).value<QImage>();
            EXPECT_EQ(image.width(), FrameStepper::stillWidth);
            EXPECT_EQ(test::frameIdentity(image), shown);
        }
        ASSERT_EQ(place.count(), 1);
        const auto picture = place.at(0).at(0).value<FrameTime::PictureStart>();
        EXPECT_NEAR(picture.seconds, 0.5, 1e-6);
        EXPECT_TRUE(picture.afterSound);
    }
}

TEST_F(FrameStepperTest, HeldStepsDeliverTheNewestStillWithoutAnyProcess) {
    auto clip = largeClip();
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        std::uint64_t newest = 0;
        QImage newestImage;
        int delivered = 0;
        FrameStepper stepper(clip, FrameStepper::decoder());
        QObject::connect(&stepper, &FrameStepper::finished, [&](std::uint64_t id, const QImage& image) {
            ++delivered;
            if (id == newest)
                newestImage = image;
        });
        test::ChildSampler sampler;
        // An arrow key held down repeats about every 30 ms.
        int from = direction > 0 ? 0 : 99;
        for (int step = 0; step < 60; ++step) {
            newest = stepper.request(FrameTime::stillTime(from + direction * step, 25));
            QTest::qWait(30);
        }
        EXPECT_TRUE(test::waitFor([&] { return !newestImage.isNull(); }, std::chrono::seconds(20)));
        EXPECT_EQ(newestImage.width(), FrameStepper::stillWidth);
        EXPECT_EQ(sampler.finish(), 0); // decoded in this process
        EXPECT_GT(delivered, 0);
        EXPECT_LE(delivered, 60);
    }
}

TEST_F(FrameStepperTest, DestroyingTheStepperWhileItReadsEndsItsThread) {
    for (int wait : {0, 5, 50}) {
        auto stepper = std::make_unique<FrameStepper>(largeClip(), FrameStepper::decoder());
        stepper->request(3.5);
        QTest::qWait(wait);
        stepper.reset();
    }
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
}

TEST_F(FrameStepperTest, CancelledRequestsDeliverNothing) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    FrameStepper stepper("/media/none.mp4", FrameStepper::eachStill([release](const std::filesystem::path&,
                                                                              double, std::stop_token) {
                             release->wait(false);
                             return test::RecordingStills::stillFor(0);
                         }));
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    stepper.request(1);
    stepper.request(2);
    stepper.cancel();
    release->store(true);
    release->notify_all();
    // The stepper's one thread answers in order: were the cancelled read's result delivered, it would
    // come before the next request's.
    ASSERT_TRUE(test::runQueued());
    EXPECT_EQ(finished.count(), 0);
    auto id = stepper.request(3);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(finished.takeFirst().at(0).value<std::uint64_t>(), id);
}

TEST_F(FrameStepperTest, AFileTheLibrariesCannotOpenGivesNoStills) {
    auto folder = test::scratchFolder("stepper");
    FrameStepper stepper(folder / "missing.mp4", FrameStepper::decoder());
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    stepper.request(0);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.takeFirst().at(1).value<QImage>().isNull());
}

// Reading ahead stops at the cache's bound, in either direction, and what stays cached still answers
// with the right frames.
TEST(StillDecoderTest, ReadingAheadKeepsTheCacheWithinItsBound) {
    test::ensureApplication();
    const std::size_t frame = 960 * 240 * 4;
    const std::size_t budget = 8 * frame;
    StillDecoder decoder(test::frameIdentityClip(), {}, budget);
    for (auto [from, direction] : {std::pair{20, 1}, std::pair{180, -1}, std::pair{120, 1}}) {
        SCOPED_TRACE(from);
        for (int step = 0; step < 12; ++step) {
            int wanted = from + direction * step;
            EXPECT_EQ(test::frameIdentity(decoder.still(FrameTime::stillTime(wanted, 25), direction, {})),
                      wanted);
            int turns = 0;
            while (decoder.readAhead(FrameTime::stillTime(wanted, 25), direction, {}) && turns < 100)
                ++turns;
            EXPECT_LT(turns, 100);
            EXPECT_LE(decoder.cachedBytes(), budget);
            EXPECT_GE(decoder.cachedFrames(), 6u);
        }
    }
}

// Played forward with the reading ahead the stepper does between steps, every frame is decoded once and
// every step is already read: the frames read ahead stay until they are shown.
TEST(StillDecoderTest, PlayingForwardDecodesEachFrameOnce) {
    test::ensureApplication();
    const std::size_t frame = 960 * 240 * 4;
    const int last = test::frameIdentityCount - 1;
    for (std::size_t room : {8, 16, 72}) {
        SCOPED_TRACE(room);
        StillDecoder decoder(test::frameIdentityClip(), {}, room * frame);
        int misses = 0;
        for (int shown = 0; shown <= last; ++shown) {
            const double at = FrameTime::stillTime(shown, 25);
            const std::size_t before = decoder.decodedFrames();
            EXPECT_EQ(test::frameIdentity(decoder.still(at, 1, {})), shown);
            misses += decoder.decodedFrames() > before ? 1 : 0;
            // Between two steps the stepper reads ahead a little.
            for (int turn = 0; turn < 2 && decoder.readAhead(at, 1, {}); ++turn) {
            }
        }
        // The first still, and a step or two while the reading ahead gets going.
        EXPECT_LE(misses, 3);
        EXPECT_LE(decoder.decodedFrames(), static_cast<std::size_t>(last + 1));
    }
}

// The frame-identity clip as ProRes, whose every frame is a key frame.
std::filesystem::path proresIdentityClip() {
    return test::makeMedia("frame-identity-prores.mov",
                           {"-f", "lavfi", "-i", "color=black:s=64x16:r=25:d=8", "-vf",
                            "format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)'", "-c:v",
                            "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"});
}

// Played backward, each read back between two steps is cut short by the next step; the next one goes on
// where it stopped, so the frames are decoded about once (not again from their key frame at every step),
// and the steps find their frames read.
TEST(StillDecoderTest, ReadingBackCutShortAtEveryStepGoesOnWhereItStopped) {
    test::ensureApplication();
    for (const auto& clip : {test::frameIdentityClip(), proresIdentityClip()}) {
        SCOPED_TRACE(clip.filename().string());
        StillDecoder decoder(clip, {}, 16 * std::size_t{960 * 240 * 4});
        const int last = test::frameIdentityCount - 1, played = 100;
        int misses = 0;
        for (int shown = last; shown > last - played; --shown) {
            const double at = FrameTime::stillTime(shown, 25);
            const std::size_t asked = decoder.decodedFrames();
            ASSERT_EQ(test::frameIdentity(decoder.still(at, -1, {})), shown);
            misses += decoder.decodedFrames() > asked ? 1 : 0;
            // The next step comes once the reading back has decoded twelve frames: enough, over the
            // eight steps the frames already read leave it, to get from a key frame a whole group away to
            // the frames it keeps, and too few to get there if every step started again from that key.
            // The step is cut by the count, not by time, so a loaded machine does not change what it asks.
            const std::size_t before = decoder.decodedFrames();
            std::stop_source step;
            std::atomic<bool> done = false;
            std::thread reading([&] {
                decoder.readAhead(at, -1, step.get_token());
                done = true;
            });
            test::waitFor([&] { return done || decoder.decodedFrames() >= before + 12; });
            step.request_stop();
            reading.join();
        }
        // Only the first still waits for decoding.
        EXPECT_LE(misses, 2);
        EXPECT_LE(decoder.decodedFrames(), static_cast<std::size_t>(5 * played));
    }
}

// A read back from the cache's edge that is stopped between two frames leaves every still naming its
// own frame: the next request decodes on from the last frame kept, past the one the stop cut off.
TEST(StillDecoderTest, AReadBackStoppedBetweenFramesLeavesEachStillOnItsOwnFrame) {
    test::ensureApplication();
    const auto clip = test::frameIdentityClip();
    // Room for 16 stills, three quarters of them ahead of the travel: frames 89 to 99 are read back
    // from 100, after decoding on from the key frame at 50.
    const std::size_t budget = 16 * std::size_t{960 * 240 * 4};
    const int firstRead = 89;
    for (int trial = 0; trial < 80; ++trial) {
        StillDecoder decoder(clip, {}, budget);
        ASSERT_EQ(test::frameIdentity(decoder.still(FrameTime::stillTime(100, 25), -1, {})), 100);
        // The frames just before 100 kept on the way to it.
        const auto before = static_cast<int>(decoder.cachedFrames());
        std::stop_source stop;
        std::thread reading([&] { decoder.readAhead(FrameTime::stillTime(100, 25), -1, stop.get_token()); });
        // The stop lands at a different frame of the read from one trial to the next.
        std::this_thread::sleep_for(std::chrono::microseconds(trial * 100));
        stop.request_stop();
        reading.join();
        int kept = static_cast<int>(decoder.cachedFrames()) - before;
        if (kept < 1 || kept >= 100 - firstRead)
            continue;
        // The frame after the last one kept, then the one the stop cut off.
        int cut = firstRead + kept;
        SCOPED_TRACE(cut);
        EXPECT_EQ(test::frameIdentity(decoder.still(FrameTime::stillTime(cut + 1, 25), -1, {})), cut + 1);
        EXPECT_EQ(test::frameIdentity(decoder.still(FrameTime::stillTime(cut, 25), -1, {})), cut);
    }
}

struct ColourCase {
    const char* name;
    std::vector<std::string> encode;
    // How ffmpeg is told to read the file, when its tags do not say it.
    std::string reading;
};

void PrintTo(const ColourCase& colour, std::ostream* out) {
    *out << colour.name;
}

class StillColourTest : public ::testing::TestWithParam<ColourCase> {};

// A flat colour comes out of the stepper as ffmpeg converts the same frame, within 2 levels a channel:
// ffmpeg's exactly rounded conversion, since its fast one lands up to 3 levels low on 10-bit pictures.
TEST_P(StillColourTest, StillMatchesFfmpegsConversion) {
    test::ensureApplication();
    const ColourCase& colour = GetParam();
    auto file = test::makeMedia(std::string("stepper-colour-") + colour.name + ".mkv", colour.encode);
    std::string rgb;
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1"};
    args.insert(args.end(), {"-vf", (colour.reading.empty() ? std::string("scale=") : colour.reading + ":") +
                                        "flags=accurate_rnd+full_chroma_int"});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(test::runProgram(args, &rgb), 0);
    ASSERT_GE(rgb.size(), 3u);

    StillDecoder decoder(file, {}, StillDecoder::cacheBytes);
    QImage still = decoder.still(FrameTime::stillTime(0, 25), 1, {});
    ASSERT_FALSE(still.isNull());
    QColor shown = still.pixelColor(still.width() / 2, still.height() / 2);
    // The middle pixel of a flat picture is the same everywhere.
    auto expected = [&](int channel) {
        return static_cast<unsigned char>(rgb[static_cast<std::size_t>(channel)]);
    };
    EXPECT_NEAR(shown.red(), expected(0), 2);
    EXPECT_NEAR(shown.green(), expected(1), 2);
    EXPECT_NEAR(shown.blue(), expected(2), 2);
}

std::vector<std::string> flat(const std::string& size, const std::string& matrix, const std::string& range,
                              const std::vector<std::string>& codec) {
    std::vector<std::string> args{"-f",  "lavfi",
                                  "-i",  "color=c=0xC04020:s=" + size + ":r=25:d=1",
                                  "-vf", "scale=out_color_matrix=" + matrix + ":out_range=" + range};
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
}

const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
const std::vector<std::string> bt709Tags = {"-colorspace", "bt709",      "-color_primaries",
                                            "bt709",       "-color_trc", "bt709"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, StillColourTest,
    ::testing::Values(
        ColourCase{"bt709Limited",
                   join(join(flat("1280x720", "bt709", "tv", h264), bt709Tags), {"-color_range", "tv"}), ""},
        ColourCase{"bt709Full",
                   join(join(flat("1280x720", "bt709", "pc", h264), bt709Tags), {"-color_range", "pc"}), ""},
        ColourCase{
            "bt601Limited",
            join(flat("720x576", "bt601", "tv", h264), {"-colorspace", "smpte170m", "-color_range", "tv"}),
            ""},
        ColourCase{"bt709Limited10bit422",
                   join(join(flat("1280x720", "bt709", "tv", {"-c:v", "libx264", "-pix_fmt", "yuv422p10le"}),
                             bt709Tags),
                        {"-color_range", "tv"}),
                   ""},
        // Untagged HD is read as Rec.709, as the analysis reads it.
        ColourCase{"untaggedHD", flat("1280x720", "bt709", "tv", h264), "scale=in_color_matrix=bt709"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trellmoor
