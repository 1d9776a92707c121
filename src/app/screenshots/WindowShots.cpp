/*
 * Puts a real application into one window state after another and paints each into an image. A
 * usual picture generates a clip, copies it under a presentable name, launches the application,
 * adds the file and then waits on the model for the state it wants. The waits build on each other:
 * a player's first picture is awaited only after its file is analysed and selected. They also run
 * the event loop, without which queued work in the window would stand still. A state that does not
 * arrive normally gives a null image.
 */
#include "WindowShots.h"
#include "Shots.h"

#include "app/compare/CompareTile.h"
#include "app/compare/CompareView.h"
#include "app/playback/CompareController.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ReviewSide.h"
#include "app/report/ReportView.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/MainWindow.h"
#include "app/window/ProfileMenu.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace trellmoor::WindowShots {

namespace fs = std::filesystem;

namespace {

// Hands the application chosen profile folders and a workspace file in a scratch folder, so the
// picture does not depend on the profiles installed on the machine. Given an empty folder, it
// leaves no profiles to find.
class ProfilesIn : public DataFolders {
public:
    explicit ProfilesIn(std::vector<fs::path> roots) : roots_(std::move(roots)) {}
    fs::path workspaceFile() const override { return test::scratchFolder("workspace") / "workspace.json"; }
    std::vector<fs::path> profileRoots() const override { return roots_; }

private:
    std::vector<fs::path> roots_;
};

using Shots::waitFor;

QImage grab(MainWindow& window) {
    // The grab paints the widgets as they stand, so pending events and 150 ms of event loop come
    // first to let layouts and short timers finish.
    QApplication::processEvents();
    QTest::qWait(150);
    return window.grab().toImage();
}

// A 20 s spot whose picture is black and whose sound is silent from 8 to 10 s.
fs::path blackAndSilenceClip() {
    // between() gives 1 from 8 to 10 s and 0 elsewhere; not() turns that round, so at 9 s both
    // tones are multiplied by 0 and at 5 s by 1. The same expression switches on the black box,
    // which keeps both gaps together. The quotes stop ffmpeg from reading the commas as separators
    // between filters.
    const std::string gap = "between(t,8,10)";
    const std::string sound =
        "aevalsrc='0.25*sin(2*PI*440*t)*not(" + gap + ")|0.08*sin(2*PI*660*t)*not(" + gap + ")':s=48000:d=20";
    const std::string black = "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='" + gap + "'";
    fs::path clip =
        test::makeMedia("Holiday Promo 20s.mp4",
                        {"-f",        "lavfi",     "-i",       "testsrc2=size=1280x720:rate=25:duration=20",
                         "-f",        "lavfi",     "-i",       sound,
                         "-vf",       black,       "-c:v",     "libx264",
                         "-preset",   "veryfast",  "-pix_fmt", "yuv420p",
                         "-c:a",      "aac",       "-b:a",     "192k",
                         "-movflags", "+faststart"});
    return clip;
}

// Two short clips under the names an editor would give them, in a folder of their own.
std::vector<fs::path> twoSpots() {
    // The names say 15 s, but the clips last 2 s, so their analysis stays short. Copying throws
    // when a name is already taken in the folder.
    fs::path folder = test::scratchFolder("spots");
    std::vector<fs::path> files;
    for (const char* name : {"Summer Sale 15s.mp4", "Summer Sale 15s v2.mp4"}) {
        fs::path clip = test::makeMedia(
            "shot-spot.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi",
                              "-i", "sine=frequency=1000:duration=2", "-c:v", "libx264", "-preset",
                              "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        fs::copy_file(clip, folder / name);
        files.push_back(folder / name);
    }
    return files;
}

} // namespace

bool analysed(AppModel& model, std::size_t count) {
    // Asks for three things at each look: the exact number of files, an idle model and every file
    // done. A file that ends in some other status, such as missing, lets the 120 s run out and
    // gives false. A count of 0 holds at once on an idle, empty model.
    return waitFor(
        [&] {
            if (model.analyses().size() != count || model.isWorking())
                return false;
            for (const auto& entry : model.analyses())
                if (!entry.status.is(FileAnalysis::Status::Case::done))
                    return false;
            return true;
        },
        120000);
}

CompareController* compareScreenReady(AppModel& model, MainWindow& window) {
    // Events run before the lookup so the window can build its compare view. With no view the
    // controller stays null and the wait is skipped; otherwise it takes up to the 30 s default.
    model.setComparing(true);
    QApplication::processEvents();
    auto* view = window.findChild<CompareView*>();
    CompareController* controller = view ? view->controller() : nullptr;
    if (!controller || !waitFor([controller] { return controller->isPrepared(); })) {
        std::fprintf(stderr, "the compare screen never got ready\n");
        return nullptr;
    }
    return controller;
}

namespace {

// Waits until the model's first file is analysed and selects it; says on standard error when it never is.
bool firstFileSelected(AppModel& model, const char* what) {
    bool done = waitFor(
        [&] {
            return !model.analyses().empty() &&
                   model.analyses().front().status.is(FileAnalysis::Status::Case::done);
        },
        180000);
    if (!done) {
        std::fprintf(stderr, "%s was never analysed\n", what);
        return false;
    }
    model.setSelectedAnalysisID(model.analyses().front().id);
    return true;
}

// The clip under an editor's name, analysed against the profiles and shown at 1400 x 1000 with the
// named sections opened.
QImage finishedReport(const fs::path& clip, const std::string& name, const std::set<std::string>& profiles,
                      const std::vector<std::string>& opened) {
    fs::path named = test::scratchFolder("report-clip") / name;
    fs::copy_file(clip, named);
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs(profiles);
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(1400, 1000);
    if (!firstFileSelected(model, name.c_str()))
        return {};
    QApplication::processEvents();
    QApplication::processEvents();
    auto* page = dynamic_cast<ReportView*>(window.detailPane()->currentPage());
    if (!page) {
        std::fprintf(stderr, "the report page is not shown\n");
        return {};
    }
    for (const auto& id : opened)
        page->toggle(id);
    return grab(window);
}

} // namespace

PlayerController* firstFileOnScreen(AppModel& model, const char* what) {
    if (!firstFileSelected(model, what))
        return nullptr;
    PlayerController* player = nullptr;
    // Each look stores the cast in player, which stays null while the model has no player or one
    // of another type. The three waits together can take 180 + 30 + 30 s, four minutes, before the
    // caller hears of a failure.
    if (!waitFor([&] { return (player = qobject_cast<PlayerController*>(model.player())) != nullptr; },
                 30000)) {
        std::fprintf(stderr, "%s got no player\n", what);
        return nullptr;
    }
    // The player prepares the file after the window shows it: its first frame comes later.
    if (!waitFor([&] { return !player->picture().isNull(); }, 30000)) {
        std::fprintf(stderr, "%s's picture never came\n", what);
        return nullptr;
    }
    return player;
}

bool livePictureAt(AppModel& model, double seconds) {
    return waitFor(
        [&] {
            // One snapshot has to meet every condition: decoding, far enough, with a preview and
            // with frame samples. Two files that each meet half do not count. The limit itself is
            // enough, so 14 holds at exactly 14.0 s.
            for (const auto& [id, snapshot] : model.progress())
                if (snapshot.stage == AnalysisProgress::Stage::decoding && snapshot.mediaSeconds >= seconds &&
                    snapshot.preview && !snapshot.frames.empty())
                    return true;
            return false;
        },
        180000);
}

QImage dropZone() {
    fs::path noTools = test::scratchFolder("no-tools");
    // The two environment overrides are declared before app, so they are in place when it is built
    // and, since locals are destroyed in reverse order, outlive it.
    test::ScopedEnv path("PATH", noTools.c_str());
    test::ScopedEnv toolDir("TRELLMOOR_FFMPEG_DIR", nullptr);
    AppServices services;
    services.folders = std::make_unique<ProfilesIn>(std::vector{test::scratchFolder("no-profiles")});
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    return grab(*app.windows().front());
}

QImage dropHighlight() {
    DesktopApp app;
    app.launch({"trellmoor"});
    MainWindow& window = *app.windows().front();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/spot.mp4")});
    QDragEnterEvent enter(window.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Delivered directly, without a real drag. No leave or drop follows, so the window keeps the
    // look the enter event gave it.
    QApplication::sendEvent(&window, &enter);
    return grab(window);
}

QImage analysingList() {
    fs::path folder = test::scratchFolder("clips");
    fs::path broken = folder / "broken-delivery.mov";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is added. It has a film's extension but nothing a decoder can read.
    std::ofstream(broken) << "not a movie";
    // The generated clips carry a hash in their names; the list shows them as an editor would name them.
    auto named = [&folder](const fs::path& clip, const std::string& name) {
        fs::copy_file(clip, folder / name);
        return folder / name;
    };
    fs::path running =
        named(test::makeMedia("Spring Sale 30s.mp4",
                              {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=30", "-f",
                               "lavfi", "-i", "sine=frequency=1000:duration=30", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}),
              "Spring Sale 30s.mp4");
    fs::path waiting =
        named(test::makeMedia("Spring Sale 15s.mp4",
                              {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=3", "-c:v",
                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
              "Spring Sale 15s.mp4");
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs({"ebu-r128"}); // loudness: the measuring pass runs
    // The order makes the picture: the broken file comes first and fails, the 30 s clip is then
    // caught at work, and the last is still waiting behind it.
    model.add({broken, running, waiting});
    MainWindow& window = *app.windows().front();
    bool analysing = waitFor(
        [&] {
            for (const auto& [id, snapshot] : model.progress())
                if (snapshot.duration > 0 && snapshot.fraction > 0.2)
                    return true;
            return false;
        },
        120000);
    if (!analysing) {
        std::fprintf(stderr, "the second file never got far enough\n");
        return {};
    }
    return grab(window);
}

QImage analysing() {
    fs::path clip = blackAndSilenceClip();
    fs::path named = test::scratchFolder("live-clip") / "Holiday Promo 20s.mp4";
    fs::copy_file(clip, named);
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs({"ebu-r128"}); // loudness: the measuring pass runs
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(1400, 960);
    // Selected as soon as it is listed: waiting for the analysis to finish, as firstFileSelected
    // does, would miss the live page. The 14 s asked for below lie 4 s past the gap's end at 10 s
    // and 6 s before the clip's end at 20 s.
    if (!model.analyses().empty())
        model.setSelectedAnalysisID(model.analyses().front().id);
    // Past the gap, while the measuring pass still runs and a picture has arrived.
    if (!livePictureAt(model, 14)) {
        std::fprintf(stderr, "the clip's analysis never got past the gap\n");
        return {};
    }
    // Lets the page take the snapshot and its picture come back from the well's thread.
    QApplication::processEvents();
    QTest::qWait(100);
    return window.grab().toImage();
}

// The spot of the live shot, finished, with two notes and the approval stored in its review record.
QImage reviewShot(int width, int height) {
    fs::path clip = blackAndSilenceClip();
    fs::path named = test::scratchFolder("review-clip") / "Holiday Promo 20s.mp4";
    fs::copy_file(clip, named);

    // The record is stored before the application exists, so the notes and the approval reach the
    // window through the same loading as a user's earlier work.
    FileReview record = ReviewStore::loadOrCreate(named);
    ReviewComment logo;
    logo.id = makeUUID();
    logo.frame = 62;
    logo.text = "Logo sits under the lower-third safe line; lift it before the super comes in.";
    logo.createdAt = std::chrono::system_clock::now();
    AnnotationStroke ring;
    ring.id = makeUUID();
    ring.tool = AnnotationStroke::Tool::ellipse;
    ring.points = {{0.62, 0.7}, {0.9, 0.92}};
    logo.strokes = {ring};
    // The copy takes over the creation time; the id, frame and text are replaced. Without a new id
    // the two notes would share one, and without clearing the strokes the ring would belong to
    // both.
    ReviewComment music = logo;
    music.id = makeUUID();
    music.frame = 300;
    music.text = "Music drops out with the picture at 8 s. Intended?";
    music.strokes.clear();
    record.comments = {logo, music};
    ReviewSignOff approval;
    approval.decision = ReviewSignOff::Decision::approved;
    approval.decidedAt = std::chrono::system_clock::now();
    // Approved over the failing loudness, as a client's sign-off on a known issue would be.
    approval.qcVerdictWhenSigned = Verdict::fail;
    approval.qcSummaryWhenSigned = "Fails EBU R 128";
    approval.failingWhenSigned = {"EBU R 128"};
    record.signOff = approval;
    ReviewStore::save(record);

    AppServices services;
    // The application and the player factory share one ReviewRecords, so they work on the same
    // notes. The factory has to be made before services is moved from.
    services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs({"ebu-r128"});
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(width, height);
    PlayerController* player = firstFileOnScreen(model, "the review clip");
    if (!player)
        return {};
    ReviewSide* side = reviewSideOf(player);
    if (!side || !side->record() || side->record()->comments.empty()) {
        std::fprintf(stderr, "the review clip's player has no notes\n");
        return {};
    }
    // The note with the drawing chosen in the panel, as a click on its row does: the player goes to
    // its frame and shows the drawing over the picture of that frame, which is waited for too.
    const auto& comments = side->record()->comments;
    auto drawn = std::find_if(comments.begin(), comments.end(),
                              [](const ReviewComment& comment) { return !comment.strokes.empty(); });
    // A copy, not a reference into the record, so it stays valid whatever goTo does to that list.
    // If no note has strokes the first one is used, which exists because an empty list was turned
    // away above.
    const ReviewComment chosen = drawn != comments.end() ? *drawn : comments.front();
    // The player already has a picture, so a non-null picture alone would end the wait at once;
    // the flag asks for a new one. The connection is made before goTo so that a signal sent during
    // the call counts. The context object is declared after the flag and destroyed before it,
    // which cuts the connection while the flag still exists.
    bool painted = false;
    QObject context;
    QObject::connect(player, &PlayerController::pictureChanged, &context, [&] { painted = true; });
    side->goTo(chosen);
    if (!waitFor([&] { return painted && !player->picture().isNull(); }, 30000)) {
        std::fprintf(stderr, "the review clip's chosen frame never came\n");
        return {};
    }
    return grab(window);
}

QImage review() {
    return reviewShot(1400, 1000);
}

QImage reviewNarrow() {
    return reviewShot(860, 900);
}

QImage focused() {
    fs::path clip =
        test::makeMedia("focused.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=3",
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    fs::path named =
        test::scratchFolder("focused-clip") /
        "Spring Sale 30s - final grade - approved for broadcast - v12 (2) - legal super and end card - "
        "master for every platform and every screen size we deliver to.mp4";
    fs::copy_file(clip, named);
    AppServices services;
    services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.add({named});
    MainWindow& window = *app.windows().front();
    window.resize(900, 600);
    if (!firstFileOnScreen(model, "the spot"))
        return {};
    model.setVideoFocused(true);
    return grab(window);
}

QImage profileMenu() {
    std::vector<fs::path> files = twoSpots();
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    model.setEnabledProfileIDs({"youtube", "meta-feed", "tiktok", "uk-clearcast"});
    model.add(files);
    if (!analysed(model, files.size())) {
        std::fprintf(stderr, "the two spots were never analysed\n");
        return {};
    }
    MainWindow& window = *app.windows().front();
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("toolbar"));
    auto* menu = toolbar ? toolbar->findChild<ProfileMenu*>() : nullptr;
    if (!menu)
        return {};
    QTest::mouseClick(menu, Qt::LeftButton);
    if (!menu->showing())
        return {};
    QImage shot = grab(window);
    // The pop-over is a window of its own: drawn into the picture where it hangs over the main window.
    QImage popover = menu->popover()->grab().toImage();
    QPainter painter(&shot);
    // Both positions are on the screen, so their difference is the place in the picture: a window
    // at (100, 50) and a pop-over at (900, 90) put it at (800, 40).
    painter.drawImage(menu->popover()->pos() - window.mapToGlobal(QPoint(0, 0)), popover);
    painter.end();
    menu->popover()->close();
    return shot;
}

QImage missingAfterRestart() {
    std::vector<fs::path> files = twoSpots();
    {
        // The inner scope ends the first application before the file is deleted and the second one
        // starts. The list is saved explicitly, since the second application adds no files and can
        // know the two only from the saved workspace.
        DesktopApp first;
        first.launch({"trellmoor"});
        first.model().add(files);
        if (!analysed(first.model(), files.size())) {
            std::fprintf(stderr, "the two spots were never analysed\n");
            return {};
        }
        first.model().saveWorkspaceNow();
    }
    fs::remove(files.back());
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    bool missing = waitFor(
        [&] {
            return model.analyses().size() == 2 &&
                   model.analyses().back().status.is(FileAnalysis::Status::Case::missing);
        },
        30000);
    if (!missing) {
        std::fprintf(stderr, "the deleted spot never showed as missing\n");
        return {};
    }
    model.setSelectedAnalysisID(model.analyses().back().id);
    return grab(*app.windows().front());
}

QImage report() {
    // Two tones, louder on the left: about -14 LUFS, 9 LU over the broadcast target.
    const std::string sound = "aevalsrc='0.25*sin(2*PI*440*t)|0.18*sin(2*PI*660*t)':s=48000:d=10";
    // The -14 follows from the powers of the two tones: 0.25 squared / 2 + 0.18 squared / 2 is
    // 0.03125 + 0.0162 = 0.04745, or -13.2 dB, and the loudness formula takes off about 0.7. The
    // EBU R 128 target is -23 LUFS, hence the 9 LU.
    const std::vector<std::string> recipe = {
        "-f",       "lavfi",   "-i",        "testsrc2=size=1920x1080:rate=25:duration=10",
        "-f",       "lavfi",   "-i",        sound,
        "-c:v",     "libx264", "-preset",   "veryfast",
        "-pix_fmt", "yuv420p", "-c:a",      "aac",
        "-b:a",     "192k",    "-movflags", "+faststart"};
    return finishedReport(test::makeMedia("Summer Launch 10s.mp4", recipe), "Summer Launch 10s.mp4",
                          {"youtube", "ebu-r128", "uk-clearcast"}, {"ebu-r128"});
}

QImage reportMonoTracks() {
    // A broadcast master's layout: the stereo mix on mono tracks 1 and 2, M&E on 3 and 4, whose right
    // track came out silent.
    std::vector<std::string> recipe = {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=8"};
    // Each wave becomes an input of its own: input 0 is the picture and inputs 1 to 4 the mono
    // sounds, the last one the constant 0.
    for (const char* wave : {"0.1*sin(2*PI*440*t)", "0.07*sin(2*PI*660*t)", "0.05*sin(2*PI*300*t)", "0"})
        recipe.insert(recipe.end(),
                      {"-f", "lavfi", "-i", std::string("aevalsrc='") + wave + "':s=48000:d=8"});
    // Without these maps ffmpeg would pick just one of the sound inputs; with them all five become
    // tracks, in input order. They have to follow the last input, because options apply to the
    // file named after them.
    for (const char* input : {"0", "1", "2", "3", "4"})
        recipe.insert(recipe.end(), {"-map", input});
    recipe.insert(recipe.end(),
                  {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le"});
    return finishedReport(test::makeMedia("Autumn Master 8s.mov", recipe), "Autumn Master 8s.mov",
                          {"ebu-r128"}, {"ebu-r128", "signal"});
}

QImage compare() {
    // The vertical cut is listed first: the screen still shows the master first, then the square cut.
    struct Cut {
        const char* name;
        const char* size;
        int seconds;
    };
    const Cut cuts[] = {{"Harbour Lights 10s 9x16.mp4", "360x640", 10},
                        {"Harbour Lights 10s master.mp4", "1280x720", 10},
                        {"Harbour Lights 5s 1x1.mp4", "640x640", 5}};
    // The switches of earlier pictures stay in the settings: this picture shows the clips without guides.
    GuideOptions{}.saveToDefaults();
    fs::path folder = test::scratchFolder("compare-cuts");
    std::vector<fs::path> files;
    for (const auto& cut : cuts) {
        fs::path clip = test::makeMedia(
            "compare-cut.mp4",
            {"-f", "lavfi", "-i",
             std::string("testsrc2=size=") + cut.size + ":rate=25:duration=" + std::to_string(cut.seconds),
             "-f", "lavfi", "-i", "sine=frequency=1000:duration=" + std::to_string(cut.seconds), "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        fs::copy_file(clip, folder / cut.name);
        files.push_back(folder / cut.name);
    }
    DesktopApp app;
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    MainWindow& window = *app.windows().front();
    window.resize(1400, 900);
    model.add(files);
    if (!analysed(model, files.size())) {
        std::fprintf(stderr, "the cuts were never analysed\n");
        return {};
    }
    model.setComparing(true);
    QApplication::processEvents();
    auto* view = window.findChild<CompareView*>();
    CompareController* controller = view ? view->controller() : nullptr;
    if (!controller) {
        std::fprintf(stderr, "the compare screen is not shown\n");
        return {};
    }
    // A tile with a player needs a decoded frame, one without a player needs its fallback image.
    // The tiles are looked at only after the controller is prepared.
    auto pictured = [controller] {
        if (!controller->isPrepared())
            return false;
        for (const auto& tile : controller->tiles()) {
            PlaybackBackend* player = controller->player(tile.id);
            if (player ? player->frameImage().isNull() : tile.fallbackImage.isNull())
                return false;
        }
        return true;
    };
    if (!waitFor(pictured, 30000)) {
        std::fprintf(stderr, "the cuts' pictures never came\n");
        return {};
    }
    // Lined up by their ends at the start: the square cut waits five seconds; the vertical cut plays alone.
    controller->setSyncMode(SyncAlignment::fromEnd);
    // The mode is set before the seek, so 0 is counted on the timeline lined up by the ends, where
    // the 5 s cut begins at 10 - 5 = 5 s.
    controller->seek(0);
    QTest::qWait(300);
    // Found by name, because the tiles are not in the order of cuts: its first entry, the vertical
    // cut, is shown last.
    for (const auto& tile : controller->tiles())
        if (tile.name == cuts[0].name)
            controller->toggleSolo(tile.id);
    QTest::qWait(600);
    // The solo tile's strip and the square cut's dimming are drawn once their fades have ended.
    auto settled = [view] {
        // Kept in a local so that begin and end come from the same list even if tiles() makes a
        // new one for each call.
        const auto tiles = view->grid()->tiles();
        return std::all_of(tiles.begin(), tiles.end(), [](CompareTile* tile) { return tile->isSettled(); });
    };
    // A late fade is only reported; the picture is still taken, unlike after the waits above.
    if (!waitFor(settled, 2000))
        std::fprintf(stderr, "the compare tiles' fades never ended\n");
    return grab(window);
}

} // namespace trellmoor::WindowShots
