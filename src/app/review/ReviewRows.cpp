/*
 * Builds the rows of the review list and handles their painting and clicks: a common base, a row
 * for a written note and a row for a detected event. Each constructor lays out its row once from
 * the data it is given. User actions leave through callbacks: a click on the row or its trash
 * button runs the function passed in, and the row changes no review data itself. Selection comes
 * the other way, through setSelected, which updates the background tint and the colour of the
 * position text; a click alone does not alter it.
 */
#include "app/review/ReviewRows.h"

#include "app/review/ReviewRules.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace trellmoor {

namespace {

QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 9, 14, 9);
    layout->setSpacing(8);
    return layout;
}

QVBoxLayout* linesColumn() {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    return column;
}

// Used by the constructors and by setSelected, so a row built selected looks the same as one
// selected later.
Style::ColorRole positionColour(bool selected) {
    return selected ? Style::ColorRole::accent : Style::ColorRole::secondary;
}

// The caption style's size: the height of a symbol set in it.
int captionSymbolSize() {
    return QFontMetrics(Style::font(Style::TextStyle::caption)).height();
}

} // namespace

ReviewRow::ReviewRow(std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ReviewRow::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

// An unselected row paints nothing, leaving the background behind it visible. The tint goes under
// the labels, since child widgets paint after their parent.
void ReviewRow::paintEvent(QPaintEvent*) {
    if (!selected_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Style::faded(Style::accent(), 0.14));
}

// The base handler is not called because it would ignore the press and pass it to the parent;
// keeping it makes this row receive the release too.
void ReviewRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

// A click needs a left press followed by a left release inside the row. Pressing and then dragging
// out selects nothing, and so does pressing another button in between, which clears the flag. The
// flag is reset before the callback runs.
void ReviewRow::mouseReleaseEvent(QMouseEvent* event) {
    bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && onSelect_)
        onSelect_();
}

CommentRow::CommentRow(const ReviewComment& comment, bool selected, std::function<void()> onSelect,
                       std::function<void()> onDelete, QWidget* parent)
    : ReviewRow(std::move(onSelect), parent), comment_(comment) {
    auto* row = rowLayout(this);
    auto* lines = linesColumn();
    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(6);
    timecode_ = new StyledLabel(QString::fromStdString(comment.timecode().text()), Style::TextStyle::caption,
                                positionColour(selected), this);
    timecode_->setMonospaced(true);
    first->addWidget(timecode_);
    // The badge exists only for a note with strokes and the text label only for one with words, so
    // a drawing without words gives a single line of timecode and badge.
    if (!comment.strokes.empty()) {
        badge_ = new QLabel(this);
        int size = QFontMetrics(Style::font(Style::TextStyle::caption2)).height();
        badge_->setPixmap(Symbols::pixmap("scribble", size, Style::color(Style::ColorRole::tertiary),
                                          Symbols::Weight::regular, devicePixelRatioF()));
        badge_->setToolTip(QString());
        first->addWidget(badge_);
    }
    first->addStretch(1);
    lines->addLayout(first);
    if (!comment.text.empty()) {
        text_ = new StyledLabel(QString::fromStdString(comment.text), Style::TextStyle::callout,
                                Style::ColorRole::primary, this);
        text_->setWordWrap(true);
        // Markup typed in a note appears as typed instead of being detected as rich text.
        text_->setTextFormat(Qt::PlainText);
        lines->addWidget(text_);
    }
    row->addLayout(lines, 1);

    trash_ = new QToolButton(this);
    trash_->setAutoRaise(true);
    trash_->setIcon(Symbols::icon("trash", Style::color(Style::ColorRole::secondary)));
    trash_->setToolTip(QStringLiteral("Delete this comment"));
    trash_->setAccessibleName(QStringLiteral("Delete this comment"));
    // Clicking the button leaves the keyboard focus where it was.
    trash_->setFocusPolicy(Qt::NoFocus);
    // Keeps its place while hidden, so the text does not reflow under the pointer.
    QSizePolicy keep = trash_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    trash_->setSizePolicy(keep);
    trash_->hide();
    // The button handles its own mouse events, so deleting does not also select the row.
    connect(trash_, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    row->addWidget(trash_, 0, Qt::AlignTop);
    // Only the background tint is left to set, as the timecode already got its colour above.
    ReviewRow::setSelected(selected);
}

void CommentRow::setSelected(bool selected) {
    ReviewRow::setSelected(selected);
    timecode_->setColorRole(positionColour(selected));
}

void CommentRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    ReviewRow::enterEvent(event);
}

void CommentRow::leaveEvent(QEvent* event) {
    setHovering(false);
    ReviewRow::leaveEvent(event);
}

// Moving from the row onto the trash button sends the row no leave event, so the button stays
// visible while it is being clicked.
void CommentRow::setHovering(bool hovering) {
    hovering_ = hovering;
    trash_->setVisible(hovering);
}

const char* eventSymbol(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return "checkmark.circle";
    case Verdict::warn:
        return "exclamationmark.triangle";
    case Verdict::fail:
        return "exclamationmark.octagon";
    case Verdict::info:
        return "info.circle";
    }
    // Reached only by a value outside the four cases.
    return "info.circle";
}

EventRow::EventRow(const SignalEvent& event, double frameRate, bool selected, std::function<void()> onSelect,
                   QWidget* parent)
    : ReviewRow(std::move(onSelect), parent), event_(event) {
    auto* row = rowLayout(this);
    symbol_ = new QLabel(this);
    int size = captionSymbolSize();
    symbol_->setPixmap(Symbols::pixmap(eventSymbol(event.verdict), size,
                                       Style::color(eventTint(event.verdict)), Symbols::Weight::regular,
                                       devicePixelRatioF()));
    // A fixed width aligns the text of all event rows whatever the symbol's own width: it starts
    // at 14 margin + 14 symbol + 8 spacing = 36 pixels.
    symbol_->setFixedWidth(14);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol_->setContentsMargins(0, 1, 0, 0);
    row->addWidget(symbol_, 0, Qt::AlignTop);

    auto* lines = linesColumn();
    // The span is worded once from the given frame rate, so a different rate needs a new row.
    span_ = new StyledLabel(QString::fromStdString(span(event, frameRate)), Style::TextStyle::caption,
                            positionColour(selected), this);
    span_->setMonospaced(true);
    lines->addWidget(span_);
    text_ = new StyledLabel(QString::fromStdString(event.text), Style::TextStyle::callout,
                            Style::ColorRole::primary, this);
    text_->setTextFormat(Qt::PlainText);
    // Wrapped to the row's width and as tall as the wrapped text: the layout asks the height for the
    // width it gives.
    text_->setWordWrap(true);
    lines->addWidget(text_);
    row->addLayout(lines, 1);
    ReviewRow::setSelected(selected);
}

void EventRow::setSelected(bool selected) {
    ReviewRow::setSelected(selected);
    span_->setColorRole(positionColour(selected));
}

} // namespace trellmoor
