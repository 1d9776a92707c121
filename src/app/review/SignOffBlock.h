#pragma once

// The strip at the top of the comments panel: approve the shown file or mark it as needing revisions,
// see when that was decided, take it back. It changes the decision only through the review side and
// calls `onChange` after every click, with or without a review record.

#include "app/playback/ReviewSide.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace trellmoor {

class ClampedLabel;

// One of the two decision buttons: filled with its tint while current, else raised with a hairline.
class SignOffButton : public QAbstractButton {
    Q_OBJECT
public:
    SignOffButton(ReviewSignOff::Decision decision, QWidget* parent = nullptr);
    ReviewSignOff::Decision decision() const { return decision_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    ReviewSignOff::Decision decision_;
    bool current_ = false;
};

class SignOffBlock : public QWidget {
    Q_OBJECT
public:
    SignOffBlock(std::function<ReviewSide*()> side, std::function<void()> onChange,
                 QWidget* parent = nullptr);

    // Shows the review side's record as it is now.
    void refresh();

    SignOffButton* approveButton() const { return approve_; }
    SignOffButton* revisionsButton() const { return revisions_; }
    ClampedLabel* statusLabel() const { return status_; }
    QPushButton* clearButton() const { return clear_; }
    // Why the last decision did not reach the disk; hidden while there is no such failure.
    QLabel* failureLabel() const { return failure_; }

private:
    void decide(std::optional<ReviewSignOff::Decision> decision);
    void clicked(SignOffButton* button);

    std::function<ReviewSide*()> side_;
    std::function<void()> onChange_;
    SignOffButton* approve_;
    SignOffButton* revisions_;
    ClampedLabel* status_;
    QPushButton* clear_;
    QLabel* failure_;
};

} // namespace trellmoor
