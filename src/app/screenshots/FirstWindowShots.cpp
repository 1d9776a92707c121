/*
 * Produces pictures of the main window in set situations: a finished report, an analysis in
 * progress, an approved file, the scopes and the comparison. Each shot generates its own test
 * clips, starts the application inside this process, adds the clips, waits until the wanted state
 * is reached and grabs the window. Saved guide or scope options are reset before opening where a
 * shot depends on them, since they outlive a single window. A shot that cannot reach its state
 * returns a null image.
 */
#include "FirstWindowShots.h"
#include "Shots.h"
#include "WindowShots.h"

#include "app/compare/CompareTile.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PlayerPane.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TransportBar.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/review/SignOffBlock.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/MainWindow.h"
#include "support/Media.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace trellmoor::FirstWindowShots {

namespace fs = std::filesystem;

namespace {

using Shots::waitFor;

constexpr int firstWidth = 1100;
constexpr int firstHeight = 720;

QImage grab(MainWindow& window) {
    // Pending layout and paint events are handled first, then 200 ms of running event loop let
    // delayed updates settle before the window is drawn into the image.
    QApplication::processEvents();
    QTest::qWait(200);
    return window.grab().toImage();
}

// A spot as an editor gets it: picture, a caption band low in the frame, and stereo sound.
fs::path spot(const std::string& name, const std::string& size, int seconds) {
    const std::string band = "drawbox=x=0:y=ih*0.82:w=iw:h=ih*0.1:color=black@0.7:t=fill,"
                             "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
                             "text=CAPTION BAND:fontcolor=white:fontsize=h*0.045:x=(w-tw)/2:y=h*0.84";
    return spotWith(name, size, seconds, band, "25");
}

ReportView* reportPage(MainWindow& window) {
    // Null when there is no page or the current one is not a report; callers check before using
    // it.
    return dynamic_cast<ReportView*>(window.detailPane()->currentPage());
}

// Where the page is scrolled to before the picture is taken.
enum class Scroll { top, transport, end };

// The report of a 16:9 spot with its player, at a window size.
QImage reportAt(int width, int height, const std::string& name = "Summer Launch 15s.mp4",
                Scroll scroll = Scroll::top) {
    // Stored options are overwritten before the application opens, so that the picture does not
    // depend on what an earlier run or shot left behind.
    saveScopeOptions({});
    GuideOptions{}.saveToDefaults();
    fs::path file = spot(name, "1920x1080", 4);
    // The returned value owns the application, so it has to stay alive until the grab at the end.
    Window w = open(width, height);
    w.app->model().add({file});
    if (!WindowShots::firstFileOnScreen(w.app->model(), "the spot"))
        return {};
    // The new page must be laid out before scrolling, because the transport bar's position and the
    // scroll bar's maximum are only right after that.
    QApplication::processEvents();
    ReportView* page = reportPage(*w.window);
    auto panes = page ? page->findChildren<PlayerPane*>() : QList<PlayerPane*>{};
    // Scrolls no further than needed to bring the transport bar into view, with a vertical margin
    // of 20 pixels.
    if (scroll == Scroll::transport && !panes.isEmpty())
        page->results()->ensureWidgetVisible(panes.front()->transportBar(), 0, 20);
    if (scroll == Scroll::end && page)
        page->results()->verticalScrollBar()->setValue(page->results()->verticalScrollBar()->maximum());
    return grab(*w.window);
}

} // namespace

fs::path spotWith(const std::string& name, const std::string& size, int seconds, const std::string& picture,
                  const std::string& rate) {
    // The two expressions separated by a bar become the two sound channels, 440 Hz on the first
    // and 660 Hz on the second, so left and right differ. The caller's filter chain is applied to
    // the moving test pattern, and the output stops with the shorter stream.
    fs::path clip = test::makeMedia(
        "first-window.mp4",
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds),
         "-f",
         "lavfi",
         "-i",
         "aevalsrc='0.25*sin(2*PI*440*t)|0.18*sin(2*PI*660*t)':s=48000:d=" + std::to_string(seconds),
         "-vf",
         picture,
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-shortest",
         "-movflags",
         "+faststart"});
    fs::path named = test::scratchFolder("first-window") / name;
    // The clip is generated under a fixed name, and the copy carries the name the window is to
    // show. Without an overwrite option, copy_file throws if the target exists, so the folder must
    // not already hold that name.
    fs::copy_file(clip, named);
    return named;
}

Window open(int width, int height, bool players) {
    // The flag only decides whether a new ReviewRecords is supplied; the player factory is set
    // either way. The records have to be in place first, because the factory is given them, and
    // the services are moved into the application afterwards.
    AppServices services;
    if (players)
        services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    Window w;
    w.app = std::make_unique<DesktopApp>(std::move(services));
    w.app->launch({"trellmoor"});
    // Relies on launch having created at least one window. The pointer stays valid when w is
    // returned, since moving the unique_ptr does not move the application itself.
    w.window = w.app->windows().front();
    w.window->resize(width, height);
    return w;
}

QImage report() {
    return reportAt(firstWidth, firstHeight);
}

QImage reportSmallest() {
    return reportAt(860, 540);
}

// A delivery master's name, longer than the column is wide.
constexpr const char* masterName =
    "Client_Brand_Summer_Campaign_2026_TVC_30s_Final_Final_v12_MASTER_1080p25.mp4";

QImage reportLongName() {
    return reportAt(firstWidth, firstHeight, masterName);
}

QImage reportLongNameSmallest() {
    return reportAt(860, 540, masterName);
}

QImage reportLongNameSmallestTransport() {
    return reportAt(860, 540, masterName, Scroll::transport);
}

QImage reportLongNameSmallestEnd() {
    return reportAt(860, 540, masterName, Scroll::end);
}

QImage reportLongNameEnd() {
    return reportAt(firstWidth, firstHeight, masterName, Scroll::end);
}

QImage liveVertical() {
    // The clip lasts 20 seconds, so at the 6 second mark the measuring pass still has most of the
    // file ahead of it.
    fs::path file = spot("Reels Cut 9x16 20s.mp4", "1080x1920", 20);
    Window w = open(firstWidth, firstHeight, false);
    AppModel& model = w.app->model();
    model.setEnabledProfileIDs({"ebu-r128"}); // loudness: the measuring pass runs and shows its frames
    model.add({file});
    // The entry must exist as soon as add returns, as front() on an empty list is undefined.
    model.setSelectedAnalysisID(model.analyses().front().id);
    if (!WindowShots::livePictureAt(model, 6)) {
        std::fprintf(stderr, "the vertical spot's analysis never showed a picture\n");
        return {};
    }
    QApplication::processEvents();
    QTest::qWait(300);
    return w.window->grab().toImage();
}

// The spot of the live shot, analysed, its player at the frame the live shot shows.
QImage verticalPlayer() {
    saveScopeOptions({});
    GuideOptions{}.saveToDefaults();
    fs::path file = spot("Reels Cut 9x16 20s.mp4", "1080x1920", 20);
    Window w = open(firstWidth, firstHeight);
    AppModel& model = w.app->model();
    model.setEnabledProfileIDs({"ebu-r128"});
    model.add({file});
    PlayerController* player = WindowShots::firstFileOnScreen(model, "the vertical spot");
    if (!player)
        return {};
    const std::int64_t frame = 150; // 6 s at 25 frames a second
    player->seek(frame);
    QImage before = player->picture();
    // The frame number alone does not prove that the new picture has arrived, so the wait also
    // needs the picture to differ from the one held just after the seek. It lasts 10 seconds at
    // most, and the window is grabbed in either case.
    waitFor([&] { return player->currentFrame() == frame && player->picture() != before; }, 10000);
    return grab(*w.window);
}

QImage approved() {
    saveScopeOptions({});
    GuideOptions{}.saveToDefaults();
    fs::path file = spot("Harbour Lights 30s.mp4", "1920x1080", 4);
    Window w = open(firstWidth, firstHeight);
    AppModel& model = w.app->model();
    model.add({file});
    if (!WindowShots::firstFileOnScreen(model, "the spot"))
        return {};
    ReportView* page = reportPage(*w.window);
    auto* panel = page ? qobject_cast<CommentsPanel*>(page->commentsPanel()) : nullptr;
    if (!panel) {
        std::fprintf(stderr, "the report has no comments panel\n");
        return {};
    }
    // A simulated click takes the same path as a user's, through SignOffBlock's decide and
    // refresh, so the button, the detail line and the owner's callback are all exercised.
    QTest::mouseClick(panel->signOffBlock()->approveButton(), Qt::LeftButton);
    return grab(*w.window);
}

QImage scopes() {
    GuideOptions{}.saveToDefaults();
    saveScopeOptions({});
    fs::path file = spot("Autumn Teaser 10s.mp4", "1920x1080", 4);
    Window w = open(firstWidth, firstHeight);
    w.app->model().add({file});
    PlayerController* player = WindowShots::firstFileOnScreen(w.app->model(), "the teaser");
    if (!player)
        return {};
    player->setScopeOptions({true, true, true, false});
    // The scope images are computed after the options change, so the shot waits up to 30 seconds
    // for the vectorscope to hold an image.
    if (!waitFor([&] { return player->scopeImages().vectorscope.has_value(); }, 30000)) {
        std::fprintf(stderr, "the scopes never drew\n");
        return {};
    }
    // The strip scrolled to its end, where the vectorscope is, and the page to the strip.
    ReportView* page = reportPage(*w.window);
    auto panes = page ? page->findChildren<PlayerPane*>() : QList<PlayerPane*>{};
    if (panes.isEmpty())
        return {};
    // The strip needs its new layout before its largest scroll offset is read; an earlier value
    // could stop short of the last scope.
    QApplication::processEvents();
    ScopesPanel* strip = panes.front()->scopesPanel();
    strip->setScrollOffset(strip->maxScrollOffset());
    page->results()->verticalScrollBar()->setValue(page->results()->verticalScrollBar()->maximum() / 2);
    return grab(*w.window);
}

QImage compare() {
    GuideOptions{}.saveToDefaults();
    // Two landscape clips and one upright clip, so the comparison has to place different shapes
    // side by side.
    std::vector<fs::path> files = {spot("spot30_v1.mp4", "1280x720", 3),
                                   spot("spot30_v2_final.mp4", "1280x720", 3),
                                   spot("s_9x16_v1.mp4", "360x640", 3)};
    Window w = open(firstWidth, firstHeight);
    AppModel& model = w.app->model();
    model.add(files);
    // The count is checked first because all_of is true for an empty list, which would end the
    // wait before any file was entered. The three minutes cover all the files together.
    bool analysed = waitFor(
        [&] {
            return model.analyses().size() == files.size() && !model.isWorking() &&
                   std::all_of(model.analyses().begin(), model.analyses().end(),
                               [](const FileAnalysis& entry) {
                                   return entry.status.is(FileAnalysis::Status::Case::done);
                               });
        },
        180000);
    if (!analysed) {
        std::fprintf(stderr, "the compare spots were never analysed\n");
        return {};
    }
    if (!WindowShots::compareScreenReady(model, *w.window))
        return {};
    // Together with the 200 ms inside grab, this gives the comparison screen a full second to
    // settle.
    QTest::qWait(800);
    return grab(*w.window);
}

} // namespace trellmoor::FirstWindowShots
