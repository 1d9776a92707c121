// Until the compare screen exists, the compare page names the files it would play together.

#include "app/views/Pages.h"
#include "app/views/Placeholder.h"

#include "kit/base/Text.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace trellmoor {

namespace {

class PlaceholderComparePage : public ComparePage {
public:
    PlaceholderComparePage(std::function<void()> onExit, QWidget* parent)
        : ComparePage(parent), onExit_(std::move(onExit)) {
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        content_ = new PlaceholderContent(this);
        layout->addWidget(content_);
    }

    void setSources(const std::vector<AppModel::CompareSource>& sources) override {
        std::vector<std::string> names;
        for (const auto& source : sources)
            names.push_back(source.name);
        content_->setText(Text::join(names, "\n"));
    }

protected:
    // Escape leaves the compare screen, as the Done button does.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onExit_) {
            onExit_();
            return;
        }
        ComparePage::keyPressEvent(event);
    }

private:
    std::function<void()> onExit_;
    PlaceholderContent* content_;
};

} // namespace

ComparePage* makeComparePage(const std::vector<AppModel::CompareSource>& sources,
                             std::function<void()> onExit, QWidget* parent) {
    auto* page = new PlaceholderComparePage(std::move(onExit), parent);
    page->setSources(sources);
    return page;
}

} // namespace trellmoor
