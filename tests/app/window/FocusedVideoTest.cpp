// The focused video page: the file's name on one line over the pane, the way back to the report with
// the same player, and the picture fitted to whichever page shows it.

#include "ScriptedPlayers.h"
#include "ViewsFixture.h"

#include "app/playback/PlayerController.h"
#include "app/player/PlayerPane.h"
#include "app/window/FocusedVideo.h"

#include <QTest>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

TEST(FocusedVideo, EscapeGoesBackToTheReportWithTheSamePlayer) {
    WindowRig w;
    AppModel& model = w.model();
    model.add({"/media/a.mp4"});
    ASSERT_TRUE(w.rig.settle());
    settleEvents();
    PlayerHandle* player = model.player();
    ASSERT_NE(player, nullptr);
    model.setVideoFocused(true);
    ASSERT_EQ(w.window->layout(), WindowLayout::focusedVideo);
    auto* page = qobject_cast<FocusedVideo*>(w.window->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title()->text(), "a.mp4");

    QApplication::setActiveWindow(w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(model.videoFocused());
    EXPECT_EQ(model.player(), player);
    EXPECT_EQ(w.window->layout(), WindowLayout::split);
    EXPECT_EQ(w.rig.players->made, 1);
}

// The one pane on screen that shows the player.
PlayerPane* shownPane(MainWindow& window) {
    for (PlayerPane* pane : window.findChildren<PlayerPane*>())
        if (pane->isVisible())
            return pane;
    return nullptr;
}

// The picture at "Fit" fills the shown pane's viewport exactly: the zoom fitted it to that viewport,
// and the picture box lies wholly inside it.
void expectFitted(PlayerPane& pane, const std::string& where) {
    const PlayerController& player = *pane.controller();
    const ZoomState::Size viewport = pane.viewportSize();
    const ZoomState::Size fitted = ZoomState::fittedPicture(viewport, 1920, 1080);
    EXPECT_FALSE(player.zoom().isZoomed()) << where;
    EXPECT_NEAR(player.zoom().pictureSize.width, fitted.width, 0.01) << where;
    EXPECT_NEAR(player.zoom().pictureSize.height, fitted.height, 0.01) << where;
    const QRectF box = pane.viewport()->pictureBox();
    EXPECT_TRUE(QRectF(pane.viewport()->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
        << where << ": picture " << box.width() << "x" << box.height() << " in a viewport of "
        << pane.viewport()->width() << "x" << pane.viewport()->height();
}

// The report's pane and the focused page's pane share one player and its zoom; going back to the report
// (the window's size unchanged) fits the picture into the report's pane again, not the focused one's.
TEST(FocusedVideo, ThePictureFitsTheReportAgainAfterHavingTheWindow) {
    ModelRig::Options options;
    options.players = scriptedPlayers();
    WindowRig w(std::move(options));
    w.window->resize(1440, 900);
    AppModel& model = w.model();
    model.add({"/media/a.mp4"});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(model.analyses().front().id);
    settleEvents();
    PlayerPane* report = shownPane(*w.window);
    ASSERT_NE(report, nullptr);
    expectFitted(*report, "report");
    const double reportWidth = report->controller()->zoom().pictureSize.width;

    for (int round = 0; round < 2; ++round) {
        model.setVideoFocused(true);
        settleEvents();
        PlayerPane* focused = shownPane(*w.window);
        ASSERT_NE(focused, nullptr);
        ASSERT_NE(focused, report);
        expectFitted(*focused, "focused");
        EXPECT_GT(focused->controller()->zoom().pictureSize.width, reportWidth);

        model.setVideoFocused(false);
        settleEvents();
        ASSERT_EQ(shownPane(*w.window), report);
        expectFitted(*report, "back in the report");
    }
}

TEST(FocusedVideo, ALongNameStaysOnOneLineElidedInTheMiddle) {
    MiddleElidedLabel label("Spring Sale 30s final final approved v12 for broadcast.mov");
    label.resize(160, 20);
    QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith("Spring"));
    EXPECT_TRUE(shown.endsWith(".mov"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(label.sizeHint().height(), label.fontMetrics().height());
}

} // namespace
} // namespace trellmoor::test
