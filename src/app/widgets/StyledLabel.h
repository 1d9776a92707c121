#pragma once

// A label in one of the named text styles and label colours; it takes its colour again whenever the
// application's palette changes (another appearance), so secondary text stays secondary.

#include "app/widgets/Style.h"

#include <QLabel>

namespace trellmoor {

class StyledLabel : public QLabel {
    Q_OBJECT
public:
    StyledLabel(const QString& text, Style::TextStyle style, Style::ColorRole colour,
                QWidget* parent = nullptr);
    void setColorRole(Style::ColorRole colour);
    // The fixed-pitch face at the same size.
    void setMonospaced(bool monospaced);
    void setWeight(QFont::Weight weight);
    // Sizes a wrapping label to its text: as wide as its longest line up to `maximum`, and as high as
    // the wrapped text then needs. (The label's own guess for wrapped text folds short texts in half.)
    void fitText(int maximum);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    Style::TextStyle style_;
    Style::ColorRole colour_;
    QFont::Weight weight_ = QFont::Normal;
    bool monospaced_ = false;
};

// The text wrapped at `width` onto at most `maxLines` lines; when it needs more, the last line shown is
// cut with an ellipsis.
QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines);

// A wrapping label of at most a few lines, top-aligned, the last cut with an ellipsis when the text
// needs more; it is as high as the lines it shows at its width, and never holds its parent wider.
class ClampedLabel : public StyledLabel {
    Q_OBJECT
public:
    ClampedLabel(Style::TextStyle style, Style::ColorRole colour, int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    // The lines shown now.
    QStringList shownLines() const { return clampedLines(fullText_, font(), width(), maxLines_); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void clamp();

    QString fullText_;
    int maxLines_;
};

} // namespace trellmoor
