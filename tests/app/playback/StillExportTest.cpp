/*
 * Exercises still export from the player: the proposed file name, the pixels that end up in the
 * PNG, and the message shown afterwards. The fixture builds a PlayerController on a fake playback
 * backend, but the exports themselves run ffmpeg on a real clip. exportTo starts one export and
 * turns the event loop until its message arrives. The tests then judge the file on disk by its
 * bytes, by counting red pixels, or by the frame number that can be read back out of the picture.
 */
#include "app/playback/StillExport.h"

#include "PlayerTestSupport.h"
#include "support/Environment.h"
#include "support/FrameIdentity.h"
#include "support/Media.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace trellmoor {
namespace {

using test::FakePlaybackBackend;

TEST(StillName, DropsOnlyTheLastExtensionAndNamesTheFrame) {
    struct Case {
        const char* media;
        std::int64_t frame;
        double rate;
        const char* name;
    };
    // 1234 frames at 25 fps are 49 whole seconds (1225 frames) plus 9, hence 00-00-49-09. A
    // negative frame is named as frame 0, and a rate of 0 is counted as 25 fps, so 50 frames make
    // 2 s.
    for (const auto& c : std::vector<Case>{{"/m/spot.final.mov", 1234, 25, "spot.final_00-00-49-09.png"},
                                           {"/m/spot.mov", 1234, 25, "spot_00-00-49-09.png"},
                                           {"/m/spot", 30, 30, "spot_00-00-01-00.png"},
                                           {"/m/spot.mp4", -5, 25, "spot_00-00-00-00.png"},
                                           {"/m/spot.mp4", 50, 0, "spot_00-00-02-00.png"}}) {
        EXPECT_EQ(StillExport::proposedName(c.media, c.frame, c.rate), c.name) << c.media;
    }
}

// A file that cannot be opened reads as an empty string, so comparing two files means something
// only after both exports have reported success.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// An unreadable file gives a null image of size 0 × 0, in which redPixels counts nothing.
QImage imageOf(const std::filesystem::path& file) {
    return QImage(QString::fromStdString(file.string()));
}

// A level stroke at half height from 10 % to 90 % of the width, about 51 pixels long on the
// 64-pixel picture.
AnnotationStroke line(AnnotationStroke::Ink ink) {
    return {"S", AnnotationStroke::Tool::pen, {{0.1, 0.5}, {0.9, 0.5}}, ink};
}

// How many pixels of the picture are clearly red, the colour of the strokes here.
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Grey pixels have equal channels and so can never pass, whatever their brightness.
            // Edge pixels blended with the picture count as long as red clearly dominates.
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++count;
        }
    return count;
}

class StillExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        folder = test::scratchFolder("still-export");
        // setPath only affects QSettings objects created later, so this has to run before a test
        // makes its controller. It keeps the tests off the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((folder / "settings").string()));
    }

    // A controller on the frame-identity clip whose summary may claim more than the clip holds.
    std::unique_ptr<PlayerController> make(std::filesystem::path clip = test::frameIdentityClip(),
                                           double rate = 25, double duration = 20) {
        PlayerController::Services services;
        services.makeBackend = [this] {
            auto backend = std::make_unique<FakePlaybackBackend>();
            // The controller owns the backend; this raw pointer is valid only while that
            // controller lives. It is filled in during the PlayerController constructor, which the
            // finishLoading call below depends on.
            fake = backend.get();
            return backend;
        };
        services.stills = test::RecordingStills().source();
        VideoSummary video;
        video.width = 64;
        video.height = 16;
        video.frameRate = rate;
        video.durationSeconds = duration;
        auto controller = std::make_unique<PlayerController>(clip, video, std::nullopt, services);
        fake->finishLoading(true);
        return controller;
    }

    // Exports into `name` and waits for the message.
    static std::string exportTo(PlayerController& controller, bool withGuides,
                                const std::filesystem::path& file) {
        // Cleared before the spy exists, so the reset itself is not taken for the result and a
        // message left from an earlier export cannot be returned.
        controller.setExportMessage(std::nullopt);
        QSignalSpy spy(&controller, &PlayerController::exportMessageChanged);
        controller.exportStill(withGuides, file);
        // wait only notices a signal emitted after it has begun, so this relies on exportStill
        // reporting through the event loop and not before it returns.
        if (!spy.wait(30000))
            return "(no message)";
        return controller.exportMessage().value_or("");
    }

    static PlayerController::StillMarks noteAt(std::int64_t frame) {
        ReviewComment comment;
        comment.id = "C";
        comment.frame = frame;
        comment.strokes = {line(AnnotationStroke::Ink::red)};
        PlayerController::StillMarks marks;
        // The review has to be set before the comment can be added through it; a default
        // StillMarks carries none.
        marks.review = FileReview{};
        marks.review->comments.push_back(comment);
        return marks;
    }

    std::filesystem::path folder;
    FakePlaybackBackend* fake = nullptr;
};

TEST_F(StillExportTest, CleanAndEmptyComposedStillsAreTheSameFullSizeFrame) {
    auto controller = make();
    controller->seek(37);
    EXPECT_EQ(exportTo(*controller, false, folder / "clean.png"), "Saved clean.png");
    EXPECT_EQ(exportTo(*controller, true, folder / "composed.png"), "Saved composed.png");
    QImage clean = imageOf(folder / "clean.png");
    EXPECT_EQ(clean.size(), QSize(64, 16));
    EXPECT_EQ(test::frameIdentity(clean), 37);
    // No guides, notes or strokes are set here, so composing has nothing to add, and the two files
    // must match byte for byte, not just look alike.
    EXPECT_EQ(bytesOf(folder / "clean.png"), bytesOf(folder / "composed.png"));
}

TEST_F(StillExportTest, NotesWithinOneFrameAndDraftStrokesAreBurnedIn) {
    auto controller = make();
    controller->seek(37);
    ASSERT_EQ(exportTo(*controller, false, folder / "clean.png"), "Saved clean.png");
    const std::string clean = bytesOf(folder / "clean.png");
    // The baseline: the frame has no red of its own, so red found in a later still can only come
    // from a stroke.
    EXPECT_EQ(redPixels(imageOf(folder / "clean.png")), 0);
    struct Case {
        const char* name;
        PlayerController::StillMarks marks;
        bool burned;
    };
    PlayerController::StillMarks draft;
    draft.draftStrokes = {line(AnnotationStroke::Ink::red)};
    // The player is on frame 37. Notes on 36 and 38 are one frame away and are drawn; notes on 35
    // and 39 are two away and must leave the still identical to the clean one. Draft strokes carry
    // no frame and are drawn as they are.
    for (const auto& c : std::vector<Case>{{"before", noteAt(36), true},
                                           {"after", noteAt(38), true},
                                           {"two-before", noteAt(35), false},
                                           {"two-after", noteAt(39), false},
                                           {"draft", draft, true}}) {
        SCOPED_TRACE(c.name);
        // The callback holds its own copy of the marks, because the controller keeps it after this
        // turn of the loop has ended and c is gone.
        controller->setStillMarks([marks = c.marks] { return marks; });
        auto file = folder / (std::string(c.name) + ".png");
        ASSERT_EQ(exportTo(*controller, true, file), "Saved " + file.filename().string());
        QImage still = imageOf(file);
        EXPECT_EQ(still.size(), QSize(64, 16));
        if (c.burned)
            EXPECT_GT(redPixels(still), 20);
        else
            EXPECT_EQ(bytesOf(file), clean);
    }
}

TEST_F(StillExportTest, GuidesThatAreOnAreBurnedInOnlyIntoTheComposedStill) {
    auto controller = make();
    controller->seek(37);
    // Set before both exports, so the clean still is made while guides are on and must ignore
    // them.
    controller->setGuideOptions({true, true, false, {}, false});
    ASSERT_EQ(exportTo(*controller, false, folder / "clean.png"), "Saved clean.png");
    ASSERT_EQ(exportTo(*controller, true, folder / "guides.png"), "Saved guides.png");
    EXPECT_EQ(test::frameIdentity(imageOf(folder / "clean.png")), 37);
    // Guides need not be red, so the test only asks that the decoded pictures differ.
    EXPECT_NE(imageOf(folder / "guides.png"), imageOf(folder / "clean.png"));
}

TEST_F(StillExportTest, AFrameFfmpegCannotDecodeFailsWithoutAFile) {
    // The summary claims 20 s; the clip holds 8.
    auto controller = make();
    // Frame 400 is at 16 s, inside the claimed length but past the 200 frames that can be decoded.
    controller->seek(400);
    PlayerController::StillMarks draft;
    draft.draftStrokes = {line(AnnotationStroke::Ink::red)};
    controller->setStillMarks([draft] { return draft; });
    EXPECT_EQ(exportTo(*controller, true, folder / "composed.png"),
              "Could not export the still: decodeFailed");
    EXPECT_FALSE(std::filesystem::exists(folder / "composed.png"));
    // The clean still says so too, instead of reporting a file it never wrote, and leaves an older file
    // of that name alone.
    std::ofstream(folder / "clean.png") << "older";
    EXPECT_EQ(exportTo(*controller, false, folder / "clean.png"), "Could not export the still: decodeFailed");
    EXPECT_EQ(bytesOf(folder / "clean.png"), "older");
    // Nothing half written is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(StillExportTest, AnUnwritableDestinationSaysWhy) {
    auto controller = make();
    controller->seek(10);
    // Both kinds of still are tried, since each has to report a failed write.
    for (bool withGuides : {false, true}) {
        PlayerController::StillMarks draft;
        draft.draftStrokes = {line(AnnotationStroke::Ink::red)};
        controller->setStillMarks([draft] { return draft; });
        std::string message = exportTo(*controller, withGuides, folder / "missing" / "still.png");
        // rfind from position 0 tests for the prefix. The reason after it is left open, and the
        // next check only requires that there is one.
        EXPECT_EQ(message.rfind("Could not export the still: ", 0), 0u) << message;
        EXPECT_GT(message.size(), std::string("Could not export the still: ").size());
    }
    // Exporting must not create the missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(StillExportTest, TheFrameOnShowIsExportedAtA2997Rate) {
    // Each frame carries its number in binary: every 8-pixel column is one bit, lowest on the
    // left, light (235) when set and dark (16) when not. Frame 37 is 32 + 4 + 1, so columns 0, 2
    // and 5 are light.
    auto clip = test::makeMedia("ids-2997.mp4",
                                {"-f", "lavfi", "-i", "color=black:s=64x16:r=30000/1001:d=2", "-vf",
                                 "format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)'",
                                 "-c:v", "libx264", "-g", "30", "-bf", "2", "-pix_fmt", "yuv420p"});
    auto controller = make(clip, 30000.0 / 1001, 2);
    // Frames at this rate start at n × 1001 / 30000 s, frame 37 at about 1.234567 s, so a slightly
    // rounded time could land on a neighbour. Each pass also writes over the same f.png, so an old
    // picture left in place would show the wrong number.
    for (std::int64_t frame : {1, 7, 37}) {
        controller->seek(frame);
        ASSERT_EQ(exportTo(*controller, false, folder / "f.png"), "Saved f.png");
        EXPECT_EQ(test::frameIdentity(imageOf(folder / "f.png")), frame);
    }
}

TEST_F(StillExportTest, AnExportOutlivesTheTearDownButNotItsController) {
    auto controller = make();
    controller->seek(37);
    controller->tearDown();
    // Torn down: the export still ends and reports into the old model.
    EXPECT_EQ(exportTo(*controller, false, folder / "torn.png"), "Saved torn.png");

    // Destroyed: the export stops with it, its ffmpeg killed, and leaves no file (nor a partial one).
    const auto tools = test::scratchFolder("still-slow-tools");
    // This ffmpeg only sleeps, which keeps the export running until the controller is destroyed.
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nsleep 30\n";
    ::chmod((tools / "ffmpeg").c_str(), 0755);
    // Set only now, because the export above needs the real ffmpeg.
    test::ScopedEnv dir("TRELLMOOR_FFMPEG_DIR", tools.c_str());
    const auto gone = test::scratchFolder("still-gone");
    controller->exportStill(false, gone / "gone.png");
    // The child must be running before the reset, or there would be nothing to kill and the checks
    // below would prove nothing.
    ASSERT_TRUE(
        test::waitFor([] { return test::childProcessCount("ffmpeg") == 1; }, std::chrono::seconds(30)));
    controller.reset();
    // Checked without waiting: the destructor has to have ended the process by the time it
    // returns.
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(gone));
}

} // namespace
} // namespace trellmoor
