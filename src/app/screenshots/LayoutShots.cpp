/*
 * Puts the window into layouts that depend on its size, long file names or a change made and
 * undone, and returns pictures of the result. The helpers make the spots, clear stored switches,
 * add the files and wait for the report or the compare screen; the picture functions then change
 * the state and grab. Null from a helper ends the picture with a null QImage. Where a state is
 * changed and put back, the event loop runs in between so that the window takes on the
 * intermediate layout.
 */
#include "LayoutShots.h"

#include "FirstWindowShots.h"
#include "Shots.h"
#include "WindowShots.h"

#include "app/playback/CompareController.h"
#include "app/playback/Guides.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "app/playback/ScopesMenu.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/FileList.h"
#include "app/window/FileRow.h"
#include "app/window/MainWindow.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace trellmoor::LayoutShots {

namespace fs = std::filesystem;

namespace {

using FirstWindowShots::Window;

// Pending events are handled first, then 300 ms pass with the event loop running, so late layout
// work still reaches the picture.
QImage grab(MainWindow& window) {
    QApplication::processEvents();
    QTest::qWait(300);
    return window.grab().toImage();
}

// The filter "null" passes the generated picture through unchanged.
fs::path wideSpot(const std::string& name) {
    return FirstWindowShots::spotWith(name, "1920x1080", 4, "null", "25");
}

// The window at a size with its first spot's report on screen; null when it never came.
PlayerController* reportOf(Window& w, const fs::path& file) {
    // The window is already open here, so the switches have to be cleared before the file is
    // added.
    saveScopeOptions({});
    GuideOptions{}.saveToDefaults();
    w.app->model().add({file});
    return WindowShots::firstFileOnScreen(w.app->model(), file.filename().c_str());
}

// Two 16:9 spots on the compare screen, its players ready; null when it never got there.
CompareController* compared(Window& w) {
    // Pass a window that has no files yet: the wait counts on just these two spots.
    GuideOptions{}.saveToDefaults();
    const std::vector<fs::path> files{wideSpot("Spring Sale 20s v1.mp4"), wideSpot("Spring Sale 20s v2.mp4")};
    AppModel& model = w.app->model();
    model.add(files);
    if (!WindowShots::analysed(model, files.size())) {
        std::fprintf(stderr, "the two spots were never analysed\n");
        return nullptr;
    }
    return WindowShots::compareScreenReady(model, *w.window);
}

// Delivery masters' names, each longer than a tile of nine is wide at 1280 × 720.
std::vector<fs::path> deliveryMasters(std::size_t count) {
    // Numbers start at 1, so a count of 9 ends at v9. The names promise 1080p and 30 s, but the
    // clips are 640 × 360 and 2 s long: the names are what these pictures show, and nine small
    // clips are quick to make and analyse.
    std::vector<fs::path> files;
    for (std::size_t n = 1; n <= count; ++n)
        files.push_back(FirstWindowShots::spotWith("Client_Brand_Summer_Campaign_2026_TVC_30s_MASTER_v" +
                                                       std::to_string(n) + "_1080p25_Final.mp4",
                                                   "640x360", 2, "null", "25"));
    return files;
}

} // namespace

QImage compareLongNames() {
    Window w = FirstWindowShots::open(1280, 720);
    GuideOptions{}.saveToDefaults();
    const std::vector<fs::path> files = deliveryMasters(9);
    AppModel& model = w.app->model();
    model.add(files);
    if (!WindowShots::analysed(model, files.size())) {
        std::fprintf(stderr, "the nine masters were never analysed\n");
        return {};
    }
    if (!WindowShots::compareScreenReady(model, *w.window))
        return {};
    return grab(*w.window);
}

QImage fileListLongName() {
    Window w = FirstWindowShots::open(1280, 720);
    const std::vector<fs::path> files = deliveryMasters(1);
    if (!reportOf(w, files.front()))
        return {};
    FileListView* list = w.window->fileList()->view();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // The height comes from the row's own geometry, so the point lies on the name's line and not
    // on other text in the row.
    const QPoint name(row.left() + row.width() / 2, fileRowGeometry(row).name.center().toPoint().y());
    // The event is sent straight to the viewport, where item views receive tooltip requests, so
    // neither a real pointer nor the hover delay is needed. It carries the same point in local and
    // global coordinates.
    QHelpEvent help(QEvent::ToolTip, name, list->viewport()->mapToGlobal(name));
    QApplication::sendEvent(list->viewport(), &help);
    QWidget* tip = nullptr;
    Shots::waitFor([&] {
        // Qt's tooltip widget is a private class, so it can be found only by its class name among
        // the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        return tip != nullptr;
    });
    QImage shot = grab(*w.window);
    // The tooltip is a window of its own: drawn into the picture where it hangs over the main window.
    if (tip) {
        // The painter ends with this block, before the image is returned.
        QPainter painter(&shot);
        painter.drawImage(tip->pos() - w.window->mapToGlobal(QPoint(0, 0)), tip->grab().toImage());
    } else {
        std::fprintf(stderr, "the file list showed no tooltip over the name\n");
    }
    return shot;
}

QImage reportAfterFocused() {
    Window w = FirstWindowShots::open(1440, 900);
    if (!reportOf(w, wideSpot("Harbour Lights 30s.mp4")))
        return {};
    AppModel& model = w.app->model();
    // Without the pause between the two switches, the second could undo the first before the
    // window was ever laid out with the large picture, and the way back would not be shown.
    model.setVideoFocused(true);
    QApplication::processEvents();
    QTest::qWait(300);
    model.setVideoFocused(false);
    return grab(*w.window);
}

QImage compareSizeBack() {
    Window w = FirstWindowShots::open(1440, 900);
    CompareController* controller = compared(w);
    if (!controller)
        return {};
    // The middle size gets time to be laid out before 0 asks for the smallest again; set back to
    // back, the tiles might never have grown.
    controller->setTileSize(0.5);
    QApplication::processEvents();
    QTest::qWait(300);
    controller->setTileSize(0);
    return grab(*w.window);
}

QImage compareSmallest() {
    Window w = FirstWindowShots::open(860, 540);
    if (!compared(w))
        return {};
    return grab(*w.window);
}

QImage smallestWriting() {
    Window w = FirstWindowShots::open(860, 540);
    PlayerController* player = reportOf(w, wideSpot("Summer Launch 15s.mp4"));
    if (!player)
        return {};
    // Both casts may give null, for another page or another kind of panel, and both cases end at
    // the same check.
    auto* page = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    auto* panel = page ? qobject_cast<CommentsPanel*>(page->commentsPanel()) : nullptr;
    if (!panel) {
        std::fprintf(stderr, "the report has no comments panel\n");
        return {};
    }
    player->review().setComposing(true);
    player->review().setDraftText("Logo comes in a frame late");
    QApplication::processEvents();
    // The scroll bar's range follows the laid-out content. The composer has to be open and the
    // events handled first, or maximum() would still be the end of the earlier layout.
    QScrollBar* comments = panel->upperArea()->verticalScrollBar();
    comments->setValue(comments->maximum());
    return grab(*w.window);
}

} // namespace trellmoor::LayoutShots
