#pragma once

// A label in one of the named text styles and label colours; it takes its colour again whenever the
// application's palette changes (another appearance), so secondary text stays secondary.

#include "app/views/Style.h"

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

} // namespace trellmoor
