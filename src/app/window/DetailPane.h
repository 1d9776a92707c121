#pragma once

// The right side of the window: the selected file by its status. A finished file shows its report, the
// running one its live analysis, and a failed, waiting or vanished file, or no selection, a short
// message. A vanished file shows its notes beside the message, reached through its fingerprint: they
// read and save as before, and the note that was being written on it is there. The pane follows the
// model, choosing its page at most once per turn of the event loop however many fields of the entry
// changed in that turn; the only thing it keeps is the review of the vanished file it shows, whose
// draft it hands back to the model at every change.

#include "app/model/AppModel.h"

#include "app/widgets/StyledLabel.h"
#include "app/widgets/VideoHeight.h"

#include <QLabel>
#include <QStackedWidget>
#include <QWidget>

#include <optional>
#include <string>

namespace trellmoor {

class AnalyzingView;
class CommentsPanel;
class ReportView;
class StoredReview;

enum class DetailPage { nothingSelected, report, failure, waiting, live, missing };

// The page for the selected entry: the first entry with the selected id decides.
DetailPage detailPage(const std::vector<FileAnalysis>& analyses,
                      const std::optional<std::string>& selectedID);

class DetailPane : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(AppModel& model, QWidget* parent = nullptr);

    DetailPage page() const { return page_; }
    QWidget* currentPage() const { return stack_->currentWidget(); }
    // The failure text as shown (for tests).
    QLabel* failureText() const { return failureText_; }
    // The notes of the vanished file shown, beside its message; hidden for a file without a fingerprint,
    // and none before the first vanished file with notes was shown.
    CommentsPanel* missingNotes() const { return missingNotes_; }
    StoredReview* missingReview() const { return stored_; }
    // Chooses the page now instead of at the next turn of the event loop.
    void refreshNow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitFailureText();
    void scheduleRefresh();
    QWidget* messagePage(const char* symbol, const char* title, const char* detail, int detailWidth);
    // The review of the vanished entry shown, made again when another one is chosen.
    void showMissing(const FileAnalysis& entry);
    CommentsPanel* ensureMissingNotes();

    AppModel& model_;
    QStackedWidget* stack_;
    QWidget* nothingSelected_;
    QWidget* failure_;
    StyledLabel* failureText_;
    QWidget* waiting_;
    QWidget* missing_;
    CommentsPanel* missingNotes_ = nullptr;
    QWidget* missingDivider_ = nullptr;
    StoredReview* stored_ = nullptr;
    std::string storedID_; // the entry whose review stored_ is
    ReportView* report_ = nullptr;
    AnalyzingView* live_ = nullptr;
    std::string liveID_; // the entry the live page shows
    DetailPage page_ = DetailPage::nothingSelected;
    bool refreshPending_ = false;
};

} // namespace trellmoor
