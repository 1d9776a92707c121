// An editor's working hour on the real window, real ffmpeg and real players: a short spot with its
// caption file goes in, is analysed and chosen, stepped, captioned, noted, approved, and exported as a
// still and as its PDF report. Every result has to reach the screen. Save dialogs are answered through
// the window's services.

#include "app/model/ModelFakes.h"
#include "app/player/PlayerController.h"
#include "app/player/PlayerPane.h"
#include "app/player/PlayerReview.h"
#include "app/player/TransportBar.h"
#include "app/views/AnnotationCanvas.h"
#include "app/views/CommentsPanel.h"
#include "app/views/DesktopApp.h"
#include "app/views/DetailPane.h"
#include "app/views/FileList.h"
#include "app/views/MainWindow.h"
#include "app/views/ReportBlocks.h"
#include "app/views/ReportView.h"
#include "app/views/SignOffBlock.h"
#include "support/Media.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

// A drop of files on the window, as the file manager makes it.
void dropOn(QWidget& target, const std::vector<fs::path>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    data.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

QAction* menuAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

bool shown(const QWidget* widget) {
    return widget && widget->isVisible();
}

TEST(EditorHour, AddAnalyseStepCaptionNoteApproveAndExportAStillAndThePDF) {
    const fs::path folder = test::scratchFolder("editor-hour");
    const fs::path spot = folder / "Harbour Spot 3s.mp4";
    fs::copy_file(test::makeMedia("editor-hour.mp4",
                                  {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=3", "-f",
                                   "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   "-shortest", "-movflags", "+faststart"}),
                  spot);
    const fs::path captions = folder / "Harbour Spot 3s.srt";
    std::ofstream(captions) << "1\n00:00:00,200 --> 00:00:01,400\nThe harbour lights are on\n\n"
                               "2\n00:00:01,600 --> 00:00:02,800\nCome down tonight\n";
    const fs::path still = folder / "frame two";
    const fs::path pdf = folder / "harbour review";

    AppServices services;
    services.records = std::make_shared<ReviewRecords>();
    services.players = PlayerController::factory(services.records);
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    test::ScriptedDialogs& answers = *dialogs;
    // The editor types names without their extensions; the dialogs add them.
    answers.answers = {withExtension(still, {"", "", {"png"}}), withExtension(pdf, {"", "", {"pdf"}})};
    services.dialogs = std::move(dialogs);
    auto desktop = std::make_unique<test::RecordingDesktop>();
    test::RecordingDesktop& revealed = *desktop;
    services.desktop = std::move(desktop);
    DesktopApp app(std::move(services));
    app.launch({"trellmoor"});
    AppModel& model = app.model();
    MainWindow& window = *app.windows().front();
    window.resize(1100, 720);

    // The spot goes in with a drop and is analysed.
    dropOn(window, {spot});
    ASSERT_EQ(model.analyses().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.analyses().front().status.is(FileAnalysis::Status::Case::done); }, 240000))
        << "the spot was never analysed";

    // The editor picks it in the list; its report shows the player.
    FileListView* list = window.fileList()->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_EQ(model.selectedAnalysisID(), model.analyses().front().id);
    PlayerController* player = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (player = qobject_cast<PlayerController*>(model.player())) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->picture().isNull(); }, 30000));
    auto* report = qobject_cast<ReportView*>(window.detailPane()->currentPage());
    ASSERT_NE(report, nullptr);
    auto panes = report->findChildren<PlayerPane*>();
    ASSERT_EQ(panes.size(), 1);
    PlayerPane& pane = *panes.front();

    // Two frames on with the arrow key.
    window.activateWindow();
    QApplication::processEvents();
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() == 2; }, 10000));

    // The caption file dropped on the window goes to the player; its checks join the report.
    dropOn(window, {captions});
    auto captionSection = [&]() -> ProfileDisclosure* {
        for (ProfileDisclosure* section : report->sections())
            if (section->profile().profileID == "captions" && section->isVisible())
                return section;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return captionSection() != nullptr; }, 30000))
        << "the caption section never appeared";
    EXPECT_EQ(report->sections().back(), captionSection());

    // Two circles drawn on the frame; Ctrl+Z takes the second back and Ctrl+Shift+Z brings it again.
    auto* panel = qobject_cast<CommentsPanel*>(report->commentsPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(shown(panel));
    QTest::mouseClick(panel->noteField()->viewport(), Qt::LeftButton);
    QTest::mouseClick(panel->drawButton(), Qt::LeftButton);
    auto* canvas = pane.viewport()->findChild<AnnotationCanvas*>();
    ASSERT_NE(canvas, nullptr);
    for (int stroke = 0; stroke < 2; ++stroke) {
        const QPoint from = canvas->rect().center() - QPoint(60 - 50 * stroke, 40);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, from + QPoint(20, 15));
        QTest::mouseMove(canvas, from + QPoint(40, 30));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(40, 30));
    }
    ASSERT_EQ(player->review().draftStrokes().size(), 2u);
    QTest::keyClick(window.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(player->review().draftStrokes().size(), 1u) << "Ctrl+Z left the drawing alone";
    QTest::keyClick(window.windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(player->review().draftStrokes().size(), 2u) << "Ctrl+Shift+Z left the drawing alone";

    // A note typed at the playhead and saved with Return, with its drawing.
    QTest::mouseClick(panel->noteField()->viewport(), Qt::LeftButton);
    QTest::keyClicks(panel->noteField(), "Super sits low");
    QTest::keyClick(panel->noteField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->commentRows().size() == 1; }, 5000));
    ASSERT_TRUE(player->review().record().has_value());
    ASSERT_EQ(player->review().record()->comments.size(), 1u);
    EXPECT_EQ(player->review().record()->comments.front().frame, 2);
    EXPECT_EQ(player->review().record()->comments.front().text, "Super sits low");
    EXPECT_EQ(player->review().record()->comments.front().strokes.size(), 2u);

    // Approved: the band says so above the verdict, and the transport stays on screen.
    QTest::mouseClick(panel->signOffBlock()->approveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(report->signOffBand()); }, 5000));
    EXPECT_EQ(report->signOffBand()->stamp(), QStringLiteral("APPROVED"));
    QApplication::processEvents();
    const QRect bar(pane.transportBar()->mapTo(report->results()->viewport(), QPoint(0, 0)),
                    pane.transportBar()->size());
    EXPECT_TRUE(report->results()->viewport()->rect().contains(bar)) << "the transport bar left the screen";

    // The still: the dialog proposes a PNG beside the spot, the message line says where it went.
    QMenu* stills = nullptr;
    for (QToolButton* button : pane.transportBar()->findChildren<QToolButton*>())
        if (button->objectName() == QStringLiteral("still"))
            stills = button->menu();
    ASSERT_NE(stills, nullptr);
    QAction* exportStill = menuAction(stills, QStringLiteral("Export Still"));
    ASSERT_NE(exportStill, nullptr);
    exportStill->trigger();
    ASSERT_FALSE(answers.requests.empty());
    EXPECT_EQ(answers.requests.back().defaultName, "Harbour Spot 3s_00-00-00-02.png");
    EXPECT_EQ(answers.requests.back().extensions, std::vector<std::string>{"png"});
    EXPECT_EQ(answers.requests.back().beside, spot);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(report->playerMessage()) && report->playerMessage()->text().startsWith("Saved"); },
        60000))
        << "no message after the still export";
    EXPECT_EQ(report->playerMessage()->text(), QStringLiteral("Saved frame two.png"));
    EXPECT_TRUE(fs::exists(folder / "frame two.png"));

    // The one-file PDF from the toolbar's menu: the status line says where it went.
    window.thisFilePDFAction()->trigger();
    EXPECT_EQ(answers.requests.back().defaultName, "Harbour Spot 3s report.pdf");
    EXPECT_EQ(answers.requests.back().extensions, std::vector<std::string>{"pdf"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(window.exportStatus()) && window.exportStatus()->text().startsWith("Saved"); },
        120000))
        << "no status after the PDF export";
    EXPECT_EQ(window.exportStatus()->text(), QStringLiteral("Saved harbour review.pdf"));
    EXPECT_TRUE(fs::exists(folder / "harbour review.pdf"));
    EXPECT_EQ(revealed.revealed, std::vector<fs::path>{folder / "harbour review.pdf"});
}

} // namespace
} // namespace trellmoor
