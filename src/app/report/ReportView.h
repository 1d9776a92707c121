#pragma once

// The report of a finished file: one scrolling column with the file's name, the player, the review
// sign-off, the headline verdict, the measurement strip and one collapsible section per platform and
// report section, and, while the file has a player, the comments panel beside the column (from 820
// wide) or below it. The detail pane keeps one and feeds it every report; the open sections survive a
// new report of the same file and close when another file comes. The player is never kept: every read
// looks up the model's player.

#include "app/model/AppModel.h"
#include "app/report/ReportPlayerParts.h"
#include "app/report/ReportRules.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace trellmoor {

class MeasurementsStrip;
class MiddleElidedLabel;
class ProfileDisclosure;
class SignOffBand;
class VerdictSummary;

class ReportView : public QWidget {
    Q_OBJECT
public:
    explicit ReportView(AppModel& model, QWidget* parent = nullptr);

    void setReport(const FileReport& report);
    const std::optional<FileReport>& report() const { return report_; }

    // Opens a closed section and closes an open one.
    void toggle(const std::string& profileID);
    const std::set<std::string>& expanded() const { return expanded_; }

    ReportLayout layoutMode() const { return layout_; }
    QScrollArea* results() const { return scroll_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* playerPane() const { return playerPane_; }
    QWidget* commentsPanel() const { return panel_; }
    MiddleElidedLabel* fileName() const { return fileName_; }
    QLabel* summaryLine() const { return summaryLine_; }
    SignOffBand* signOffBand() const { return signOffBand_; }
    VerdictSummary* verdictSummary() const { return verdict_; }
    MeasurementsStrip* strip() const { return strip_; }
    const std::vector<ProfileDisclosure*>& sections() const { return sections_; }
    QLabel* playerMessage() const { return message_; }
    // Tells that the file's saved notes could not be read and where they were kept.
    QLabel* notesNotice() const { return notesNotice_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshSections();
    void refreshStrip();
    // Reads the player's values again; the caption section only when `captionsToo`.
    void refreshPlayerFacts(bool captionsToo);
    void followPlayer();
    void applyLayout();
    void requestPlayerSync();

    AppModel& model_;
    std::optional<FileReport> report_;
    std::set<std::string> expanded_;
    ReportPlayerFacts facts_;
    QPointer<QObject> watch_; // lives as long as the watch of the current player
    ReportLayout layout_ = ReportLayout::columnOnly;
    bool layoutApplied_ = false;
    bool syncPending_ = false;

    QSplitter* splitter_;
    QWidget* stackHost_;
    QVBoxLayout* stack_;
    QWidget* stackDivider_;
    QScrollArea* scroll_;
    QWidget* panel_;

    MiddleElidedLabel* fileName_;
    QLabel* summaryLine_;
    QWidget* playerPane_;
    SignOffBand* signOffBand_;
    VerdictSummary* verdict_;
    MeasurementsStrip* strip_;
    QVBoxLayout* sectionsColumn_;
    std::vector<ProfileDisclosure*> sections_;
    std::vector<QWidget*> sectionDividers_;
    QLabel* message_;
    QLabel* notesNotice_;
};

} // namespace trellmoor
