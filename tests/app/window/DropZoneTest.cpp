// The drop zone: its notices for a profile-loading error and a missing ffmpeg, in that order above
// "Choose Files", and its highlight while files are dragged over the window.

#include "ViewsFixture.h"

#include "app/window/DropZone.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

int topIn(QWidget* widget, QWidget* ancestor) {
    return widget->mapTo(ancestor, QPoint(0, 0)).y();
}

TEST(DropZone, ShowsTheProfileErrorThenTheToolNoticeAboveChooseFiles) {
    ModelRig::Options options;
    options.profileRoots = std::vector<std::filesystem::path>{scratchFolder("no-profiles")};
    options.missingTools = {"ffmpeg"};
    WindowRig w(std::move(options));
    DropZone* zone = w.window->dropZone();
    ASSERT_TRUE(w.model().profilesError().has_value());
    QApplication::processEvents();

    EXPECT_TRUE(zone->profileErrorLabel()->isVisible());
    EXPECT_EQ(zone->profileErrorLabel()->text().toStdString(), *w.model().profilesError());
    EXPECT_TRUE(zone->profileErrorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(zone->toolNoticeLabel()->isVisible());
    EXPECT_EQ(zone->toolNoticeLabel()->text(),
              "ffmpeg was not found. Install it with: sudo apt install ffmpeg");
    EXPECT_LT(topIn(zone->profileErrorLabel(), zone), topIn(zone->toolNoticeLabel(), zone));
    EXPECT_LT(topIn(zone->toolNoticeLabel(), zone), topIn(zone->chooseFilesButton(), zone));

    QTest::mouseClick(zone->chooseFilesButton(), Qt::LeftButton);
    EXPECT_EQ(w.actions->openPanels, 1);
}

TEST(DropZone, ShowsNoNoticeWhenProfilesAndToolsAreThere) {
    WindowRig w;
    QApplication::processEvents();
    ASSERT_FALSE(w.model().profilesError().has_value());
    EXPECT_FALSE(w.window->dropZone()->profileErrorLabel()->isVisible());
    EXPECT_FALSE(w.window->dropZone()->toolNoticeLabel()->isVisible());
    EXPECT_TRUE(w.window->dropZone()->chooseFilesButton()->isVisible());
}

// Pixels are the behaviour here: the outline turns from a faint dashed line to the accent colour.
TEST(DropZone, HighlightDrawsTheOutlineInTheAccentColour) {
    WindowRig w;
    DropZone* zone = w.window->dropZone();
    auto outlineColour = [zone] {
        QImage image = zone->grab().toImage();
        // The left edge of the dashed rectangle, 28 in, at a height where a dash is drawn or not:
        // take the brightest pixel of a short run down the edge.
        QColor best(0, 0, 0);
        for (int y = image.height() / 2 - 12; y < image.height() / 2 + 12; ++y) {
            QColor c = image.pixelColor(29, y);
            if (c.lightness() > best.lightness())
                best = c;
        }
        return best;
    };
    QColor resting = outlineColour();
    zone->setTargeted(true);
    QColor highlighted = outlineColour();
    QColor accent = QApplication::palette().color(QPalette::Highlight);
    EXPECT_GT(highlighted.blue(), highlighted.red() + 60) << highlighted.name().toStdString();
    EXPECT_LT(std::abs(resting.red() - resting.blue()), 30) << resting.name().toStdString();
    EXPECT_NEAR(highlighted.blue(), accent.blue(), 40);
}

} // namespace
} // namespace trellmoor::test
