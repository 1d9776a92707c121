#pragma once

// The picture given the whole window: a one-line header with the file's name over the player's pane,
// on the picture well out to every edge. Escape, like the pane's focus toggle, goes back to the report
// of the same file with the same player. The page never makes a player; it shows the model's.

#include "app/model/AppModel.h"
#include "app/widgets/MiddleElidedLabel.h"

#include <QWidget>

namespace trellmoor {

class FocusedVideo : public QWidget {
    Q_OBJECT
public:
    FocusedVideo(AppModel& model, QWidget* parent = nullptr);

    MiddleElidedLabel* title() const { return title_; }
    QWidget* pane() const { return pane_; }
    // What the focus toggle and Escape do: back to the report.
    void leave();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    MiddleElidedLabel* title_;
    QWidget* pane_;
};

} // namespace trellmoor
