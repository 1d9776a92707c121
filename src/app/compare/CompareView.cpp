/*
 * Shows compared clips as a grid of tiles and ties the grid, the transport bar and the keyboard to
 * one CompareController. The controller's signals and the grid's resizes lead to
 * CompareGrid::refresh, which derives one tile height, settles the scroll bar, matches the tile
 * widgets to the model and hands their shapes to CompareFlow; Qt then asks the flow for its height
 * and has it place the tiles. CompareView owns the controller and replaces it together with the
 * widgets that read it, so those widgets must go before the controller does.
 */
#include "app/compare/CompareView.h"

#include "app/compare/CompareTile.h"
#include "app/compare/CompareTransport.h"
#include "app/model/Appearance.h"
#include "app/playback/PictureMemory.h"
#include "kit/base/Timecode.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace trellmoor {

// ---- The flow of tiles ------------------------------------------------------------------------------

CompareFlow::CompareFlow(QWidget* parent) : QLayout(parent) {}

// Only the layout items are freed here. Deleting a widget's item leaves the widget alone; the tile
// widgets are children of the content widget the flow sits on.
CompareFlow::~CompareFlow() {
    for (QLayoutItem* item : children_)
        delete item;
}

// The grid calls this on every resize, so unchanged input returns before it invalidates the
// layout. The items pair with the added widgets by index and must come in the order in which those
// were added.
void CompareFlow::setItems(std::vector<CompareLayout::Item> items, double tileHeight) {
    if (items == items_ && tileHeight == tileHeight_)
        return;
    items_ = std::move(items);
    tileHeight_ = tileHeight;
    invalidate();
}

CompareLayout::Layout CompareFlow::place(double width) const {
    return CompareLayout::place(items_, tileHeight_, width, spacing_, labelHeight_);
}

void CompareFlow::addItem(QLayoutItem* item) {
    children_.push_back(item);
    invalidate();
}

QLayoutItem* CompareFlow::itemAt(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

// Hands the item to the caller, who must delete it. Later items move down by one, so taking index
// 0 until null comes back empties the flow, as syncTiles does.
QLayoutItem* CompareFlow::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = children_[static_cast<std::size_t>(index)];
    children_.erase(children_.begin() + index);
    invalidate();
    return item;
}

// The margins come off before the tiles are placed and are added back to the result. Rounding up
// keeps the last row whole: a placed height of 300.2 with margins of 12 gives 325.
int CompareFlow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const double height = place(inner).height;
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize CompareFlow::sizeHint() const {
    return {defaultWidth, heightForWidth(defaultWidth)};
}

QSize CompareFlow::minimumSize() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void CompareFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto layout = place(inner.width());
    // Widgets and items arrive in separate calls, so their counts can differ for a moment. The
    // shorter list bounds the loop, and a widget without a placement stays where it is.
    const std::size_t placed = std::min(children_.size(), layout.placements.size());
    for (std::size_t index = 0; index < placed; ++index) {
        const auto& p = layout.placements[index];
        const int x = inner.x() + static_cast<int>(std::lround(p.x));
        const int y = inner.y() + static_cast<int>(std::lround(p.y));
        children_[index]->setGeometry(QRect(x, y, static_cast<int>(std::lround(p.width)),
                                            static_cast<int>(std::lround(p.height + labelHeight_))));
    }
}

// ---- The grid ---------------------------------------------------------------------------------------

CompareGrid::Sizing CompareGrid::sizing(const std::vector<CompareLayout::Item>& items, double width,
                                        double height, double spacing, double labelHeight, double tileSize) {
    const double usableWidth = width - 2 * spacing;
    const double usableHeight = height - 2 * spacing;
    const double fit = CompareLayout::fitHeight(items, usableWidth, usableHeight, spacing, labelHeight);
    const double largest = CompareLayout::maxHeight(usableHeight, labelHeight);
    // The larger of the two keeps the range from going negative when the fitted height already
    // exceeds the largest. With a fit of 200 and a largest of 500, a tile size of 0.5 gives 350;
    // with a largest of 150 the range is 0 and the height stays 200.
    const double range = std::max(largest, fit) - fit;
    const double tileHeight = fit + range * tileSize;
    // Within half a point, as the fitted height is found.
    const bool scrolls = CompareLayout::place(items, tileHeight, usableWidth, spacing, labelHeight).height >
                         usableHeight + 0.5;
    return {tileHeight, range > 1, scrolls};
}

CompareLayout::Item CompareGrid::item(const VideoSummary& video) {
    return {CompareLayout::rank(classifyAspect(video.width, video.height, aspectTolerance)),
            CompareTileRules::aspect(video)};
}

CompareGrid::CompareGrid(CompareController* controller, double spacing, double labelHeight, QWidget* parent)
    : QScrollArea(parent), controller_(controller), spacing_(spacing), labelHeight_(labelHeight) {
    setObjectName(QStringLiteral("compareGrid"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette well = viewport()->palette();
    well.setColor(QPalette::Window, Theme::pictureWell());
    viewport()->setPalette(well);
    viewport()->setAutoFillBackground(true);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("compareFlow"));
    flow_ = new CompareFlow(content_);
    const int pad = static_cast<int>(std::lround(spacing));
    flow_->setContentsMargins(pad, pad, pad, pad);
    flow_->setTileSpacing(spacing);
    flow_->setLabelHeight(labelHeight);
    setWidget(content_);

    if (controller) {
        connect(controller, &CompareController::tilesChanged, this, &CompareGrid::refresh);
        connect(controller, &CompareController::tileSizeChanged, this, &CompareGrid::refresh);
    }
    refresh();
}

std::vector<CompareTile*> CompareGrid::tiles() const {
    std::vector<CompareTile*> out;
    for (const QUuid& id : order_)
        out.push_back(tiles_.at(id));
    return out;
}

void CompareGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    refresh();
}

void CompareGrid::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // While the grid was being shown its bar may have changed the flow's width after the flow had
    // been laid out and before it was visible, which leaves it no resize of its own to follow.
    flow_->invalidate();
}

// Matches the widgets to the model's display order by id. An unchanged order returns at once, so a
// mere change of size does not empty and refill the flow.
void CompareGrid::syncTiles() {
    std::vector<QUuid> order;
    if (controller_)
        for (const auto& tile : controller_->displayTiles())
            order.push_back(tile.id);
    if (order == order_)
        return;
    // The flow pairs its items with placements in order: take every tile out and add them back in the
    // new order, keeping the widgets (and their hover state) of tiles that stay.
    while (QLayoutItem* item = flow_->takeAt(0))
        delete item;
    std::map<QUuid, CompareTile*> kept;
    for (const QUuid& id : order) {
        auto found = tiles_.find(id);
        CompareTile* tile =
            found != tiles_.end() ? found->second : new CompareTile(controller_, id, content_);
        // A reused tile leaves the old map, so what is still there after the loop belongs to clips
        // no longer shown.
        if (found != tiles_.end())
            tiles_.erase(found);
        kept[id] = tile;
        flow_->addWidget(tile);
        // A child created under a parent that is already visible stays hidden until it is shown.
        tile->show();
    }
    for (auto& [id, tile] : tiles_)
        delete tile;
    tiles_ = std::move(kept);
    order_ = std::move(order);
}

// Works from the grid's own width and height, which the scroll bar does not alter. Changing the
// bar policy can resize the viewport and lead back here through resizeEvent; that second pass
// finds the same sizes and the policy already set, so it ends.
void CompareGrid::refresh() {
    std::vector<CompareLayout::Item> items;
    if (controller_)
        for (const auto& tile : controller_->displayTiles())
            items.push_back(item(tile.video));
    const Sizing sized =
        sizing(items, width(), height(), spacing_, labelHeight_, controller_ ? controller_->tileSize() : 0);
    if (controller_)
        controller_->setCanEnlargeTiles(sized.canEnlarge);
    // The scroll bar comes from the tile size alone, never from the flow's height: a bar the flow asked
    // for would narrow the width the tiles were sized for, wrap a full row and so keep itself, and the
    // same tile size would lay out one way or the other by the way the slider came.
    const Qt::ScrollBarPolicy bar = sized.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar != verticalScrollBarPolicy()) {
        setVerticalScrollBarPolicy(bar);
        // The flow's width changed with the bar, not with the grid: it is laid out again for it.
        flow_->invalidate();
    }
    // Widgets first, then their shapes, both in display order, so that the flow's n-th widget
    // meets its n-th item.
    syncTiles();
    flow_->setItems(std::move(items), sized.tileHeight);
}

// ---- The screen -------------------------------------------------------------------------------------

CompareView::CompareView(const std::vector<AppModel::CompareSource>& sources, std::function<void()> onExit,
                         CompareController::Services services, QWidget* parent)
    : QWidget(parent), onExit_(std::move(onExit)), services_(std::move(services)) {
    setObjectName(QStringLiteral("compareView"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette well = palette();
    well.setColor(QPalette::Window, Theme::pictureWell());
    setPalette(well);
    setAutoFillBackground(true);
    // rebuild fetches this column through layout() and casts it, so it has to exist before the
    // first call and stay a QVBoxLayout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The key actions are made once, before there is a controller, and serve across rebuilds:
    // those that need the controller look it up when they run and cope with null.
    keys_ = new TransportKeysRegistration(this, actions());
    rebuild(sources);
}

// Members are destroyed before the QWidget base deletes its child widgets. Without this call the
// controller would go while the grid and the transport bar still stood.
CompareView::~CompareView() {
    dropController();
}

void CompareView::setSources(const std::vector<AppModel::CompareSource>& sources) {
    rebuild(sources);
}

void CompareView::rebuild(const std::vector<AppModel::CompareSource>& sources) {
    if (controller_) {
        const auto& tiles = controller_->tiles();
        // The urls are compared in order, and std::equal also fails on lists of different length.
        // A change in name, video or sign-off alone therefore keeps the present controller.
        const bool same =
            std::equal(tiles.begin(), tiles.end(), sources.begin(), sources.end(),
                       [](const auto& tile, const auto& source) { return tile.url == source.url; });
        if (same)
            return;
    }
    dropController();
    std::vector<CompareController::Source> clips;
    for (const auto& source : sources)
        clips.push_back({source.url, source.name, source.video, source.signOff});
    // services_ is passed without a move because the next rebuild needs it again.
    controller_ = std::make_unique<CompareController>(std::move(clips), services_);
    auto* column = static_cast<QVBoxLayout*>(layout());
    grid_ = new CompareGrid(controller_.get(), spacing, labelHeight, this);
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    QPalette line = divider_->palette();
    line.setColor(QPalette::Window, Theme::hairline());
    divider_->setPalette(line);
    divider_->setAutoFillBackground(true);
    transport_ = new CompareTransport(controller_.get(), this);
    column->addWidget(grid_, 1);
    column->addWidget(divider_);
    column->addWidget(transport_);
}

void CompareView::dropController() {
    // The widgets go before the model they read; the model stops its players and stills first.
    delete transport_;
    delete divider_;
    delete grid_;
    transport_ = nullptr;
    divider_ = nullptr;
    grid_ = nullptr;
    // On the first rebuild there is no controller yet: the deletes above met null pointers and
    // this part is skipped.
    if (controller_) {
        controller_->tearDown();
        controller_.reset();
        // Its players, decoders and pictures are gone now; what they freed on their threads goes back.
        PictureMemory::giveBackFreePages();
    }
}

TransportActions CompareView::actions() {
    TransportActions actions;
    actions.timecode = [this] {
        if (!controller_)
            return Timecode::fromSeconds(0, 25);
        return controller_->shownTimecode();
    };
    actions.togglePlay = [this] {
        if (controller_)
            controller_->togglePlay();
    };
    actions.shuttle = [this](ShuttleState::Direction direction, bool slow) {
        if (controller_)
            controller_->shuttle().press(direction, slow);
    };
    actions.shuttleStop = [this] {
        if (controller_)
            controller_->shuttle().stop();
    };
    // The shuttle is stopped first so that it does not carry the position on after the step.
    // Negative counts go back: at 2.0 s with an interval of 0.04 s, -1 seeks to 1.96 s.
    actions.step = [this](std::int64_t frames) {
        if (!controller_)
            return;
        controller_->shuttle().stop();
        controller_->seek(controller_->position() +
                          controller_->stepInterval() * static_cast<double>(frames));
    };
    actions.jump = [this](bool toEnd) {
        if (!controller_)
            return;
        controller_->shuttle().stop();
        controller_->seek(toEnd ? controller_->longestDuration() : 0);
    };
    // The cast makes this a floating-point division, so frame 60 at rate 25 becomes 2.4 s rather
    // than 2.
    actions.seek = [this](const Timecode& timecode) {
        if (controller_)
            controller_->seek(static_cast<double>(timecode.frame()) / timecode.rate());
    };
    actions.zoom = [this](ZoomCommand command) {
        if (controller_)
            controller_->zoom(command);
    };
    actions.escape = [this] {
        if (onExit_)
            onExit_();
    };
    return actions;
}

} // namespace trellmoor
