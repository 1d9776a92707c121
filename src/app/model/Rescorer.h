#pragma once

// Scores the entries of the window's list again when the profile choice changes or a description comes
// back: at once from a current description, in the background when a measurement the profiles need is
// missing, or by queueing a full analysis of an outdated description. One background rescore per entry
// at a time; a result is taken only while the entry still holds the description it started from.
//
// Main thread only, apart from the background rescores.

#include "app/model/AnalysisList.h"
#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trellmoor {

class Rescorer {
public:
    struct Hooks {
        // The profiles to score against now.
        std::function<std::vector<Profile>()> profiles;
        // A fresh report was written into an entry.
        std::function<void()> reported;
        // An entry's status was written (a report may have come or gone).
        std::function<void()> changed;
        // An outdated entry went back to the queue.
        std::function<void()> requeued;
    };

    Rescorer(std::shared_ptr<AnalysisBackend> backend, std::shared_ptr<MainThreadMailbox> mailbox,
             TaskThreads& threads, AnalysisList& list, Hooks hooks);

    // Scores the entry at `index` again; an index outside the list does nothing.
    void rescore(int index);
    // Stops the background rescore of an entry that leaves the list; its result is dropped when it comes.
    void stop(const std::string& id);
    // A background rescore has not reported back yet.
    bool isRescoring() const { return !running_.empty(); }

private:
    void finish(const std::string& id, std::uint64_t descriptionSerial, std::set<std::string> startedFor,
                std::optional<MediaInfo> media, std::optional<FileReport> report);
    std::vector<Profile> profiles() const;

    std::shared_ptr<AnalysisBackend> backend_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads& threads_;
    AnalysisList& list_;
    Hooks hooks_;
    std::map<std::string, TaskThreads::TaskID> running_;
};

} // namespace trellmoor
