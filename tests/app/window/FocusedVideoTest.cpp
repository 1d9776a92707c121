// The focused video page: the file's name on one line over the pane, and the way back to the report
// with the same player.

#include "ViewsFixture.h"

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
