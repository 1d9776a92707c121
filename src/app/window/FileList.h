#pragma once

// The left side of the window: a header that counts the files and offers "Clear All", then one row per
// listed file and, after the last, the "Drop more files" row. The list's one selection is the model's
// selected entry, both ways.
//
// The rows follow the model's finer signals (a row inserted, removed or changed, the running row's
// snapshot), never a reset while entries stay: a reset clears the view's selection, which would write
// "nothing selected" back to the model. Selection writes that the view makes while it follows the model
// are not handed back to it.

#include "app/model/AppModel.h"
#include "app/window/DropZone.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace trellmoor {

class WindowActions;

// The context menu of a row: "Show in File Manager" (not for a file that has vanished), then "Remove
// from List".
std::unique_ptr<QMenu> fileRowMenu(const FileAnalysis& analysis, std::function<void()> reveal,
                                   std::function<void()> remove, QWidget* parent);

// The model's entries as rows, plus one row for the drop hint after them.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(AppModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The entry of a row, or null for the drop hint row.
    const FileAnalysis* entry(int row) const;
    std::optional<AnalysisProgress::Snapshot> progress(int row) const;
    int rowOf(const std::string& id) const;

signals:
    // Rows are about to move under the view, and have moved.
    void changingRows();
    void changedRows();

private:
    AppModel& model_;
    int entries_ = 0; // the entries the view knows of, which follows the model's signals
};

class FileListView : public QListView {
    Q_OBJECT
public:
    FileListView(AppModel& model, FileListModel& rows, WindowActions& actions, QWidget* parent = nullptr);

    int hoveredRow() const { return hoveredRow_; }
    void setHintHighlight(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void followModelSelection();
    void setHoveredRow(int row);
    bool onFileRow(const QPoint& point) const;
    void updateRingTimer();

    AppModel& model_;
    FileListModel& rows_;
    WindowActions& actions_;
    int hoveredRow_ = -1;
    double hintHighlight_ = 0;
    bool following_ = false; // the view is being brought in line with the model
    QTimer ringTimer_;
    QElapsedTimer clock_;
};

class FileList : public QWidget {
    Q_OBJECT
public:
    FileList(AppModel& model, WindowActions& actions, QWidget* parent = nullptr);
    void setDropTargeted(bool targeted);

    FileListView* view() const { return view_; }
    QLabel* countLabel() const { return count_; }
    QToolButton* clearAllButton() const { return clearAll_; }

private:
    AppModel& model_;
    FileListModel* rows_;
    FileListView* view_;
    QLabel* count_;
    QToolButton* clearAll_;
    Highlight hint_;
};

} // namespace trellmoor
