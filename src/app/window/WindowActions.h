#pragma once

// What the window's controls ask for beyond reading and writing the model's fields: adding files, the
// open dialog, showing a file in the file manager, the exports, the documents of the Help menu and the
// update check. The window calls these; `ModelWindowActions` does them, tests record them.

#include "app/model/AppModel.h"
#include "app/model/Seams.h"
#include "kit/export/MarkerExport.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

using PDFScope = AppModel::ExportScope;

class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void add(const std::vector<std::filesystem::path>& urls) = 0;
    // The open dialog; the chosen files are added, a cancelled dialog does nothing.
    virtual void presentOpenPanel() = 0;
    virtual void reveal(const std::filesystem::path& file) = 0;
    virtual void exportReviewPDF(PDFScope scope) = 0;
    virtual void saveReport() = 0;
    virtual void exportMarkers(MarkerExport::Format format) = 0;
    // "EULA.md", "THIRD-PARTY.md" or "PRIVACY.md" of the resources' "licenses" folder.
    virtual void openDocument(const std::string& name) = 0;
    virtual void checkForUpdates() = 0;
};

// The Help document `name` ("EULA.md", "THIRD-PARTY.md" or "PRIVACY.md") in the "licenses" folder of
// `resources`; nothing when there is no resources folder or it has no "licenses" folder. The document
// itself is not looked for: the default application reports a missing one.
std::optional<std::filesystem::path> helpDocument(const std::optional<std::filesystem::path>& resources,
                                                  const std::string& name);

// Shows a file in the file manager through the freedesktop FileManager1 interface on the session bus,
// and opens its folder when no file manager answers. Never waits for the bus.
class FileManagerDesktop : public DesktopServices {
public:
    void reveal(const std::filesystem::path& file) override;
    void openDocument(const std::filesystem::path& file) override;
};

// The open and save dialogs of the window, modal over the active window. A save dialog offers the
// request's kind of file, opens in the folder of the file it names (else in the folder last saved to)
// and adds the kind's extension to a name that has none of its extensions.
class WindowFileDialogs : public FileDialogs {
public:
    std::vector<std::filesystem::path> chooseFilesToOpen() override;
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const SaveRequest& request) override;

private:
    std::optional<std::filesystem::path> lastFolder_;
};

// "PDF document (*.pdf)"; every file when the request names no extension.
QString saveFilter(const SaveRequest& request);
// "Captions (*.scc *.srt *.vtt);;All files (*)": the request's kind first, then any other file.
QString openFilter(const OpenRequest& request);
// Where a save dialog opens: the folder of the request's file when it exists, else the folder last saved
// to when it still exists, else the home folder.
std::filesystem::path saveFolder(const SaveRequest& request,
                                 const std::optional<std::filesystem::path>& lastFolder);

// Updates of this installation come from the system's package manager; checking says so.
class Updater {
public:
    static const char* message();
    void checkNow(QWidget* parent);
};

class ModelWindowActions : public WindowActions {
public:
    ModelWindowActions(AppModel& model, QWidget* window);
    void add(const std::vector<std::filesystem::path>& urls) override;
    void presentOpenPanel() override;
    void reveal(const std::filesystem::path& file) override;
    void exportReviewPDF(PDFScope scope) override;
    void saveReport() override;
    void exportMarkers(MarkerExport::Format format) override;
    void openDocument(const std::string& name) override;
    void checkForUpdates() override;

private:
    AppModel& model_;
    QPointer<QWidget> window_;
    Updater updater_;
};

} // namespace trellmoor
