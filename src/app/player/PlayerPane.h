#pragma once

// The picture of one player inside the window: the controller's latest frame, zoomed and panned, with
// the captions, the guides, the ring of the chosen finding and the out-of-range highlight over it, on
// the picture well; under it the frame-stepper note, the scopes strip and the transport bar. In the
// report the pane has a resize edge along its bottom that writes the stored picture height. Files
// dropped on the picture go to the player (the first caption file) and to the list (the others).

#include "app/playback/ZoomState.h"
#include "kit/base/Geometry.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace trellmoor {

class OutOfRangeOverlay;
class PlayerController;
class ScopesPanel;
class TransportBar;

namespace PaneGeometry {

// Padding around the viewport, on every side.
inline constexpr double padding = 18;
inline constexpr double resizeEdgeHeight = 12;
inline constexpr double minPictureHeight = 180;
inline constexpr double maxPictureHeight = 1000;

// The ring around a finding's box on a picture of `size`: the box padded by max(0.8 % of the width,
// 6) and max(1.2 % of the height, 5); its corners are half the shorter side round.
QRectF findingRing(const NormalizedRect& box, const QSizeF& size);
// The height a drag of the resize edge writes: the height at the press plus the pointer's way down,
// within 180 … 1000.
double draggedHeight(double startHeight, double startY, double y);

} // namespace PaneGeometry

namespace DroppedFiles {

struct Split {
    // The first caption file of the drop; further ones are ignored.
    std::optional<std::filesystem::path> captions;
    // Every other file, in order.
    std::vector<std::filesystem::path> others;
    bool operator==(const Split&) const = default;
};
// Caption files by their extension in any case.
Split split(const std::vector<std::filesystem::path>& files);

} // namespace DroppedFiles

// An opacity that eases out to each new target instead of switching; it switches at once while the
// window's animations are off. `changed` runs after every step.
class OpacityFade : public QObject {
public:
    OpacityFade(int durationMs, std::function<void()> changed, QObject* parent);

    double value() const { return value_; }
    // Eases from the value now shown to `target`; a running fade turns round where it is.
    void fadeTo(double target);
    // Shows `value` at once, ending any fade.
    void set(double value);

private:
    QVariantAnimation animation_;
    std::function<void()> changed_;
    double value_ = 0;
    // Set while the animation is being re-aimed, whose intermediate values are not shown.
    bool steering_ = false;
};

// The zoomed, panned picture box inside the viewport; paints the picture and its overlays and turns
// double-clicks and drags into zoom and pan. Its children (the out-of-range highlight, the drawing
// canvas) are laid over the zoomed picture box.
class PictureViewport : public QWidget {
    Q_OBJECT
public:
    explicit PictureViewport(PlayerController* controller, QWidget* parent = nullptr);

    // The picture box inside the viewport, zoomed and panned.
    QRectF pictureBox() const;
    // Lays a widget over the picture box, under the canvas: it follows the zoom.
    void addOverlay(QWidget* overlay);
    // A small indicator in the middle of the viewport, shown while there is no picture yet (the media
    // framework or the first still is still being prepared).
    void setPreparingIndicator(QWidget* indicator);
    bool showsPreparing() const { return preparing_ && !preparing_->isHidden(); }
    bool dropTargeted() const { return dropTargeted_; }
    // The drop outline's opacity now: it fades in while files hover and out when they leave.
    double dropOutlineOpacity() const { return dropFade_->value(); }
    // The finding ring's opacity now: it fades in each time the ring comes into view and goes at once
    // when the ring leaves.
    double ringOpacity() const { return ringFade_->value(); }

    // Files dropped on the picture that are not caption files.
    std::function<void(const std::vector<std::filesystem::path>&)> onAddFiles;
    // Takes a drop of files, as a drop on the picture does.
    void dropFiles(const std::vector<std::filesystem::path>& files);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeOverlays();
    void followPreparing();
    bool canPan() const;
    void setDropTargeted(bool targeted);
    // Starts the ring's fade when it comes into view and hides it at once when it leaves.
    void followRing();
    // The ring's area in the viewport, with room for its strokes.
    QRect ringArea() const;

    QPointer<PlayerController> controller_;
    std::vector<QPointer<QWidget>> overlays_;
    QPointer<QWidget> preparing_;
    bool dropTargeted_ = false;
    OpacityFade* dropFade_ = nullptr;
    OpacityFade* ringFade_ = nullptr;
    bool ringInView_ = false;
    bool pressed_ = false;
    bool panning_ = false;
    QPointF pressAt_;
    ZoomState::Size panAtDragStart_;
};

class PlayerPane : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The most height the picture may take; none = no cap.
        std::optional<double> maxPictureHeight;
        // With a height link the pane shows the resize edge, which writes the dragged height here.
        std::function<void(double)> setPictureHeight;
        bool isFocused = false;
        std::function<void()> onToggleFocus;
        std::function<void()> onFullScreen;
        std::function<void(const std::vector<std::filesystem::path>&)> onAddFiles;
    };

    PlayerPane(PlayerController* controller, Options options, QWidget* parent = nullptr);

    PlayerController* controller() const;
    PictureViewport* viewport() const { return viewport_; }
    TransportBar* transportBar() const { return bar_; }
    ScopesPanel* scopesPanel() const { return scopes_; }
    QLabel* stepperNote() const { return note_; }
    // Why the last caption choice (a file dropped on the picture or chosen in the More menu) did not
    // reach the disk; hidden while there is no such failure.
    QLabel* captionsFailure() const { return captionsFailure_; }
    OutOfRangeOverlay* outOfRangeOverlay() const { return outOfRange_; }
    // The drawing canvas over the picture, on top of every overlay (given by the window's views).
    void setCanvas(QWidget* canvas);
    // The indicator shown while the picture is prepared (given by the window's views).
    void setPreparingIndicator(QWidget* indicator) { viewport_->setPreparingIndicator(indicator); }
    // A new cap (the stored height changed).
    void setMaxPictureHeight(std::optional<double> height);
    const std::optional<double>& maxPictureHeight() const { return options_.maxPictureHeight; }
    bool hasResizeEdge() const { return resizeEdge_ != nullptr; }
    QWidget* resizeEdge() const { return resizeEdge_; }
    bool resizeEdgeHovered() const { return edgeHovered_; }
    // The pane's outline while the pointer is over the resize edge: opacity 0.55, fading in and out.
    double resizeEdgeOutlineOpacity() const { return edgeFade_->value(); }

    // The viewport for an available width (the pane's width less the padding).
    ZoomState::Size viewportSize() const;
    // The pane's height at a width apart from the picture: padding, notes, scopes and bar.
    int chromeHeight(int width) const;

    static constexpr const char* stepperNoteText =
        "This format cannot play here. It steps frame by frame instead. Stills and guides work as usual.";
    // The note over a file that steps: why it steps, from how long its sound plays before its picture
    // (0 for a file whose format is the reason).
    static std::string stepperNote(double soundLead);

    // The pane's height at a width: it keeps itself at that height (layouts that share height out
    // between rows would otherwise squeeze or pad it).
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class ResizeEdge;
    ZoomState::Size viewportFor(double paneWidth) const;
    void relayout();
    // Tells the player's zoom the viewport it fits the picture into, while this pane is the one shown.
    void reportViewport();
    void follow();
    void fitHeight();
    void setEdgeHovered(bool hovered);

    QPointer<PlayerController> controller_;
    Options options_;
    PictureViewport* viewport_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* captionsFailure_ = nullptr;
    ScopesPanel* scopes_ = nullptr;
    OutOfRangeOverlay* outOfRange_ = nullptr;
    TransportBar* bar_ = nullptr;
    QWidget* resizeEdge_ = nullptr;
    bool edgeHovered_ = false;
    OpacityFade* edgeFade_ = nullptr;
};

} // namespace trellmoor
