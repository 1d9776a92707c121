#include "app/model/Rescorer.h"

#include <filesystem>
#include <system_error>

namespace trellmoor {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

namespace {

std::set<std::string> idsOf(const std::vector<Profile>& profiles) {
    std::set<std::string> ids;
    for (const auto& profile : profiles)
        ids.insert(profile.id);
    return ids;
}

bool fileExists(const fs::path& url) {
    std::error_code error;
    return fs::exists(url, error);
}

} // namespace

Rescorer::Rescorer(std::shared_ptr<AnalysisBackend> backend, std::shared_ptr<MainThreadMailbox> mailbox,
                   TaskThreads& threads, AnalysisList& list, Hooks hooks)
    : backend_(std::move(backend)), mailbox_(std::move(mailbox)), threads_(threads), list_(list),
      hooks_(std::move(hooks)) {}

std::vector<Profile> Rescorer::profiles() const {
    return hooks_.profiles ? hooks_.profiles() : std::vector<Profile>{};
}

void Rescorer::rescore(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list_.size())
        return;
    const FileAnalysis& analysis = list_[index];
    // A vanished file keeps its old report out of sight until it is back on disk: scoring its stored
    // description again would show the report of a file that no longer exists.
    if (analysis.status.is(Case::missing) && !fileExists(analysis.url))
        return;

    if (analysis.media && analysis.media->isCurrentAnalysis()) {
        std::vector<Profile> profiles = this->profiles();
        if (!backend_->needsAdditionalSignalPass(*analysis.media, profiles)) {
            list_.setStatus(index, FileAnalysis::Status::done(backend_->report(*analysis.media, profiles)));
            if (hooks_.reported)
                hooks_.reported();
            if (hooks_.changed)
                hooks_.changed();
            return;
        }
        if (running_.count(analysis.id))
            return; // the running task catches up when it ends
        std::string id = analysis.id;
        std::uint64_t serial = list_.descriptionSerial(id);
        running_[id] = threads_.start([this, backend = backend_, mailbox = mailbox_, id, serial,
                                       media = *analysis.media, profiles](std::stop_token stop) mutable {
            std::optional<FileReport> report;
            try {
                report = backend->rescore(media, profiles, stop);
            } catch (...) {
                // the old report stays
            }
            mailbox->post([this, id, serial, startedFor = idsOf(profiles), media, report] {
                finish(id, serial, startedFor, media, report);
            });
        });
        return;
    }

    std::error_code error;
    if (analysis.status.is(Case::done) && fs::exists(analysis.url, error)) {
        std::string id = analysis.id;
        list_.setStatus(index, FileAnalysis::Status::queued());
        if (auto i = list_.indexOf(id))
            list_.setMedia(*i, std::nullopt);
        if (hooks_.changed)
            hooks_.changed();
        if (hooks_.requeued)
            hooks_.requeued();
    }
}

void Rescorer::stop(const std::string& id) {
    if (auto task = running_.find(id); task != running_.end())
        threads_.stop(task->second);
}

void Rescorer::finish(const std::string& id, std::uint64_t descriptionSerial,
                      std::set<std::string> startedFor, std::optional<MediaInfo> media,
                      std::optional<FileReport> report) {
    running_.erase(id);
    threads_.reap();
    auto index = list_.indexOf(id);
    if (!index)
        return;

    // The result belongs to the description the task started from. It is dropped when the entry no longer
    // holds that description (queued or running again for a changed file, analysed afresh meanwhile) or
    // its file has vanished: putting it back would show an old report as current and, for a queued file,
    // end its new analysis before it ran.
    const FileAnalysis& analysis = list_[*index];
    bool sameDescription = list_.descriptionSerial(id) == descriptionSerial;
    bool applies = report && sameDescription && analysis.media && analysis.media->isCurrentAnalysis() &&
                   !analysis.status.is(Case::queued) && !analysis.status.is(Case::running) &&
                   !(analysis.status.is(Case::missing) && !fileExists(analysis.url));
    if (applies) {
        list_.setMedia(*index, std::move(media));
        if (auto i = list_.indexOf(id)) {
            list_.setStatus(*i, FileAnalysis::Status::done(std::move(*report)));
            if (hooks_.reported)
                hooks_.reported();
        }
    }
    if (hooks_.changed)
        hooks_.changed();
    // A newer description than the task's may still lack what the profiles need, so it is looked at anew.
    if (!sameDescription || idsOf(profiles()) != startedFor)
        if (auto i = list_.indexOf(id))
            rescore(static_cast<int>(*i));
}

} // namespace trellmoor
