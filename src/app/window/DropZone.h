#pragma once

// What invites a drop: the drop zone that fills the window while the list is empty, and the "Drop more
// files" row at the end of the list. Both turn to the accent colour while a drag with files is over
// the window, over 0.12 s.

#include "app/model/AppModel.h"

#include "app/widgets/StyledLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace trellmoor {

class WindowActions;

// A rounded rectangle outlined inside its edge with a dashed line; dash and gap lengths in pixels.
void paintDashedOutline(QPainter& painter, const QRectF& box, double radius, double width, double dash,
                        double gap, const QColor& colour);
// The "Drop more files" row, `highlight` from 0 (resting) to 1 (a drag is over the window).
void paintDropHint(QPainter& painter, const QRectF& box, double highlight);

// Animates a highlight between 0 and 1 with an ease-out over 0.12 s (at once while animations are off).
class Highlight : public QObject {
    Q_OBJECT
public:
    explicit Highlight(QObject* parent = nullptr);
    void setTargeted(bool targeted);
    bool targeted() const { return targeted_; }
    double value() const { return value_; }

signals:
    void changed();

private:
    bool targeted_ = false;
    double value_ = 0;
    QVariantAnimation animation_;
};

class DropZone : public QWidget {
    Q_OBJECT
public:
    DropZone(AppModel& model, WindowActions& actions, QWidget* parent = nullptr);

    void setTargeted(bool targeted);
    bool targeted() const { return highlight_.targeted(); }

    // For tests: the profile error, the ffmpeg notice and the "Choose Files" button.
    QLabel* profileErrorLabel() const { return profileError_; }
    QLabel* toolNoticeLabel() const { return toolNotice_; }
    QPushButton* chooseFilesButton() const { return chooseFiles_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshNotices();
    void refreshSymbol();

    AppModel& model_;
    Highlight highlight_;
    QLabel* symbol_;
    StyledLabel* profileError_;
    QWidget* profileErrorRow_;
    QLabel* toolNotice_;
    QWidget* toolNoticeRow_;
    QPushButton* chooseFiles_;
};

// The text under the drop zone when ffmpeg or ffprobe cannot be found.
inline constexpr const char* toolMissingNotice =
    "ffmpeg was not found. Install it with: sudo apt install ffmpeg";

} // namespace trellmoor
