#pragma once

// The transparent drawing surface laid exactly over the fitted picture. It shows the saved drawings of
// the frame, then the draft ones, then the stroke under the mouse; with a drawing tool it turns drags
// into strokes in fractions of the picture, with the pointer it lets every mouse event through to the
// picture below (pan and zoom). It never removes or edits strokes: the caller owns both lists.

#include "app/playback/AnnotationTool.h"
#include "kit/review/ReviewComment.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace trellmoor {

class AnnotationCanvas : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationCanvas(QWidget* parent = nullptr);

    void setSavedStrokes(std::vector<AnnotationStroke> strokes);
    void setDraftStrokes(std::vector<AnnotationStroke> strokes);
    // The pointer makes the canvas transparent to the mouse; a tool change mid-drag drops the drag.
    void setTool(AnnotationTool tool);
    void setInk(AnnotationStroke::Ink ink);

    const std::vector<AnnotationStroke>& savedStrokes() const { return saved_; }
    const std::vector<AnnotationStroke>& draftStrokes() const { return draft_; }
    AnnotationTool tool() const { return tool_; }
    AnnotationStroke::Ink ink() const { return ink_; }
    // The points of the stroke being drawn; empty between drags.
    const std::vector<NormalizedPoint>& current() const { return current_; }
    // The stroke being drawn in its final tool and ink, or nothing.
    std::optional<AnnotationStroke> inProgress() const;

signals:
    // A drag ended with a stroke, already appended to the draft strokes shown: the caller adds it to
    // its own draft.
    void strokeFinished(const AnnotationStroke& stroke);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    NormalizedPoint normalised(const QPointF& location) const;

    std::vector<AnnotationStroke> saved_;
    std::vector<AnnotationStroke> draft_;
    AnnotationTool tool_ = AnnotationTool::pointer;
    AnnotationStroke::Ink ink_ = AnnotationStroke::Ink::red;
    std::vector<NormalizedPoint> current_;
    bool dragging_ = false;
    NormalizedPoint start_;
    // The id of the stroke being drawn, fixed for the whole drag.
    std::string inProgressID_;
};

} // namespace trellmoor
