#pragma once

// The one model behind the main window: the list of files with their status, report, media description,
// fingerprint and sign-off; the selection; the platform profiles; the live progress of the running
// analysis; the player of the selected file; and a few window flags. It analyses the listed files one at
// a time on its own thread and hands the selected finished file to a player.
//
// Main thread only. Each field announces its changes with its own signal: a value field only when a
// write changes it, a list or map field on every write. A slot connected directly runs inside the change,
// so the model itself walks entries by index and finds an entry again by id after anything that emits.

#include "app/model/Appearance.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/FileAnalysis.h"
#include "app/model/ReviewRecords.h"
#include "app/model/Seams.h"
#include "kit/export/MarkerExport.h"
#include "kit/signal/AnalysisProgress.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trellmoor {

class AppModel : public QObject {
    Q_OBJECT
public:
    // A finished file with a picture, as the compare screen takes it.
    struct CompareSource {
        std::filesystem::path url;
        std::string name;
        VideoSummary video;
        std::optional<ReviewSignOff> signOff;
    };
    // What a PDF export takes: the selected file only, or every finished file in one document.
    enum class ExportScope { selectedFile, allFiles };

    // Reads the appearance from the settings, loads the platform profiles, restores the stored profile
    // choice, looks for the tools and restores the saved workspace, whose finished files are then checked
    // on disk in the background.
    explicit AppModel(AppServices services, QObject* parent = nullptr);
    // Stops every analysis and rescore it started (ending their ffmpeg) and lets the player go.
    ~AppModel() override;

    // ---- Fields
    const std::vector<Profile>& profiles() const { return profiles_; }
    const std::set<std::string>& enabledProfileIDs() const { return enabledProfileIDs_; }
    // A set that differs from the current one is stored in the settings. Rescores nothing.
    void setEnabledProfileIDs(std::set<std::string> ids);
    const std::vector<FileAnalysis>& analyses() const { return analyses_; }
    const std::optional<std::string>& selectedAnalysisID() const { return selectedAnalysisID_; }
    // Another value drops a player that shows another file and schedules a workspace save.
    void setSelectedAnalysisID(std::optional<std::string> id);
    bool toolMissing() const { return toolMissing_; }
    bool comparing() const { return comparing_; }
    void setComparing(bool comparing);
    const std::optional<std::string>& exportMessage() const { return exportMessage_; }
    // A marker export gathers its markers; another waits until it is done.
    bool gatheringMarkers() const { return gatheringMarkers_; }
    // The player of the selected finished file; owned by the model, replaced when the selection moves.
    PlayerHandle* player() const { return player_; }
    bool videoFocused() const { return videoFocused_; }
    void setVideoFocused(bool focused);
    AppearanceMode appearance() const { return appearance_; }
    // Stores and applies the mode on every write, also of the current one.
    void setAppearance(AppearanceMode mode);
    // The latest snapshot of the running analysis, by entry id.
    const std::map<std::string, AnalysisProgress::Snapshot>& progress() const { return progress_; }
    const std::optional<std::string>& profilesError() const { return profilesError_; }

    // An analysis runs (or a stopped one has not reported back yet).
    bool isWorking() const { return isWorking_; }
    // A background rescore has not reported back yet (tests wait for it).
    bool isRescoring() const { return !rescoring_.empty(); }
    // A workspace save waits for the list to settle.
    bool workspaceSavePending() const { return services_.saveDelay->isActive(); }
    // Workspace writes that have ended, written or failed (for tests).
    std::uint64_t workspaceWritesEnded() const { return workspaceWritesEnded_; }

    // ---- Derived values
    // The enabled profiles in load order; ids of profiles that were not loaded are ignored.
    std::vector<Profile> enabledProfiles() const;
    // Finished files whose report has a picture at least one pixel wide, in list order.
    std::vector<CompareSource> comparableSources() const;
    std::optional<MediaInfo> selectedMedia() const;
    // The report of the selected entry when it is finished.
    std::optional<FileReport> selectedReport() const;
    const FileAnalysis* entry(const std::string& id) const;
    std::optional<std::size_t> indexOf(const std::string& id) const;

    // ---- Operations
    // Enables a disabled profile, disables an enabled one, and stores the choice. Rescores nothing.
    void toggle(const std::string& profileID);
    // Gives the first caption file to the player, queues every video file (a finished, failed or missing
    // one afresh, at the end) and starts the queue. Paths are made absolute and clean here.
    void add(const std::vector<std::filesystem::path>& urls);
    // Scores one entry again against the enabled profiles: at once from a current description, in the
    // background when a measurement is missing, or by queueing a full analysis of an outdated one.
    void rescore(int index);
    // Makes the player fit the selected report: keeps one that shows the same file, replaces one of
    // another file, drops it when the selection has no picture.
    void syncPlayer();
    void remove(const std::string& id);
    void clearAll();
    // Gives every entry that has a fingerprint the sign-off of its record as the records service knows
    // it; a record not known yet is loaded in the background and arrives through the service.
    void refreshSignOffs();
    // The review records of the window, shared with the players.
    ReviewRecords& records() { return *services_.records; }
    void togglePictureFullScreen();
    // Hands the list and the selection to the workspace writer at once; the file is written on the
    // writer's thread, at the latest when the model is destroyed.
    void saveWorkspaceNow();

    // ---- Exports. Each asks for a file through the dialogs and tells how it went in exportMessage.
    // The PDF review report of the selected finished file or of every finished file, written and then
    // revealed in the background.
    void exportReviewPDF(ExportScope scope);
    // The selected file's findings, caption findings and notes as a marker file; what goes into it is
    // gathered in the background (a probe for the start timecode, caption reading and spelling), then
    // the save dialog asks where it goes. While it gathers, exportMessage says so and a second call
    // does nothing; a cancelled dialog leaves no message.
    void exportMarkers(MarkerExport::Format format);
    // Every finished file's report as plain text in one file.
    void saveReport();
    // The open dialog; the chosen files are added, a cancelled dialog does nothing.
    void presentOpenPanel();
    // The window's file dialogs, for the player's still export.
    FileDialogs& dialogs() { return *services_.dialogs; }
    // The file manager and the default applications, for the window's reveal and Help documents.
    DesktopServices& desktop() { return *services_.desktop; }

    // The accepted extensions, lower case without the dot.
    static bool isVideoFile(const std::filesystem::path& url);
    static bool isCaptionFile(const std::filesystem::path& url);

signals:
    void profilesChanged();
    void enabledProfileIDsChanged();
    // Every change of the list, after the finer signal that says which.
    void analysesChanged();
    void entryInserted(int row);
    void entryRemoved(int row);
    void entryChanged(int row);
    void entriesReset();
    void selectedAnalysisIDChanged();
    void toolMissingChanged();
    void comparingChanged();
    void exportMessageChanged();
    void gatheringMarkersChanged();
    void playerChanged();
    void videoFocusedChanged();
    void appearanceChanged();
    // The snapshot of one entry arrived or went.
    void progressChanged(const std::string& id);
    void profilesErrorChanged();

private:
    struct AnalysisOutcome {
        FileAnalysis::Status status = FileAnalysis::Status::queued();
        std::optional<MediaInfo> media;
        std::optional<std::string> fingerprint;
    };
    struct Run {
        std::string id;
        std::uint64_t serial = 0;
        TaskThreads::TaskID task = 0;
    };

    void startUp();
    void restoreWorkspace();
    // Checks the finished entries on disk, one at a time on a thread of its own, applying each outcome on
    // the main thread before testing the next file.
    void verifyRestoredFiles();
    void applyRestoreCheck(const std::string& id, const std::optional<std::string>& collected, bool exists,
                           const std::optional<std::string>& fingerprint);
    void setExportMessage(std::optional<std::string> message);
    void setGatheringMarkers(bool gathering);
    // The selected entry's file: the save dialogs open beside it.
    std::optional<std::filesystem::path> selectedFilePath() const;
    void finishMarkers(const std::string& id, MarkerExport::Format format, std::vector<Marker> markers,
                       MarkerContext context);
    void pump();
    void storeProgress(std::uint64_t serial, const std::string& id,
                       const AnalysisProgress::Snapshot& snapshot);
    void finishAnalysis(std::uint64_t serial, const std::string& id, AnalysisOutcome outcome);
    void finishRescore(const std::string& id, std::uint64_t mediaSerial, std::set<std::string> startedFor,
                       std::optional<MediaInfo> media, std::optional<FileReport> report);
    void refreshPlayerReport();
    // The one way the player goes: close the full-screen picture, tear the player down, delete it later.
    // Announces nothing: the caller writes `player` and announces that.
    void dropPlayer();
    void setPlayer(PlayerHandle* player);
    // Stops the background work of an entry that leaves the list; its result is dropped when it comes.
    void stopWorkOf(const std::string& id);
    void scheduleWorkspaceSave();
    // The workspace writer's outcome, on the main thread; a failure is told in the status line.
    void workspaceWritten(const std::optional<std::string>& failure);
    // A settings write that did not reach the disk is told in the status line.
    void checkSettingsWritten();
    std::optional<ReviewSignOff> knownSignOff(const std::string& fingerprint);
    // The records service loaded or wrote the record of a fingerprint.
    void applyRecord(const std::string& fingerprint);

    // Entry writes, each announced.
    void setStatus(std::size_t index, FileAnalysis::Status status);
    void setMedia(std::size_t index, std::optional<MediaInfo> media);
    void setFingerprint(std::size_t index, std::optional<std::string> fingerprint);
    void setSignOff(std::size_t index, std::optional<ReviewSignOff> signOff);
    void announceEntry(std::size_t index);
    void insertEntry(FileAnalysis entry);
    void eraseEntry(std::size_t index);
    // Compare mode needs two comparable sources: checked after every change that can take one away.
    void endCompareIfTooFew();

    AppServices services_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads threads_;

    std::vector<Profile> profiles_;
    std::set<std::string> enabledProfileIDs_;
    std::vector<FileAnalysis> analyses_;
    std::optional<std::string> selectedAnalysisID_;
    bool toolMissing_ = false;
    bool comparing_ = false;
    std::optional<std::string> exportMessage_;
    bool gatheringMarkers_ = false;
    PlayerHandle* player_ = nullptr;
    bool videoFocused_ = false;
    AppearanceMode appearance_ = AppearanceMode::dark;
    std::map<std::string, AnalysisProgress::Snapshot> progress_;
    bool isWorking_ = false;
    std::map<std::string, TaskThreads::TaskID> rescoring_;
    // Counts the writes of each entry's media description, so a background rescore can tell whether the
    // description it started from is still the entry's.
    std::map<std::string, std::uint64_t> mediaSerials_;
    std::optional<std::string> profilesError_;
    bool workspaceFailing_ = false;
    std::uint64_t workspaceWritesEnded_ = 0;
    // Declared last but one: it writes what waits when the model goes, while the rest still lives.
    std::unique_ptr<WorkspaceWriter> workspaceWriter_;

    std::optional<Run> run_;
    std::uint64_t runSerial_ = 0;
};

} // namespace trellmoor
