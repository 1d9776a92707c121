/*
 * Runs one analysis at a time. pump() takes the first queued entry in list order and starts it on
 * a task thread; that thread leaves the list alone and posts its snapshots and its outcome through
 * the mailbox to storeProgress and finish. finish writes the outcome to the entry and pumps again,
 * so the queue drains by itself once started. A serial per run lets snapshots of an ended run be
 * told apart, even when the same id is analysed again.
 */
#include "app/model/AnalysisQueue.h"

#include "kit/base/Error.h"

#include <algorithm>

namespace trellmoor {

using Case = FileAnalysis::Status::Case;

AnalysisQueue::AnalysisQueue(std::shared_ptr<AnalysisBackend> backend,
                             std::shared_ptr<MainThreadMailbox> mailbox, TaskThreads& threads,
                             AnalysisList& list, Hooks hooks)
    : backend_(std::move(backend)), mailbox_(std::move(mailbox)), threads_(threads), list_(list),
      hooks_(std::move(hooks)) {}

void AnalysisQueue::pump() {
    // Nothing is lost by returning here, as finish pumps again when the current run ends.
    if (working_)
        return;
    const auto& entries = list_.entries();
    auto queued = std::find_if(entries.begin(), entries.end(),
                               [](const FileAnalysis& analysis) { return analysis.status.is(Case::queued); });
    if (queued == entries.end())
        return;
    std::size_t index = queued - entries.begin();
    std::string id = queued->id;
    std::filesystem::path url = queued->url;
    std::vector<Profile> profiles = hooks_.profiles ? hooks_.profiles() : std::vector<Profile>{};
    working_ = true;

    std::uint64_t serial = ++runSerial_;
    auto progress = std::make_shared<AnalysisProgress>();
    progress->wantsPreview = true;
    progress->setOnUpdate([this, mailbox = mailbox_, serial, id](const AnalysisProgress::Snapshot& snapshot) {
        // The snapshot is captured by value, because the callback only has a reference and the
        // posted call runs later.
        mailbox->post([this, serial, id, snapshot] { storeProgress(serial, id, snapshot); });
    });

    // Started before the status is announced, so a slot that removes the entry at once stops it.
    TaskThreads::TaskID task =
        threads_.start([this, backend = backend_, mailbox = mailbox_, progress = std::move(progress), url,
                        profiles, serial, id](std::stop_token stop) mutable {
            Outcome outcome;
            try {
                Analyzer::Result result = backend->analyze(url, profiles, progress.get(), stop);
                outcome.status = FileAnalysis::Status::done(std::move(result.report));
                outcome.media = std::move(result.media);
            } catch (const Stopped& stopped) {
                outcome.status = FileAnalysis::Status::failed(stopped.what()); // dropped: its entry is gone
            } catch (const std::exception& error) {
                outcome.status = FileAnalysis::Status::failed(error.what());
            } catch (...) {
                outcome.status = FileAnalysis::Status::failed("The analysis failed.");
            }
            // No snapshot is handed on after this one; the progress object and its thread end here.
            progress->setOnUpdate(nullptr);
            progress.reset();
            // A failed analysis still gets a fingerprint; a stopped one skips that work and leaves
            // it empty.
            if (!stop.stop_requested())
                outcome.fingerprint = backend->fingerprint(url);
            mailbox->post([this, serial, id, outcome = std::move(outcome)] { finish(serial, id, outcome); });
        });
    run_ = Run{id, serial, task};

    list_.setStatus(index, FileAnalysis::Status::running());
}

void AnalysisQueue::stop(const std::string& id) {
    if (run_ && run_->id == id)
        threads_.stop(run_->task);
}

void AnalysisQueue::storeProgress(std::uint64_t serial, const std::string& id,
                                  const AnalysisProgress::Snapshot& snapshot) {
    // A snapshot that was on its way when its analysis ended must not bring the entry back.
    if (!run_ || run_->serial != serial)
        return;
    progress_[id] = snapshot;
    if (hooks_.progressChanged)
        hooks_.progressChanged(id);
}

void AnalysisQueue::finish(std::uint64_t serial, const std::string& id, Outcome outcome) {
    if (run_ && run_->serial == serial)
        run_.reset();
    threads_.reap();
    // Progress goes before the status changes, so hooks told of the new status no longer find
    // progress for this entry.
    if (progress_.erase(id) && hooks_.progressChanged)
        hooks_.progressChanged(id);

    // An entry removed during its run takes no outcome, but the hooks below and the next pump
    // still run.
    if (auto index = list_.indexOf(id)) {
        list_.setStatus(*index, outcome.status);
        // The write above runs a hook that may insert or erase entries, so the index is looked up
        // again before the next write. A failed run has no media, and storing that clears an older
        // description.
        if (auto i = list_.indexOf(id))
            list_.setMedia(*i, outcome.media);
        if (auto i = list_.indexOf(id))
            list_.setFingerprint(*i, outcome.fingerprint);
        if (hooks_.analysed)
            hooks_.analysed(id, outcome.fingerprint);
    }

    if (hooks_.ending)
        hooks_.ending();
    // Held until here so that a pump() called from a hook above returns at once and cannot start a
    // second run in the middle of this one's ending. When the ended hook runs, the next queued
    // entry has already been started.
    working_ = false;
    pump();
    if (hooks_.ended)
        hooks_.ended();
}

} // namespace trellmoor
