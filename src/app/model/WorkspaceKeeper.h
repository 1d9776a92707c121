#pragma once

// The window's list kept across runs: restores the saved workspace into the list (moving aside a file
// that no longer reads), checks the restored finished files on disk in the background, and saves the
// list, the selection and the notes being written on the listed files once changes have settled, on a
// writer thread. A save that fails is told once per run of failures. A finished file chosen later is
// checked on disk the same way, and marked missing when it is gone.
//
// Main thread only, apart from the file checks and the writer.

#include "app/model/AnalysisList.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trellmoor {

class WorkspaceKeeper {
public:
    struct Hooks {
        // The selected entry, whose path is saved as the selection.
        std::function<std::optional<std::string>()> selection;
        // Something the status line tells the user.
        std::function<void(const std::string& message)> tell;
        // The sign-off known for a restored entry's fingerprint.
        std::function<std::optional<ReviewSignOff>(const std::string& fingerprint)> signOff;
        // A restored finished file is gone from disk; its entry is missing now.
        std::function<void(const std::string& id)> vanished;
        // A restored finished file changed on disk; its entry is queued again.
        std::function<void()> requeued;
        // Runs before each save: the player hands in the note it has.
        std::function<void()> beforeSave;
    };

    // How long the list must stay unchanged before it is saved.
    static constexpr int saveDelayMs = 400;

    WorkspaceKeeper(std::shared_ptr<AnalysisBackend> backend, std::shared_ptr<MainThreadMailbox> mailbox,
                    TaskThreads& threads, AnalysisList& list, DataFolders& folders, SaveDelay& delay,
                    Hooks hooks);

    // Appends the saved files to the list (finished ones with their report, the rest queued) and gives
    // the entry to select: the first of the saved selected path, else the first. Nothing when nothing was
    // saved.
    std::optional<std::string> restore();
    // Checks the finished entries on disk, one at a time on a thread of its own, applying each outcome on
    // the main thread before testing the next file.
    void verifyRestoredFiles();
    // Checks on a thread of its own that a finished entry's file is still there; a file that is gone
    // marks the entry missing at once, as the restore check does.
    void checkStillThere(const std::string& id);

    // The notes being written on listed files and not saved yet, by draft key; saved with the list.
    std::map<std::string, NoteDraft>& drafts() { return drafts_; }
    // What an entry's draft is kept under: the content it was written on, so it follows the file as its
    // notes do, or the path of a file that has no fingerprint.
    static std::string draftKey(const FileAnalysis& entry);

    // Saves once the list has not changed for a moment.
    void schedule();
    bool savePending() const { return delay_.isActive(); }
    // Hands the list and the selection to the writer at once; the file is written on the writer's
    // thread, at the latest when the keeper is destroyed.
    void saveNow();
    // Writes that have ended, written or failed.
    std::uint64_t writesEnded() const { return writesEnded_; }
    // Checks of chosen files that have ended, whatever they found.
    std::uint64_t checksEnded() const { return checksEnded_; }

private:
    void applyRestoreCheck(const std::string& id, const std::optional<std::string>& collected, bool exists,
                           const std::optional<std::string>& fingerprint);
    void markMissing(std::size_t index, const std::string& id);
    void written(const std::optional<std::string>& failure);

    std::shared_ptr<AnalysisBackend> backend_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads& threads_;
    AnalysisList& list_;
    DataFolders& folders_;
    Hooks hooks_;
    SaveDelay& delay_;
    bool failing_ = false;
    std::map<std::string, NoteDraft> drafts_;
    std::uint64_t writesEnded_ = 0;
    std::uint64_t checksEnded_ = 0;
    // Declared last: it writes what waits when the keeper goes, while the rest still lives.
    std::unique_ptr<WorkspaceWriter> writer_;
};

} // namespace trellmoor
