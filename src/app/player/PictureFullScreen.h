#pragma once

// The player's picture alone on a frameless black window over the whole screen of the window it was
// opened from (the primary screen when there is none), with the same guides, captions and out-of-range
// highlight as the pane and the same keys; Escape and Ctrl+F close it. The window hides while the
// application is inactive and comes back with it; closing gives the focus back to the host window.

#include "app/model/Seams.h"

#include <QPointer>
#include <QWidget>

namespace trellmoor {

class PlayerController;
class TransportKeysRegistration;

// The picture fitted into the full-screen window: the whole window without a usable video size.
QSizeF fitted(const QSizeF& window, std::int64_t videoWidth, std::int64_t videoHeight);

// What the full-screen window shows.
class FullScreenView : public QWidget {
    Q_OBJECT
public:
    FullScreenView(PlayerController* controller, std::function<void()> onExit, QWidget* parent = nullptr);
    // Where the picture lies in the window.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<PlayerController> controller_;
    QWidget* outOfRange_ = nullptr;
    TransportKeysRegistration* keys_ = nullptr;
};

class PictureFullScreen : public QObject, public FullScreenPicture {
    Q_OBJECT
public:
    explicit PictureFullScreen(QObject* parent = nullptr);
    ~PictureFullScreen() override;

    bool isOpen() const override { return window_ != nullptr; }
    // Over the application's active window, when there is one.
    void open(PlayerHandle& player) override;
    void open(PlayerController& controller, QWidget* host);
    void close(PlayerHandle* player) override;

    QWidget* window() const { return window_; }
    QWidget* host() const { return host_; }

private:
    void followApplicationState(Qt::ApplicationState state);

    QPointer<QWidget> window_;
    QPointer<QWidget> host_;
};

} // namespace trellmoor
