#pragma once

// A one-line label that shortens its text in the middle when it does not fit, with the whole text as its
// tooltip: a file's name over the report, the focused player and under each compare tile. The file
// list draws its names by the same rule.

#include <QFontMetrics>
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
    // `text` as drawn in `width` pixels: whole when it fits, else its beginning and end around "…".
    static QString shortened(const QString& text, const QFontMetrics& metrics, int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace trellmoor
