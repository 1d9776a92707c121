#pragma once

// What the window's tests share: the model rig of the model's tests, window actions that record what
// the window asks for, and small builders of entries and reports.

#include "app/model/ModelFakes.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowActions.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace trellmoor::test {

class RecordingActions : public WindowActions {
public:
    void add(const std::vector<std::filesystem::path>& urls) override { added.push_back(urls); }
    void presentOpenPanel() override { ++openPanels; }
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    void exportReviewPDF(PDFScope scope) override { pdfs.push_back(scope); }
    void saveReport() override { ++textReports; }
    void exportMarkers(MarkerExport::Format format) override { markers.push_back(format); }
    void openDocument(const std::string& name) override { documents.push_back(name); }
    void checkForUpdates() override { ++updateChecks; }

    std::vector<std::vector<std::filesystem::path>> added;
    int openPanels = 0;
    std::vector<std::filesystem::path> revealed;
    std::vector<PDFScope> pdfs;
    int textReports = 0;
    std::vector<MarkerExport::Format> markers;
    std::vector<std::string> documents;
    int updateChecks = 0;
};

// A report whose one gate profile ends with `verdict`.
inline FileReport reportWith(Verdict verdict, const std::string& name = "spot.mp4") {
    FileReport report;
    report.fileName = name;
    report.filePath = "/media/" + name;
    ProfileReport profile;
    profile.profileID = "gate";
    profile.profileName = "Gate";
    CheckResult check;
    check.id = "check";
    check.title = "Check";
    check.verdict = verdict;
    profile.checks.push_back(check);
    report.profiles.push_back(profile);
    return report;
}

inline FileAnalysis entryWith(FileAnalysis::Status status, const std::string& name = "spot.mp4") {
    FileAnalysis entry;
    entry.id = name + "-id";
    entry.url = "/media/" + name;
    entry.status = std::move(status);
    return entry;
}

// A model on fakes and one window on it, with recorded actions.
struct WindowRig {
    explicit WindowRig(ModelRig::Options options = {}) : rig(std::move(options)) {
        window = new MainWindow(*rig, actions);
        // The size the window first takes on a screen that holds it; the test screen is smaller.
        window->resize(1100, 720);
        window->show();
    }
    ~WindowRig() { delete window.data(); }

    AppModel& model() { return *rig; }

    ModelRig rig;
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    QPointer<MainWindow> window;
};

// Lets queued work of the event loop run (the detail pane chooses its page once per turn).
inline void settleEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace trellmoor::test
