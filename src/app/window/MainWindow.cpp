/*
 * Turns the model's state into what the window shows and sends the user's actions back. Free
 * functions work out geometry, layout, toolbar state and dropped files from their arguments alone;
 * the window's refresh methods read the model, call them and apply the result. Buttons and menus
 * change the model or call actions_, and the model's signals then bring about the refresh, so a
 * click handler does not touch the layout itself. An event filter on the whole application covers
 * what the window's own handlers do not see: the first expose, clicks and keys in child widgets,
 * and text inputs being polished.
 */
#include "app/window/MainWindow.h"

#include "app/compare/CompareView.h"
#include "app/model/Appearance.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"
#include "app/window/DetailPane.h"
#include "app/window/DropZone.h"
#include "app/window/FileList.h"
#include "app/window/FocusedVideo.h"
#include "app/window/ProfileMenu.h"

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace trellmoor {

using Case = FileAnalysis::Status::Case;

namespace {

// These two are both the widget's minimum size and the floor in fittedWindowGeometry(); they have
// to agree, or Qt would enlarge a fitted window again.
constexpr int windowMinimumWidth = 860;
constexpr int windowMinimumHeight = 540;
constexpr int windowFirstWidth = 1100;
constexpr int windowFirstHeight = 720;

// A length within the available one, never below the smallest.
int fitted(int wanted, int available, int smallest) {
    // The minimum is applied last and wins: 1100 wanted with 1000 available gives 1000, but with
    // 800 available and 860 as the smallest it gives 860, more than there is room for.
    return std::max(std::min(wanted, available), smallest);
}

// The start of a span of `length` kept inside [start, start + room): its start when it cannot fit.
int keptInside(int at, int length, int start, int room) {
    // The start is applied last and wins: a length of 900 in a room of 800 from 0 first gives -100
    // at most, then 0, so the overhang is at the far end.
    return std::max(std::min(at, start + room - length), start);
}

// Widgets that take text drops by default and would swallow a file drop meant for the window.
bool takesDropsByDefault(QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString hex(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

// The toolbar lies on the fixed ground in every appearance: its symbols take the surfaces' ink.
void setSymbol(QToolButton* button, const std::string& name) {
    button->setIcon(Symbols::icon(name, Style::color(Style::ColorRole::primary)));
}

} // namespace

namespace StatusLine {

bool lingers(const std::string& message) {
    static const std::string ellipsis = "\u2026";
    // The size check has to come first: for a message shorter than the ellipsis the subtraction
    // would wrap round and compare() would throw. An empty message does not linger, nor does one
    // ending in three plain dots.
    return message.size() >= ellipsis.size() &&
           message.compare(message.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0;
}

} // namespace StatusLine

// Sizes are fitted for the inside, positions for the framed rectangle, and the frame's left and
// top are added back at the end. With an area of 1366 × 768 at the origin and a frame of 30 on top
// only, a window of 1100 × 720 at (133, 24) keeps its size; its framed top of -6 becomes 0, so the
// inside is returned at (133, 30).
QRect fittedWindowGeometry(const QRect& window, const QRect& available, const QMargins& frame) {
    const int across = frame.left() + frame.right();
    const int down = frame.top() + frame.bottom();
    const int width = fitted(window.width(), available.width() - across, windowMinimumWidth);
    const int height = fitted(window.height(), available.height() - down, windowMinimumHeight);
    const int left = keptInside(window.x() - frame.left(), width + across, available.x(), available.width());
    const int top = keptInside(window.y() - frame.top(), height + down, available.y(), available.height());
    return {left + frame.left(), top + frame.top(), width, height};
}

QRect firstWindowGeometry(const QRect& available, const QMargins& frame) {
    QRect window(0, 0, windowFirstWidth, windowFirstHeight);
    window.moveCenter(available.center());
    // Only the size from this call is used below; the position is worked out afresh.
    window = fittedWindowGeometry(window, available, frame);
    // Centred again at the size it got.
    const QRect framed = window.marginsAdded(frame);
    // It is the framed rectangle that is centred. In a 768 high area with a 30 pixel title bar,
    // 720 + 30 leaves 18, so the frame starts at 9 and the inside at 39. When the frame is larger
    // than the area, max() keeps it at the area's top left.
    const int left = available.x() + std::max((available.width() - framed.width()) / 2, 0);
    const int top = available.y() + std::max((available.height() - framed.height()) / 2, 0);
    return {left + frame.left(), top + frame.top(), window.width(), window.height()};
}

// A flag whose condition fails falls through to the next rule: focus without a player still shows
// the files or the drop zone, and comparing without files shows the drop zone. The model's flags
// therefore need not be cleared in any particular order.
WindowLayout windowLayout(bool videoFocused, bool hasPlayer, bool hasFiles, bool comparing) {
    if (videoFocused && hasPlayer)
        return WindowLayout::focusedVideo;
    if (hasFiles && comparing)
        return WindowLayout::compare;
    if (hasFiles)
        return WindowLayout::split;
    return WindowLayout::dropZone;
}

ToolbarState toolbarState(std::size_t comparableSources, bool comparing,
                          const std::vector<FileAnalysis>& analyses, bool hasSelectedReport) {
    ToolbarState state;
    state.compareEnabled = comparableSources >= 2;
    state.compareHelp = comparableSources < 2 ? "Add a second video to compare"
                                              : "Play every video together to compare graphics and end cards";
    state.compareSymbol = comparing ? "rectangle.grid.2x2.fill" : "rectangle.grid.2x2";
    // One finished file is enough, whatever the outcome, so a failed or missing file can be
    // reported on as well. A list with no such file leaves export off.
    for (const auto& analysis : analyses) {
        Case kind = analysis.status.kind();
        if (kind == Case::done || kind == Case::failed || kind == Case::missing)
            state.exportEnabled = true;
    }
    state.selectedFileEnabled = hasSelectedReport;
    state.doneShown = comparing;
    return state;
}

// Entries that are not local files are skipped, so a mixed drop still yields its local ones. The
// result is never an empty list: callers need to test only whether there is one.
std::optional<std::vector<std::filesystem::path>> droppedFiles(const QMimeData& data) {
    if (!data.hasUrls())
        return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    if (files.empty())
        return std::nullopt;
    return files;
}

// Builds the pages, the menus and the toolbar, then connects the model's signals, then runs each
// refresh once, because signals tell only of later changes. The refresh methods use their widgets
// without null checks, so they must not run before everything is built.
MainWindow::MainWindow(AppModel& model, std::shared_ptr<WindowActions> actions, QWidget* parent)
    : QMainWindow(parent), model_(model), actions_(std::move(actions)) {
    // Has to be settled before the drop zone and the file list are made below, as both are given
    // *actions_.
    if (!actions_)
        actions_ = std::make_shared<ModelWindowActions>(model, this);
    // The window deletes itself when it closes, so it must be created with new and nothing may use
    // it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Trellmoor"));
    setMinimumSize(windowMinimumWidth, windowMinimumHeight);
    // The frame is not known before the window is on screen; fitToScreen() takes it in then.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(firstWindowGeometry(screen->availableGeometry(), QMargins()));
    else
        resize(windowFirstWidth, windowFirstHeight);
    // fitToScreen() compares with this to tell whether the window has been resized since, so it is
    // taken after the first geometry is set.
    firstSize_ = size();
    setAcceptDrops(true);
    // Installed on the application because presses and keys go to child widgets and the expose
    // event goes to the QWindow. eventFilter() is thus called for objects of other windows too,
    // and each of its cases has to check whose event it is.
    qApp->installEventFilter(this);

    auto* central = new QWidget(this);
    central->setPalette(Style::surfacePalette());
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(central);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(hex(Theme::hairline())));
    column->addWidget(divider);
    content_ = new QStackedWidget(central);
    column->addWidget(content_, 1);

    // The status line floats over the foot of the page, so it never moves it; clicks go through it.
    exportBar_ = new QWidget(central);
    // The style sheet below selects by this name, which keeps the border and background off the
    // label inside. Change both together.
    exportBar_->setObjectName(QStringLiteral("exportBar"));
    exportBar_->setAttribute(Qt::WA_StyledBackground);
    exportBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    exportBar_->setStyleSheet(
        QStringLiteral("#exportBar { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(hex(Theme::raised()), hex(Theme::hairline())));
    auto* barRow = new QHBoxLayout(exportBar_);
    barRow->setContentsMargins(12, 5, 12, 5);
    exportStatus_ =
        new StyledLabel(QString(), Style::TextStyle::callout, Style::ColorRole::primary, exportBar_);
    // Messages are shown letter for letter, so a < or & in one is not read as markup.
    exportStatus_->setTextFormat(Qt::PlainText);
    // Ignoring the label's own width hint lets placeStatus() make the bar narrower than a long
    // message.
    exportStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(exportStatus_);
    exportBar_->hide();
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(StatusLine::shownMs);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::hideStatus);
    // Set only once the bar exists: from here on a resize of the central widget makes the event
    // filter call placeStatus(), which uses the bar.
    setCentralWidget(central);

    dropZone_ = new DropZone(model, *actions_, content_);
    content_->addWidget(dropZone_);

    auto* splitter = new QSplitter(Qt::Horizontal, content_);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; }").arg(hex(Theme::hairline())));
    fileList_ = new FileList(model, *actions_, splitter);
    fileList_->setMinimumWidth(200);
    fileList_->setMaximumWidth(300);
    detailPane_ = new DetailPane(model, splitter);
    detailPane_->setMinimumWidth(460);
    splitter->addWidget(fileList_);
    splitter->addWidget(detailPane_);
    // The detail pane takes all extra width as the window grows, and the list stays as wide as it
    // was. The starting widths of 230 and 870 add up to the first window's 1100.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 870});
    split_ = splitter;
    content_->addWidget(split_);

    buildMenus();
    buildToolbar();

    // Each refresh is connected to the signals of the model values it reads. A refresh that starts
    // to read another value needs its signal connected here, or the window goes stale.
    connect(&model, &AppModel::videoFocusedChanged, this, &MainWindow::refreshLayout);
    connect(&model, &AppModel::playerChanged, this, &MainWindow::refreshLayout);
    connect(&model, &AppModel::comparingChanged, this, &MainWindow::refreshLayout);
    connect(&model, &AppModel::analysesChanged, this, &MainWindow::refreshLayout);
    connect(&model, &AppModel::analysesChanged, this, &MainWindow::refreshToolbar);
    connect(&model, &AppModel::comparingChanged, this, &MainWindow::refreshToolbar);
    connect(&model, &AppModel::selectedAnalysisIDChanged, this, &MainWindow::refreshToolbar);
    connect(&model, &AppModel::gatheringMarkersChanged, this, &MainWindow::refreshToolbar);
    connect(&model, &AppModel::appearanceChanged, this, &MainWindow::refreshAppearanceMenu);
    connect(&model, &AppModel::exportMessageChanged, this, &MainWindow::refreshExportStatus);
    refreshLayout();
    refreshExportStatus();
    refreshToolbar();
    refreshAppearanceMenu();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* addFiles = file->addAction(QStringLiteral("Add Files"));
    addFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(addFiles, &QAction::triggered, this, [this] { actions_->presentOpenPanel(); });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The role lets macOS move the entry to the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so that quitting starts from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* fullScreen = view->addAction(QStringLiteral("Full Screen Picture"));
    fullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(fullScreen, &QAction::triggered, this, [this] { model_.togglePictureFullScreen(); });
    view->addSeparator();
    QMenu* appearance = view->addMenu(QStringLiteral("Appearance"));
    auto* group = new QActionGroup(appearance);
    group->setExclusive(true);
    const std::pair<AppearanceMode, const char*> modes[] = {{AppearanceMode::dark, "Dark"},
                                                            {AppearanceMode::light, "Light"},
                                                            {AppearanceMode::system, "Match System"}};
    for (const auto& [mode, title] : modes) {
        QAction* item = appearance->addAction(QString::fromUtf8(title));
        item->setCheckable(true);
        group->addAction(item);
        // triggered comes from the user's choice and not from setChecked(), so
        // refreshAppearanceMenu() can set the marks without calling back into the model.
        connect(item, &QAction::triggered, this, [this, mode = mode] { model_.setAppearance(mode); });
        appearance_.emplace_back(mode, item);
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    // The array ends with this method, but the lambdas copy the pointers out of it, and those
    // point to string literals, which last as long as the program.
    const std::pair<const char*, const char*> documents[] = {{"License Agreement", "EULA.md"},
                                                             {"Third-Party Licenses", "THIRD-PARTY.md"},
                                                             {"Privacy Policy", "PRIVACY.md"}};
    for (const auto& [title, document] : documents)
        connect(help->addAction(QString::fromUtf8(title)), &QAction::triggered, this,
                [this, document = document] { actions_->openDocument(document); });
    help->addSeparator();
    connect(help->addAction(QStringLiteral("Check for Updates\u2026")), &QAction::triggered, this,
            [this] { actions_->checkForUpdates(); });
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("About Trellmoor"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("About Trellmoor"),
                           QStringLiteral("Trellmoor %1\nQuality control for finished advertising spots.")
                               .arg(QCoreApplication::applicationVersion()));
    });
}

void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Together with the context menu policy above, this keeps the toolbar from being switched off
    // through a context menu.
    bar->toggleViewAction()->setVisible(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    bar->setPalette(Style::surfacePalette());
    bar->setStyleSheet(
        QStringLiteral("QToolBar { background: %1; border: none; padding: 5px 10px; spacing: 6px; }")
            .arg(hex(Theme::ground())));

    // An empty widget that takes the spare width and so pushes everything added after it to the
    // far end.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    bar->addWidget(makeProfileMenu(model_, true, bar));

    compare_ = new QToolButton(bar);
    compare_->setText(QStringLiteral("Compare"));
    compare_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button holds no state of its own: it flips the model's flag, and refreshToolbar() picks
    // the symbol when the change is signalled.
    connect(compare_, &QToolButton::clicked, this, [this] { model_.setComparing(!model_.comparing()); });
    bar->addWidget(compare_);

    auto* addFiles = new QToolButton(bar);
    addFiles->setText(QStringLiteral("Add Files"));
    setSymbol(addFiles, "plus");
    addFiles->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(addFiles, &QToolButton::clicked, this, [this] { actions_->presentOpenPanel(); });
    bar->addWidget(addFiles);

    export_ = new QToolButton(bar);
    export_->setText(QStringLiteral("Export Report"));
    setSymbol(export_, "square.and.arrow.up");
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click anywhere on the button opens the menu; the button has no action of its own.
    export_->setPopupMode(QToolButton::InstantPopup);
    export_->setToolTip(QStringLiteral("Export the QC report and any review notes"));
    auto* menu = new QMenu(export_);
    thisFilePDF_ = menu->addAction(QStringLiteral("This File as PDF"));
    connect(thisFilePDF_, &QAction::triggered, this,
            [this] { actions_->exportReviewPDF(PDFScope::selectedFile); });
    allFilesPDF_ = menu->addAction(QStringLiteral("All Files as PDF"));
    connect(allFilesPDF_, &QAction::triggered, this,
            [this] { actions_->exportReviewPDF(PDFScope::allFiles); });
    menu->addSeparator();
    textReport_ = menu->addAction(QStringLiteral("This File as Text"));
    connect(textReport_, &QAction::triggered, this, [this] { actions_->saveReport(); });
    menu->addSeparator();
    markers_ = menu->addMenu(QStringLiteral("Markers for This File"));
    for (MarkerExport::Format format : MarkerExport::allFormats)
        connect(markers_->addAction(qs(MarkerExport::displayName(format))), &QAction::triggered, this,
                [this, format] { actions_->exportMarkers(format); });
    export_->setMenu(menu);
    bar->addWidget(export_);

    auto* done = new QToolButton(bar);
    done->setText(QStringLiteral("Done"));
    setSymbol(done, "xmark");
    done->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    done->setToolTip(QStringLiteral("Back to the reports  (esc)"));
    connect(done, &QToolButton::clicked, this, [this] { model_.setComparing(false); });
    // The action is kept rather than the button, because a widget in a toolbar is shown and hidden
    // through the action addWidget() returns.
    doneAction_ = bar->addWidget(done);
}

QAction* MainWindow::appearanceAction(AppearanceMode mode) const {
    for (const auto& [m, action] : appearance_)
        if (m == mode)
            return action;
    // A mode without a menu entry gives null.
    return nullptr;
}

void MainWindow::refreshAppearanceMenu() {
    for (const auto& [mode, action] : appearance_)
        action->setChecked(mode == model_.appearance());
}

// Called for each change of the message. A result starts the timer again from the full time even
// if an earlier one was still counting down, while a message of ongoing work stops it, so an old
// countdown cannot hide it.
void MainWindow::refreshExportStatus() {
    const std::optional<std::string>& message = model_.exportMessage();
    if (!message) {
        hideStatus();
        return;
    }
    exportStatus_->setText(qs(*message));
    exportStatus_->setToolTip(qs(*message));
    statusLingers_ = StatusLine::lingers(*message);
    if (statusLingers_)
        statusTimer_.stop();
    else
        statusTimer_.start();
    // Shown before it is placed, since placeStatus() returns at once for a hidden bar.
    exportBar_->show();
    placeStatus();
}

// Only the bar goes; the model keeps its message.
void MainWindow::hideStatus() {
    statusTimer_.stop();
    exportBar_->hide();
}

void MainWindow::placeStatus() {
    // isHidden() rather than isVisible(): a bar shown before the window itself is on screen does
    // not count as visible yet, but still needs its place.
    if (exportBar_->isHidden())
        return;
    QWidget* central = centralWidget();
    const QFontMetrics metrics(exportStatus_->font());
    const QMargins margins = exportBar_->layout()->contentsMargins();
    // For a text 300 wide the bar is 300 + 12 + 12 + 2 = 326, and in a page 1100 wide it starts at
    // 387. In a page 860 wide it gets no wider than 840. The max() keeps the width from going
    // negative in a tiny page.
    const int widest = std::max(central->width() - 2 * StatusLine::margin, 0);
    const int width = std::min(
        metrics.horizontalAdvance(exportStatus_->text()) + margins.left() + margins.right() + 2, widest);
    const int height = exportBar_->sizeHint().height();
    exportBar_->setGeometry((central->width() - width) / 2, central->height() - height - StatusLine::margin,
                            width, height);
    // The pages are siblings of the bar, so it has to be lifted above them.
    exportBar_->raise();
}

void MainWindow::refreshToolbar() {
    ToolbarState state = toolbarState(model_.comparableSources().size(), model_.comparing(),
                                      model_.analyses(), model_.selectedReport().has_value());
    compare_->setEnabled(state.compareEnabled);
    compare_->setToolTip(qs(state.compareHelp));
    setSymbol(compare_, state.compareSymbol);
    export_->setEnabled(state.exportEnabled);
    thisFilePDF_->setEnabled(state.selectedFileEnabled);
    // One marker export at a time: the menu waits while one gathers.
    markers_->setEnabled(state.selectedFileEnabled && !model_.gatheringMarkers());
    doneAction_->setVisible(state.doneShown);
}

// Works out the layout from the model each time, so it may be called for any change and in any
// order; when nothing relevant has changed, the current page stays.
void MainWindow::refreshLayout() {
    WindowLayout next = windowLayout(model_.videoFocused(), model_.player() != nullptr,
                                     !model_.analyses().empty(), model_.comparing());

    // Leaving a layout discards its page; the focused page is made again for another player.
    if (focused_ && (next != WindowLayout::focusedVideo || focusedPlayer_ != model_.player())) {
        content_->removeWidget(focused_);
        // Deleted later, not at once, because this call can come from the page's own callback by
        // way of the model, with the page's code still running.
        focused_->deleteLater();
        // Cleared by hand: the QPointer would become null only at the actual deletion, and the
        // code below must already see that there is no page.
        focused_ = nullptr;
    }
    if (comparePage_ && next != WindowLayout::compare) {
        content_->removeWidget(comparePage_);
        comparePage_->deleteLater();
        comparePage_ = nullptr;
    }

    switch (next) {
    case WindowLayout::focusedVideo:
        if (!focused_) {
            focused_ = new FocusedVideo(model_, content_);
            focusedPlayer_ = model_.player();
            content_->addWidget(focused_);
        }
        content_->setCurrentWidget(focused_);
        break;
    case WindowLayout::compare:
        if (!comparePage_) {
            comparePage_ = new CompareView(
                model_.comparableSources(), [this] { model_.setComparing(false); },
                CompareController::Services::real(), content_);
            content_->addWidget(comparePage_);
            content_->setCurrentWidget(comparePage_);
            // The page is made current first, so the focus is not requested for a page still
            // hidden in the stack.
            comparePage_->setFocus();
        } else if (layout_ == WindowLayout::compare) {
            // layout_ still holds the layout from before this call. A page made just now received
            // its sources from the constructor, so only one already on show is given the new list.
            comparePage_->setSources(model_.comparableSources());
        }
        content_->setCurrentWidget(comparePage_);
        break;
    case WindowLayout::split:
        // The split and the drop zone live as long as the window and are only switched to, unlike
        // the two pages above.
        content_->setCurrentWidget(split_);
        break;
    case WindowLayout::dropZone:
        content_->setCurrentWidget(dropZone_);
        break;
    }
    // Updated last, since the compare case reads the previous value.
    layout_ = next;
}

void MainWindow::setDropTargeted(bool targeted) {
    if (targeted == dropTargeted_)
        return;
    dropTargeted_ = targeted;
    // Both are told whichever page is showing, so the highlight is right if the layout changes
    // during a drag.
    dropZone_->setTargeted(targeted);
    fileList_->setDropTargeted(targeted);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFiles(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void MainWindow::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight is taken off here, before the drop can be
    // refused.
    setDropTargeted(false);
    auto files = droppedFiles(*event->mimeData());
    if (!files) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    actions_->add(*files);
}

void MainWindow::fitToScreen() {
    QWindow* handle = windowHandle();
    // This runs from a timer, so the window handle is looked up again and may be null. Only the
    // size is compared: a window that was merely moved is still fitted, from where it now stands.
    QScreen* screen = handle ? handle->screen() : nullptr;
    // A size given to the window since (by the user or a caller) stands.
    if (!screen || size() != firstSize_)
        return;
    const QRect fitted =
        fittedWindowGeometry(geometry(), screen->availableGeometry(), handle->frameMargins());
    if (fitted != geometry())
        setGeometry(fitted);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The first time the window shows, its frame is known: the first size, chosen without it, is fitted
    // to the screen again, so the frame's title bar does not push the note field at the window's foot
    // under the screen's edge.
    if (!fittedOnScreen_ && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        // Set before the timer is started, so later expose events do not fit the window again.
        fittedOnScreen_ = true;
        // The resize waits until the expose event has been dealt with.
        QTimer::singleShot(0, this, &MainWindow::fitToScreen);
    }
    // The next thing the user does in this window sends a result away; work still going on stays.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this && !statusLingers_ &&
        exportBar_->isVisible())
        hideStatus();
    // The bar is in no layout, so it has to be placed by hand. The central widget already has its
    // new size when this event arrives.
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        placeStatus();
    // Text inputs of this window hand file drops on to the window, unless one keeps its own on purpose.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        // Polish comes before a widget is first shown, so a keepsOwnDrop property has to be set by
        // then to have an effect.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == this && takesDropsByDefault(widget) &&
            !widget->property("keepsOwnDrop").toBool()) {
            widget->setAcceptDrops(false);
            // In a scroll area it is the viewport that receives the drops, so switching off the
            // outer widget alone would not be enough.
            if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
                area->viewport()->setAcceptDrops(false);
        }
    }
    // No case above returns early, so events are watched here but not consumed.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace trellmoor
