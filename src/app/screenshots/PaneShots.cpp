/*
 * Takes pictures of the player at three levels: its pane alone, the full-screen view, and the
 * whole application window. For the pane, a small struct holds a controller, a plain window and
 * the pane; a picture sets it up, calls ready() to get a decoded frame, moves to the state it
 * wants and ends with grab(). Seeking and decoding finish later than the call that starts them, so
 * the code waits for a condition after them. The controller is torn down only after the image has
 * been taken.
 */
#include "PaneShots.h"
#include "Shots.h"
#include "WindowShots.h"

#include "app/model/Appearance.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PictureFullScreen.h"
#include "app/player/PlayerPane.h"
#include "app/window/DesktopApp.h"
#include "app/window/MainWindow.h"
#include "support/Media.h"

#include <QApplication>
#include <QTest>

#include <fstream>
#include <functional>

namespace trellmoor::PaneShots {

namespace fs = std::filesystem;

namespace {

using Shots::waitFor;

// Shared by three pictures. The clip has frames 0 to 99 and no sound track.
fs::path testClip() {
    return test::makeMedia("pane-1080.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=4", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Frame 0 of the clip on screen, in a pane of the report's width.
struct PaneOnScreen {
    // Declared before the window, so it is destroyed after the window and the pane in it, which
    // keeps a pointer to the controller. The window owns the pane as its child.
    PlayerController controller;
    QWidget window;
    PlayerPane* pane = nullptr;

    PaneOnScreen(const fs::path& clip, VideoSummary video) : controller(clip, video, std::nullopt) {
        // The switches of earlier pictures stay in the settings.
        controller.setScopeOptions({});
        controller.setGuideOptions({});
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Theme::ground());
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        PlayerPane::Options options;
        options.maxPictureHeight = 460;
        // No report surrounds this pane, so there is nothing to resize, refocus or send to full
        // screen.
        options.setPictureHeight = [](double) {};
        options.onToggleFocus = [] {};
        options.onFullScreen = [] {};
        pane = new PlayerPane(&controller, options, &window);
        // The pane keeps the height its width asks for; hidden, it has no width yet.
        pane->setFixedHeight(pane->heightForWidth(836));
        // A margin of 12 on each side gives the window's width, 12 + 836 + 12 = 860, and adds 24
        // to its height.
        pane->setGeometry(12, 12, 836, pane->heightForWidth(836));
        window.resize(860, pane->height() + 24);
    }
    // Call before grab(). Either a player or the frame stepper will do. The seek to 1 and back
    // makes the picture change even if the controller already stood on frame 0.
    bool ready() {
        if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }))
            return false;
        bool painted = false;
        // The connection ends with this object, so no later signal can write to the local flag
        // after the function has returned.
        QObject context;
        QObject::connect(&controller, &PlayerController::pictureChanged, &context, [&] { painted = true; });
        controller.seek(1);
        controller.seek(0);
        return waitFor([&] { return painted && !controller.picture().isNull(); });
    }
    // Call once, as the last step: the controller is torn down afterwards.
    QImage grab() {
        window.show();
        QTest::qWait(100);
        QImage shot = window.grab().toImage();
        controller.tearDown();
        return shot;
    }
};

} // namespace

QImage playerPane() {
    fs::path captions = test::scratchFolder("pane-captions") / "spot.srt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the captions are loaded. The cue runs from 0 to 3 s and so covers frame 0.
    std::ofstream(captions)
        << "1\n00:00:00,000 --> 00:00:03,000\nThe summer range is here.\nIn stores now.\n";
    PaneOnScreen shot(testClip(), Shots::videoSummary(1920, 1080, 4));
    GuideOptions guides = shot.controller.guideOptions();
    guides.safeAreas = true;
    guides.thirds = true;
    shot.controller.setGuideOptions(guides);
    shot.controller.loadCaptions(captions);
    if (!shot.ready() || !waitFor([&] { return !shot.controller.captions().activeCues().empty(); }))
        return {};
    SignalEvent finding(SignalEvent::Kind::safeArea, 0, 10, Verdict::warn, "Text outside the title-safe area",
                        NormalizedRect{0.04, 0.08, 0.22, 0.1});
    // The finding begins at 0, so going to it leaves the pane on frame 0, where the caption is
    // active too.
    shot.controller.findings().goTo(finding);
    waitFor([&] { return shot.controller.currentFrame() == 0; });
    return shot.grab();
}

QImage playerLatePicture() {
    // The black box is drawn after the number and hides it on frames 100 to 149, from 4 s up to 6
    // s of the picture's own time.
    const fs::path part =
        test::makeMedia("late-picture-part.mp4",
                        {"-f", "lavfi", "-i", "color=c=0x602020:s=1280x720:r=25:d=8", "-f", "lavfi", "-i",
                         "sine=frequency=997:sample_rate=48000:duration=8", "-vf",
                         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/"
                         "DejaVuSans-Bold.ttf:text=%{frame_num}:fontsize=200:"
                         "fontcolor=black:box=1:boxcolor=white:boxborderw=30:x=(w-tw)/2:y=(h-th)/2,"
                         "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,100,149)'",
                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    // The delay comes on top of the 8 s picture, hence 8.5.
    PaneOnScreen shot(test::pictureDelayed(part, 0.5, "late-picture.mp4"),
                      Shots::videoSummary(1280, 720, 8.5));
    if (!shot.ready())
        return {};
    // The frame before the black that the findings put at 00:00:04:13: the picture's own frame 99.
    shot.controller.seek(112);
    // Own frame 99 starts at 99 / 25 = 3.96 s and, 0.5 s late, is on screen from 4.46 to 4.50 s.
    // Frame 112 of the file's time starts at 4.48 s, inside that span; frame 113, at 4.52 s, is
    // already black. The sound's lead must be known as well before the pane is measured again.
    if (!waitFor([&] { return shot.controller.shownFrame() == 112 && shot.controller.soundLead() > 0; }))
        return {};
    // The note below the picture came with the stills: the pane grows by it.
    shot.pane->setFixedHeight(shot.pane->heightForWidth(836));
    shot.window.resize(860, shot.pane->height() + 24);
    return shot.grab();
}

QImage playerZoom200() {
    PaneOnScreen shot(testClip(), Shots::videoSummary(1920, 1080, 4));
    if (!shot.ready())
        return {};
    // Shown before zooming, because a hidden pane has no width yet.
    shot.window.show();
    QTest::qWait(50);
    // The scale is taken from the stop with this label, so it need not be worked out here; without
    // such a stop the zoom stays as it was.
    for (const auto& stop : shot.controller.zoom().stops(1920))
        if (stop.label == "200%")
            shot.controller.setZoomScale(stop.scale);
    // Over to the top-left corner, where the clip prints its time in small type.
    shot.controller.pan({100000, 100000}, {0, 0});
    return shot.grab();
}

QImage fullScreen() {
    PlayerController controller(testClip(), Shots::videoSummary(1920, 1080, 4), std::nullopt);
    controller.setScopeOptions({});
    GuideOptions guides = controller.guideOptions();
    guides.safeAreas = true;
    controller.setGuideOptions(guides);
    if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }))
        return {};
    bool painted = false;
    QObject context;
    // Connected before the seek, so the change it causes cannot be missed.
    QObject::connect(&controller, &PlayerController::pictureChanged, &context, [&] { painted = true; });
    controller.seek(12);
    if (!waitFor([&] { return painted && !controller.picture().isNull(); }))
        return {};
    // The window's content at the size of a 1440 × 900 screen.
    FullScreenView view(&controller, [] {});
    // At a width of 1440 a 16:9 picture is 810 high, which leaves 90 of the 900 free.
    view.resize(1440, 900);
    view.show();
    QTest::qWait(100);
    QImage image = view.grab().toImage();
    controller.tearDown();
    return image;
}

QImage windowReportPlayer() {
    fs::path clip =
        test::makeMedia("window-player.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=4", "-f", "lavfi",
                         "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // The switches of earlier pictures stay in the settings: the window starts with the guides on.
    saveScopeOptions({});
    GuideOptions guides;
    guides.safeAreas = true;
    guides.saveToDefaults();
    fs::path named = test::scratchFolder("window-player") / "Autumn Teaser 4s.mp4";
    // copy_file throws when the target exists, so a copy from an earlier run has to go first;
    // removing a missing file is no error.
    fs::remove(named);
    fs::copy_file(clip, named);
    AppServices services;
    services.records = std::make_shared<ReviewRecords>();
    // The player factory and the application share the same review records. The factory has to be
    // made before the services are moved away.
    services.players = PlayerController::factory(services.records);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs({"youtube"});
    model.add({named});
    // The window belongs to the application and exists only after launch().
    MainWindow& window = *app.windows().front();
    window.resize(1400, 1000);
    if (!WindowShots::firstFileOnScreen(model, "the teaser"))
        return {};
    QApplication::processEvents();
    QTest::qWait(200);
    QImage shot = window.grab().toImage();
    return shot;
}

} // namespace trellmoor::PaneShots
