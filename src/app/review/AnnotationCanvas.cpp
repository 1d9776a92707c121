/*
 * Collects mouse drags into strokes and paints them over the picture, working in fractions of the
 * widget's size so that a stroke keeps its place when the canvas is resized. A press opens a
 * stroke, moves reshape it through dragPoints, and the release turns it into a draft and emits it.
 * Painting merges the saved strokes, the drafts and the open stroke in that order, so the newest
 * lies on top.
 */
#include "app/review/AnnotationCanvas.h"

#include "app/review/ReviewRules.h"
#include "kit/review/AnnotationRenderer.h"

#include <QMouseEvent>
#include <QPainter>

namespace trellmoor {

AnnotationCanvas::AnnotationCanvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setCursor(Qt::CrossCursor);
}

void AnnotationCanvas::setSavedStrokes(std::vector<AnnotationStroke> strokes) {
    saved_ = std::move(strokes);
    update();
}

void AnnotationCanvas::setDraftStrokes(std::vector<AnnotationStroke> strokes) {
    draft_ = std::move(strokes);
    update();
}

void AnnotationCanvas::setTool(AnnotationTool tool) {
    if (tool == tool_)
        return;
    tool_ = tool;
    // The constructor sets the same attribute to match the initial pointer tool; the two must
    // agree, or drags would never arrive here.
    setAttribute(Qt::WA_TransparentForMouseEvents, tool == AnnotationTool::pointer);
    current_.clear();
    dragging_ = false;
    update();
}

void AnnotationCanvas::setInk(AnnotationStroke::Ink ink) {
    ink_ = ink;
    update();
}

std::optional<AnnotationStroke> AnnotationCanvas::inProgress() const {
    // The pointer has no stroke kind, so nothing is returned for it.
    std::optional<AnnotationStroke::Tool> kind = strokeTool(tool_);
    if (current_.empty() || !kind)
        return std::nullopt;
    AnnotationStroke stroke;
    stroke.id = inProgressID_;
    stroke.tool = *kind;
    stroke.points = current_;
    stroke.ink = ink_;
    return stroke;
}

NormalizedPoint AnnotationCanvas::normalised(const QPointF& location) const {
    return {normalise(location.x(), width()), normalise(location.y(), height())};
}

void AnnotationCanvas::paintEvent(QPaintEvent*) {
    std::vector<AnnotationStroke> strokes = saved_;
    strokes.insert(strokes.end(), draft_.begin(), draft_.end());
    if (auto stroke = inProgress())
        strokes.push_back(*stroke);
    if (strokes.empty())
        return;
    QPainter painter(this);
    AnnotationRenderer::draw(strokes, painter, QRectF(0, 0, width(), height()), 1);
}

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    if (tool_ == AnnotationTool::pointer || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press starts the stroke at once.
    dragging_ = true;
    inProgressID_ = makeUUID();
    start_ = normalised(event->position());
    // The start point serves as both ends here, so a press has a shape before the mouse moves.
    current_ = dragPoints(tool_, {}, start_, start_);
    update();
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    current_ = dragPoints(tool_, current_, start_, normalised(event->position()));
    update();
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = false;
    std::optional<AnnotationStroke> stroke = finishedStroke(tool_, current_, ink_);
    current_.clear();
    if (stroke) {
        // Appended before the signal: a listener that answers with setDraftStrokes then replaces
        // the list, and the stroke is not shown twice.
        draft_.push_back(*stroke);
        emit strokeFinished(*stroke);
    }
    update();
}

} // namespace trellmoor
