// The window root: the layout on screen follows the model, the toolbar enables what the model allows,
// drops reach `add` once with every file, and the menus act on the model.

#include "ViewsFixture.h"

#include "app/window/DetailPane.h"
#include "app/window/DropZone.h"
#include "app/window/FileList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

using Case = FileAnalysis::Status::Case;

// One window and one model run through the whole sequence, so each step starts from the state the
// last one left: drop zone, split, compare, split, focused video, drop zone.
TEST(MainWindow, StackShowsTheLayoutTheModelAsksFor) {
    WindowRig w;
    AppModel& model = w.model();
    EXPECT_EQ(w.window->layout(), WindowLayout::dropZone);
    EXPECT_EQ(w.window->currentPage(), static_cast<QWidget*>(w.window->dropZone()));

    // Holding the first file keeps its analysis from finishing, so the request for focus below
    // comes while there is certainly no player. The hold is released before the rig is asked to
    // settle.
    w.rig.backend->hold("a.mp4");
    model.add({"/media/a.mp4", "/media/b.mp4"});
    EXPECT_EQ(w.window->currentPage(), w.window->splitPage());
    model.setVideoFocused(true); // no player yet: the split stays
    EXPECT_EQ(w.window->currentPage(), w.window->splitPage());
    // The request is withdrawn before the analysis goes on, so a player that arrives later cannot
    // turn a leftover request into the focused page.
    model.setVideoFocused(false);
    w.rig.backend->release("a.mp4");
    ASSERT_TRUE(w.rig.settle());

    model.setComparing(true);
    EXPECT_EQ(w.window->layout(), WindowLayout::compare);
    // The compare page is told by exclusion: it is neither the split page nor the drop zone.
    EXPECT_NE(w.window->currentPage(), w.window->splitPage());
    EXPECT_NE(w.window->currentPage(), static_cast<QWidget*>(w.window->dropZone()));
    EXPECT_TRUE(w.window->doneAction()->isVisible());
    // Done is an action that wraps a tool button. Clicking the button, instead of triggering the
    // action, also checks that the button itself is wired to end the comparison.
    QTest::mouseClick(
        qobject_cast<QToolButton*>(static_cast<QWidgetAction*>(w.window->doneAction())->defaultWidget()),
        Qt::LeftButton);
    EXPECT_FALSE(model.comparing());
    EXPECT_EQ(w.window->currentPage(), w.window->splitPage());
    EXPECT_FALSE(w.window->doneAction()->isVisible());

    // A finished file with a picture gets its player when its report shows; then focus takes over.
    settleEvents();
    ASSERT_NE(model.player(), nullptr);
    model.setVideoFocused(true);
    EXPECT_EQ(w.window->layout(), WindowLayout::focusedVideo);

    model.setVideoFocused(false);
    model.clearAll();
    EXPECT_EQ(w.window->currentPage(), static_cast<QWidget*>(w.window->dropZone()));
    model.setComparing(true); // comparing with an empty list still shows the drop zone, with Done
    EXPECT_EQ(w.window->currentPage(), static_cast<QWidget*>(w.window->dropZone()));
    EXPECT_TRUE(w.window->doneAction()->isVisible());
}

// The list passes through the states that matter to the two buttons: empty, one finished file, two
// finished files, only unfinished ones, one failed file, and a failed file beside a finished one.
TEST(MainWindow, CompareButtonAndExportMenuFollowTheList) {
    WindowRig w;
    AppModel& model = w.model();
    QToolButton* compare = w.window->compareButton();
    EXPECT_FALSE(w.window->exportButton()->isEnabled());

    w.rig.addAndSettle({"/media/one.mp4"});
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_EQ(compare->toolTip(), "Add a second video to compare");
    EXPECT_TRUE(w.window->exportButton()->isEnabled());

    w.rig.addAndSettle({"/media/two.mp4"});
    EXPECT_TRUE(compare->isEnabled());
    EXPECT_EQ(compare->toolTip(), "Play every video together to compare graphics and end cards");
    // The button is a toggle: the first click starts comparing and a second click on the same
    // button ends it.
    QTest::mouseClick(compare, Qt::LeftButton);
    EXPECT_TRUE(model.comparing());
    QTest::mouseClick(compare, Qt::LeftButton);
    EXPECT_FALSE(model.comparing());

    // Only a waiting and a running file: nothing to export.
    model.clearAll();
    w.rig.backend->hold("held.mp4");
    model.add({"/media/held.mp4", "/media/next.mp4"});
    EXPECT_FALSE(w.window->exportButton()->isEnabled());

    // A failed file alone enables the menu, but not the entries of the selected file.
    w.rig.backend->release("held.mp4");
    // The released file is left to finish before the list is cleared, so its result does not
    // arrive in the middle of the next case.
    w.rig.settle();
    model.clearAll();
    // The outcome is scripted by file name and has to be in place before the file is added,
    // because the analysis picks it up from there.
    w.rig.backend->script("bad.mp4", {.error = std::string("ffprobe could not read the file")});
    w.rig.addAndSettle({"/media/bad.mp4"});
    EXPECT_TRUE(w.window->exportButton()->isEnabled());
    EXPECT_FALSE(w.window->thisFilePDFAction()->isEnabled());
    EXPECT_FALSE(w.window->markersMenu()->isEnabled());
    EXPECT_TRUE(w.window->allFilesPDFAction()->isEnabled());
    EXPECT_TRUE(w.window->textReportAction()->isEnabled());

    // Selecting a finished file enables them; the entries reach the actions.
    w.rig.addAndSettle({"/media/good.mp4"});
    // The selection is set explicitly, so these checks do not rest on which file the model selects
    // when one is added.
    model.setSelectedAnalysisID(w.rig.idOf("good.mp4"));
    EXPECT_TRUE(w.window->thisFilePDFAction()->isEnabled());
    EXPECT_TRUE(w.window->markersMenu()->isEnabled());
    w.window->thisFilePDFAction()->trigger();
    w.window->allFilesPDFAction()->trigger();
    w.window->textReportAction()->trigger();
    // Entries are reached by position, counting from zero: index 2 must be the Resolve entry and
    // index 0 the Avid one. A new entry or a separator above them shifts the indexes, since a
    // separator is an action too.
    w.window->markersMenu()->actions().at(2)->trigger();
    // The recorder keeps the calls in trigger order, so this catches swapped scopes as well as an
    // entry that fires twice.
    EXPECT_EQ(w.actions->pdfs, (std::vector<PDFScope>{PDFScope::selectedFile, PDFScope::allFiles}));
    EXPECT_EQ(w.actions->textReports, 1);
    EXPECT_EQ(w.actions->markers, (std::vector<MarkerExport::Format>{MarkerExport::Format::resolve}));
    EXPECT_EQ(w.window->markersMenu()->actions().at(0)->text(), "Avid Media Composer");
}

std::unique_ptr<QMimeData> fileDrag(const std::vector<QString>& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& file : files)
        urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    return data;
}

// Plays a drag and its drop on the middle of the target and tells whether both were accepted. A
// refused enter ends it there, as in a real drag, where a widget that refuses the enter gets no
// drop. The events are sent directly, so the result is known on return.
bool sendDrop(QWidget* target, const QMimeData& data) {
    QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST(MainWindow, DropOfThreeFilesAddsThemOnceAndTextIsRefused) {
    WindowRig w;
    auto files = fileDrag({"/m/a.mp4", "/m/b.mov", "/m/c.srt"});
    EXPECT_TRUE(sendDrop(w.window, *files));
    // Three files make one call with three paths in the order dragged, not three calls. The
    // subtitle file travels with the videos.
    ASSERT_EQ(w.actions->added.size(), 1u);
    EXPECT_EQ(w.actions->added[0], (std::vector<std::filesystem::path>{"/m/a.mp4", "/m/b.mov", "/m/c.srt"}));
    // The enter event switched the highlight on, and no leave event follows a drop, so the drop
    // has to switch it off itself.
    EXPECT_FALSE(w.window->dropTargeted());

    QMimeData text;
    text.setText("just some words");
    EXPECT_FALSE(sendDrop(w.window, text));
    QMimeData link;
    // This drag does carry a URL, so having URLs is not enough to be accepted: they must name
    // local files.
    link.setUrls({QUrl("https://example.com/spot.mp4")});
    EXPECT_FALSE(sendDrop(w.window, link));
    EXPECT_EQ(w.actions->added.size(), 1u);
}

TEST(MainWindow, DragOverTheWindowHighlightsUntilItLeaves) {
    WindowRig w;
    auto files = fileDrag({"/m/a.mp4"});
    // The enter is sent alone, without the drop that sendDrop would add, so the highlighted state
    // in between can be seen. The list is empty here, so the drop zone is the page that shows it.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.window, &enter);
    EXPECT_TRUE(w.window->dropTargeted());
    EXPECT_TRUE(w.window->dropZone()->targeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(w.window, &leave);
    EXPECT_FALSE(w.window->dropTargeted());
    EXPECT_FALSE(w.window->dropZone()->targeted());
}

// A line edit accepts drops by default and would take a file dragged over it as text. The window
// switches that off for fields placed inside it, unless a field is marked to keep its own
// handling.
TEST(MainWindow, TextInputsInTheWindowLeaveFileDropsToIt) {
    WindowRig w;
    auto* field = new QLineEdit(w.window->dropZone());
    field->show();
    // Makes sure the field has been polished before it is checked, in case showing it did not
    // already do so.
    field->ensurePolished();
    EXPECT_FALSE(field->acceptDrops());
    auto* own = new QLineEdit;
    // The field is made without a parent so that the mark is on it before it joins the window. Set
    // later, the mark could come after the window had already switched drops off.
    own->setProperty("keepsOwnDrop", true);
    own->setParent(w.window->dropZone());
    own->show();
    EXPECT_TRUE(own->acceptDrops());
}

// Both directions are checked: a change in the model moves the check mark, and a triggered entry
// reaches the model, the stored setting and the applied appearance.
TEST(MainWindow, AppearanceMenuFollowsTheModelAndSetsIt) {
    WindowRig w;
    AppModel& model = w.model();
    EXPECT_TRUE(w.window->appearanceAction(AppearanceMode::dark)->isChecked());
    model.setAppearance(AppearanceMode::light);
    EXPECT_TRUE(w.window->appearanceAction(AppearanceMode::light)->isChecked());
    EXPECT_FALSE(w.window->appearanceAction(AppearanceMode::dark)->isChecked());
    EXPECT_EQ(w.window->appearanceAction(AppearanceMode::system)->text(), "Match System");
    w.window->appearanceAction(AppearanceMode::system)->trigger();
    EXPECT_EQ(model.appearance(), AppearanceMode::system);
    EXPECT_EQ(w.rig.settings->values["appearance"], "system");
    EXPECT_EQ(w.rig.appearance->applied.back(), AppearanceMode::system);
}

// Finds an entry by the titles of its menu and itself, or gives null. Mnemonic marks are stripped
// from the menu title only, so "&File" matches "File", while the entry's text must match exactly.
// The stripping works on a copy of the text, so the menu bar is unchanged.
QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item) {
    for (QAction* top : window.menuBar()->actions())
        if (top->text().remove('&') == menu && top->menu())
            for (QAction* action : top->menu()->actions())
                if (action->text() == item)
                    return action;
    return nullptr;
}

TEST(MainWindow, MenusCarryTheirCommandsAndShortcuts) {
    WindowRig w;
    QAction* add = menuItem(*w.window, "File", "Add Files");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence("Ctrl+O"));
    add->trigger();
    EXPECT_EQ(w.actions->openPanels, 1);
    ASSERT_NE(menuItem(*w.window, "File", "Quit"), nullptr);

    QAction* fullScreen = menuItem(*w.window, "View", "Full Screen Picture");
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_EQ(fullScreen->shortcut(), QKeySequence("Ctrl+F"));
    ASSERT_NE(menuItem(*w.window, "View", "Appearance"), nullptr);

    for (const char* title : {"License Agreement", "Third-Party Licenses", "Privacy Policy"})
        menuItem(*w.window, "Help", title)->trigger();
    EXPECT_EQ(w.actions->documents, (std::vector<std::string>{"EULA.md", "THIRD-PARTY.md", "PRIVACY.md"}));
    // The title ends in the single ellipsis character. Three plain dots would not match, because
    // menuItem compares the whole text.
    menuItem(*w.window, "Help", QString::fromUtf8("Check for Updates\u2026"))->trigger();
    EXPECT_EQ(w.actions->updateChecks, 1);
    EXPECT_EQ(std::string(Updater::message()), "Trellmoor is updated through your system's package manager.");
    ASSERT_NE(menuItem(*w.window, "Help", "About Trellmoor"), nullptr);
}

TEST(MainWindow, WindowIsTitledAndKeepsItsMinimumSize) {
    WindowRig w;
    EXPECT_EQ(w.window->windowTitle(), "Trellmoor");
    EXPECT_EQ(w.window->minimumSize(), QSize(860, 540));
}

// The window opens within the area its screen leaves, with the frame round it once it shows (or at the
// smallest size where the screen is smaller).
TEST(MainWindow, TheWindowOpensWithinItsScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Each way the window and its frame lie inside the area, or the window is the smallest size from the
    // area's start.
    auto span = [](int start, int length, int areaStart, int areaLength, int smallest) {
        // For example, a length of 1440 from 240 in an area of 1920 from 0 ends at 1680 and fits.
        // In an area only 800 long, a smallest length of 860 cannot fit, so the window must be
        // exactly that long and start at the area's start.
        return length <= areaLength ? start >= areaStart && start + length <= areaStart + areaLength
                                    : length == smallest && start == areaStart;
    };
    auto within = [&](const QWidget& window) {
        const QRect outer = window.frameGeometry();
        // The minimum size covers the window without its frame, so the frame's thickness is added
        // to 860 and 540 before they are compared with outer sizes.
        const QSize frame = outer.size() - window.size();
        return span(outer.x(), outer.width(), available.x(), available.width(), 860 + frame.width()) &&
               span(outer.y(), outer.height(), available.y(), available.height(), 540 + frame.height());
    };
    // The rig is declared first so that it is destroyed last: the window works on its model.
    ModelRig rig;
    MainWindow window(*rig, std::make_shared<RecordingActions>());
    // The size is compared before the window shows, when there is no frame to allow for, hence the
    // empty margins.
    EXPECT_EQ(window.geometry(), firstWindowGeometry(available, QMargins()));
    EXPECT_TRUE(within(window)) << "on " << available.width() << "x" << available.height();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window system may add the frame and move the window some time after it is exposed, so
    // the position is polled for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return within(window); }, 2000))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
}

TEST(MainWindow, TheExportEntriesReachTheModelAndTheStatusLineTellsHowTheyWent) {
    ModelRig rig;
    auto* window = new MainWindow(*rig); // with the window's own actions, which call the model
    window->show();
    QApplication::processEvents();
    EXPECT_FALSE(window->exportStatus()->isVisible());

    rig.addAndSettle({"/clips/a.mp4"});
    auto folder = scratchFolder("window-exports");
    // One answer serves the one save dialog that follows. It is used up there, so the PDF export
    // further down finds none and counts as cancelled.
    rig.dialogs->answers = {folder / "all.txt"};
    window->textReportAction()->trigger();
    EXPECT_TRUE(std::filesystem::exists(folder / "all.txt"));
    EXPECT_TRUE(window->exportStatus()->isVisible());
    EXPECT_EQ(window->exportStatus()->text(), "Saved all.txt");

    rig->setSelectedAnalysisID(std::nullopt);
    window->markersMenu()->actions().front()->trigger();
    EXPECT_EQ(window->exportStatus()->text(), "Analyse a file first.");
    window->allFilesPDFAction()->trigger(); // cancelled: the line keeps its text
    // The suggested name was recorded, so the export did get as far as its dialog and was
    // cancelled there, not turned away earlier.
    EXPECT_EQ(rig.dialogs->defaultNames.back(), "Trellmoor reports.pdf");
    EXPECT_EQ(window->exportStatus()->text(), "Analyse a file first.");
    rig.dialogs->toOpen = {"/clips/b.mp4"};
    menuItem(*window, "File", "Add Files")->trigger();
    // The new file is listed at once, before the rig settles, so the count does not wait for its
    // analysis.
    EXPECT_EQ(rig->analyses().size(), 2u);
    EXPECT_TRUE(rig.settle());
    // The window goes before the rig, whose model it uses, leaves scope.
    delete window;
}

// The status line floats over the foot of the page: the page keeps its size when a result comes. A
// result leaves at the next click in the window, or by itself a few seconds later; work still going on
// stays until its result replaces it.
TEST(MainWindow, TheStatusLineFloatsOverThePageAndLeavesAfterAResult) {
    ModelRig rig;
    auto* window = new MainWindow(*rig);
    window->resize(1100, 720);
    window->show();
    rig.addAndSettle({"/clips/a.mp4"});
    QApplication::processEvents();
    QWidget* page = window->currentPage();
    // Taken after the events are processed, so the layout has come to rest and a later difference
    // could only come from the status line.
    const QRect before = page->geometry();
    auto folder = scratchFolder("status-line");

    rig.dialogs->answers = {folder / "all.txt"};
    window->textReportAction()->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(window->exportStatusLine()->isVisible());
    EXPECT_EQ(window->exportStatus()->text(), "Saved all.txt");
    EXPECT_EQ(page->geometry(), before);
    const QRect line = window->exportStatusLine()->geometry();
    EXPECT_GE(line.left(), StatusLine::margin);
    EXPECT_LE(line.right(), window->centralWidget()->width() - StatusLine::margin);
    // The bottom of a QRect is its last row, one less than top plus height, hence the extra 1.
    // With a height of 700 and a margin of 10, the last row would be 689.
    EXPECT_EQ(line.bottom(), window->centralWidget()->height() - StatusLine::margin - 1);
    // Clicks pass through the line to the page beneath it, so it does not block what it covers.
    EXPECT_TRUE(window->exportStatusLine()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // An item view takes its mouse events on its viewport, so the click goes there. It shows that
    // a click on a child widget also clears the result.
    QTest::mouseClick(window->fileList()->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->exportStatusLine()->isVisible());

    rig.dialogs->answers = {folder / "again.txt"};
    window->textReportAction()->trigger();
    ASSERT_TRUE(window->exportStatusLine()->isVisible());
    QTimer& stays = window->statusLineTimer();
    ASSERT_TRUE(stays.isActive());
    EXPECT_EQ(stays.interval(), StatusLine::shownMs);
    // Starting with 0 also replaces the interval, so the interval has to be checked first. The
    // timer then fires from the event loop, not inside this call, which is why the next line
    // waits.
    stays.start(0); // its time is up
    EXPECT_TRUE(waitFor([&] { return !window->exportStatusLine()->isVisible(); }));
    // The same result again is told again.
    rig.dialogs->answers = {folder / "again.txt"};
    // The text is the same as last time, so showing the line cannot depend on the text having
    // changed.
    window->textReportAction()->trigger();
    EXPECT_TRUE(window->exportStatusLine()->isVisible());
    EXPECT_EQ(window->exportStatus()->text(), "Saved again.txt");
    stays.start(0);
    EXPECT_TRUE(waitFor([&] { return !window->exportStatusLine()->isVisible(); }));

    // Markers: the model says it is gathering, which stays; the menu waits for the first export.
    rig->setSelectedAnalysisID(rig->analyses().front().id);
    window->markersMenu()->actions().front()->trigger();
    // No events are processed after the trigger, so the message and the disabled menu must be set
    // within the call itself.
    EXPECT_EQ(window->exportStatus()->text(), "Gathering the markers\u2026");
    EXPECT_FALSE(window->markersMenu()->isEnabled());
    // The same click that cleared a finished result above must leave this message standing.
    QTest::mouseClick(window->fileList()->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(window->exportStatusLine()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig->gatheringMarkers(); }, 60000));
    EXPECT_TRUE(window->markersMenu()->isEnabled());
    EXPECT_TRUE(rig.settle());
    delete window;
}

// The text alone decides. The two that linger end in the single ellipsis character, while the
// failure ends in three plain dots and does not, so the two endings are not interchangeable. Empty
// text does not linger either.
TEST(StatusLine, WorkGoingOnLingers) {
    EXPECT_TRUE(StatusLine::lingers("Building the PDF\u2026"));
    EXPECT_TRUE(StatusLine::lingers("Gathering the markers\u2026"));
    EXPECT_FALSE(StatusLine::lingers("Saved review.pdf"));
    EXPECT_FALSE(StatusLine::lingers("Could not export the PDF: ..."));
    EXPECT_FALSE(StatusLine::lingers(""));
}

} // namespace
} // namespace trellmoor::test
