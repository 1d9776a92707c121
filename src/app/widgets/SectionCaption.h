#pragma once

// The small upper-case title above a read-out ("WAVEFORM", "CHANNELS", "TIMELINE"): caption 2, medium,
// secondary, letters spaced 0.6 apart.

#include <QFont>
#include <QString>
#include <QWidget>

namespace trellmoor {

QFont sectionCaptionFont();

class SectionCaption : public QWidget {
    Q_OBJECT
public:
    // The text is shown in upper case.
    explicit SectionCaption(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
};

} // namespace trellmoor
