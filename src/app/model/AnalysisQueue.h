#pragma once

// The queue of the window's list: analyses the queued files one at a time, first in list order, on the
// model's threads, with the live progress of the running one. The outcome is written into the list on
// the main thread; what else follows from it is the owner's, through the hooks.
//
// Main thread only, apart from the analysis itself.

#include "app/model/AnalysisList.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"
#include "kit/signal/AnalysisProgress.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class AnalysisQueue {
public:
    struct Hooks {
        // The profiles an analysis starting now scores against.
        std::function<std::vector<Profile>()> profiles;
        // The snapshot of one entry arrived or went.
        std::function<void(const std::string& id)> progressChanged;
        // An analysis's outcome was written into its entry, which is still listed; with the fingerprint
        // it found.
        std::function<void(const std::string& id, const std::optional<std::string>& fingerprint)> analysed;
        // An analysis ended, listed or not; the queue still counts as working.
        std::function<void()> ending;
        // An analysis ended and the queue started the next queued file, if any.
        std::function<void()> ended;
    };

    AnalysisQueue(std::shared_ptr<AnalysisBackend> backend, std::shared_ptr<MainThreadMailbox> mailbox,
                  TaskThreads& threads, AnalysisList& list, Hooks hooks);

    // An analysis runs (or a stopped one has not reported back yet).
    bool isWorking() const { return working_; }
    // The latest snapshot of the running analysis, by entry id.
    const std::map<std::string, AnalysisProgress::Snapshot>& progress() const { return progress_; }

    // Starts the first queued entry and marks it running, unless an analysis runs.
    void pump();
    // Stops the analysis of an entry that leaves the list; its outcome is dropped when it comes.
    void stop(const std::string& id);

private:
    struct Outcome {
        FileAnalysis::Status status = FileAnalysis::Status::queued();
        std::optional<MediaInfo> media;
        std::optional<std::string> fingerprint;
    };
    struct Run {
        std::string id;
        std::uint64_t serial = 0;
        TaskThreads::TaskID task = 0;
    };

    void storeProgress(std::uint64_t serial, const std::string& id,
                       const AnalysisProgress::Snapshot& snapshot);
    void finish(std::uint64_t serial, const std::string& id, Outcome outcome);

    std::shared_ptr<AnalysisBackend> backend_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads& threads_;
    AnalysisList& list_;
    Hooks hooks_;

    std::map<std::string, AnalysisProgress::Snapshot> progress_;
    bool working_ = false;
    std::optional<Run> run_;
    std::uint64_t runSerial_ = 0;
};

} // namespace trellmoor
