/*
 * Carries the list between runs and keeps its finished entries in step with the disk. restore()
 * comes first, then verifyRestoredFiles(), which takes its work from the finished entries listed
 * at that moment. Task threads work on copies and post their findings to the mailbox; the posted
 * code finds the entry again by id and changes the list on the main thread. Those changes end in
 * schedule(), which leads through the delay to saveNow() and the writer, whose outcome returns
 * through the mailbox to written().
 */
#include "app/model/WorkspaceKeeper.h"

#include "kit/base/Text.h"
#include "kit/review/Workspace.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace trellmoor {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

namespace {

bool mediaExists(const fs::path& url) {
    std::error_code error;
    return fs::exists(url, error);
}

// A workspace file that exists but gives no list would be overwritten by the first save. It is moved
// aside under a name the model never reads ("workspace.unreadable-<UTC stamp>.json"), as unreadable
// review records are, so whatever it held can still be looked at.
std::optional<fs::path> moveAsideUnreadable(const fs::path& file) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link is moved aside as well. With
    // nothing at the path, as on a first run, there is nothing to tell.
    if (!fs::exists(fs::symlink_status(file, error)))
        return std::nullopt;
    std::string stamp = Text::formatISO8601(std::chrono::system_clock::now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::string stem = file.stem().string() + ".unreadable-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        fs::path target = file.parent_path() /
                          (attempt == 1 ? stem + file.extension().string()
                                        : stem + "-" + std::to_string(attempt) + file.extension().string());
        // On POSIX systems rename replaces an existing file, so a taken name is skipped to protect
        // what was kept earlier: the second file with the same stamp ends in -2.
        if (fs::exists(fs::symlink_status(target, error)))
            continue;
        fs::rename(file, target, error);
        if (error)
            return std::nullopt;
        return target;
    }
    return std::nullopt;
}

// The file checks of a restore run below normal priority, as background housekeeping.
void lowerThisThreadsPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

// Lets a background loop wait until the main thread has applied what it posted, or it is asked to stop.
class Handshake {
public:
    void open() {
        {
            // The flag changes under the lock so that a waiter between testing it and falling
            // asleep cannot miss the notification.
            std::lock_guard guard(lock_);
            opened_ = true;
        }
        wake_.notify_all();
    }
    // False when stopped first.
    bool wait(std::stop_token stop) {
        std::unique_lock guard(lock_);
        return wake_.wait(guard, stop, [this] { return opened_; });
    }

private:
    std::mutex lock_;
    std::condition_variable_any wake_;
    bool opened_ = false;
};

} // namespace

WorkspaceKeeper::WorkspaceKeeper(std::shared_ptr<AnalysisBackend> backend,
                                 std::shared_ptr<MainThreadMailbox> mailbox, TaskThreads& threads,
                                 AnalysisList& list, DataFolders& folders, SaveDelay& delay, Hooks hooks)
    : backend_(std::move(backend)), mailbox_(std::move(mailbox)), threads_(threads), list_(list),
      folders_(folders), hooks_(std::move(hooks)), delay_(delay) {
    // The callback only posts, so that failing_ and writesEnded_ are touched on the main thread
    // and never on the writer's.
    writer_ = std::make_unique<WorkspaceWriter>(
        [mailbox = mailbox_, this](const std::optional<std::string>& failure) {
            mailbox->post([this, failure] { written(failure); });
        });
}

void WorkspaceKeeper::schedule() {
    // The list is read when the pause ends, not now: changes at 0, 300 and 500 ms give one save at
    // 900 ms that holds all three.
    delay_.start(std::chrono::milliseconds(saveDelayMs), [this] { saveNow(); });
}

std::optional<std::string> WorkspaceKeeper::restore() {
    fs::path file = folders_.workspaceFile();
    std::optional<Workspace> workspace = WorkspaceStore::load(file);
    if (!workspace) {
        // Said once, in the window's status line: the user would otherwise take the empty list for a
        // lost one.
        if (auto keptAs = moveAsideUnreadable(file))
            if (hooks_.tell)
                hooks_.tell("The previous file list could not be read. It was kept as " +
                            keptAs->filename().string() + " in " + keptAs->parent_path().string() + ".");
        return std::nullopt;
    }
    // An empty list was read well, so its file stays in place without a message. Returning here
    // also keeps list_[0] below from reading an empty list.
    if (workspace->files.empty())
        return std::nullopt;

    for (const auto& stored : workspace->files) {
        FileAnalysis entry;
        // Ids are made anew in each run, which is why the selection is saved as a path and turned
        // back into an id below.
        entry.id = makeUUID();
        entry.url = fs::path(stored.path);
        entry.status =
            stored.report ? FileAnalysis::Status::done(*stored.report) : FileAnalysis::Status::queued();
        entry.media = stored.media;
        entry.fingerprint = stored.fingerprint;
        if (stored.fingerprint && hooks_.signOff)
            entry.signOff = hooks_.signOff(*stored.fingerprint);
        if (stored.draft)
            drafts_[draftKey(entry)] = *stored.draft;
        list_.insert(std::move(entry));
    }

    std::string selected = list_[0].id;
    if (workspace->selectedPath)
        for (const auto& analysis : list_.entries())
            if (analysis.url.string() == *workspace->selectedPath) {
                selected = analysis.id;
                break;
            }
    return selected;
}

void WorkspaceKeeper::verifyRestoredFiles() {
    struct Check {
        std::string id;
        fs::path url;
        std::optional<std::string> fingerprint;
    };
    std::vector<Check> checks;
    for (const auto& analysis : list_.entries())
        if (analysis.status.is(Case::done))
            checks.push_back({analysis.id, analysis.url, analysis.fingerprint});
    if (checks.empty())
        return;

    threads_.start([this, backend = backend_, mailbox = mailbox_,
                    checks = std::move(checks)](std::stop_token stop) {
        // On Linux this lowers the calling thread alone, and nothing here raises it again, so the
        // task needs a thread of its own.
        lowerThisThreadsPriority();
        for (const auto& check : checks) {
            if (stop.stop_requested())
                return;
            bool exists = mediaExists(check.url);
            std::optional<std::string> fingerprint = exists ? backend->fingerprint(check.url) : std::nullopt;
            // Shared with the posted code, which may still run after a stop has ended this
            // thread's wait.
            auto applied = std::make_shared<Handshake>();
            bool posted = mailbox->post([this, check, exists, fingerprint, applied] {
                applyRestoreCheck(check.id, check.fingerprint, exists, fingerprint);
                applied->open();
            });
            // A refused post never opens the handshake, so posted is tested before waiting.
            if (!posted || !applied->wait(stop))
                return;
        }
    });
}

void WorkspaceKeeper::applyRestoreCheck(const std::string& id, const std::optional<std::string>& collected,
                                        bool exists, const std::optional<std::string>& fingerprint) {
    threads_.reap();
    // The list may have changed since the check began: only an entry that is still finished is touched.
    auto index = list_.indexOf(id);
    if (!index || !list_[*index].status.is(Case::done))
        return;

    if (!exists) {
        markMissing(*index, id);
    } else if (collected && fingerprint && *fingerprint != *collected) {
        // Say A was stored and the file now gives B: report and media describe the old content, so
        // both are dropped and B is stored. The draft key then changes too, which leaves a note
        // written on A under its old key. The index is looked up before each further setter in
        // case the one before moved the entry.
        list_.setStatus(*index, FileAnalysis::Status::queued());
        if (auto i = list_.indexOf(id))
            list_.setMedia(*i, std::nullopt);
        if (auto i = list_.indexOf(id))
            list_.setFingerprint(*i, fingerprint);
        if (hooks_.requeued)
            hooks_.requeued();
    } else if (!collected) {
        // With no stored fingerprint there is nothing to compare, so the report is kept and the
        // present fingerprint taken over. When one is stored but the file gives none now, the
        // entry stays as it is.
        list_.setFingerprint(*index, fingerprint);
    }
    schedule();
}

void WorkspaceKeeper::markMissing(std::size_t index, const std::string& id) {
    // The report goes with the old status; media description, fingerprint and sign-off stay, and so do
    // the record and the draft, which the fingerprint still reaches.
    list_.setStatus(index, FileAnalysis::Status::missing());
    if (hooks_.vanished)
        hooks_.vanished(id);
}

void WorkspaceKeeper::checkStillThere(const std::string& id) {
    auto index = list_.indexOf(id);
    if (!index || !list_[*index].status.is(Case::done))
        return;
    threads_.start(
        [this, backend = backend_, mailbox = mailbox_, id, url = list_[*index].url](std::stop_token stop) {
            if (stop.stop_requested())
                return;
            bool exists = backend->exists(url);
            mailbox->post([this, id, exists] {
                threads_.reap();
                // Counted before the tests below, so a check whose entry was removed or queued
                // again meanwhile counts too.
                ++checksEnded_;
                auto index = list_.indexOf(id);
                if (exists || !index || !list_[*index].status.is(Case::done))
                    return;
                markMissing(*index, id);
                schedule();
            });
        });
}

std::string WorkspaceKeeper::draftKey(const FileAnalysis& entry) {
    // The prefixes keep a path from ever matching a fingerprint with the same text.
    return entry.fingerprint ? "content " + *entry.fingerprint : "path " + entry.url.string();
}

void WorkspaceKeeper::saveNow() {
    // Runs before drafts_ is read below, or the latest note would miss this save.
    if (hooks_.beforeSave)
        hooks_.beforeSave();
    std::optional<std::string> selected = hooks_.selection ? hooks_.selection() : std::nullopt;
    Workspace workspace;
    for (const auto& analysis : list_.entries()) {
        WorkspaceFile file;
        file.path = analysis.url.string();
        file.fingerprint = analysis.fingerprint;
        if (const FileReport* report = analysis.status.report())
            file.report = *report;
        file.media = analysis.media;
        // Entries with the same fingerprint share a key, so each is saved with the same note.
        // Drafts of files not in the list are not written.
        if (auto draft = drafts_.find(draftKey(analysis)); draft != drafts_.end())
            file.draft = draft->second;
        workspace.files.push_back(std::move(file));
        if (analysis.id == selected)
            workspace.selectedPath = analysis.url.string();
    }
    workspace.savedAt = std::chrono::system_clock::now();
    writer_->save(std::move(workspace), folders_.workspaceFile());
}

void WorkspaceKeeper::written(const std::optional<std::string>& failure) {
    // Told once per run of failures, not on every change.
    if (failure && !failing_ && hooks_.tell)
        hooks_.tell("Could not save the list of files: " + *failure);
    // Updated after the test above, which needs the previous outcome: failed, failed, written,
    // failed gives two messages, for the first and the last.
    failing_ = failure.has_value();
    ++writesEnded_;
}

} // namespace trellmoor
