#pragma once

// The window's list kept across runs: restores the saved workspace into the list (moving aside a file
// that no longer reads), checks the restored finished files on disk in the background, and saves the
// list and the selection once changes have settled, on a writer thread. A save that fails is told once
// per run of failures.
//
// Main thread only, apart from the file checks and the writer.

#include "app/model/AnalysisList.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"

#include <functional>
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

    // Saves once the list has not changed for a moment.
    void schedule();
    bool savePending() const { return delay_.isActive(); }
    // Hands the list and the selection to the writer at once; the file is written on the writer's
    // thread, at the latest when the keeper is destroyed.
    void saveNow();
    // Writes that have ended, written or failed.
    std::uint64_t writesEnded() const { return writesEnded_; }

private:
    void applyRestoreCheck(const std::string& id, const std::optional<std::string>& collected, bool exists,
                           const std::optional<std::string>& fingerprint);
    void written(const std::optional<std::string>& failure);

    std::shared_ptr<AnalysisBackend> backend_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads& threads_;
    AnalysisList& list_;
    DataFolders& folders_;
    Hooks hooks_;
    SaveDelay& delay_;
    bool failing_ = false;
    std::uint64_t writesEnded_ = 0;
    // Declared last: it writes what waits when the keeper goes, while the rest still lives.
    std::unique_ptr<WorkspaceWriter> writer_;
};

} // namespace trellmoor
