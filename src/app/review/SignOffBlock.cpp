/*
 * Shows the sign-off decision of a file and lets the user change it. A click on a decision button
 * goes through clicked to decide, which hands the decision to the review side, calls the owner's
 * callback and ends in refresh. The buttons never switch themselves: refresh sets their state from
 * the record, so they show what was recorded and not what was clicked. The review side is asked
 * for anew each time and no pointer to it is kept between calls.
 */
#include "app/review/SignOffBlock.h"

#include "app/model/Appearance.h"
#include "app/review/ReviewRules.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace trellmoor {

SignOffButton::SignOffButton(ReviewSignOff::Decision decision, QWidget* parent)
    : QAbstractButton(parent), decision_(decision) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, where it shows its focus ring; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Fills in the title, accessible name and tooltip, so the button has a size and a text before
    // the first refresh.
    setCurrent(false);
}

void SignOffButton::setCurrent(bool current) {
    current_ = current;
    QString title = QString::fromStdString(signOffTitle(decision_, current));
    setText(title);
    setAccessibleName(title);
    setToolTip(QString::fromStdString(signOffHelp(decision_, current)));
    // The title and its weight both depend on the state, so the preferred width changes with it
    // and the layout has to be told.
    updateGeometry();
    update();
}

QFont SignOffButton::titleFont() const {
    return Style::font(Style::TextStyle::caption, current_ ? QFont::DemiBold : QFont::Normal);
}

QSize SignOffButton::sizeHint() const {
    QFontMetrics metrics(titleFont());
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 10};
}

QSize SignOffButton::minimumSizeHint() const {
    // Wide enough for the title in either weight, so choosing the button never lets it spill over.
    int widest = 0;
    for (bool current : {false, true}) {
        const QString title = QString::fromStdString(signOffTitle(decision_, current));
        const QFont font = Style::font(Style::TextStyle::caption, current ? QFont::DemiBold : QFont::Normal);
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(title));
    }
    // Leaves 4 pixels on each side of the wider title, against 8 in sizeHint, so a narrow panel
    // can squeeze the button without cutting its text.
    return {widest + 8, sizeHint().height()};
}

void SignOffButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor tint = Style::color(signOffTint(decision_));
    // A 1 pixel pen is centred on its path; moving the path in by half a pixel keeps the whole
    // outline inside the widget and sharp.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, current_ ? tint : Theme::raised());
    painter.setPen(QPen(current_ ? tint : Theme::hairline(), 1));
    painter.drawPath(shape);
    painter.setFont(titleFont());
    painter.setPen(current_ ? QColor::fromRgbF(0, 0, 0, 0.86) : Style::color(Style::ColorRole::secondary));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        Style::drawFocusRing(painter, QRectF(rect()), 6);
}

SignOffBlock::SignOffBlock(std::function<ReviewSide*()> side, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), side_(std::move(side)), onChange_(std::move(onChange)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(9);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    approve_ = new SignOffButton(ReviewSignOff::Decision::approved, this);
    revisions_ = new SignOffButton(ReviewSignOff::Decision::needsRevisions, this);
    // Equal stretch factors share the spare width evenly between the two buttons.
    buttons->addWidget(approve_, 1);
    buttons->addWidget(revisions_, 1);
    column->addLayout(buttons);
    connect(approve_, &QAbstractButton::clicked, this, [this] { clicked(approve_); });
    connect(revisions_, &QAbstractButton::clicked, this, [this] { clicked(revisions_); });

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // The detail line wraps onto two lines at most and is cut after the second.
    status_ = new ClampedLabel(Style::TextStyle::caption2, Style::ColorRole::tertiary, 2, this);
    second->addWidget(status_, 1, Qt::AlignTop);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setFont(Style::font(Style::TextStyle::caption2));
    clear_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(Style::accent().name()));
    // Goes straight to decide with no value, so it withdraws whichever decision is current.
    connect(clear_, &QPushButton::clicked, this, [this] { decide(std::nullopt); });
    second->addWidget(clear_, 0, Qt::AlignTop);
    column->addLayout(second);
    // A decision that did not reach the disk is told under the buttons, which show what is on disk.
    failure_ = new StyledLabel("", Style::TextStyle::caption2, Style::ColorRole::fail, this);
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->hide();
    column->addWidget(failure_);
    // This calls the side callback from within the constructor, so it must be ready to use when
    // the block is created.
    refresh();
}

void SignOffBlock::refresh() {
    ReviewSide* side = side_ ? side_() : nullptr;
    // Two levels of absence meet here: the pointer is null without a review side, and the optional
    // it points to is empty without a record. Both read as not signed off with no notes.
    const std::optional<FileReview>* review = side ? &side->record() : nullptr;
    std::optional<ReviewSignOff> signOff = review && *review ? (*review)->signOff : std::nullopt;
    std::optional<ReviewSignOff::Decision> decision;
    if (signOff)
        decision = signOff->decision;
    // An empty optional equals neither decision, so without a sign-off both buttons are set to not
    // current.
    approve_->setCurrent(decision == ReviewSignOff::Decision::approved);
    revisions_->setCurrent(decision == ReviewSignOff::Decision::needsRevisions);
    if (signOff) {
        status_->setMonospaced(true);
        status_->setFullText(QString::fromStdString(signOff->detailLine(DateStyle::shortStyle)));
        clear_->show();
    } else {
        std::size_t notes = review && *review ? (*review)->comments.size() : 0;
        status_->setMonospaced(false);
        status_->setFullText(QString::fromStdString(notSignedOffText(notes)));
        clear_->hide();
    }
    // Only a failure belonging to the sign-off is asked for; the review side keeps failures by
    // place.
    std::optional<std::string> failure = side ? side->saveFailure(ReviewSide::Place::signOff) : std::nullopt;
    failure_->setText(failure ? QString::fromStdString(*failure) : QString());
    // A hidden label takes no room in the layout, whereas an empty visible one would leave a gap
    // under the buttons.
    failure_->setVisible(failure.has_value());
}

void SignOffBlock::clicked(SignOffButton* button) {
    // Makes each button a toggle: the first click on Approve records the approval, and refresh
    // marks the button current, so a second click sends no value and clears it. Clicking the other
    // button replaces the decision directly.
    decide(button->isCurrent() ? std::nullopt : std::optional(button->decision()));
}

void SignOffBlock::decide(std::optional<ReviewSignOff::Decision> decision) {
    if (ReviewSide* side = side_ ? side_() : nullptr)
        side->setSignOff(decision);
    // Also without a review record: the caller reloads what it shows.
    if (onChange_)
        onChange_();
    // Runs after the callback and fetches the side again, so it shows the state the owner's reload
    // left behind. The callback must therefore not delete this block while it runs.
    refresh();
}

} // namespace trellmoor
