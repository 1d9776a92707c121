#pragma once

// A one-line label that shortens its text in the middle when it does not fit: a file's name over the
// focused player and over each compare tile.

#include <QString>
#include <QWidget>

namespace trellmoor {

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

} // namespace trellmoor
