/*
 * Turns the application model's analyses into a selectable list under a header. Model signals
 * enter FileListModel, which adjusts its own row count and passes them on as Qt row changes;
 * FileListView then repaints through a FileRowDelegate that pulls entry, progress, hover and
 * animation values through callbacks. User actions go the other way, straight to the application
 * model, and come back as signals. The flag following_ separates the two directions: while it is
 * set, selection changes in the view are not written back. For this, changingRows must precede
 * each structural change and changedRows must follow it.
 */
#include "app/window/FileList.h"

#include "app/model/Animations.h"
#include "app/model/Appearance.h"
#include "app/widgets/ProgressIndicators.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"
#include "app/window/FileRow.h"
#include "app/window/WindowActions.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>

namespace trellmoor {

using Case = FileAnalysis::Status::Case;

namespace {
constexpr int ringFrameMs = 33;
}

// The menu is the context object of both connections, so the callbacks go away with it. The caller
// owns the menu through the unique_ptr; deleting it also takes it out of the parent's children, so
// the parent does not delete it again. Whether the file is missing is read once, when the menu is
// built.
std::unique_ptr<QMenu> fileRowMenu(const FileAnalysis& analysis, std::function<void()> reveal,
                                   std::function<void()> remove, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    QAction* show = menu->addAction(QStringLiteral("Show in File Manager"));
    show->setEnabled(!analysis.status.is(Case::missing));
    QObject::connect(show, &QAction::triggered, menu.get(), std::move(reveal));
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Remove from List")), &QAction::triggered, menu.get(),
                     std::move(remove));
    return menu;
}

// ---- FileListModel

FileListModel::FileListModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), entries_(static_cast<int>(model.analyses().size())) {
    // The count goes up before endInsertRows(), because the view may ask for rowCount() from then
    // on and must see the new number. With two files the hint is row 2; appending a file at row 2
    // pushes the hint to row 3.
    connect(&model, &AppModel::entryInserted, this, [this](int row) {
        emit changingRows();
        beginInsertRows({}, row, row);
        ++entries_;
        endInsertRows();
        emit changedRows();
    });
    // Qt may move the current row to a neighbour while a selected row is being removed. Announcing
    // the change first keeps that substitute choice from reaching the application model.
    connect(&model, &AppModel::entryRemoved, this, [this](int row) {
        emit changingRows();
        beginRemoveRows({}, row, row);
        --entries_;
        endRemoveRows();
        emit changedRows();
    });
    connect(&model, &AppModel::entriesReset, this, [this] {
        emit changingRows();
        beginResetModel();
        entries_ = static_cast<int>(model_.analyses().size());
        endResetModel();
        emit changedRows();
    });
    connect(&model, &AppModel::entryChanged, this, [this](int row) {
        QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    });
    // Only the running row is drawn again when its snapshot arrives.
    connect(&model, &AppModel::progressChanged, this, [this](const std::string& id) {
        // An id that is not listed gives -1, and its snapshot draws nothing.
        int row = rowOf(id);
        if (row >= 0) {
            QModelIndex changed = index(row);
            emit dataChanged(changed, changed);
        }
    });
}

// List rows have no children, so a valid parent has zero rows. The extra row is the hint, so the
// top level has at least one row.
int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : entries_ + 1;
}

// Both limits are needed: entries_ is what the view has been told, while the application model's
// list may already have another size when its signal is handled. The pointer leads into that list,
// so it must not be kept across a change.
const FileAnalysis* FileListModel::entry(int row) const {
    const auto& analyses = model_.analyses();
    if (row < 0 || row >= entries_ || row >= static_cast<int>(analyses.size()))
        return nullptr;
    return &analyses[row];
}

// Empty for the hint row and for an entry without a snapshot. On a running entry, the view takes
// the second case as the sign that the ring must spin.
std::optional<AnalysisProgress::Snapshot> FileListModel::progress(int row) const {
    const FileAnalysis* analysis = entry(row);
    if (!analysis)
        return std::nullopt;
    auto found = model_.progress().find(analysis->id);
    if (found == model_.progress().end())
        return std::nullopt;
    return found->second;
}

int FileListModel::rowOf(const std::string& id) const {
    for (int row = 0; row < entries_; ++row)
        if (const FileAnalysis* analysis = entry(row); analysis && analysis->id == id)
            return row;
    return -1;
}

// Serves text roles only; the delegate gets the rest from its Source callbacks. A row without an
// entry, even the -1 of an invalid index, reads as the hint, so a caller that wants a file name
// checks entry() first.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const FileAnalysis* analysis = entry(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (!analysis)
            return QStringLiteral("Drop more files");
        return QString::fromStdString(analysis->url.filename().string());
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!entry(index.row()))
        return Qt::NoItemFlags; // the drop hint cannot be selected
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- FileListView

FileListView::FileListView(AppModel& model, FileListModel& rows, WindowActions& actions, QWidget* parent)
    : QListView(parent), model_(model), rows_(rows), actions_(actions) {
    // Taking the rows announces an empty selection, which is no choice of the user's: a window opened
    // on a restored list would otherwise unselect its file.
    following_ = true;
    setModel(&rows);
    following_ = false;
    FileRowDelegate::Source source;
    source.entry = [this](int row) { return rows_.entry(row); };
    source.progress = [this](int row) { return rows_.progress(row); };
    source.hoveredRow = [this] { return hoveredRow_; };
    source.hintHighlight = [this] { return hintHighlight_; };
    source.ringTurn = [this] { return ringTurnAt(clock_.elapsed()); };
    setItemDelegate(new FileRowDelegate(std::move(source), this));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setAcceptDrops(false);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QString()); // the ground of the list shows through
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Theme::ground());
    setPalette(colours);

    // The ring's turn comes from elapsed time, not from counted ticks, so a late tick does not
    // slow it down. The clock must run before the first paint.
    clock_.start();
    ringTimer_.setInterval(ringFrameMs);
    // Rows with a snapshot are left out, as progressChanged already repaints them. The bound stops
    // before the hint row.
    connect(&ringTimer_, &QTimer::timeout, this, [this] {
        for (int row = 0; row < rows_.rowCount() - 1; ++row) {
            const FileAnalysis* analysis = rows_.entry(row);
            if (analysis && analysis->status.is(Case::running) && !rows_.progress(row))
                viewport()->update(visualRect(rows_.index(row)));
        }
    });

    connect(&rows, &FileListModel::changingRows, this, [this] { following_ = true; });
    connect(&rows, &FileListModel::changedRows, this, [this] {
        following_ = false;
        // When three files become two, rowCount() is 3, so a hover on row 2 would now mean the
        // hint and is dropped.
        if (hoveredRow_ >= rows_.rowCount() - 1)
            hoveredRow_ = -1;
        followModelSelection();
        updateRingTimer();
    });
    connect(&model, &AppModel::selectedAnalysisIDChanged, this, &FileListView::followModelSelection);
    connect(&model, &AppModel::entryChanged, this, &FileListView::updateRingTimer);
    connect(&model, &AppModel::progressChanged, this, &FileListView::updateRingTimer);
    followModelSelection();
    updateRingTimer();
}

// Selects the model's entry in the view, or clears the selection when there is none or it is not
// listed. The earlier value of following_ is put back instead of false, because a selection signal
// may arrive between changingRows and changedRows, and writing back must stay off until the
// latter.
void FileListView::followModelSelection() {
    bool was = following_;
    following_ = true;
    const auto& selected = model_.selectedAnalysisID();
    int row = selected ? rows_.rowOf(*selected) : -1;
    if (row >= 0) {
        QModelIndex index = rows_.index(row);
        if (!selectionModel()->isSelected(index) || currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else if (selectionModel()->hasSelection()) {
        selectionModel()->clearSelection();
    }
    following_ = was;
}

// The base call comes first and in both cases, since it repaints the rows whose selection changed.
// An empty selection is handed to the model as no id.
void FileListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (following_)
        return;
    QModelIndexList chosen = selectionModel()->selectedIndexes();
    const FileAnalysis* analysis = chosen.isEmpty() ? nullptr : rows_.entry(chosen.front().row());
    model_.setSelectedAnalysisID(analysis ? std::optional(analysis->id) : std::nullopt);
}

void FileListView::setHintHighlight(double value) {
    hintHighlight_ = value;
    viewport()->update(visualRect(rows_.index(rows_.rowCount() - 1)));
}

bool FileListView::onFileRow(const QPoint& point) const {
    QModelIndex index = indexAt(point);
    return index.isValid() && rows_.entry(index.row());
}

void FileListView::setHoveredRow(int row) {
    if (row == hoveredRow_)
        return;
    int old = hoveredRow_;
    hoveredRow_ = row;
    if (old >= 0)
        viewport()->update(visualRect(rows_.index(old)));
    if (row >= 0)
        viewport()->update(visualRect(rows_.index(row)));
}

// Runs the timer only while animations are on and some running entry has no snapshot. An active
// timer is not started again, because start() begins the interval anew and frequent signals could
// keep putting off the tick.
void FileListView::updateRingTimer() {
    bool spinning = false;
    if (Animations::enabled())
        for (int row = 0; row < rows_.rowCount() - 1 && !spinning; ++row) {
            const FileAnalysis* analysis = rows_.entry(row);
            spinning = analysis && analysis->status.is(Case::running) && !rows_.progress(row);
        }
    if (spinning && !ringTimer_.isActive())
        ringTimer_.start();
    else if (!spinning)
        ringTimer_.stop();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The id is copied because the original belongs to the model, whose selection may change
        // during the removal. The key is accepted even when nothing is selected.
        if (const auto& selected = model_.selectedAnalysisID())
            model_.remove(std::string(*selected));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    QPoint point = event->position().toPoint();
    // Presses on the drop hint or below the rows leave the selection alone.
    if (!onFileRow(point)) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    int row = indexAt(point).row();
    setHoveredRow(row);
    // The remove box is tested before the base class sees the press, so a click on it does not
    // first select the row. Its place does not depend on the name's height, so the default
    // geometry serves here.
    if (event->button() == Qt::LeftButton &&
        fileRowGeometry(visualRect(indexAt(point))).remove.contains(point)) {
        if (const FileAnalysis* analysis = rows_.entry(row))
            model_.remove(std::string(analysis->id));
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    if (!onFileRow(event->position().toPoint())) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!onFileRow(event->position().toPoint())) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    QPoint point = event->position().toPoint();
    setHoveredRow(onFileRow(point) ? indexAt(point).row() : -1);
    QListView::mouseMoveEvent(event);
}

void FileListView::leaveEvent(QEvent* event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

bool FileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave)
        setHoveredRow(-1);
    // Tooltips are answered here, since data() offers none. The remove box lies inside the right
    // end of the name's box, so it is tested first, and only on the hovered row, where its mark is
    // drawn.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QModelIndex index = indexAt(help->pos());
        const QString name = rows_.entry(index.row()) ? index.data().toString() : QString();
        const FileRowGeometry row = fileRowGeometry(visualRect(index), fileNameHeight(name));
        if (index.isValid() && index.row() == hoveredRow_ && row.remove.contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Remove from the list"), viewport());
        // The whole name over the name, which the row may show shortened.
        else if (!name.isEmpty() && row.name.contains(help->pos()))
            QToolTip::showText(help->globalPos(), name, viewport(), row.name.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !rows_.entry(index.row()))
        return;
    const FileAnalysis* analysis = rows_.entry(index.row());
    // Both are copied because exec() runs its own event loop: the list may change while the menu
    // is open and leave the pointer dangling.
    std::string id = analysis->id;
    std::filesystem::path url = analysis->url;
    auto menu = fileRowMenu(
        *analysis, [this, url] { actions_.reveal(url); }, [this, id] { model_.remove(id); }, this);
    menu->exec(event->globalPos());
}

// ---- FileList

FileList::FileList(AppModel& model, WindowActions& actions, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::ground());
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 8, 14, 2);
    count_ = new StyledLabel("", Style::TextStyle::caption, Style::ColorRole::secondary, this);
    header->addWidget(count_);
    header->addStretch(1);
    clearAll_ = new QToolButton(this);
    clearAll_->setText(QStringLiteral("Clear All"));
    clearAll_->setAutoRaise(true);
    clearAll_->setFont(Style::font(Style::TextStyle::caption));
    clearAll_->setToolTip(QStringLiteral("Remove every file from the list"));
    clearAll_->setCursor(Qt::PointingHandCursor);
    connect(clearAll_, &QToolButton::clicked, this, [this] { model_.clearAll(); });
    header->addWidget(clearAll_);
    column->addLayout(header);

    rows_ = new FileListModel(model, this);
    view_ = new FileListView(model, *rows_, actions, this);
    column->addWidget(view_, 1);

    auto refreshCount = [this] {
        count_->setText(QString::fromStdString(fileCountText(model_.analyses().size())));
    };
    connect(&model, &AppModel::analysesChanged, this, refreshCount);
    // The signal reports only later changes, so the first count is written by hand.
    refreshCount();

    connect(&hint_, &Highlight::changed, this, [this] { view_->setHintHighlight(hint_.value()); });
}

void FileList::setDropTargeted(bool targeted) {
    hint_.setTargeted(targeted);
}

} // namespace trellmoor
