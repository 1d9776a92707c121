// Writes the named pictures that show what the program draws, for looking at them: `scripts/screenshots`
// runs it with the folder to write into. Window pictures come from the real window under a private data
// and settings folder, with animations off so each state is drawn at once.

#include "FirstWindowShots.h"
#include "FrameAndNameShots.h"
#include "LayoutShots.h"
#include "PaneShots.h"
#include "PlayerShots.h"
#include "ReviewShots.h"
#include "Shots.h"
#include "WindowShots.h"
#include "app/model/Animations.h"
#include "app/playback/GuideRenderer.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerController.h"
#include "app/player/PlayerPicture.h"
#include "kit/profiles/PlatformZones.h"
#include "support/Media.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace trellmoor;

namespace {

// Every guide burned into a plain grey frame, as a still export with guides would show it.
QImage guideStill(int width, int height, const GuideOptions& options, const CropRect& picture) {
    QImage frame(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill has to come before the guides are drawn
    // over it.
    frame.fill(qRgb(128, 128, 128));
    auto guides = GuideBuilder::guides(options, width, height, picture);
    // A burn-in that yields nothing becomes a null image, which main reports as a failed picture
    // instead of saving it.
    return GuideRenderer::burnIn(guides, frame, QSizeF(width, height)).value_or(QImage());
}

// The numbers of the picture rectangle fit the frame as width, height, left and top: 20 + 1040 +
// 20 = 1080 across and 40 + 1840 + 40 = 1920 down. The picture therefore sits inside the frame
// with an equal margin on opposite sides.
QImage guidesVertical() {
    GuideOptions options{true, true, true, {PlatformZoneCatalog::metaReelsStories().id}, true};
    return guideStill(1080, 1920, options, CropRect{1040, 1840, 20, 40});
}

// Both zone sets of a vertical frame on at once: each caption readable, burned into a still and drawn
// at the size the player shows a 9:16 picture.
QImage guidesTwoZones() {
    // Only the zone ids are set here; the other options keep their defaults, unlike in the two
    // single stills, which switch them on.
    GuideOptions options;
    options.platformZoneIDs = {PlatformZoneCatalog::tiktok().id, PlatformZoneCatalog::metaReelsStories().id};
    QImage still = guideStill(1080, 1920, options, CropRect{});
    // A 9:16 picture 540 high is 303.75 wide, rounded up to 304.
    QImage screen(304, 540, QImage::Format_RGB32);
    screen.fill(qRgb(128, 128, 128));
    QPainter painter(&screen);
    // The guides are built for the 1080 by 1920 frame but drawn with the small size as their
    // target. In the still the two sizes are the same, so this half shows what the reduction does
    // to the captions.
    GuideRenderer::draw(GuideBuilder::guides(options, 1080, 1920, std::nullopt), painter, QSizeF(304, 540),
                        1);
    // Ending the painter finishes the work on the small picture before it is copied into the
    // joined one.
    painter.end();
    // The still is halved to 540 by 960, then comes a gap of 20 and the small picture of 304,
    // which makes 864 by 960. The right half is only 540 high, so the black fill shows beneath it
    // as well as in the gap.
    QImage both(still.width() / 2 + 20 + screen.width(), still.height() / 2, QImage::Format_RGB32);
    both.fill(Qt::black);
    QPainter joined(&both);
    joined.drawImage(0, 0, still.scaled(still.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    joined.drawImage(still.width() / 2 + 20, 0, screen);
    return both;
}

// A picture of 1920 by 800 placed 140 down leaves 140 below it too (140 + 800 + 140 = 1080), so
// the guides are drawn for a letterboxed frame. No platform zones are asked for.
QImage guidesWide() {
    GuideOptions options{true, true, true, {}, true};
    return guideStill(1920, 1080, options, CropRect{1920, 800, 0, 140});
}

// The player paused on frame 37 of a clip that prints each frame's number on it, as the picture
// widget paints it.
QImage playerFrame37() {
    // At 25 frames a second for 4 seconds the clip has frames 0 to 99, and frame 37 is at 1.48 s.
    // Key frames may be up to 50 frames apart and B-frames are allowed, so reaching an exact frame
    // can take decoding from an earlier one. The printed number shows which frame the player
    // really landed on.
    auto clip = test::makeMedia(
        "numbers.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-vf",
         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=%{n}:fontsize=200:"
         "fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=20:x=(w-tw)/2:y=(h-th)/2",
         "-c:v", "libx264", "-g", "50", "-bf", "2", "-pix_fmt", "yuv420p"});
    // The summary is written by hand, so its size and length must be kept equal to those in the
    // ffmpeg arguments above.
    PlayerController controller(clip, Shots::videoSummary(1280, 720, 4), std::nullopt);
    PlayerPicture picture(&controller);
    picture.resize(800, 450);
    using Shots::waitFor;
    // The controller becomes ready in one of two ways, with a media player or with the frame
    // stepper, and either will do. If neither comes, the null image returned makes main count a
    // failure.
    if (!waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }))
        return {};
    bool settled = false;
    // Connected before the seek, so that a change announced while the seek is still running is not
    // missed.
    QObject::connect(&controller, &PlayerController::pictureChanged, [&] { settled = true; });
    controller.seek(37);
    waitFor([&] { return settled; });
    // Grabbing renders the widget into a pixmap without it ever being shown, and the copy no
    // longer needs the player, which can then be torn down.
    QImage shot = picture.grab().toImage();
    controller.tearDown();
    return shot;
}

// The name serves both as the file name inside the output folder and as the text the word filter
// searches, so each entry needs its own. A null image from the function means that the picture
// could not be made.
struct Shot {
    const char* name;
    std::function<QImage()> make;
};

} // namespace

// Exits with 2 when the folder argument is missing or there are too many, with 1 when at least one
// picture failed, and with 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Both variables are set before the application exists, so that paths looked up from here on
    // lead to scratch folders and not to the user's own. The settings folder is set once for the
    // whole run, while the data folder is set again for each picture.
    setenv("XDG_DATA_HOME", test::scratchFolder("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", test::scratchFolder("config").c_str(), 1);
    // A backend already chosen in the environment wins. The default has to be in place before Qt
    // Multimedia loads a backend, because the choice is not read again afterwards.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    // QSettings and QStandardPaths build their application paths from these two names, so they are
    // set before a window is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Trellmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Trellmoor"));
    Animations::setEnabled(false);
    std::filesystem::path folder(argv[1]);
    std::error_code error;
    // With an error code passed in, a folder that cannot be made does not throw; it shows up
    // later, when the pictures fail to save.
    std::filesystem::create_directories(folder, error);

    // Pictures are drawn in the order listed here, those of the second list after them. To add
    // one, give it a new name and a function that returns the finished image.
    const std::vector<Shot> shots{{"guides-vertical.png", guidesVertical},
                                  {"guides-wide.png", guidesWide},
                                  {"player-frame-37.png", playerFrame37},
                                  {"drop-zone.png", WindowShots::dropZone},
                                  {"drop-highlight.png", WindowShots::dropHighlight},
                                  {"analysing-list.png", WindowShots::analysingList},
                                  {"analysing.png", WindowShots::analysing},
                                  {"report.png", WindowShots::report},
                                  {"report-mono-tracks.png", WindowShots::reportMonoTracks},
                                  {"scopes.png", PlayerShots::scopes},
                                  {"still-composed.png", PlayerShots::stillComposed},
                                  {"player-pane.png", PaneShots::playerPane},
                                  {"player-zoom-200.png", PaneShots::playerZoom200},
                                  {"fullscreen.png", PaneShots::fullScreen},
                                  {"window-report-player.png", PaneShots::windowReportPlayer},
                                  {"review.png", WindowShots::review},
                                  {"review-narrow.png", WindowShots::reviewNarrow},
                                  {"focused.png", WindowShots::focused},
                                  {"profile-menu.png", WindowShots::profileMenu},
                                  {"missing-after-restart.png", WindowShots::missingAfterRestart},
                                  {"compare.png", WindowShots::compare},
                                  {"first-report.png", FirstWindowShots::report},
                                  {"first-report-smallest.png", FirstWindowShots::reportSmallest},
                                  {"first-live-vertical.png", FirstWindowShots::liveVertical},
                                  {"first-vertical-player.png", FirstWindowShots::verticalPlayer},
                                  {"first-approved.png", FirstWindowShots::approved},
                                  {"first-scopes.png", FirstWindowShots::scopes},
                                  {"first-compare.png", FirstWindowShots::compare},
                                  {"save-failed.png", ReviewShots::saveFailed},
                                  {"save-failed-beside.png", ReviewShots::saveFailedBeside},
                                  {"deleted-while-listed.png", ReviewShots::deletedWhileListed},
                                  {"notes-unreadable.png", ReviewShots::notesUnreadable},
                                  {"japanese-name-playing.png", FrameAndNameShots::japaneseNamePlaying},
                                  {"compare-frame-labels.png", FrameAndNameShots::compareFrameLabels},
                                  {"scopes-menu-follows.png", FrameAndNameShots::scopesMenuFollows},
                                  {"report-after-focused.png", LayoutShots::reportAfterFocused},
                                  {"compare-size-back.png", LayoutShots::compareSizeBack},
                                  {"compare-smallest.png", LayoutShots::compareSmallest},
                                  {"compare-long-names.png", LayoutShots::compareLongNames},
                                  {"file-list-long-name.png", LayoutShots::fileListLongName},
                                  {"smallest-writing.png", LayoutShots::smallestWriting}};
    // Both vertical zone sets' captions, and a delivery master's name longer than the report column at the
    // first size and the smallest, scrolled to each part of the page.
    const std::vector<Shot> further{
        {"guides-two-zones.png", guidesTwoZones},
        {"player-late-picture.png", PaneShots::playerLatePicture},
        {"first-report-long-name.png", FirstWindowShots::reportLongName},
        {"first-report-long-name-end.png", FirstWindowShots::reportLongNameEnd},
        {"first-report-long-name-smallest.png", FirstWindowShots::reportLongNameSmallest},
        {"first-report-long-name-smallest-transport.png", FirstWindowShots::reportLongNameSmallestTransport},
        {"first-report-long-name-smallest-end.png", FirstWindowShots::reportLongNameSmallestEnd}};
    std::vector<Shot> all = shots;
    all.insert(all.end(), further.begin(), further.end());
    // TRELLMOOR_SHOTS="first-,scopes" draws only the pictures whose names contain one of the words.
    std::vector<std::string> only;
    // An unset or empty variable leaves the list of words empty, and then every picture is drawn.
    // Spaces around a word are trimmed, so "review, focused" gives the same two words as
    // "review,focused".
    if (const char* words = std::getenv("TRELLMOOR_SHOTS"))
        for (const QString& word : QString::fromUtf8(words).split(',', Qt::SkipEmptyParts))
            only.push_back(word.trimmed().toStdString());
    int failures = 0;
    for (const auto& shot : all) {
        // The word may stand anywhere in the name, and case counts: "review" picks review.png and
        // review-narrow.png. Words that match nothing draw nothing, and the run still exits with
        // 0.
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& word) {
                return std::string(shot.name).find(word) != std::string::npos;
            }))
            continue;
        // Each picture starts from an empty data folder: the window restores the list an earlier one saved.
        setenv("XDG_DATA_HOME", test::scratchFolder("data").c_str(), 1);
        QImage image = shot.make();
        std::filesystem::path file = folder / shot.name;
        // A picture that could not be made and one that could not be saved are treated alike. The
        // loop goes on to the next, so one failure does not cost the rest of the set.
        if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            ++failures;
            continue;
        }
        // The paths written go to standard output and failures to standard error, so a script can
        // read the list of finished files by itself.
        std::printf("%s\n", file.c_str());
    }
    return failures == 0 ? 0 : 1;
}
