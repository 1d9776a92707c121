// The detail pane shows the selected file by its status, its player asks the window's dialogs for a
// caption file, and the look of the whole application follows the appearance while scroll bars stay dark.

#include "ScriptedPlayers.h"
#include "ViewsFixture.h"

#include "app/live/AnalyzingView.h"
#include "app/playback/PlayerCaptions.h"
#include "app/player/TransportBar.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/review/ReviewRows.h"
#include "app/review/SignOffBlock.h"
#include "app/widgets/PaletteAppearance.h"
#include "app/widgets/Style.h"
#include "app/window/DetailPane.h"
#include "app/window/FileList.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

TEST(DetailPane, ShowsTheSelectedFileByItsStatus) {
    WindowRig w;
    AppModel& model = w.model();
    DetailPane* pane = w.window->detailPane();
    w.rig.backend->hold("running.mp4");
    w.rig.backend->script("bad.mp4",
                          {.error = std::string("ffprobe exited with status 1:\nmoov atom not found\n"
                                                "Invalid data found when processing input")});
    model.add({"/media/running.mp4", "/media/waiting.mp4"});
    settleEvents();
    // Started, no snapshot yet: the live page, not the waiting message.
    EXPECT_EQ(pane->page(), DetailPage::live);
    EXPECT_NE(dynamic_cast<AnalyzingView*>(pane->currentPage()), nullptr);

    model.setSelectedAnalysisID(w.rig.idOf("waiting.mp4"));
    settleEvents();
    EXPECT_EQ(pane->page(), DetailPage::waiting);

    model.setSelectedAnalysisID(std::nullopt);
    settleEvents();
    EXPECT_EQ(pane->page(), DetailPage::nothingSelected);

    w.rig.backend->release("running.mp4");
    ASSERT_TRUE(w.rig.settle());
    model.add({"/media/bad.mp4"});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(w.rig.idOf("bad.mp4"));
    settleEvents();
    EXPECT_EQ(pane->page(), DetailPage::failure);
    // The whole text, over its lines, and selectable for copying.
    EXPECT_EQ(pane->failureText()->text(),
              "ffprobe exited with status 1:\nmoov atom not found\nInvalid data found when processing input");
    EXPECT_TRUE(pane->failureText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GE(pane->failureText()->height(), 3 * pane->failureText()->fontMetrics().height());

    model.setSelectedAnalysisID(w.rig.idOf("running.mp4"));
    settleEvents();
    EXPECT_EQ(pane->page(), DetailPage::report);
    EXPECT_NE(dynamic_cast<ReportView*>(pane->currentPage()), nullptr);
}

// A file ffprobe cannot read for a reason told in plain words shows that reason alone, as the report
// command does; the tool's own message is for failures without one.
TEST(DetailPane, AnEmptyFileShowsItsPlainReasonAlone) {
    WindowRig w({.backend = AppServices::real().backend});
    AppModel& model = w.model();
    const auto empty = scratchFolder("empty-file") / "empty.mp4";
    writeAll(empty, "");
    model.add({empty});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(w.rig.idOf("empty.mp4"));
    settleEvents();
    ASSERT_EQ(w.window->detailPane()->page(), DetailPage::failure);
    EXPECT_EQ(w.window->detailPane()->failureText()->text().toStdString(), "The file is empty.");
}

// A listed file that vanished keeps its notes: the missing page shows them beside its message, read and
// saved through the fingerprint its entry holds, with the note that was being written on it.
TEST(DetailPane, AVanishedFileShowsItsNotesWhichStillReadAndSave) {
    WindowRig w;
    AppModel& model = w.model();
    DetailPane* pane = w.window->detailPane();
    const std::string print(64, 'c');
    FileReview stored;
    stored.fingerprint = print;
    stored.fileName = "gone.mp4";
    ReviewComment comment;
    comment.id = makeUUID();
    comment.frame = 25;
    comment.text = "Logo comes in late";
    stored.comments = {comment};
    stored.signOff = ReviewSignOff{};
    stored.signOff->decision = ReviewSignOff::Decision::approved;
    ReviewStore::save(stored);
    w.rig.backend->script("gone.mp4", {.fingerprint = print});
    model.add({"/media/gone.mp4", "/media/other.mp4"});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(w.rig.idOf("other.mp4"));
    const std::string gone = w.rig.idOf("gone.mp4");
    model.keepDraft(gone, NoteDraft{"Half a thought", {}, 50});
    w.rig.backend->vanish("gone.mp4");

    model.setSelectedAnalysisID(gone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->page() == DetailPage::missing; }, 5000));
    CommentsPanel* notes = pane->missingNotes();
    ASSERT_TRUE(notes->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->commentRows().size() == 1; }, 5000));
    EXPECT_EQ(notes->commentRows()[0]->comment().text, "Logo comes in late");
    EXPECT_TRUE(notes->signOffBlock()->approveButton()->isCurrent());
    EXPECT_EQ(notes->noteField()->toPlainText(), "Half a thought");

    // The sign-off and the note save through the fingerprint, and the list follows.
    QTest::mouseClick(notes->signOffBlock()->revisionsButton(), Qt::LeftButton);
    auto storedNow = [&] { return ReviewStore::load(print); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto record = storedNow();
            return record && record->signOff &&
                   record->signOff->decision == ReviewSignOff::Decision::needsRevisions;
        },
        5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const FileAnalysis* entry = model.entry(gone);
            return entry->signOff && entry->signOff->decision == ReviewSignOff::Decision::needsRevisions;
        },
        5000));
    QTest::keyClick(notes->noteField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedNow()->comments.size() == 2; }, 5000));
    EXPECT_EQ(storedNow()->comments[1].text, "Half a thought");
    EXPECT_EQ(storedNow()->comments[1].frame, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->noteField()->toPlainText().isEmpty(); }, 5000));
    EXPECT_FALSE(model.draftOf(gone)) << "the note is saved, so no draft is kept";

    // A draft typed here stays with the file when another one is chosen.
    QTest::keyClicks(notes->noteField(), "Check the end card");
    model.setSelectedAnalysisID(w.rig.idOf("other.mp4"));
    settleEvents();
    ASSERT_TRUE(model.draftOf(gone));
    EXPECT_EQ(model.draftOf(gone)->text, "Check the end card");
}

// Sidecar captions are delivered beside the media: "Add Captions" asks the window's open dialog for a
// caption file in the folder of the file on screen, not the program's working folder, and loads the
// file chosen there. A cancelled dialog loads nothing.
TEST(DetailPane, TheCaptionChooserOpensInTheFolderOfTheFileOnScreen) {
    ModelRig::Options options;
    options.players = scriptedPlayers();
    WindowRig w(std::move(options));
    const std::filesystem::path folder = scratchFolder("beside");
    const std::filesystem::path media = folder / "Harbour Lights 30s.mov";
    const std::filesystem::path beside = folder / "Harbour Lights 30s.srt";
    writeAll(media, "not really a movie");
    writeAll(beside, "1\n00:00:01,000 --> 00:00:02,000\nBeside it\n");
    ASSERT_NE(std::filesystem::current_path(), folder);
    AppModel& model = w.model();
    model.add({media});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(model.analyses().front().id);
    settleEvents();
    auto* player = qobject_cast<PlayerController*>(model.player());
    ASSERT_NE(player, nullptr);
    TransportBar* bar = nullptr;
    for (TransportBar* shown : w.window->findChildren<TransportBar*>())
        if (shown->isVisible())
            bar = shown;
    ASSERT_NE(bar, nullptr);
    auto add = [&] {
        for (const MoreMenu::Item& item : MoreMenu::items(bar->moreState()))
            if (item.id == "add")
                return bar->choose(item);
        ADD_FAILURE() << "no Add Captions item";
    };

    add();
    ASSERT_EQ(w.rig.dialogs->openRequests.size(), 1u);
    EXPECT_FALSE(player->captions().busy());
    EXPECT_FALSE(player->captions().file());

    w.rig.dialogs->oneToOpen = beside;
    add();
    ASSERT_EQ(w.rig.dialogs->openRequests.size(), 2u);
    const OpenRequest& request = w.rig.dialogs->openRequests.back();
    EXPECT_EQ(request.folder, folder);
    EXPECT_EQ(request.message,
              "Choose a SubRip (.srt), WebVTT (.vtt) or Scenarist (.scc) file to check against the picture");
    // The caption types come first, alphabetically; any other file may still be chosen.
    EXPECT_EQ(openFilter(request), "Captions (*.scc *.srt *.vtt);;All files (*)");
    ASSERT_TRUE(waitFor([&] { return player->captions().track().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(player->captions().file(), beside);
    EXPECT_EQ(player->captions().track()->cues.at(0).text(), "Beside it");
}

TEST(DetailPane, VideoHeightIsStoredAndDefaultsTo460) {
    QSettings().remove("videoHeight");
    EXPECT_EQ(storedVideoHeight(), 460);
    storeVideoHeight(380);
    EXPECT_EQ(storedVideoHeight(), 380);
    QSettings().remove("videoHeight");
}

double grooveLightness(QScrollBar& bar) {
    QImage image = bar.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 4).lightnessF();
}

TEST(Appearance, PalettesFollowTheModeAndScrollBarsStayDark) {
    PaletteAppearance appearance; // the test program's palette counts as the one of start-up
    QPalette startUp = appearance.systemPalette();

    appearance.apply(AppearanceMode::light);
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.7);
    // A scroll area made after the switch still draws dark scroll bars.
    QScrollArea area;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(200, 200);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    EXPECT_LT(grooveLightness(*bar), 0.35);

    appearance.apply(AppearanceMode::system);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), startUp.color(QPalette::Window));
    EXPECT_LT(grooveLightness(*bar), 0.35);

    appearance.apply(AppearanceMode::dark);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
}

// The window's panes and toolbar lie on the fixed dark ground: their text stays light in the light
// appearance, while the menus take the light palette.
TEST(Appearance, WindowSurfacesStayReadableInTheLightAppearance) {
    WindowRig w;
    PaletteAppearance appearance;
    appearance.apply(AppearanceMode::light);
    settleEvents();
    EXPECT_GT(w.window->fileList()->palette().color(QPalette::WindowText).lightnessF(), 0.8);
    EXPECT_GT(w.window->detailPane()->palette().color(QPalette::WindowText).lightnessF(), 0.8);
    EXPECT_GT(w.window->menuBar()->palette().color(QPalette::Window).lightnessF(), 0.7);
    appearance.apply(AppearanceMode::dark);
}

// The colour in the middle of a button's symbol, where the plus and the dots have ink.
QColor symbolInk(const QAbstractButton& button) {
    const QImage image = button.icon().pixmap(QSize(16, 16), 2.0).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Every widget of the window's own surfaces draws with the surface palette's ink, whichever appearance
// was on when it was built; the menu bar and the menus follow the appearance. (A widget is polished
// before it shows, as one on a page not shown yet would be.) Widgets that name their own colour in their
// style sheet keep it.
void expectSurfaceInk(MainWindow& window, bool lightMenus, const std::string& when) {
    const QPalette surface = Style::surfacePalette();
    const QColor ink = surface.color(QPalette::ButtonText);
    std::vector<std::string> off;
    int checked = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window || widget == window.menuBar() ||
            window.menuBar()->isAncestorOf(widget) || widget->styleSheet().contains("color:"))
            continue;
        widget->ensurePolished();
        ++checked;
        const QPalette::ColorGroup group = widget->palette().currentColorGroup();
        for (QPalette::ColorRole role :
             {QPalette::ButtonText, QPalette::PlaceholderText, QPalette::Highlight})
            if (widget->palette().color(group, role) != surface.color(group, role))
                off.push_back(std::string(widget->metaObject()->className()) + " role " +
                              std::to_string(role) + " " +
                              widget->palette().color(group, role).name().toStdString());
    }
    EXPECT_GT(checked, 100) << when;
    EXPECT_TRUE(off.empty()) << when << ": " << off.size() << " palettes off, first " << off.front();
    for (QToolButton* button : window.findChildren<QToolButton*>())
        if (button->text() == "Add Files") {
            EXPECT_EQ(symbolInk(*button).name().toStdString(), ink.name().toStdString()) << when;
        }
    for (TransportBar* bar : window.findChildren<TransportBar*>())
        EXPECT_EQ(symbolInk(*bar->moreButton()).name().toStdString(), ink.name().toStdString()) << when;
    EXPECT_EQ(window.menuBar()->palette().color(QPalette::Window).lightnessF() > 0.5, lightMenus) << when;
    for (QMenu* menu : window.findChildren<QMenu*>())
        EXPECT_EQ(menu->palette().color(QPalette::Window).lightnessF() > 0.5, lightMenus) << when;
}

// A window and its pages built in the light appearance keep the surface ink in every appearance;
// switching back and forth, and to the system's palette, changes only the menu bar and the menus.
TEST(Appearance, PanesBuiltInEitherAppearanceKeepTheSurfaceInk) {
    PaletteAppearance appearance;
    appearance.apply(AppearanceMode::light);
    ModelRig::Options options;
    options.players = scriptedPlayers();
    WindowRig w(std::move(options));
    w.window->resize(1300, 900);
    AppModel& model = w.model();
    w.rig.backend->hold("running.mp4");
    model.add({"/media/built-light.mp4", "/media/running.mp4"});
    settleEvents();
    // The live page of the running file, then the report page and player of the finished one.
    model.setSelectedAnalysisID(w.rig.idOf("running.mp4"));
    settleEvents();
    ASSERT_EQ(w.window->detailPane()->page(), DetailPage::live);
    model.setSelectedAnalysisID(w.rig.idOf("built-light.mp4"));
    settleEvents();
    ASSERT_EQ(w.window->detailPane()->page(), DetailPage::report);
    ASSERT_FALSE(w.window->findChildren<TransportBar*>().isEmpty());
    expectSurfaceInk(*w.window, true, "built in light");

    appearance.apply(AppearanceMode::dark);
    settleEvents();
    expectSurfaceInk(*w.window, false, "back in dark");

    appearance.apply(AppearanceMode::light);
    settleEvents();
    expectSurfaceInk(*w.window, true, "light again");

    appearance.apply(AppearanceMode::system);
    settleEvents();
    expectSurfaceInk(*w.window, appearance.systemPalette().color(QPalette::Window).lightnessF() > 0.5,
                     "matching the system");

    w.rig.backend->release("running.mp4");
    ASSERT_TRUE(w.rig.settle());
    appearance.apply(AppearanceMode::dark);
}

} // namespace
} // namespace trellmoor::test
