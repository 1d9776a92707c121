/*
 * Drives the live scopes through a PlayerController whose backend and file reader are scripted.
 * finishLoading(true) takes the path on which the player supplies the frames; finishLoading(false)
 * takes the one through stills, where a render asks FileReads for the frame at a position. Both
 * paths end in the feed's rendered signal and in scopeImages(). The feed's own clock ticks while a
 * test waits, and poll() adds ticks by hand. FileReads can hold a read, which lets a test change
 * the position or the switches, or destroy the controller, in the middle of a render.
 */
#include "app/playback/ScopesFeed.h"

#include "PlayerTestSupport.h"
#include "app/playback/ScopesMenu.h"
#include "support/Media.h"

#include <QSettings>
#include <QSignalSpy>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace trellmoor {
namespace {

using test::FakePlaybackBackend;

// The scripted framework, showing a grey NV12 frame.
class FramedBackend : public FakePlaybackBackend {
public:
    // Both planes are filled up to mappedBytes(), padding included. In NV12 the second plane holds
    // Cb and Cr, and 128 in both means no colour.
    FramedBackend() {
        QVideoFrame grey(QVideoFrameFormat(QSize(32, 18), QVideoFrameFormat::Format_NV12));
        if (grey.map(QVideoFrame::WriteOnly)) {
            std::memset(grey.bits(0), 126, static_cast<std::size_t>(grey.mappedBytes(0)));
            std::memset(grey.bits(1), 128, static_cast<std::size_t>(grey.mappedBytes(1)));
            grey.unmap();
        }
        frame = grey;
    }
    // The same frame comes back on each call, so when the feed draws again after show() it is not
    // because the pixels changed.
    QVideoFrame videoFrame() const override { return frame; }
    QVideoFrame frame;
};

// Frames of a file shown through stills: counts the reads and, while held, keeps each one waiting.
struct FileReads {
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::vector<double> times;
        bool held = false;
    };
    // Shared with the functions that source() hands out: a read may still be running on another
    // thread when the object that made it is gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    ScopesFeed::FileFrames source() const {
        return [state = state](const std::filesystem::path&, double seconds, std::int64_t width,
                               std::int64_t height, bool, std::stop_token stop) {
            // The time is noted before the wait, so a test can tell that a read has begun while it
            // is still held. The wait ends when the hold is lifted or a stop is requested; without
            // the stop token, a controller destroyed during a held read could wait for ever.
            // Either way a full frame comes back, one byte each of Y, Cb and Cr per pixel, all
            // 100.
            std::unique_lock lock(state->mutex);
            state->times.push_back(seconds);
            state->changed.notify_all();
            state->changed.wait(lock, stop, [&] { return !state->held; });
            return std::string(static_cast<std::size_t>(3 * width * height), char(100));
        };
    }
    std::vector<double> times() const {
        std::lock_guard lock(state->mutex);
        return state->times;
    }
    void hold(bool on) {
        std::lock_guard lock(state->mutex);
        state->held = on;
        state->changed.notify_all();
    }
};

class ScopesFeedTest : public ::testing::Test {
protected:
    // Controllers store their scope switches in QSettings, so the tests use a scratch folder and
    // leave the user's settings alone.
    void SetUp() override {
        test::ensureApplication();
        folder = test::scratchFolder("scope-feed-settings");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder.string()));
    }

    // `fake` points into the backend that the newest controller owns. A further call to make()
    // redirects it, so a test has to finish with the earlier backend first, and the pointer must
    // not be used once its controller is gone.
    std::unique_ptr<PlayerController> make() {
        PlayerController::Services services;
        services.makeBackend = [this] {
            auto backend = std::make_unique<FramedBackend>();
            fake = backend.get();
            return backend;
        };
        services.stills = test::RecordingStills().source();
        services.scopeFrames = reads.source();
        VideoSummary video;
        video.width = 1920;
        video.height = 1080;
        video.frameRate = 25;
        video.durationSeconds = 10;
        return std::make_unique<PlayerController>("/media/spot.mp4", video, std::nullopt, services);
    }
    // Several ticks of the scope clock, given by hand. Unless a read is held, it then waits until no
    // render is under way, so one that a tick started has landed.
    static void severalTicks(PlayerController& controller, bool settle = true) {
        for (int tick = 0; tick < 5; ++tick) {
            controller.scopesFeed().poll();
            EXPECT_TRUE(test::runQueued());
        }
        if (settle) {
            EXPECT_TRUE(test::waitFor([&] { return !controller.scopesFeed().isRendering(); }));
        }
    }
    static bool waitForRender(PlayerController& controller) {
        // The spy sees only what is announced from here on, so call this right after the action,
        // before the event loop runs again.
        QSignalSpy spy(&controller.scopesFeed(), &ScopesFeed::rendered);
        return test::waitFor([&] { return !spy.isEmpty(); });
    }

    std::filesystem::path folder;
    FramedBackend* fake = nullptr;
    FileReads reads;
};

TEST_F(ScopesFeedTest, EverySwitchIsOffAtFirstAndNothingRuns) {
    auto controller = make();
    fake->finishLoading(true);
    EXPECT_EQ(controller->scopeOptions(), ScopeOptions{});
    EXPECT_FALSE(controller->scopesFeed().isRunning());
    EXPECT_TRUE(controller->scopeImages().empty());
}

TEST_F(ScopesFeedTest, SwitchesStartAndStopTheFeedAndOnlyTheScopesThatAreOnAreDrawn) {
    auto controller = make();
    fake->finishLoading(true);
    fake->show(0, false);
    QSignalSpy images(controller.get(), &PlayerController::scopeImagesChanged);

    controller->setScopeOptions({false, false, false, true});
    EXPECT_TRUE(controller->scopesFeed().isRunning());
    ASSERT_TRUE(test::waitFor([&] { return !controller->scopeImages().empty(); }));
    ScopeImages only = controller->scopeImages();
    EXPECT_FALSE(only.waveform || only.parade || only.vectorscope);
    ASSERT_TRUE(only.zebra);
    EXPECT_EQ(only.zebra->size(), QSize(320, 180));

    controller->setScopeOptions({true, true, true, false});
    // Waiting for just any image might end on the zebra of the earlier render, so the waveform
    // itself is awaited.
    ASSERT_TRUE(test::waitFor([&] { return controller->scopeImages().waveform.has_value(); }));
    ScopeImages three = controller->scopeImages();
    EXPECT_EQ(three.waveform->size(), QSize(256, 128));
    EXPECT_EQ(three.parade->size(), QSize(384, 128));
    EXPECT_EQ(three.vectorscope->size(), QSize(128, 128));
    EXPECT_FALSE(three.zebra);

    controller->setScopeOptions({});
    EXPECT_FALSE(controller->scopesFeed().isRunning());
    EXPECT_TRUE(controller->scopeImages().empty());
    // The choice is remembered for the next player.
    controller->setScopeOptions({false, true, false, false});
    // A second controller reads the stored switches while the first still exists. It is destroyed
    // at the end of this statement, so `fake` can't be used after it.
    EXPECT_EQ(make()->scopeOptions(), (ScopeOptions{false, true, false, false}));
}

TEST_F(ScopesFeedTest, APlayerFrameIsDrawnOnceAndEachNewFrameAgain) {
    auto controller = make();
    fake->finishLoading(true);
    fake->show(0, false);
    QSignalSpy rendered(&controller->scopesFeed(), &ScopesFeed::rendered);
    controller->setScopeOptions({true, false, false, false});
    ASSERT_TRUE(rendered.wait(5000));
    severalTicks(*controller);
    EXPECT_EQ(rendered.count(), 1);
    fake->show(0.04, false);
    ASSERT_TRUE(test::waitFor([&] { return rendered.count() == 2; }));
    severalTicks(*controller);
    EXPECT_EQ(rendered.count(), 2);
    // Turning the scopes on again draws the frame on show at once.
    controller->setScopeOptions({});
    controller->setScopeOptions({false, true, false, false});
    ASSERT_TRUE(test::waitFor([&] { return rendered.count() == 3; }));
}

TEST_F(ScopesFeedTest, AStepperFileRendersOncePerPosition) {
    auto controller = make();
    controller->setScopeOptions({true, false, false, false});
    fake->finishLoading(false);
    ASSERT_TRUE(controller->usesFrameStepper());
    ASSERT_TRUE(waitForRender(*controller));
    severalTicks(*controller);
    EXPECT_EQ(reads.times(), std::vector<double>{0});
    EXPECT_TRUE(controller->scopeImages().waveform);

    // seek() counts frames: at 25 fps frame 1 lies at 1 / 25 = 0.04 s.
    controller->seek(1);
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 2; }));
    severalTicks(*controller);
    EXPECT_EQ(reads.times(), (std::vector<double>{0, 0.04}));

    // Turning a scope on at the same position reads it again at once.
    controller->setScopeOptions({true, true, false, false});
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 3; }));
    EXPECT_EQ(reads.times().back(), 0.04);
}

// Stills of a picture that starts 0.5 s after its sound, which the reader places on the sound's timeline.
class LateStills : public FrameStepper::Reader {
public:
    QImage still(double seconds, int, std::stop_token) override {
        return test::RecordingStills::stillFor(seconds);
    }
    // At 25 fps 0.5 s is 12.5 frames, rounded up to 13 frames of black. Frame 13 is therefore
    // picture frame 0, read at 0.5 s, and frame 113 is picture frame 100, read at 0.5 + 100 / 25 =
    // 4.5 s.
    FrameTime::PictureStart picturePlace() const override { return {0.5, true}; }
};

// The scopes of a picture that starts after its sound read the frame on show where the file holds it:
// black before the picture, without reading the file; picture frame n, 0.5 s and n frames into the
// file, on frame n + 13.
TEST_F(ScopesFeedTest, TheScopesOfALatePictureReadTheFrameOnShow) {
    PlayerController::Services services;
    services.makeBackend = [this] {
        auto backend = std::make_unique<FramedBackend>();
        fake = backend.get();
        return backend;
    };
    services.stills = [](const std::filesystem::path&, std::stop_token) {
        return std::make_unique<LateStills>();
    };
    services.scopeFrames = reads.source();
    VideoSummary video{1920, 1080, 25, 10};
    PlayerController controller("/media/late.mp4", video, std::nullopt, services);
    fake->finishLoading(false);
    // The picture's place becomes known some time after loading; a position sought before that
    // would be counted without the 13 frames of lead.
    ASSERT_TRUE(test::waitFor([&] { return controller.soundLead() > 0; }));
    controller.seek(12);
    controller.setScopeOptions({true, false, false, false});
    ASSERT_TRUE(waitForRender(controller));
    ASSERT_TRUE(controller.scopeImages().waveform);
    // Frame 12 is the last black one: a waveform is drawn, yet no read was made.
    EXPECT_TRUE(reads.times().empty());

    controller.seek(13);
    // Each read is awaited before the next seek, since a position left during a render is skipped.
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 1; }));
    controller.seek(113);
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 2; }));
    EXPECT_EQ(reads.times(), (std::vector<double>{0.5, 4.5}));
}

TEST_F(ScopesFeedTest, TicksDuringARenderAreDroppedNotQueued) {
    auto controller = make();
    controller->setScopeOptions({true, false, false, false});
    fake->finishLoading(false);
    ASSERT_TRUE(waitForRender(*controller));
    reads.hold(true);
    controller->seek(1);
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 2; }));
    // While that read waits, the position moves on twice and the clock ticks many times.
    controller->seek(2);
    severalTicks(*controller, false);
    controller->seek(3);
    severalTicks(*controller, false);
    EXPECT_EQ(reads.times().size(), 2u);
    reads.hold(false);
    // Only the newest position is read once the render is done.
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 3; }));
    severalTicks(*controller);
    // Frame 2, at 0.08 s, was passed while the read waited and is never read.
    EXPECT_EQ(reads.times(), (std::vector<double>{0, 0.04, 0.12}));
}

TEST_F(ScopesFeedTest, ARenderEndingAfterEverySwitchWentOffLeavesThePanelEmpty) {
    auto controller = make();
    controller->setScopeOptions({true, false, false, true});
    fake->finishLoading(false);
    ASSERT_TRUE(waitForRender(*controller));
    ASSERT_FALSE(controller->scopeImages().empty());
    reads.hold(true);
    controller->seek(5);
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 2; }));
    controller->setScopeOptions({});
    EXPECT_TRUE(controller->scopeImages().empty());
    reads.hold(false);
    // The feed announces the render even though its images are dropped, and this wait relies on
    // that.
    ASSERT_TRUE(waitForRender(*controller));
    EXPECT_TRUE(controller->scopeImages().empty());
}

TEST_F(ScopesFeedTest, TearDownStopsTheClockAndAControllerGoesWhileAReadWaits) {
    auto controller = make();
    controller->setScopeOptions({true, false, false, false});
    fake->finishLoading(false);
    ASSERT_TRUE(waitForRender(*controller));
    controller->tearDown();
    EXPECT_FALSE(controller->scopesFeed().isRunning());

    auto second = make();
    second->setScopeOptions({true, false, false, false});
    reads.hold(true);
    fake->finishLoading(false);
    // The first controller made one read, so a second recorded time means that the new
    // controller's read has begun and is held.
    ASSERT_TRUE(test::waitFor([&] { return reads.times().size() == 2; }));
    second->tearDown();
    // The waiting read is stopped, so destruction does not wait for it.
    second.reset();
    // The hold is lifted only after reset(), so a destructor that waited for the read would hang
    // the test.
    reads.hold(false);
}

} // namespace
} // namespace trellmoor
