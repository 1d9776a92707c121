/*
 * Checks that FrameStepper turns requested times into stills, and that requests which are
 * overtaken, cancelled or orphaned leave neither a picture nor a running process. request returns
 * an id at once, and the finished signal later carries that id and the image through the event
 * loop. Most tests run real ffmpeg and count this process's children; the last one uses a source
 * it can hold back.
 */
#include "app/player/FrameStepper.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"
#include "support/Media.h"
#include "support/Processes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace trellmoor {
namespace {

// A 1080p clip, so that each still keeps ffmpeg busy long enough to be overtaken.
std::filesystem::path largeClip() {
    return test::makeMedia("stepper-1080p.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=4", "-c:v",
                            "libx264", "-g", "50", "-pix_fmt", "yuv420p"});
}

// Counts this process's ffmpeg children every 2 ms on a thread of its own and keeps the peak.
class ChildSampler {
public:
    ChildSampler()
        : thread_([this] {
              while (!done_) {
                  // Reading and storing are two separate steps, which is enough because only this
                  // thread writes peak_.
                  peak_ = std::max(peak_.load(), test::childProcessCount("ffmpeg"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    // A std::thread destroyed while still joinable ends the program, so a test that leaves early
    // must stop the sampler here. finish may run twice; the second call finds nothing to join.
    ~ChildSampler() { finish(); }
    int finish() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> done_ = false;
    std::atomic<int> peak_ = 0;
    // Declared last so that done_ and peak_ are initialised before the thread starts using them.
    std::thread thread_;
};

class FrameStepperTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(FrameStepperTest, StillIsTheFrameAskedFor) {
    FrameStepper stepper(test::frameIdentityClip(), FrameStepper::ffmpegSource());
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    // Frame 199 is the last of the clip's 200, at 7.96 s.
    for (int frame : {0, 37, 199}) {
        SCOPED_TRACE(frame);
        auto id = stepper.request(frame / 25.0);
        ASSERT_TRUE(finished.wait(10000));
        auto arguments = finished.takeFirst();
        EXPECT_EQ(arguments.at(0).value<std::uint64_t>(), id);
        auto image = arguments.at(1).value<QImage>();
        EXPECT_EQ(image.width(), FrameStepper::stillWidth);
        EXPECT_EQ(test::frameIdentity(image), frame);
    }
    // A time past the end gives no still.
    stepper.request(60);
    ASSERT_TRUE(finished.wait(10000));
    // The signal still comes, with a null image, so a caller waiting on the id is not left
    // hanging.
    EXPECT_TRUE(finished.takeFirst().at(1).value<QImage>().isNull());
}

TEST_F(FrameStepperTest, HeldStepsNeverPileUpFfmpegAndTheNewestStillArrives) {
    auto clip = largeClip();
    // These outlive the block below, because the connected lambda writes to them for as long as
    // the stepper exists.
    std::uint64_t newest = 0;
    QImage newestImage;
    int delivered = 0;
    {
        FrameStepper stepper(clip, FrameStepper::ffmpegSource());
        QObject::connect(&stepper, &FrameStepper::finished, [&](std::uint64_t id, const QImage& image) {
            ++delivered;
            if (id == newest)
                newestImage = image;
        });
        ChildSampler sampler;
        // An arrow key held down repeats about every 30 ms.
        for (int frame = 0; frame < 60; ++frame) {
            newest = stepper.request(frame / 25.0);
            QTest::qWait(30);
        }
        EXPECT_TRUE(test::waitFor([&] { return !newestImage.isNull(); }, 20000));
        // Allows one ffmpeg to be on its way out while the next one runs.
        EXPECT_LE(sampler.finish(), 2);
        EXPECT_LT(delivered, 60); // overtaken requests deliver nothing
    }
    // Sampler and stepper are both gone here, so a remaining child would have been left behind by
    // the stepper.
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
}

TEST_F(FrameStepperTest, DestroyingTheStepperKillsItsFfmpeg) {
    auto stepper = std::make_unique<FrameStepper>(largeClip(), FrameStepper::ffmpegSource());
    stepper->request(3.5);
    // Wait for ffmpeg to start, or the reset would have nothing to kill.
    ASSERT_TRUE(test::waitFor([] { return test::childProcessCount("ffmpeg") > 0; }, 10000));
    stepper.reset();
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
}

TEST_F(FrameStepperTest, CancelledRequestsDeliverNothing) {
    // Shared with the source, so the flag stays valid even if a call still runs when the test
    // function ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    FrameStepper stepper("/media/none.mp4", [release](const std::filesystem::path&, double, std::stop_token) {
        // Ignores the stop token on purpose: the source still returns a picture after the cancel,
        // and the stepper has to drop it.
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return test::RecordingStills::stillFor(0);
    });
    QSignalSpy finished(&stepper, &FrameStepper::finished);
    stepper.request(1);
    stepper.request(2);
    stepper.cancel();
    release->store(true);
    // Turns the event loop long enough for a late result to show up, if one were delivered.
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 0);
    // Cancelling must not disable the stepper. The flag is already set, so this request is
    // answered at once.
    auto id = stepper.request(3);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(finished.takeFirst().at(0).value<std::uint64_t>(), id);
}

} // namespace
} // namespace trellmoor
