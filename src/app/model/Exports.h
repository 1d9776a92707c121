#pragma once

// The window's three exports: the PDF review report (of the selected finished file or of every finished
// file), the selected file's markers, and every finished report as plain text. Each asks for a file
// through the dialogs and tells how it went through the status line; the PDF and the markers do their
// disk and ffmpeg work on the model's threads. The players' stills run here too, so a still goes on to
// its end when its player goes (another file is chosen), and is stopped only with the model.
//
// Main thread only, apart from that work.

#include "app/model/AnalysisList.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"
#include "kit/export/MarkerExport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class Exports : public ExportRunner {
public:
    // What a PDF export takes: the selected file only, or every finished file in one document.
    enum class Scope { selectedFile, allFiles };

    struct Hooks {
        // The selected entry's id, read anew after every dialog.
        std::function<std::optional<std::string>()> selection;
        // The status line's text, or none.
        std::function<void(std::optional<std::string> message)> tell;
        std::function<void()> gatheringChanged;
    };

    Exports(std::shared_ptr<MainThreadMailbox> mailbox, TaskThreads& threads, const AnalysisList& list,
            FileDialogs& dialogs, DesktopServices& desktop, Hooks hooks);

    // Written and then revealed in the background.
    void exportReviewPDF(Scope scope);
    // What goes into the marker file is gathered in the background (a probe for the start timecode,
    // caption reading and spelling), then the save dialog asks where it goes. While it gathers, the
    // status line says so and a second call does nothing; a cancelled dialog leaves no message.
    void exportMarkers(MarkerExport::Format format);
    // Nothing happens while no file is finished.
    void saveReport();
    bool gatheringMarkers() const { return gatheringMarkers_; }
    // A player's export: its line reaches the status line, then `told`.
    void run(std::function<std::string(std::stop_token)> work,
             std::function<void(const std::string& line)> told) override;

private:
    const FileAnalysis* selected() const;
    std::optional<FileReport> selectedReport() const;
    // The selected entry's file: the save dialogs open beside it.
    std::optional<std::filesystem::path> selectedFilePath() const;
    void tell(std::optional<std::string> message);
    void setGatheringMarkers(bool gathering);
    void finishMarkers(const std::string& id, MarkerExport::Format format, std::vector<Marker> markers,
                       MarkerContext context);

    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads& threads_;
    const AnalysisList& list_;
    FileDialogs& dialogs_;
    DesktopServices& desktop_;
    Hooks hooks_;
    bool gatheringMarkers_ = false;
};

} // namespace trellmoor
