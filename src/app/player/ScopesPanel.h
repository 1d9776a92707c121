#pragma once

// The scopes under the picture and the out-of-range highlight over it, both fed from the player's
// newest scope pictures, and the checklists that switch guides and scopes. They keep no state of their
// own: the switches write the player's options and the pictures come from its live scopes.

#include "app/playback/GuidesMenu.h"
#include "app/playback/ScopesFeed.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace trellmoor {

class PlayerController;

// A strip of up to three tiles, in this order and each only while its switch is on: "Waveform" 256
// wide, "RGB parade" 384 wide, "Vectorscope" 128 wide, every box 128 high. A switch that is on before
// its first picture shows its empty box. The out-of-range switch adds no tile. A strip narrower than
// its tiles scrolls them sideways, without a scroll bar: with the wheel (either way) or by dragging.
class ScopesPanel : public QWidget {
    Q_OBJECT
public:
    struct Tile {
        std::string title;
        int width = 0;
        std::optional<QImage> image;
    };
    static constexpr int boxHeight = 128, spacing = 14, padX = 14, padY = 10, titleGap = 4;

    // Follows `controller` (when given): its scope pictures and switches.
    explicit ScopesPanel(PlayerController* controller = nullptr, QWidget* parent = nullptr);

    void setImages(const ScopeImages& images);
    void setOptions(const ScopeOptions& options);
    static std::vector<Tile> tiles(const ScopeImages& images, const ScopeOptions& options);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How far the tiles are scrolled to the left, 0 … maxScrollOffset().
    int scrollOffset() const { return offset_; }
    int maxScrollOffset() const;
    void setScrollOffset(int offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int titleHeight() const;
    QFont titleFont() const;
    // The tiles side by side, from the first tile's left edge to the last one's right edge.
    int contentWidth() const;

    QPointer<PlayerController> controller_;
    ScopeImages images_;
    ScopeOptions options_;
    int offset_ = 0;
    int dragStartX_ = 0;
    int dragStartOffset_ = 0;
};

// The out-of-range highlight stretched over the whole widget, pixels kept sharp; nothing without a
// picture. Lets the mouse through to the picture below.
class OutOfRangeOverlay : public QWidget {
    Q_OBJECT
public:
    explicit OutOfRangeOverlay(PlayerController* controller = nullptr, QWidget* parent = nullptr);
    void setImage(const std::optional<QImage>& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> image_;
};

// Fills `menu` with checklist items: checkable actions that call `toggle` with the item's id and its new
// state, separators, and headings (a section title inside a context menu, `inMenu`; a caption line in a
// pop-over). Disabled items still show whether they are on.
void fillChecklistMenu(QMenu& menu, const std::vector<ChecklistItem>& items, bool inMenu,
                       const std::function<void(const std::string& id, bool on)>& toggle);

// The picture's context menu at `globalPos`: the guides and scopes switches of `controller`'s file,
// applied to the controller if it still exists when one is flipped.
void execPictureMenu(PlayerController& controller, QWidget* parent, const QPoint& globalPos);

// A menu that stays open while its checkboxes are flipped; anything else closes it as usual.
class ChecklistPopup : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The "Guides" and "Scopes" buttons: the title and a chevron; pressing it opens a checklist of the
// current items under it, which stays open while switches are flipped and follows the button when the
// window moves it (a scope switched on pushes the transport bar down), or closes when the button goes.
// The owner feeds the items and the symbol name on every change of its options and applies the flips.
class ChecklistButton : public QToolButton {
    Q_OBJECT
public:
    explicit ChecklistButton(const QString& title, QWidget* parent = nullptr);

    void setItems(std::vector<ChecklistItem> items, const std::string& symbol);
    const std::string& symbol() const { return symbol_; }
    // Draws a symbol name as an icon (the window's symbol set); without it the button shows only text.
    void setIconProvider(std::function<QIcon(const std::string& symbol)> provider);
    // The open checklist, or null while it is closed.
    ChecklistPopup* popup() const { return popup_; }

signals:
    void toggled(const std::string& id, bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void open();
    // Moves the open checklist by as much as the button moved on screen.
    void follow();
    void stopFollowing();

    std::vector<ChecklistItem> items_;
    std::string symbol_;
    std::function<QIcon(const std::string&)> iconProvider_;
    QPointer<ChecklistPopup> popup_;
    // Where the open checklist hangs from: the button's bottom left on screen.
    QPoint anchor_;
    // The button and its ancestors, whose moves move the button.
    std::vector<QPointer<QWidget>> watched_;
};

// The scope switches' button bound to a player: its checklist writes the player's scope options.
ChecklistButton* scopesButton(PlayerController* controller, QWidget* parent = nullptr);
// The guide switches' button bound to a player, for its picture's shape and detected picture.
ChecklistButton* guidesButton(PlayerController* controller, QWidget* parent = nullptr);

} // namespace trellmoor
