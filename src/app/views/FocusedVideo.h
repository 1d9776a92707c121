#pragma once

// The picture given the whole window: a one-line header with the file's name over the player's pane,
// on the picture well out to every edge. Escape, like the pane's focus toggle, goes back to the report
// of the same file with the same player. The page never makes a player; it shows the model's.

#include "app/model/AppModel.h"

#include <QWidget>

namespace trellmoor {

// A one-line label that shortens its text in the middle when it does not fit.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // The text as drawn at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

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
