#pragma once

// The compare screen: several analysed cuts side by side in a scrolling grid of tiles above a transport
// bar, played in step. The screen owns one compare model while it is shown and builds a new one when the
// list of compared files changes; every control calls that model. `CompareFlow` places the tiles in
// centred rows of one aspect family each, `CompareGrid` works out how high the tiles are from the space
// it has and the model's tile size.

#include "app/model/AppModel.h"
#include "app/playback/CompareController.h"
#include "app/playback/CompareLayout.h"
#include "app/player/TransportKeys.h"

#include <QLayout>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace trellmoor {

class CompareTile;
class CompareTransport;
class TransportKeysRegistration;

// Places its items with the compare layout: the n-th item takes the n-th placement's picture frame plus
// the label band under it. Its own contents margins pad the tiles on every side.
class CompareFlow : public QLayout {
    Q_OBJECT
public:
    explicit CompareFlow(QWidget* parent = nullptr);
    ~CompareFlow() override;

    // The tiles to place (one per item added, in order), the picture height to aim at, the gap between
    // tiles and rows, and the band under each picture that holds its name row.
    void setItems(std::vector<CompareLayout::Item> items, double tileHeight);
    void setTileSpacing(double spacing) { spacing_ = spacing; }
    void setLabelHeight(double labelHeight) { labelHeight_ = labelHeight; }
    const std::vector<CompareLayout::Item>& items() const { return items_; }
    double tileHeight() const { return tileHeight_; }

    // The placements for a width (the width inside the margins), without margins.
    CompareLayout::Layout place(double width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(children_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

    // The width laid out when nothing offers one.
    static constexpr int defaultWidth = 800;

private:
    std::vector<QLayoutItem*> children_;
    std::vector<CompareLayout::Item> items_;
    double tileHeight_ = CompareLayout::minimumHeight;
    double spacing_ = 12;
    double labelHeight_ = 25;
};

// The scrolling tile area.
class CompareGrid : public QScrollArea {
    Q_OBJECT
public:
    struct Sizing {
        double tileHeight = 0;
        // The tiles can grow by more than a point beyond the height at which all of them fit.
        bool canEnlarge = false;
        // At that height the tiles need more than the grid's height, so the grid scrolls.
        bool scrolls = false;
    };
    // From the grid's size `width` × `height`: the tile height between the height at which every tile
    // fits (tile size 0) and the largest one (tile size 1).
    static Sizing sizing(const std::vector<CompareLayout::Item>& items, double width, double height,
                         double spacing, double labelHeight, double tileSize);
    // One item per tile: the rank of its aspect family and its width ÷ height (16:9 without a height).
    static CompareLayout::Item item(const VideoSummary& video);

    CompareGrid(CompareController* controller, double spacing, double labelHeight, QWidget* parent = nullptr);

    CompareFlow* flow() const { return flow_; }
    // The tiles in display order.
    std::vector<CompareTile*> tiles() const;
    // Lays the tiles out again for the present size, tiles and tile size.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void syncTiles();

    QPointer<CompareController> controller_;
    double spacing_;
    double labelHeight_;
    QWidget* content_ = nullptr;
    CompareFlow* flow_ = nullptr;
    std::vector<QUuid> order_;
    std::map<QUuid, CompareTile*> tiles_;
};

// The root of the screen.
class CompareView : public QWidget {
    Q_OBJECT
public:
    static constexpr double spacing = 12;
    static constexpr double labelHeight = 25;

    CompareView(const std::vector<AppModel::CompareSource>& sources, std::function<void()> onExit,
                CompareController::Services services = CompareController::Services::real(),
                QWidget* parent = nullptr);
    // Stops every player and still of the model before it goes.
    ~CompareView() override;

    // Keeps the model when the files and their order are the same; otherwise builds a new one.
    void setSources(const std::vector<AppModel::CompareSource>& sources);

    CompareController* controller() const { return controller_.get(); }
    CompareGrid* grid() const { return grid_; }
    CompareTransport* transport() const { return transport_; }
    // What the keyboard does on this screen.
    TransportActions actions();

private:
    void rebuild(const std::vector<AppModel::CompareSource>& sources);
    void dropController();

    std::function<void()> onExit_;
    CompareController::Services services_;
    std::unique_ptr<CompareController> controller_;
    CompareGrid* grid_ = nullptr;
    QWidget* divider_ = nullptr;
    CompareTransport* transport_ = nullptr;
    TransportKeysRegistration* keys_ = nullptr;
};

} // namespace trellmoor
