#pragma once

// The model's player pane where the window shows it: in the report, under a cap the user drags (the
// stored "videoHeight"), or given the whole window in the focused mode. It follows the model's player,
// making the pane again for a new one, and offers the player's keys to its window while it is shown.

#include "app/model/AppModel.h"

#include <QWidget>

#include <functional>

namespace trellmoor {

class PlayerPane;
class TransportKeysRegistration;

class PlayerPaneHost : public QWidget {
    Q_OBJECT
public:
    enum class Mode { report, focused };
    // `onEscape` is the focused mode's way back to the report; the report has none.
    PlayerPaneHost(AppModel& model, Mode mode, std::function<void()> onEscape = nullptr,
                   QWidget* parent = nullptr);

    // The pane of the model's player; null while the model has no player that paints a picture.
    PlayerPane* pane() const { return pane_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    // The focused mode: the picture no higher than the page leaves room for, bar included.
    void fitToHeight();

    AppModel& model_;
    const Mode mode_;
    std::function<void()> onEscape_;
    PlayerHandle* shown_ = nullptr;
    PlayerPane* pane_ = nullptr;
    QWidget* standIn_ = nullptr;
    TransportKeysRegistration* keys_ = nullptr;
};

} // namespace trellmoor
