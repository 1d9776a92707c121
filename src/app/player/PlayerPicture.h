#pragma once

// The player's picture: paints the controller's latest frame or still itself, fitted into the widget
// with the video's proportions, and repaints whenever the controller's picture changes. Nothing of the
// picture goes through a video widget, so any number of these can show the same player.

#include <QPointer>
#include <QWidget>

class QPainter;

namespace trellmoor {

class PlayerController;

class PlayerPicture : public QWidget {
    Q_OBJECT
public:
    explicit PlayerPicture(PlayerController* controller, QWidget* parent = nullptr);

    // Where the picture lies inside a widget of `size`: as large as fits, centred, with the video's
    // proportions (or the image's own when the video has no size).
    static QRectF pictureRect(const QSizeF& size, const QSizeF& picture);
    // What is drawn over the player's picture: the captions showing now and the guides, for a picture
    // of `size` whose top-left corner is at the painter's origin.
    static void drawOverlays(QPainter& painter, const PlayerController& controller, const QSizeF& size);

signals:
    // A paint has finished; the benchmark measures a step up to here.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<PlayerController> controller_;
};

} // namespace trellmoor
