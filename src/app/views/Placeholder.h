#pragma once

// A plain page that names its file: what a page shows until its own view exists.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace trellmoor {

class PlaceholderContent : public QWidget {
public:
    explicit PlaceholderContent(QWidget* parent = nullptr);
    void setText(const std::string& text);
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
    QLabel* label_;
};

} // namespace trellmoor
