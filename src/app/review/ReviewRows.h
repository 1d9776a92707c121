#pragma once

// The two rows of the comments panel's list: a review note (timecode, drawing badge, text, and a delete
// button while the pointer is over it) and a detected event (verdict symbol, frame span, text wrapped
// onto as many lines as it needs). A row decides nothing: a click anywhere runs its select action.

#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace trellmoor {

class StyledLabel;

// What both rows share: the selection tint and the click on the whole row.
class ReviewRow : public QWidget {
    Q_OBJECT
public:
    explicit ReviewRow(std::function<void()> onSelect, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onSelect_;
    bool selected_ = false;
    bool pressed_ = false;
};

class CommentRow : public ReviewRow {
    Q_OBJECT
public:
    CommentRow(const ReviewComment& comment, bool selected, std::function<void()> onSelect,
               std::function<void()> onDelete, QWidget* parent = nullptr);
    void setSelected(bool selected) override;

    const ReviewComment& comment() const { return comment_; }
    bool hovering() const { return hovering_; }
    StyledLabel* timecodeLabel() const { return timecode_; }
    // Null without strokes, and without text.
    QLabel* badge() const { return badge_; }
    StyledLabel* textLabel() const { return text_; }
    QToolButton* trashButton() const { return trash_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    ReviewComment comment_;
    bool hovering_ = false;
    StyledLabel* timecode_;
    QLabel* badge_ = nullptr;
    StyledLabel* text_ = nullptr;
    QToolButton* trash_;
};

class EventRow : public ReviewRow {
    Q_OBJECT
public:
    EventRow(const SignalEvent& event, double frameRate, bool selected, std::function<void()> onSelect,
             QWidget* parent = nullptr);
    void setSelected(bool selected) override;

    const SignalEvent& event() const { return event_; }
    QLabel* symbol() const { return symbol_; }
    StyledLabel* spanLabel() const { return span_; }
    StyledLabel* textLabel() const { return text_; }

private:
    SignalEvent event_;
    QLabel* symbol_;
    StyledLabel* span_;
    StyledLabel* text_;
};

// The verdict symbol of an event row: "checkmark.circle", "exclamationmark.triangle",
// "exclamationmark.octagon" or "info.circle".
const char* eventSymbol(Verdict verdict);

} // namespace trellmoor
