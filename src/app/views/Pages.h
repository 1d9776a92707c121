#pragma once

// The pages the window shows for a file, each made by one factory function so that the page's own
// work can replace a simple stand-in without touching the window: the report of a finished file, the
// live analysis of a running one, the picture-focused player and the compare screen.

#include "app/model/AppModel.h"
#include "kit/profiles/Report.h"
#include "kit/signal/AnalysisProgress.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace trellmoor {

// The report of the selected finished file. Created once by the detail pane and handed every report
// it should show, a new one of the same file as well as one of another file.
class ReportPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setReport(const FileReport& report) = 0;
};
ReportPage* makeReportPage(AppModel& model, QWidget* parent);

// The live analysis of the running file. Created once by the detail pane; given the file's name when
// another file starts and every snapshot as it arrives (an empty one before the first).
class LivePage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setFileName(const std::string& fileName) = 0;
    virtual void setSnapshot(const AnalysisProgress::Snapshot& snapshot) = 0;
};
LivePage* makeLivePage(QWidget* parent);

// The player given the whole window. Made afresh each time the window enters that layout, or when the
// model's player changes while it is shown; the page reads the model's player when it acts.
QWidget* makeFocusedVideoPage(AppModel& model, QWidget* parent);

// The compare screen of the finished files with a picture. Made afresh each time the window enters
// it; `onExit` leaves it.
class ComparePage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setSources(const std::vector<AppModel::CompareSource>& sources) = 0;
};
ComparePage* makeComparePage(const std::vector<AppModel::CompareSource>& sources,
                             std::function<void()> onExit, QWidget* parent);

} // namespace trellmoor
