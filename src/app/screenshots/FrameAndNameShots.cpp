/*
 * Builds real application windows around short generated spots, drives them as a user would, and
 * returns what the main window shows as an image. Each picture opens its own window with cleared
 * switches, adds its files, waits until the needed state is reached, and then grabs. A step that
 * does not get there gives a null QImage, in some cases with a line on stderr. Settings outlive a
 * picture, so the scopes are stored as off before a window opens and again after the picture that
 * switches one on.
 */
#include "FrameAndNameShots.h"
#include "FirstWindowShots.h"
#include "Shots.h"
#include "WindowShots.h"

#include "app/playback/ClipPlayback.h"
#include "app/playback/CompareController.h"
#include "app/playback/Guides.h"
#include "app/playback/PlaybackBackend.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ScopesMenu.h"
#include "app/player/PlayerPane.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TransportBar.h"
#include "app/report/ReportView.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/MainWindow.h"
#include "kit/base/FrameTime.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trellmoor::FrameAndNameShots {

namespace fs = std::filesystem;

namespace {

using Shots::waitFor;

// A 4 s spot whose frames print their own numbers, at `rate` ("25", "30000/1001").
fs::path numbered(const std::string& name, const std::string& rate) {
    // %{n} counts from 0, so at 25 fps the 4 s clip prints 0 to 99. The box keeps the digits
    // readable over the moving test picture.
    return FirstWindowShots::spotWith(
        name, "1280x720", 4,
        "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=%{n}:fontsize=220:"
        "fontcolor=white:box=1:boxcolor=black@0.7:boxborderw=20:x=(w-tw)/2:y=(h-th)/2",
        rate);
}

// The window at its first size, with no guides or scopes left on by earlier pictures.
FirstWindowShots::Window open() {
    // Stored before the application exists, so nothing it builds can start with older switches.
    saveScopeOptions({});
    GuideOptions{}.saveToDefaults();
    return FirstWindowShots::open(1100, 720);
}

// The pause runs the event loop for a fixed time and checks nothing, so callers wait for their own
// state first.
QImage grab(MainWindow& window) {
    QApplication::processEvents();
    QTest::qWait(200);
    return window.grab().toImage();
}

// Null when the current page is not a report or holds no pane; a failed cast ends in the same
// empty list.
PlayerPane* reportPane(MainWindow& window) {
    auto* page = dynamic_cast<ReportView*>(window.detailPane()->currentPage());
    auto panes = page ? page->findChildren<PlayerPane*>() : QList<PlayerPane*>{};
    return panes.isEmpty() ? nullptr : panes.front();
}

} // namespace

QImage japaneseNamePlaying() {
    FirstWindowShots::Window w = open();
    w.app->model().add({numbered("夏のキャンペーン_30秒.mp4", "25")});
    PlayerController* player = WindowShots::firstFileOnScreen(w.app->model(), "the Japanese-named spot");
    if (!player)
        return {};
    // A file shown without a player is refused here, because the picture is meant to prove
    // playback.
    if (!player->hasPlayer()) {
        std::fprintf(stderr, "the Japanese-named spot does not play in the media framework\n");
        return {};
    }
    // A second of playing, then stopped where it got to.
    player->togglePlay();
    // 1.0 s is frame 25 of a 4 s clip, which leaves plenty of room to stop before the end.
    waitFor([&] { return player->currentSeconds() >= 1.0; }, 10000);
    player->togglePlay();
    QTest::qWait(400);
    return grab(*w.window);
}

QImage compareFrameLabels() {
    FirstWindowShots::Window w = open();
    AppModel& model = w.app->model();
    const std::vector<fs::path> files{numbered("Spot 25 fps.mp4", "25"),
                                      numbered("Spot 29.97 fps.mp4", "30000/1001")};
    model.add(files);
    if (!WindowShots::analysed(model, files.size())) {
        std::fprintf(stderr, "the numbered spots were never analysed\n");
        return {};
    }
    CompareController* controller = WindowShots::compareScreenReady(model, *w.window);
    if (!controller)
        return {};
    // 0.63 s falls in frame 15 at 25 fps (the nearest frame would be 16) and in frame 18 at 29.97.
    controller->seek(0.63);
    // Every tile has to stand on the start of the frame that covers 0.63 s at its own rate: 15 /
    // 25 = 0.600 s and 18 × 1001 / 30000 = 0.6006 s. The 1 ms tolerance is far below a frame's 33
    // ms, so a neighbouring frame cannot pass. A player without a frame start yet keeps the wait
    // going.
    auto placed = [controller] {
        for (const auto& tile : controller->tiles()) {
            const PlaybackBackend* player = controller->player(tile.id);
            const double rate = ClipPlayback::rateOf(tile.video);
            const double start = FrameTime::frameStart(FrameTime::coveringFrame(0.63, rate), rate);
            if (!player || !player->frameStart() || std::abs(*player->frameStart() - start) > 1e-3)
                return false;
        }
        return true;
    };
    if (!waitFor(placed)) {
        std::fprintf(stderr, "the numbered spots never stood on their frames\n");
        return {};
    }
    return grab(*w.window);
}

QImage scopesMenuFollows() {
    FirstWindowShots::Window w = open();
    w.app->model().add({numbered("Scopes Spot.mp4", "25")});
    if (!WindowShots::firstFileOnScreen(w.app->model(), "the scopes spot"))
        return {};
    PlayerPane* pane = reportPane(*w.window);
    ChecklistButton* scopes = nullptr;
    if (pane)
        for (auto* button : pane->transportBar()->findChildren<ChecklistButton*>())
            if (button->text().startsWith(QStringLiteral("Scopes")))
                scopes = button;
    if (!scopes)
        return {};
    QTest::mouseClick(scopes, Qt::LeftButton);
    ChecklistPopup* popup = scopes->popup();
    if (!popup || !waitFor([popup] { return popup->isVisible(); }))
        return {};
    // A click at the entry's place in the popup goes through the menu's own mouse handling, which
    // triggering the action would bypass.
    for (QAction* action : popup->actions())
        if (action->data().toString() == QString(ScopeKeys::waveform))
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
    QImage shot = grab(*w.window);
    // The checklist is a window of its own: drawn into the picture where it hangs over the main window.
    QPainter painter(&shot);
    // Both positions are global, so their difference is the place inside the picture: a popup at
    // (400, 650) over a window at (100, 50) is drawn at (300, 600).
    painter.drawImage(popup->pos() - w.window->mapToGlobal(QPoint(0, 0)), popup->grab().toImage());
    painter.end();
    popup->close();
    saveScopeOptions({});
    return shot;
}

} // namespace trellmoor::FrameAndNameShots
