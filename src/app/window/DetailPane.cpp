/*
 * Maps the selected entry's status to one page of a stack and fills that page. Selection and entry
 * signals only mark a refresh as pending, and refreshNow does the work on a later turn of the
 * event loop; the constructor runs it directly once. Progress snapshots skip that route and go to
 * the live view as they arrive. The message pages are built up front, while the report, the live
 * view and the notes panel are made on first need and then reused. The ids kept for the live view
 * and the stored review tell a refresh whether they already belong to the selected entry.
 */
#include "app/window/DetailPane.h"

#include "app/live/AnalyzingView.h"
#include "app/model/Appearance.h"
#include "app/model/ReviewRecords.h"
#include "app/playback/StoredReview.h"
#include "app/report/ReportView.h"
#include "app/review/CommentsPanel.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace trellmoor {

using Case = FileAnalysis::Status::Case;
using Style::ColorRole;
using Style::TextStyle;

namespace {

// Null when nothing is selected or the id is no longer in the list. The result points into the
// vector, so it must not be used after the list changes.
const FileAnalysis* selectedEntry(const std::vector<FileAnalysis>& analyses,
                                  const std::optional<std::string>& selectedID) {
    if (!selectedID)
        return nullptr;
    for (const auto& analysis : analyses)
        if (analysis.id == *selectedID)
            return &analysis;
    return nullptr;
}

QWidget* groundPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    // Auto fill makes the widget paint its palette's Window role, so the ground colour goes in
    // there.
    page->setAutoFillBackground(true);
    QPalette colours = page->palette();
    colours.setColor(QPalette::Window, Theme::ground());
    page->setPalette(colours);
    return page;
}

// A symbol drawn again in its colour whenever the palette changes.
class SymbolLabel : public QLabel {
public:
    SymbolLabel(const char* name, int size, QWidget* parent) : QLabel(parent), name_(name), size_(size) {
        setAlignment(Qt::AlignCenter);
        draw();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The colour is fixed in the pixmap once drawn, so a new palette needs a new pixmap.
        if (event->type() == QEvent::ApplicationPaletteChange)
            draw();
    }

private:
    void draw() {
        setPixmap(Symbols::pixmap(name_, size_, Style::color(ColorRole::tertiary), Symbols::Weight::light,
                                  devicePixelRatioF()));
    }
    // Held as a pointer without a copy, so the text must outlive the label; the names passed here
    // are string literals.
    const char* name_;
    int size_;
};

} // namespace

DetailPage detailPage(const std::vector<FileAnalysis>& analyses,
                      const std::optional<std::string>& selectedID) {
    const FileAnalysis* selected = selectedEntry(analyses, selectedID);
    if (!selected)
        return DetailPage::nothingSelected;
    switch (selected->status.kind()) {
    case Case::done:
        return DetailPage::report;
    case Case::failed:
        return DetailPage::failure;
    case Case::queued:
        return DetailPage::waiting;
    case Case::running:
        return DetailPage::live;
    case Case::missing:
        return DetailPage::missing;
    }
    // Reached only by a value outside the listed cases. With no default in the switch, a compiler
    // can warn when a new case is not handled.
    return DetailPage::nothingSelected;
}

DetailPane::DetailPane(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::ground());
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    nothingSelected_ = groundPage(stack_);
    auto* nothing = new QVBoxLayout(nothingSelected_);
    nothing->addWidget(
        new StyledLabel("Select a file", TextStyle::body, ColorRole::secondary, nothingSelected_), 0,
        Qt::AlignCenter);
    stack_->addWidget(nothingSelected_);

    failure_ = groundPage(stack_);
    auto* failure = new QVBoxLayout(failure_);
    failure->setContentsMargins(20, 20, 20, 20);
    failure->setSpacing(8);
    failure->addStretch(1);
    failure->addWidget(
        new StyledLabel("Could not analyze this file", TextStyle::title3, ColorRole::primary, failure_), 0,
        Qt::AlignHCenter);
    auto* text = new StyledLabel("", TextStyle::callout, ColorRole::secondary, failure_);
    text->setMonospaced(true);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // Selectable, so the message can be copied by mouse or keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failureText_ = text;
    failure->addWidget(text, 0, Qt::AlignHCenter);
    failure->addStretch(1);
    stack_->addWidget(failure_);

    waiting_ = messagePage("clock", "Waiting its turn", "Files are analysed one at a time.", 0);
    QWidget* message =
        messagePage("questionmark.circle", "This file has moved or was deleted",
                    "Its notes are kept. Drop the file in again, from wherever it lives now, and they come "
                    "back.",
                    380);
    // The message with the file's notes beside it, as the report has them.
    missing_ = groundPage(stack_);
    auto* missingRow = new QHBoxLayout(missing_);
    missingRow->setContentsMargins(0, 0, 0, 0);
    missingRow->setSpacing(0);
    // messagePage has already made the message a page of its own. It leaves the stack here to
    // become the left part of missing_, where its stretch of 1 gives it the spare width.
    stack_->removeWidget(message);
    missingRow->addWidget(message, 1);
    message->show(); // a widget taken out of the stack stays hidden until told
    auto* line = new QWidget(missing_);
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette hairline = line->palette();
    hairline.setColor(QPalette::Window, Theme::hairline());
    line->setPalette(hairline);
    missingRow->addWidget(line);
    // Shown by showMissing once there are notes to divide from the message.
    line->hide();
    missingDivider_ = line;
    stack_->addWidget(missing_);

    connect(&model, &AppModel::selectedAnalysisIDChanged, this, &DetailPane::scheduleRefresh);
    connect(&model, &AppModel::entriesReset, this, &DetailPane::scheduleRefresh);
    // Other entries never change what the pane shows.
    connect(&model, &AppModel::entryChanged, this, [this](int row) {
        // The sign is checked before the cast, as a negative row would turn into a huge index.
        // With no selection the comparison with the empty optional is false, so nothing is
        // scheduled.
        const auto& analyses = model_.analyses();
        if (row >= 0 && static_cast<std::size_t>(row) < analyses.size() &&
            analyses[row].id == model_.selectedAnalysisID())
            scheduleRefresh();
    });
    // A snapshot goes straight to the live page; only the selected running entry's counts.
    connect(&model, &AppModel::progressChanged, this, [this](const std::string& id) {
        // liveID_ follows the page on display, not the model's selection, which may already have
        // moved on while a refresh is pending.
        if (page_ != DetailPage::live || id != liveID_ || !live_)
            return;
        auto found = model_.progress().find(id);
        live_->setSnapshot(found != model_.progress().end() ? found->second : AnalysisProgress::Snapshot());
    });
    // Chooses a page at once, so page_ and the stack agree with the model before the first signal
    // comes.
    refreshNow();
}

// Builds a page and adds it to the stack. The equal stretches at top and bottom centre the column;
// a detailWidth of 0 leaves the detail text unwrapped.
QWidget* DetailPane::messagePage(const char* symbol, const char* title, const char* detail, int detailWidth) {
    QWidget* page = groundPage(stack_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolLabel(symbol, 28, page), 0, Qt::AlignHCenter);
    column->addWidget(new StyledLabel(title, TextStyle::title3, ColorRole::primary, page), 0,
                      Qt::AlignHCenter);
    auto* text = new StyledLabel(detail, TextStyle::callout, ColorRole::secondary, page);
    text->setAlignment(Qt::AlignCenter);
    if (detailWidth > 0) {
        text->setWordWrap(true);
        // Sized to its wrapped text: a centred wrapping label otherwise gets the height of one line.
        text->fitText(detailWidth);
    }
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(page);
    return page;
}

void DetailPane::fitFailureText() {
    // The 40 is the failure page's left and right margins of 20 each. A pane 600 wide gives the
    // text 560, and one 120 wide gives 100, the least allowed.
    failureText_->fitText(std::max(100, width() - 40));
}

void DetailPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Done whichever page is showing, so the failure text already fits when its page comes up.
    fitFailureText();
}

void DetailPane::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refreshNow may have cleared the flag since this was posted, in which case there
        // is nothing left to do.
        if (refreshPending_)
            refreshNow();
    });
}

void DetailPane::refreshNow() {
    refreshPending_ = false;
    const auto& analyses = model_.analyses();
    const auto& selectedID = model_.selectedAnalysisID();
    page_ = detailPage(analyses, selectedID);
    // Found by the same rule as in detailPage, so it is not null whenever the page is something
    // other than nothingSelected. The dereferences below rest on that, and those of message() and
    // report() on the status kind that chose the page.
    const FileAnalysis* selected = selectedEntry(analyses, selectedID);

    switch (page_) {
    case DetailPage::nothingSelected:
        stack_->setCurrentWidget(nothingSelected_);
        break;
    case DetailPage::failure:
        failureText_->setText(QString::fromStdString(*selected->status.message()));
        fitFailureText();
        stack_->setCurrentWidget(failure_);
        break;
    case DetailPage::waiting:
        stack_->setCurrentWidget(waiting_);
        break;
    case DetailPage::missing:
        showMissing(*selected);
        stack_->setCurrentWidget(missing_);
        break;
    case DetailPage::report: {
        if (!report_) {
            report_ = new ReportView(model_, stack_);
            stack_->addWidget(report_);
        }
        FileReport report = *selected->status.report(); // handing it over may change the list
        stack_->setCurrentWidget(report_);
        report_->setReport(report);
        break;
    }
    case DetailPage::live: {
        if (!live_) {
            live_ = new AnalyzingView(stack_);
            stack_->addWidget(live_);
        }
        // The name is set only when the live page passes to another entry; the snapshot is set on
        // every refresh.
        if (liveID_ != selected->id) {
            liveID_ = selected->id;
            live_->setFileName(selected->url.filename().string());
        }
        auto found = model_.progress().find(selected->id);
        live_->setSnapshot(found != model_.progress().end() ? found->second : AnalysisProgress::Snapshot());
        stack_->setCurrentWidget(live_);
        break;
    }
    }
    // Forgetting the id makes the next live page set its file name again, even for the same entry.
    if (page_ != DetailPage::live)
        liveID_.clear();
    // The review lasts only while its page shows. The panel is told after stored_ is null, so that
    // asking for its side again gives none.
    if (page_ != DetailPage::missing && stored_) {
        delete stored_;
        stored_ = nullptr;
        storedID_.clear();
        if (missingNotes_)
            missingNotes_->followSide();
    }
}

CommentsPanel* DetailPane::ensureMissingNotes() {
    // Made the first time a vanished file with notes is shown.
    if (!missingNotes_) {
        // The panel gets a function that reads stored_ at the time of the call, so one panel
        // serves each vanished file in turn and needs only followSide after a change.
        missingNotes_ = new CommentsPanel([this]() -> ReviewSide* { return stored_; },
                                          [this] { model_.refreshSignOffs(); }, missing_);
        // A hint of 180 gives a width from 200 to 230, while a hint of 260 fixes it at 260, since
        // the maximum may not fall below the minimum.
        const int least = std::clamp(missingNotes_->minimumSizeHint().width(), 200, 300);
        missingNotes_->setMinimumWidth(least);
        missingNotes_->setMaximumWidth(std::max(least, 230));
        missing_->layout()->addWidget(missingNotes_);
    }
    return missingNotes_;
}

void DetailPane::showMissing(const FileAnalysis& entry) {
    // Later refreshes of the same entry keep its review. An entry without a fingerprint has no
    // stored_, so it passes this test each time and gets a review once a fingerprint is there.
    if (stored_ && storedID_ == entry.id)
        return;
    delete stored_;
    stored_ = nullptr;
    storedID_ = entry.id;
    // Notes are kept by content: without a fingerprint nothing reaches them.
    if (entry.fingerprint) {
        // The rate falls back to 0 without a video track, and the size below to 0 without media
        // details.
        const double rate = entry.media && entry.media->video ? entry.media->video->nominalFrameRate : 0;
        const std::int64_t size = entry.media ? entry.media->fileSizeBytes : 0;
        stored_ = new StoredReview(model_.records(), *entry.fingerprint, entry.url, size, rate);
        stored_->setParent(this);
        // Restored before the connection below, so putting the draft back is not reported to the
        // model as a change.
        if (auto draft = model_.draftOf(entry.id))
            stored_->restoreDraft(*draft);
        // Copied for the lambda, which outlives this call and the reference to the entry.
        const std::string id = entry.id;
        connect(stored_, &StoredReview::draftChanged, this, [this, id] {
            if (stored_ && storedID_ == id)
                model_.keepDraft(id, stored_->draft());
        });
    }
    missingDivider_->setVisible(stored_ != nullptr);
    if (stored_)
        ensureMissingNotes();
    // The panel may be left from an earlier file, so it is also hidden and told to follow when
    // this entry has no review.
    if (missingNotes_) {
        missingNotes_->setVisible(stored_ != nullptr);
        missingNotes_->followSide();
    }
}

} // namespace trellmoor
