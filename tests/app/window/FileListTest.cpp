// The file list: its selection is the model's both ways and survives rows coming and going, Delete and
// Backspace remove the selected file, rows offer their remove button and context menu, and a snapshot
// redraws only the running row.

#include "ViewsFixture.h"

#include "app/window/FileList.h"
#include "app/window/FileRow.h"
#include "support/Wait.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

using Case = FileAnalysis::Status::Case;

struct ListRig : WindowRig {
    // Three files that stay queued behind a held first one, so the list holds still.
    ListRig() {
        rig.backend->hold("a.mp4");
        model().add({"/media/a.mp4", "/media/b.mp4", "/media/c.mp4"});
        QApplication::processEvents();
    }
    ~ListRig() { rig.backend->release("a.mp4"); }

    FileListView* view() { return window->fileList()->view(); }
    QPoint centreOf(int row) { return view()->visualRect(view()->model()->index(row, 0)).center(); }
    int selectedRow() {
        auto rows = view()->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
};

TEST(FileList, SelectionIsTheModelsBothWays) {
    ListRig w;
    AppModel& model = w.model();
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("a.mp4"));
    EXPECT_EQ(w.selectedRow(), 0);

    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, w.centreOf(2));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("c.mp4"));

    // Removing the selected last row moves the selection to the new last one, in the model and on screen.
    model.remove(w.rig.idOf("c.mp4"));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("b.mp4"));
    EXPECT_EQ(w.selectedRow(), 1);

    // Rows added or removed elsewhere leave the selection where it is.
    model.add({"/media/d.mp4"});
    model.remove(w.rig.idOf("a.mp4"));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("b.mp4"));
    EXPECT_EQ(w.selectedRow(), 0);

    // The drop hint row and the space below it cannot be selected and keep the selection.
    int hintRow = w.view()->model()->rowCount() - 1;
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, w.centreOf(hintRow));
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {},
                      QPoint(20, w.view()->viewport()->height() - 3));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("b.mp4"));

    model.clearAll();
    EXPECT_EQ(w.selectedRow(), -1);
    EXPECT_EQ(model.selectedAnalysisID(), std::nullopt);
}

TEST(FileList, DeleteAndBackspaceRemoveTheSelectedFile) {
    ListRig w;
    AppModel& model = w.model();
    model.setSelectedAnalysisID(w.rig.idOf("b.mp4"));
    w.view()->setFocus();
    QTest::keyClick(w.view(), Qt::Key_Delete);
    EXPECT_EQ(w.rig.names(), (std::vector<std::string>{"a.mp4:running", "c.mp4:queued"}));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("c.mp4"));

    QTest::keyClick(w.view(), Qt::Key_Backspace);
    EXPECT_EQ(w.rig.names(), (std::vector<std::string>{"a.mp4:running"}));
    EXPECT_EQ(model.selectedAnalysisID(), w.rig.idOf("a.mp4"));

    model.setSelectedAnalysisID(std::nullopt);
    QTest::keyClick(w.view(), Qt::Key_Delete);
    EXPECT_EQ(model.analyses().size(), 1u);
}

TEST(FileList, RemoveButtonShowsUnderThePointerAndRemovesItsRow) {
    ListRig w;
    FileListView* view = w.view();
    EXPECT_EQ(view->hoveredRow(), -1);
    QPoint row1 = w.centreOf(1);
    QTest::mouseMove(view->viewport(), row1);
    EXPECT_EQ(view->hoveredRow(), 1);
    QRect rect = view->visualRect(view->model()->index(1, 0));
    QPoint button = fileRowGeometry(rect).remove.center().toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button);
    EXPECT_EQ(w.rig.names(), (std::vector<std::string>{"a.mp4:running", "c.mp4:queued"}));
    EXPECT_EQ(w.model().selectedAnalysisID(), w.rig.idOf("a.mp4")); // another row: the selection stays
}

// Lets through only the tooltip requests a test sends itself. Qt asks for a tooltip on its own once the
// pointer has rested a moment, and on a busy machine that request lands in the middle of a later check.
class OnlyAskedTooltips : public QObject {
public:
    bool asking = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip && !asking; }
};

// Over a file's name its whole name shows as a tooltip, shortened in the row or not; over the remove
// button its help, and elsewhere nothing.
TEST(FileList, TheNameShowsWholeInATooltipAndTheRemoveButtonItsHelp) {
    WindowRig w;
    const std::string master = "Client_Brand_Summer_Campaign_2026_TVC_30s_Final_Final_v12_MASTER_1080p25.mp4";
    w.rig.backend->hold(master);
    w.model().add({"/media/" + master, "/media/b.mp4"});
    QApplication::processEvents();
    FileListView* view = w.window->fileList()->view();
    OnlyAskedTooltips filter;
    view->viewport()->installEventFilter(&filter);
    // The tooltip the list shows for a pointer resting at `at`; empty for none.
    auto tipAt = [&](const QPoint& at) {
        QToolTip::hideText();
        EXPECT_TRUE(test::waitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        filter.asking = true;
        QApplication::sendEvent(view->viewport(), &help);
        filter.asking = false;
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const FileRowGeometry row = fileRowGeometry(first, fileNameHeight(QString::fromStdString(master)));
    const QPoint name(static_cast<int>(row.name.left()) + 10, static_cast<int>(row.name.center().y()));
    EXPECT_EQ(tipAt(name), master);
    // The pointer over the row shows its remove button, which the name's tooltip leaves alone.
    QTest::mouseMove(view->viewport(), name);
    EXPECT_EQ(tipAt(row.remove.center().toPoint()), "Remove from the list");
    EXPECT_EQ(tipAt(QPoint(name.x(), static_cast<int>(row.status.center().y()))), "");
    const QRect second = view->visualRect(view->model()->index(1, 0));
    EXPECT_EQ(tipAt(fileRowGeometry(second).name.topLeft().toPoint() + QPoint(5, 5)), "b.mp4");
    QToolTip::hideText();
    w.rig.backend->release(master);
}

// The row for `name`, as the list's delegate paints it 400 wide, the pointer elsewhere.
QImage paintedRow(const std::string& name) {
    FileAnalysis entry = entryWith(FileAnalysis::Status::queued(), name);
    FileRowDelegate::Source source;
    source.entry = [&entry](int) { return &entry; };
    source.progress = [](int) { return std::optional<Snapshot>(); };
    source.hoveredRow = [] { return -2; };
    source.hintHighlight = [] { return 0.0; };
    source.ringTurn = [] { return 0.0; };
    FileRowDelegate delegate(source, nullptr);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 100);
    option.rect.setHeight(delegate.sizeHint(option, {}).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    delegate.paint(&painter, option, {});
    return image;
}

TEST(FileList, ANameInAnotherScriptIsSizedByItsOwnLettersAndDrawnWhole) {
    const std::string japanese = "夏のキャンペーン_30秒.mp4";
    const QString name = QString::fromStdString(japanese);
    const double height = fileNameHeight(name);
    // The name's line is as tall as its own layout, and the status line starts below it.
    QTextLayout layout(name, Style::font(Style::TextStyle::body));
    layout.beginLayout();
    QTextLine whole = layout.createLine();
    whole.setLineWidth(1000);
    const double own = whole.height();
    const double before = whole.cursorToX(name.indexOf('_'));
    layout.endLayout();
    EXPECT_GE(height, own);
    FileRowGeometry geometry = fileRowGeometry(QRect(0, 0, 260, fileRowHeight(height)), height);
    EXPECT_GE(geometry.status.top(), geometry.name.top() + own);
    EXPECT_LE(geometry.status.bottom(), fileRowHeight(height));

    // The underscore is drawn: where it starts, the row differs from one with a space in its place.
    std::string spaced = japanese;
    spaced.replace(spaced.find('_'), 1, " ");
    const QImage drawn = paintedRow(japanese), blank = paintedRow(spaced);
    ASSERT_EQ(drawn.size(), blank.size());
    const int left = static_cast<int>(fileRowGeometry(QRect(0, 0, 400, drawn.height())).name.left() + before);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = left + 1; x <= left + 3; ++x)
            inked += drawn.pixel(x, y) != blank.pixel(x, y);
    EXPECT_GE(inked, 3);
}

TEST(FileList, ShowInFileManagerIsOffForAVanishedFile) {
    using Status = FileAnalysis::Status;
    for (auto status : {Status::done(reportWith(Verdict::pass)), Status::failed("x"), Status::queued(),
                        Status::running(), Status::missing()}) {
        FileAnalysis entry = entryWith(status);
        int revealed = 0, removed = 0;
        auto menu = fileRowMenu(
            entry, [&] { ++revealed; }, [&] { ++removed; }, nullptr);
        QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->text(), "Show in File Manager");
        EXPECT_TRUE(items[1]->isSeparator());
        EXPECT_EQ(items[2]->text(), "Remove from List");
        bool missing = status.is(Case::missing);
        EXPECT_EQ(items[0]->isEnabled(), !missing) << toString(status.kind());
        items[0]->trigger();
        items[2]->trigger();
        EXPECT_EQ(revealed, missing ? 0 : 1);
        EXPECT_EQ(removed, 1);
    }
}

TEST(FileList, HeaderCountsAndClearAllEmptiesTheList) {
    ListRig w;
    FileList* list = w.window->fileList();
    EXPECT_EQ(list->countLabel()->text(), "3 files");
    w.model().remove(w.rig.idOf("b.mp4"));
    w.model().remove(w.rig.idOf("c.mp4"));
    EXPECT_EQ(list->countLabel()->text(), "1 file");
    EXPECT_EQ(list->clearAllButton()->toolTip(), "Remove every file from the list");
    QTest::mouseClick(list->clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(w.model().analyses().empty());
    EXPECT_EQ(w.window->layout(), WindowLayout::dropZone);
}

TEST(FileList, SnapshotRedrawsOnlyTheRunningRow) {
    ListRig w;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.rig.backend->started().empty(); }));
    auto* rows = static_cast<FileListModel*>(w.view()->model());
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

    AnalysisProgress::Snapshot snapshot;
    snapshot.duration = 30;
    snapshot.fraction = 0.42;
    w.rig.backend->lastProgressCallback()(snapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }));
    for (const auto& signal : changed) {
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 0);
        EXPECT_EQ(signal.at(1).toModelIndex().row(), 0);
    }
    EXPECT_TRUE(reset.isEmpty());
    ASSERT_TRUE(rows->progress(0));
    EXPECT_DOUBLE_EQ(rows->progress(0)->fraction, 0.42);
}

} // namespace
} // namespace trellmoor::test
