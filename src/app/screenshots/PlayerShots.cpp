/*
 * Makes two pictures from a player controller without the application around it: the scopes under
 * a bar pattern, grabbed from widgets, and an exported still, read back from its file. Both
 * generate a clip, wait until the controller can show frames, wait for the result they need, and
 * tear the controller down before returning. A wait that runs out gives a null image.
 */
#include "PlayerShots.h"
#include "Shots.h"

#include "app/model/Appearance.h"
#include "app/playback/PlayerController.h"
#include "app/player/PlayerPicture.h"
#include "app/player/ScopesPanel.h"
#include "support/Media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVBoxLayout>

#include <functional>

namespace trellmoor::PlayerShots {

namespace {

using Shots::waitFor;

} // namespace

QImage scopes() {
    auto clip = test::makeMedia("shots-hdbars.mp4",
                                {"-f", "lavfi", "-i", "smptehdbars=size=1280x720:rate=25:duration=2", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p"});
    // Declared before the window, so the widgets that point to the controller are destroyed first.
    PlayerController controller(clip, Shots::videoSummary(1280, 720, 2), std::nullopt);
    controller.setScopeOptions({true, true, true, true});
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Theme::ground());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* picture = new PlayerPicture(&controller);
    picture->setFixedSize(812, 457);
    auto* overlay = new OutOfRangeOverlay(&controller, picture);
    // The overlay has to match the fitted picture, not the whole widget. Here they nearly
    // coincide: 812 × 9 / 16 = 456.75, against a height of 457.
    overlay->setGeometry(PlayerPicture::pictureRect(picture->size(), QSizeF(1280, 720)).toRect());
    layout->addWidget(picture);
    auto* panel = new ScopesPanel(&controller);
    layout->addWidget(panel);
    // The width is 16 + 812 + 16 = 844; the height adds up the margins, the picture, the spacing
    // and the panel.
    window.resize(844, 16 + 457 + 12 + panel->sizeHint().height() + 16);
    if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }) ||
        !waitFor([&] { return controller.scopeImages().vectorscope.has_value(); }))
        return {};
    window.show();
    // The scope images are ready by now and grab() paints the widgets itself, so no wait follows
    // show().
    QImage shot = window.grab().toImage();
    controller.tearDown();
    return shot;
}

QImage stillComposed() {
    auto clip = test::makeMedia(
        "shots-numbers.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-vf",
         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=%{n}:fontsize=160:"
         "fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=20:x=(w-tw)/2:y=(h-th)/2",
         "-c:v", "libx264", "-g", "50", "-bf", "2", "-pix_fmt", "yuv420p"});
    PlayerController controller(clip, Shots::videoSummary(1280, 720, 4), std::nullopt);
    if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }))
        return {};
    // Frame 49 lies at 49 / 25 = 1.96 s, inside the cue below that runs from 1.9 to 2.1 s. With
    // "-g 50" it is also the last frame before the next regular keyframe, so it has to be decoded
    // from well before.
    controller.seek(49);
    controller.setGuideOptions({true, true, false, {}, false});
    controller.setStillMarks([] {
        PlayerController::StillMarks marks;
        // Points are fractions of the picture. The ellipse spans (0.38, 0.3) to (0.62, 0.7),
        // centred on (0.5, 0.5), where the clip prints its number; on 1280 × 720 that is about 486
        // to 794 across and 216 to 504 down.
        marks.draftStrokes = {
            {"A", AnnotationStroke::Tool::ellipse, {{0.38, 0.3}, {0.62, 0.7}}, AnnotationStroke::Ink::red},
            {"B", AnnotationStroke::Tool::arrow, {{0.15, 0.2}, {0.34, 0.42}}, AnnotationStroke::Ink::amber}};
        marks.activeCues = {
            CaptionCue(1, 1.9, 2.1, "Captions sit under the guides", CaptionCue::Placement::bottom)};
        return marks;
    });
    auto file = test::scratchFolder("shots-still") / "still.png";
    controller.exportStill(true, file);
    // The export finishes later; its message is the sign that the file can be read.
    if (!waitFor([&] { return controller.exportMessage().has_value(); }, 60000))
        return {};
    controller.tearDown();
    return QImage(QString::fromStdString(file.string()));
}

} // namespace trellmoor::PlayerShots
