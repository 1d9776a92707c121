#pragma once

// The one model behind the main window: the list of files with their status, report, media description,
// fingerprint and sign-off; the selection; the platform profiles; the live progress of the running
// analysis; the player of the selected file; and a few window flags. It analyses the listed files one at
// a time on its own thread and hands the selected finished file to a player.
//
// The model is a facade: the list (AnalysisList), the queue (AnalysisQueue), rescoring (Rescorer), the
// workspace (WorkspaceKeeper), the exports (Exports) and the player (PlayerSlot) are parts with one job
// each; the model holds the selection, the profiles and the window flags, and ties the parts together.
//
// Main thread only. Each field announces its changes with its own signal: a value field only when a
// write changes it, a list or map field on every write. A slot connected directly runs inside the change,
// so the model itself walks entries by index and finds an entry again by id after anything that emits.

#include "app/model/AnalysisList.h"
#include "app/model/AnalysisQueue.h"
#include "app/model/Appearance.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Exports.h"
#include "app/model/FileAnalysis.h"
#include "app/model/PlayerSlot.h"
#include "app/model/Rescorer.h"
#include "app/model/ReviewRecords.h"
#include "app/model/Seams.h"
#include "app/model/WorkspaceKeeper.h"
#include "kit/export/MarkerExport.h"
#include "kit/signal/AnalysisProgress.h"

#include <QObject>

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
    using ExportScope = Exports::Scope;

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
    const std::vector<FileAnalysis>& analyses() const { return list_.entries(); }
    const std::optional<std::string>& selectedAnalysisID() const { return selectedAnalysisID_; }
    // Another value drops a player that shows another file and schedules a workspace save.
    void setSelectedAnalysisID(std::optional<std::string> id);
    bool toolMissing() const { return toolMissing_; }
    bool comparing() const { return comparing_; }
    void setComparing(bool comparing);
    // The status line's text; announced on every result, also one that repeats the last text.
    const std::optional<std::string>& exportMessage() const { return exportMessage_; }
    // A marker export gathers its markers; another waits until it is done.
    bool gatheringMarkers() const { return exports_.gatheringMarkers(); }
    // The player of the selected finished file; owned by the model, replaced when the selection moves.
    PlayerHandle* player() const { return player_.player(); }
    bool videoFocused() const { return videoFocused_; }
    void setVideoFocused(bool focused);
    AppearanceMode appearance() const { return appearance_; }
    // Stores and applies the mode on every write, also of the current one.
    void setAppearance(AppearanceMode mode);
    // The latest snapshot of the running analysis, by entry id.
    const std::map<std::string, AnalysisProgress::Snapshot>& progress() const { return queue_.progress(); }
    const std::optional<std::string>& profilesError() const { return profilesError_; }

    // An analysis runs (or a stopped one has not reported back yet).
    bool isWorking() const { return queue_.isWorking(); }
    // A workspace save waits for the list to settle.
    bool workspaceSavePending() const { return workspace_.savePending(); }
    // A background rescore has not reported back yet (tests wait for it).
    bool isRescoring() const { return rescorer_.isRescoring(); }
    // Workspace writes that have ended, written or failed (for tests).
    std::uint64_t workspaceWritesEnded() const { return workspace_.writesEnded(); }
    // Checks on disk of chosen files that have ended (for tests).
    std::uint64_t fileChecksEnded() const { return workspace_.checksEnded(); }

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
    // The note being written on an entry's file and not saved yet (its player's, while it shows the
    // file). Drafts are kept by content, as notes are, so a file that moved keeps its draft.
    std::optional<NoteDraft> draftOf(const std::string& id);
    // Keeps the note being written on an entry's file (or, with nothing, forgets it); saved with the list.
    void keepDraft(const std::string& id, std::optional<NoteDraft> draft);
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
    void startUp();
    void restoreWorkspace();
    void setExportMessage(std::optional<std::string> message);
    void pump();
    void refreshPlayerReport();
    // Stops the background work of an entry that leaves the list; its result is dropped when it comes.
    void stopWorkOf(const std::string& id);
    void scheduleWorkspaceSave();
    // A settings write that did not reach the disk is told in the status line.
    void checkSettingsWritten();
    std::optional<ReviewSignOff> knownSignOff(const std::string& fingerprint);
    // The records service loaded or wrote the record of a fingerprint.
    void applyRecord(const std::string& fingerprint);
    // Compare mode needs two comparable sources: checked after every change that can take one away.
    void endCompareIfTooFew();
    // A new player: its exports run on the model's threads, the draft of its file comes back, and a file
    // it cannot open is checked on disk.
    void playerArrived(PlayerHandle& player);
    // Takes the note a player is writing into the drafts (before it goes, and before every save).
    void keepPlayerDraft(PlayerHandle& player);
    void keepDraftUnder(const std::string& key, std::optional<NoteDraft> draft);

    AppServices services_;
    std::shared_ptr<MainThreadMailbox> mailbox_;

    std::vector<Profile> profiles_;
    std::set<std::string> enabledProfileIDs_;
    std::optional<std::string> selectedAnalysisID_;
    bool toolMissing_ = false;
    bool comparing_ = false;
    std::optional<std::string> exportMessage_;
    bool videoFocused_ = false;
    AppearanceMode appearance_ = AppearanceMode::dark;
    std::optional<std::string> profilesError_;
    // What the player's draft is kept under: its entry's draft key when it arrived.
    std::optional<std::string> playerDraftKey_;

    AnalysisList list_;
    PlayerSlot player_;
    // The parts' background work. Its results come through the mailbox, which the destructor closes
    // first, so none reaches a part that is going; the threads are stopped and joined after the parts.
    TaskThreads threads_;
    AnalysisQueue queue_;
    Rescorer rescorer_;
    Exports exports_;
    // Declared last: its writer writes what waits when the model goes, while the rest still lives.
    WorkspaceKeeper workspace_;
};

} // namespace trellmoor
