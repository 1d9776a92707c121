// The player on Qt Multimedia's FFmpeg backend and on ffmpeg stills, read back from the frame-identity
// clip: every picture shown must be the frame that the position names.

#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/player/PlayerPane.h"
#include "app/player/PlayerPicture.h"
#include "kit/base/Timecode.h"
#include "kit/pipeline/Analyzer.h"
#include "kit/profiles/ProfileStore.h"

#include "PlayerTestSupport.h"
#include "support/FrameIdentity.h"
#include "support/Media.h"
#include "support/Processes.h"

#include <QMediaPlayer>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace trellmoor {
namespace {

struct Clip {
    const char* name;
    const char* extension;
    int seconds;
    int startOffset;
    // The file is handed to ffmpeg stills through the seam, whatever the framework could do.
    bool forceStills;
    // Qt Multimedia plays it (else the controller steps through stills).
    bool plays;
    int rateNumerator = 25;
    int rateDenominator = 1;

    double rate() const { return static_cast<double>(rateNumerator) / rateDenominator; }
    int frames() const { return test::frameIdentityFrames(seconds, rateNumerator, rateDenominator); }
};

void PrintTo(const Clip& clip, std::ostream* out) {
    *out << clip.name;
}

// The files the media framework plays come first, `playedClips` of them.
const Clip clips[] = {
    {"mp4", ".mp4", 8, 0, false, true},
    {"mov", ".mov", 8, 0, false, true},
    // Half of 3 s falls inside frame 37, and a paused seek there shows frame 38: still exact.
    {"mp4Short", ".mp4", 3, 0, false, true},
    // 29.97 and 23.976 fps: frames start between whole milliseconds (frame 37 at 1234.567 ms). The
    // middle of the short one lies inside frame 36, which starts at 1501.5 ms.
    {"mp4Ntsc", ".mp4", 8, 0, false, true, 30000, 1001},
    {"mp4FilmShort", ".mp4", 3, 0, false, true, 24000, 1001},
    // Matroska has no duration for the player and never moves off frame 0 there.
    {"mkv", ".mkv", 8, 0, false, false},
    // Streams that start at 10 s carry their absolute times and never move either.
    {"offset", ".mp4", 8, 10, false, false},
    {"forcedStills", ".mp4", 8, 0, true, false},
};
constexpr int playedClips = 5;

VideoSummary identitySummary(const Clip& clip = clips[0]) {
    VideoSummary video;
    video.width = 64;
    video.height = 16;
    video.frameRate = clip.rate();
    video.frameCount = clip.frames();
    video.durationSeconds = clip.frames() / clip.rate();
    return video;
}

class PlayerPlaybackTest : public ::testing::TestWithParam<Clip> {
protected:
    void SetUp() override {
        test::ensureApplication();
        const Clip& clip = GetParam();
        auto services = PlayerController::Services::real();
        if (clip.forceStills)
            services.makeBackend = [] {
                auto backend = std::make_unique<test::FakePlaybackBackend>();
                QTimer::singleShot(0, backend.get(), [raw = backend.get()] { raw->finishLoading(false); });
                return backend;
            };
        else
            services.makeBackend = [this, real = services.makeBackend] {
                auto backend = real();
                player = backend.get();
                return backend;
            };
        controller = std::make_unique<PlayerController>(
            test::frameIdentityClip(clip.extension, clip.startOffset, clip.seconds, clip.rateNumerator,
                                    clip.rateDenominator),
            identitySummary(clip), std::nullopt, services);
        ASSERT_TRUE(test::waitFor([&] { return controller->hasPlayer() || controller->usesFrameStepper(); },
                                  std::chrono::seconds(20)));
        ASSERT_EQ(controller->hasPlayer(), clip.plays);
        ASSERT_EQ(controller->usesFrameStepper(), !clip.plays);
    }
    void TearDown() override {
        if (controller)
            controller->tearDown();
    }

    int shown() const { return test::frameIdentity(controller->picture()); }

    // Frames of the clip at hand: 199, 100 and 150 in the 8 s clip at 25 fps.
    int lastFrame() const { return GetParam().frames() - 1; }
    int middleFrame() const { return GetParam().frames() / 2; }
    int lastGroupStart() const { return lastFrame() / 50 * 50; }

    // The picture settles on `frame`, the position names it, and nothing else arrives after it.
    ::testing::AssertionResult showsFrame(int frame) {
        // After a jump the decoded still stands in until the player shows the frame itself.
        auto arrived = [&] {
            return shown() == frame &&
                   (!GetParam().plays || test::frameIdentity(player->frameImage()) == frame);
        };
        // The player's own frame may come seconds after the still on a machine whose cores are all busy.
        if (!test::waitFor(arrived, std::chrono::seconds(30)))
            return ::testing::AssertionFailure()
                   << "shows frame " << shown()
                   << " (the player's own: " << test::frameIdentity(player->frameImage()) << "), not "
                   << frame;
        QTest::qWait(60);
        if (shown() != frame || controller->currentFrame() != frame)
            return ::testing::AssertionFailure() << "moved on to frame " << shown() << " at position "
                                                 << controller->currentFrame() << ", asked for " << frame;
        // The player's own frame, not ffmpeg's still standing in for a frame it missed.
        if (GetParam().plays && test::frameIdentity(player->frameImage()) != frame)
            return ::testing::AssertionFailure()
                   << "the player shows frame " << test::frameIdentity(player->frameImage()) << ", not "
                   << frame;
        return ::testing::AssertionSuccess();
    }

    // The transport's step: stop the shuttle, then seek by `frames` from the current frame.
    void step(int frames) {
        controller->shuttle().stop();
        controller->seek(controller->currentFrame() + frames);
    }

    std::unique_ptr<PlayerController> controller;
    PlaybackBackend* player = nullptr;
};

TEST_P(PlayerPlaybackTest, SeeksShowExactlyTheFrameAskedFor) {
    EXPECT_TRUE(showsFrame(0));
    // The last frame and the one ten frames into the last group of pictures lie where a plain seek
    // would show nothing new afterwards.
    int last = lastFrame();
    int lastGroup = lastGroupStart();
    for (int frame : {1, 37, lastGroup - 21, last, 37, lastGroup + 10, middleFrame(), 0}) {
        SCOPED_TRACE(frame);
        controller->seek(frame);
        EXPECT_TRUE(showsFrame(frame));
    }
}

TEST_P(PlayerPlaybackTest, StepsForwardAndBackShowEveryFrameInTurn) {
    int from = middleFrame();
    controller->seek(from);
    ASSERT_TRUE(showsFrame(from));
    for (int i = 1; i <= 20; ++i) {
        step(1);
        ASSERT_TRUE(showsFrame(from + i)) << "step forward " << i;
    }
    for (int i = 1; i <= 20; ++i) {
        step(-1);
        ASSERT_TRUE(showsFrame(from + 20 - i)) << "step back " << i;
    }
}

TEST_P(PlayerPlaybackTest, WalkingBackwardStopsOnTheFrameItShows) {
    int from = middleFrame() + 20;
    controller->seek(from);
    ASSERT_TRUE(showsFrame(from));
    controller->shuttle().press(ShuttleState::Direction::backward, false);
    EXPECT_TRUE(controller->shuttle().isWalking()); // backward never plays here
    // Each step of the walk waits for its seek to settle, which takes seconds on a loaded machine.
    ASSERT_TRUE(
        test::waitFor([&] { return controller->currentFrame() <= from - 8; }, std::chrono::seconds(60)));
    controller->shuttle().stop();
    EXPECT_TRUE(showsFrame(static_cast<int>(controller->currentFrame())));
}

// Playback itself, on the files the media framework plays.
class PlayerRunTest : public PlayerPlaybackTest {};

// Every position the player reports while it plays from frame 20 names the frame its picture shows and
// goes only forward, and the media framework is asked for normal speed. When the frames come is the
// framework's and the machine's: how many a second of playback shows is a figure of bench_PlayerStepping.
TEST_P(PlayerRunTest, PlayingMovesForwardWithThePictureAndPausesOnAFrame) {
    controller->seek(20);
    ASSERT_TRUE(showsFrame(20));
    const auto* media = player->findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    struct Reported {
        std::int64_t frame;
        int pictured;
    };
    std::vector<Reported> seen;
    auto connection = QObject::connect(controller.get(), &PlayerController::currentSecondsChanged, [&] {
        seen.push_back({controller->currentFrame(), test::frameIdentity(player->frameImage())});
    });
    controller->togglePlay();
    EXPECT_EQ(media->playbackRate(), 1.0);
    // A second of frames, waited for with no bound on how fast.
    const auto oneSecondOn = 20 + std::lround(GetParam().rate());
    ASSERT_TRUE(
        test::waitFor([&] { return controller->currentFrame() >= oneSecondOn; }, std::chrono::seconds(30)));
    QObject::disconnect(connection);
    controller->togglePlay();
    std::int64_t last = 20;
    for (const auto& [frame, pictured] : seen) {
        EXPECT_GE(frame, last) << "went back from frame " << last;
        EXPECT_EQ(frame, pictured) << "reported frame " << frame << " with frame " << pictured << " on show";
        last = std::max(last, frame);
    }
    // Paused in mid-run, the picture and the position agree on one frame.
    EXPECT_TRUE(showsFrame(static_cast<int>(controller->currentFrame())));
}

TEST_P(PlayerRunTest, PlaybackEndsOnTheLastFrameAndStartsAgainFromZero) {
    int last = lastFrame();
    controller->seek(last - 14);
    ASSERT_TRUE(showsFrame(last - 14));
    controller->togglePlay();
    ASSERT_TRUE(
        test::waitFor([&] { return controller->shuttle().state().isStopped(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(showsFrame(last));
    // The ended player is sought without being paused first.
    controller->seek(50);
    EXPECT_TRUE(showsFrame(50));
    controller->seek(last);
    ASSERT_TRUE(showsFrame(last));
    std::vector<std::int64_t> reported;
    auto connection = QObject::connect(controller.get(), &PlayerController::currentSecondsChanged,
                                       [&] { reported.push_back(controller->currentFrame()); });
    controller->togglePlay();
    EXPECT_EQ(controller->shuttle().state().rate, 1);
    ASSERT_TRUE(
        test::waitFor([&] { return controller->currentFrame() >= 5 && controller->currentFrame() < last; },
                      std::chrono::seconds(30)));
    controller->togglePlay();
    QObject::disconnect(connection);
    // It left the end for the start: the first frame it moved to lies in the first half.
    auto moved =
        std::find_if(reported.begin(), reported.end(), [&](std::int64_t frame) { return frame != last; });
    ASSERT_NE(moved, reported.end());
    EXPECT_LT(*moved, middleFrame());
    EXPECT_TRUE(showsFrame(static_cast<int>(controller->currentFrame())));
}

// On a busy machine a paused seek's frame may come after the seek gave up on it and a still took its
// place: the player's own frame then shows after all.
TEST_P(PlayerRunTest, AFrameThatComesAfterItsSeekGaveUpStillShows) {
    auto* qtPlayer = dynamic_cast<QtPlaybackBackend*>(player);
    ASSERT_NE(qtPlayer, nullptr);
    qtPlayer->setSeekPatience(1);
    for (int frame : {50, lastFrame(), 37}) {
        SCOPED_TRACE(frame);
        controller->seek(frame);
        EXPECT_TRUE(showsFrame(frame));
    }
}

TEST_P(PlayerPlaybackTest, PictureWidgetPaintsTheFrameOnShow) {
    PlayerPicture picture(controller.get());
    picture.resize(320, 180);
    controller->seek(37);
    ASSERT_TRUE(showsFrame(37));
    QImage grabbed = picture.grab().toImage();
    // 64x16 fitted into 320x180: 320x80, centred.
    EXPECT_EQ(test::frameIdentity(grabbed.copy(0, 50, 320, 80)), 37);
    EXPECT_EQ(grabbed.pixelColor(160, 20), QColor(Qt::black));
}

INSTANTIATE_TEST_SUITE_P(Clips, PlayerPlaybackTest, ::testing::ValuesIn(clips),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Clips, PlayerRunTest, ::testing::ValuesIn(clips, clips + playedClips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerLifetimeTest, ControllerDestroyedAtAnyMomentLeavesNoChildBehind) {
    test::ensureApplication();
    for (int waitMs : {0, 5, 50, 400}) {
        SCOPED_TRACE(waitMs);
        for (const char* extension : {".mp4", ".mkv"}) {
            auto controller = std::make_unique<PlayerController>(test::frameIdentityClip(extension),
                                                                 identitySummary(), std::nullopt);
            QTest::qWait(waitMs);
            controller->seek(150);
            controller.reset();
            EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
        }
    }
    // Nothing arrives for the gone controllers afterwards.
    ASSERT_TRUE(test::runQueued());
}

// The mean grey of a picture: under 20 of 255 reads as black, testsrc2's bars are far brighter.
int meanGrey(const QImage& picture) {
    if (picture.isNull())
        return -1;
    const QImage small = picture.scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::int64_t sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += qGray(small.pixel(x, y));
    return static_cast<int>(sum / (small.width() * small.height()));
}

// A picture that starts 0.5 s after its sound, black on its frames 100 to 149: its finding, the frame
// the player goes to for it, the timecode of the frame on show and the picture agree on the sound's
// timeline (picture frame n on frame n + 13). The finding's first frame shows black and the frame
// before it does not; its end frame is the first after the black. Before the picture starts the screen
// is black, as the finding of black at the head says. The pane says why the file steps.
TEST(PlayerLatePictureTest, TheFindingTheTimecodeAndThePictureAgreeOnOneNumbering) {
    test::ensureApplication();
    const auto part =
        test::makeMedia("late-picture-part.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=8", "-f", "lavfi", "-i",
                         "sine=frequency=997:sample_rate=48000:duration=8", "-vf",
                         "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,100,149)'", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const auto file = test::pictureDelayed(part, 0.5, "late-picture.mp4");
    const auto hulu = ProfileStore::profile("hulu");
    ASSERT_TRUE(hulu);
    const auto result = Analyzer::analyze(file, {*hulu}, false, false, nullptr);
    std::optional<SignalEvent> black, head;
    for (const auto& event : result.report.events.value_or(std::vector<SignalEvent>{})) {
        if (event.kind == SignalEvent::Kind::blackFrame && event.text == "Dip to black for 2.0 s")
            black = event;
        if (event.text == "0.5 s of black at the head (sound before the first frame)")
            head = event;
    }
    ASSERT_TRUE(black && head);
    ASSERT_TRUE(result.report.video);
    EXPECT_EQ(Timecode(black->frame, 25).text(), "00:00:04:13");
    EXPECT_EQ(Timecode(black->endFrame.value_or(-1), 25).text(), "00:00:06:13");

    PlayerController controller(file, *result.report.video, result.report);
    ASSERT_TRUE(test::waitFor([&] { return controller.usesFrameStepper(); }, std::chrono::seconds(60)));
    auto shows = [&](std::int64_t frame) {
        return test::waitFor(
            [&] { return controller.shownFrame() == frame && !controller.fallbackImage().isNull(); },
            std::chrono::seconds(30));
    };
    controller.findings().goTo(*black);
    ASSERT_TRUE(shows(black->frame));
    EXPECT_EQ(controller.currentFrame(), black->frame);
    EXPECT_EQ(Timecode(*controller.shownFrame(), controller.frameRate()).text(), "00:00:04:13");
    EXPECT_LT(meanGrey(controller.picture()), 20);
    struct Step {
        std::int64_t frame;
        bool black;
    };
    for (const Step step :
         {Step{black->frame - 1, false}, Step{*black->endFrame - 1, true}, Step{*black->endFrame, false},
          Step{12, true}, Step{13, false}, Step{black->frame, true}}) {
        SCOPED_TRACE(step.frame);
        controller.seek(step.frame);
        ASSERT_TRUE(shows(step.frame));
        EXPECT_EQ(meanGrey(controller.picture()) < 20, step.black) << meanGrey(controller.picture());
    }

    // A still exported from the file is the frame on show, black before the picture too.
    const auto folder = test::scratchFolder("late-stills");
    for (const Step step : {Step{black->frame - 1, false}, Step{black->frame, true}, Step{12, true}}) {
        SCOPED_TRACE(step.frame);
        controller.seek(step.frame);
        ASSERT_TRUE(shows(step.frame));
        const auto file = folder / (std::to_string(step.frame) + ".png");
        controller.exportStill(false, file);
        ASSERT_TRUE(
            test::waitFor([&] { return controller.exportMessage().has_value(); }, std::chrono::seconds(30)));
        controller.setExportMessage(std::nullopt);
        EXPECT_EQ(meanGrey(QImage(QString::fromStdString(file.string()))) < 20, step.black);
    }

    controller.findings().goTo(*head);
    ASSERT_TRUE(shows(0));
    EXPECT_LT(meanGrey(controller.picture()), 20);

    ASSERT_TRUE(test::waitFor([&] { return controller.soundLead() > 0; }));
    EXPECT_NEAR(controller.soundLead(), 0.5, 1e-6);
    PlayerPane pane(&controller, PlayerPane::Options{});
    EXPECT_EQ(pane.stepperNote()->text().toStdString(),
              "The picture starts 0.5 s after the sound. It steps frame by frame instead, without sound, and "
              "its timecodes count from the sound's start. Stills and guides work as usual.");
    controller.tearDown();
}

// The frame-identity clip at 50 fps, joined as parts are joined, starts its picture 21 ms after its
// sound, more than a frame, and the player counts its frames from the picture's first. Whether the
// framework plays it or it steps as stills, a still exported at a frame, clean or composed, and the frame
// the scopes read there from the file are the picture the player shows.
TEST(PlayerMomentLatePictureTest, StillsAndScopeFramesReadFromTheFileAreThePictureOnShow) {
    test::ensureApplication();
    const auto folder = test::scratchFolder("moment-late");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((folder / "settings").string()));
    const auto file = test::frameIdentityJoined(50);
    VideoSummary video;
    video.width = 64;
    video.height = 16;
    video.frameRate = 50;
    video.frameCount = test::frameIdentityCount;
    video.durationSeconds = test::frameIdentityCount / 50.0;

    for (const bool plays : {true, false}) {
        SCOPED_TRACE(plays ? "played" : "stepped");
        auto services = PlayerController::Services::real();
        if (!plays)
            services.makeBackend = [] {
                auto backend = std::make_unique<test::FakePlaybackBackend>();
                QTimer::singleShot(0, backend.get(), [raw = backend.get()] { raw->finishLoading(false); });
                return backend;
            };
        // The number shown by the newest frame the scopes read, from its luma.
        auto scopeRead = std::make_shared<std::atomic<int>>(-1);
        services.scopeFrames = [read = ScopesFeed::ffmpegFrames(), scopeRead](
                                   const std::filesystem::path& url, double seconds, std::int64_t width,
                                   std::int64_t height, bool fullRange, std::stop_token stop) {
            std::string bytes = read(url, seconds, width, height, fullRange, stop);
            if (bytes.size() >= static_cast<std::size_t>(width * height)) {
                const QImage luma(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width),
                                  QImage::Format_Grayscale8);
                scopeRead->store(test::frameIdentity(luma));
            }
            return bytes;
        };
        PlayerController controller(file, video, std::nullopt, services);
        ASSERT_TRUE(test::waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); },
                                  std::chrono::seconds(20)));
        ASSERT_EQ(controller.hasPlayer(), plays);
        // The composed still burns in a stroke along the top edge, clear of the middle row that names the
        // frame.
        PlayerController::StillMarks marks;
        marks.draftStrokes = {{"S", AnnotationStroke::Tool::pen, {{0.1, 0.05}, {0.9, 0.05}}, {}}};
        controller.setStillMarks([marks] { return marks; });
        // Only a file shown as stills has its scopes read from the file.
        if (!plays)
            controller.setScopeOptions({true, false, false, false});

        // Each frame is off by one if the picture's 21 ms are left out.
        struct Step {
            int frame;
            bool composed;
        };
        for (const Step step : {Step{1, false}, Step{100, true}, Step{test::frameIdentityCount - 1, false}}) {
            SCOPED_TRACE(step.frame);
            controller.seek(step.frame);
            ASSERT_TRUE(test::waitFor(
                [&] {
                    return controller.shownFrame() == step.frame &&
                           test::frameIdentity(controller.picture()) == step.frame;
                },
                std::chrono::seconds(30)));
            const auto still = folder / (std::string(plays ? "played" : "stepped") + ".png");
            controller.setExportMessage(std::nullopt);
            controller.exportStill(step.composed, still);
            ASSERT_TRUE(test::waitFor([&] { return controller.exportMessage().has_value(); },
                                      std::chrono::seconds(30)));
            ASSERT_EQ(*controller.exportMessage(), "Saved " + still.filename().string());
            EXPECT_EQ(test::frameIdentity(QImage(QString::fromStdString(still.string()))), step.frame);
            if (!plays) {
                test::waitFor(
                    [&] { return *scopeRead == step.frame && !controller.scopesFeed().isRendering(); },
                    std::chrono::seconds(10));
                EXPECT_EQ(*scopeRead, step.frame);
            }
        }
        controller.setScopeOptions({});
        controller.tearDown();
    }
}

TEST(PlayerPictureTest, PictureIsFittedAndCentred) {
    struct Case {
        QSizeF widget, picture;
        QRectF expected;
    };
    for (const auto& c : std::vector<Case>{{{320, 180}, {64, 16}, {0, 50, 320, 80}},
                                           {{200, 200}, {1920, 1080}, {0, 43.75, 200, 112.5}},
                                           {{400, 100}, {1080, 1920}, {171.875, 0, 56.25, 100}},
                                           {{400, 100}, {0, 0}, {}}}) {
        EXPECT_EQ(PlayerPicture::pictureRect(c.widget, c.picture), c.expected);
    }
}

} // namespace
} // namespace trellmoor
