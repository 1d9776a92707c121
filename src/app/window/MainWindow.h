#pragma once

// The main window: its menus, its toolbar, and one of four layouts chosen from the model alone: the
// picture-focused player, the compare screen, the split of file list and detail pane, or the drop zone.
// The whole window takes file drops in every layout; text inputs inside it are kept from taking them.

#include "app/model/AppModel.h"
#include "app/window/WindowActions.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace trellmoor {

class CompareView;
class DetailPane;
class DropZone;
class FileList;

enum class WindowLayout { focusedVideo, compare, split, dropZone };

// First rule first: the focused player needs a player, the compare screen and the split need files.
WindowLayout windowLayout(bool videoFocused, bool hasPlayer, bool hasFiles, bool comparing);

// What the toolbar offers for a state of the model.
struct ToolbarState {
    bool compareEnabled = false;
    std::string compareHelp;
    std::string compareSymbol;
    bool exportEnabled = false;       // a file is done, failed or missing
    bool selectedFileEnabled = false; // "This File as PDF" and "Markers for This File"
    bool doneShown = false;

    bool operator==(const ToolbarState&) const = default;
};
ToolbarState toolbarState(std::size_t comparableSources, bool comparing,
                          const std::vector<FileAnalysis>& analyses, bool hasSelectedReport);

// The window on its screen, as rectangles of the window's inside (what QWidget::geometry gives); `frame`
// is what the window manager adds round it. The inside is made no larger than the available area less
// the frame, never below the smallest window of 860 × 540, and moved so that the frame lies inside the
// area (its top left inside when the area is smaller than the smallest window).
QRect fittedWindowGeometry(const QRect& window, const QRect& available, const QMargins& frame);
// The first window: 1100 × 720, centred in the available area, fitted to it.
QRect firstWindowGeometry(const QRect& available, const QMargins& frame);

// The window's status line: the latest export result, over the foot of the page.
namespace StatusLine {
// How long a result stays; work still going on ("Building the PDF…") stays until its result comes.
inline constexpr int shownMs = 6000;
// Room between the line and the window's edges.
inline constexpr int margin = 10;
// A message of work still going on: it ends with an ellipsis.
bool lingers(const std::string& message);
} // namespace StatusLine

// The local files a drop carries, in order; nothing when it carries no file URL (the drop is refused).
std::optional<std::vector<std::filesystem::path>> droppedFiles(const QMimeData& data);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `actions` may be null: the window then does its actions on the model itself.
    MainWindow(AppModel& model, std::shared_ptr<WindowActions> actions = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    WindowLayout layout() const { return layout_; }
    QWidget* currentPage() const { return content_->currentWidget(); }
    bool dropTargeted() const { return dropTargeted_; }

    // Parts the tests look at.
    DropZone* dropZone() const { return dropZone_; }
    FileList* fileList() const { return fileList_; }
    DetailPane* detailPane() const { return detailPane_; }
    QWidget* splitPage() const { return split_; }
    QToolButton* compareButton() const { return compare_; }
    QToolButton* exportButton() const { return export_; }
    QAction* doneAction() const { return doneAction_; }
    QAction* thisFilePDFAction() const { return thisFilePDF_; }
    QAction* allFilesPDFAction() const { return allFilesPDF_; }
    QAction* textReportAction() const { return textReport_; }
    QMenu* markersMenu() const { return markers_; }
    // The one-line area over the foot of the window that tells how the last export went. It leaves
    // after a few seconds or at the next click or key in the window, unless it tells of work going on.
    QLabel* exportStatus() const { return exportStatus_; }
    QWidget* exportStatusLine() const { return exportBar_; }
    // How long the line still stays; tests run it out instead of waiting.
    QTimer& statusLineTimer() { return statusTimer_; }
    QAction* appearanceAction(AppearanceMode mode) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void refreshLayout();
    void refreshToolbar();
    void refreshAppearanceMenu();
    void refreshExportStatus();
    void hideStatus();
    void placeStatus();
    void setDropTargeted(bool targeted);
    // Once the window is on screen the frame round it is known: the window, still at its first size, is
    // fitted to its screen.
    void fitToScreen();

    AppModel& model_;
    std::shared_ptr<WindowActions> actions_;
    QStackedWidget* content_ = nullptr;
    DropZone* dropZone_ = nullptr;
    QWidget* split_ = nullptr;
    FileList* fileList_ = nullptr;
    DetailPane* detailPane_ = nullptr;
    QPointer<QWidget> focused_;
    const PlayerHandle* focusedPlayer_ = nullptr; // the player the focused page was made for
    QPointer<CompareView> comparePage_;
    WindowLayout layout_ = WindowLayout::dropZone;
    bool dropTargeted_ = false;

    QToolButton* compare_ = nullptr;
    QToolButton* export_ = nullptr;
    QAction* doneAction_ = nullptr;
    QAction* thisFilePDF_ = nullptr;
    QAction* allFilesPDF_ = nullptr;
    QAction* textReport_ = nullptr;
    QMenu* markers_ = nullptr;
    QWidget* exportBar_ = nullptr;
    QLabel* exportStatus_ = nullptr;
    QTimer statusTimer_;
    bool statusLingers_ = false;
    bool fittedOnScreen_ = false;
    QSize firstSize_;
    std::vector<std::pair<AppearanceMode, QAction*>> appearance_;
};

} // namespace trellmoor
