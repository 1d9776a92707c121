#include "app/model/AppModel.h"

#include "app/model/ProfileSelection.h"
#include "kit/base/Error.h"
#include "kit/base/SaveFile.h"
#include "kit/base/Text.h"
#include "kit/export/ReviewPDF.h"
#include "kit/export/TextRenderer.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/review/CaptionReport.h"
#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace trellmoor {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

namespace {

constexpr std::chrono::milliseconds workspaceSaveDelay(400);

constexpr const char* videoExtensions[] = {"mp4", "mov", "m4v", "mxf", "webm", "mpg", "mpeg", "avi", "mkv"};
constexpr const char* captionExtensions[] = {"srt", "vtt", "scc"};

std::string lowerExtension(const fs::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return Text::toLower(extension);
}

template <std::size_t N> bool hasExtension(const fs::path& url, const char* const (&list)[N]) {
    std::string extension = lowerExtension(url);
    return std::any_of(std::begin(list), std::end(list), [&](const char* e) { return extension == e; });
}

// One spelling per file, so "./a.mp4" and "/x/a.mp4" name one entry.
fs::path cleanPath(const fs::path& url) {
    std::error_code error;
    fs::path absolute = fs::absolute(url, error);
    if (error)
        absolute = url;
    fs::path clean = absolute.lexically_normal();
    if (!clean.has_filename() && clean != clean.root_path())
        clean = clean.parent_path();
    return clean;
}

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

// A workspace file that exists but gives no list would be overwritten by the first save. It is moved
// aside under a name the model never reads ("workspace.unreadable-<UTC stamp>.json"), as unreadable
// review records are, so whatever it held can still be looked at.
std::optional<fs::path> moveAsideUnreadable(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)))
        return std::nullopt;
    std::string stamp = Text::formatISO8601(std::chrono::system_clock::now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::string stem = file.stem().string() + ".unreadable-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        fs::path target = file.parent_path() /
                          (attempt == 1 ? stem + file.extension().string()
                                        : stem + "-" + std::to_string(attempt) + file.extension().string());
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

// The base of a default file name: the file's name without its last extension.
std::string baseName(const fs::path& file) {
    return file.stem().string();
}

std::optional<FileReview> reviewOf(const std::optional<std::string>& fingerprint) {
    if (!fingerprint)
        return std::nullopt;
    try {
        return ReviewStore::load(*fingerprint);
    } catch (const std::exception&) {
        return std::nullopt; // exported without its notes
    }
}

ReviewPDF::FileSection pdfSection(const FileReport& report) {
    fs::path mediaURL(report.filePath);
    std::optional<std::string> fingerprint;
    try {
        fingerprint = ReviewStore::fingerprint(mediaURL);
    } catch (const std::exception&) {
    }
    return ReviewPDF::FileSection{reviewOf(fingerprint), mediaURL, report, report.video};
}

std::string textReportSeparator() {
    return "\n" + std::string(72, '-') + "\n\n";
}

std::string joinedTextReport(const std::vector<FileReport>& reports) {
    std::vector<std::string> renderings;
    for (const auto& report : reports)
        renderings.push_back(TextRenderer::render(report, false));
    return Text::join(renderings, textReportSeparator());
}

std::string savedMarkersMessage(std::size_t count, const std::string& fileName) {
    return "Saved " + std::to_string(count) + " marker" + (count == 1 ? "" : "s") + " to " + fileName;
}

} // namespace

AppModel::AppModel(AppServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), mailbox_(std::make_shared<MainThreadMailbox>(this)) {
    AppServices real;
    auto needReal = [&] {
        if (!real.backend)
            real = AppServices::real();
        return &real;
    };
    if (!services_.backend)
        services_.backend = needReal()->backend;
    if (!services_.fullScreen)
        services_.fullScreen = std::move(needReal()->fullScreen);
    if (!services_.dialogs)
        services_.dialogs = std::move(needReal()->dialogs);
    if (!services_.desktop)
        services_.desktop = std::move(needReal()->desktop);
    if (!services_.appearance)
        services_.appearance = std::move(needReal()->appearance);
    if (!services_.settings)
        services_.settings = std::move(needReal()->settings);
    if (!services_.folders)
        services_.folders = std::move(needReal()->folders);
    if (!services_.tools)
        services_.tools = std::move(needReal()->tools);
    if (!services_.records)
        services_.records = std::make_shared<ReviewRecords>();
    connect(services_.records.get(), &ReviewRecords::recordChanged, this, &AppModel::applyRecord);

    workspaceWriter_ = std::make_unique<WorkspaceWriter>(
        [mailbox = mailbox_, this](const std::optional<std::string>& failure) {
            mailbox->post([this, failure] { workspaceWritten(failure); });
        });
    if (!services_.saveDelay)
        services_.saveDelay = SaveDelay::eventLoop();

    startUp();
}

AppModel::~AppModel() {
    // Results still on their way are dropped; the threads are stopped and joined when threads_ goes.
    mailbox_->close();
    dropPlayer();
}

void AppModel::startUp() {
    appearance_ = storedAppearance(services_.settings->text(appearanceKey));

    try {
        profiles_ = ProfileStore::loadAll(services_.folders->profileRoots());
        if (profiles_.empty())
            profilesError_ = "No platform profiles were found in the app bundle.";
    } catch (const std::exception& error) {
        profiles_.clear();
        profilesError_ = error.what();
    }

    // A non-empty choice differs from the empty start and is stored straight back, which records the
    // profiles present now as known.
    setEnabledProfileIDs(ProfileSelectionStore::load(*services_.settings, profiles_));

    toolMissing_ = !services_.tools->find("ffprobe") || !services_.tools->find("ffmpeg");

    restoreWorkspace();
}

void AppModel::restoreWorkspace() {
    fs::path file = services_.folders->workspaceFile();
    std::optional<Workspace> workspace = WorkspaceStore::load(file);
    if (!workspace) {
        // Said once, in the window's status line: the user would otherwise take the empty list for a
        // lost one.
        if (auto keptAs = moveAsideUnreadable(file))
            setExportMessage("The previous file list could not be read. It was kept as " +
                             keptAs->filename().string() + " in " + keptAs->parent_path().string() + ".");
        return;
    }
    if (workspace->files.empty())
        return;

    for (const auto& stored : workspace->files) {
        FileAnalysis entry;
        entry.id = makeUUID();
        entry.url = fs::path(stored.path);
        entry.status =
            stored.report ? FileAnalysis::Status::done(*stored.report) : FileAnalysis::Status::queued();
        entry.media = stored.media;
        entry.fingerprint = stored.fingerprint;
        if (stored.fingerprint)
            entry.signOff = knownSignOff(*stored.fingerprint);
        insertEntry(std::move(entry));
    }

    std::string selected = analyses_.front().id;
    if (workspace->selectedPath)
        for (const auto& analysis : analyses_)
            if (analysis.url.string() == *workspace->selectedPath) {
                selected = analysis.id;
                break;
            }
    setSelectedAnalysisID(selected);

    int count = static_cast<int>(analyses_.size());
    for (int index = 0; index < count; ++index)
        rescore(index);
    pump();
    verifyRestoredFiles();
}

void AppModel::verifyRestoredFiles() {
    struct Check {
        std::string id;
        fs::path url;
        std::optional<std::string> fingerprint;
    };
    std::vector<Check> checks;
    for (const auto& analysis : analyses_)
        if (analysis.status.is(Case::done))
            checks.push_back({analysis.id, analysis.url, analysis.fingerprint});
    if (checks.empty())
        return;

    threads_.start([this, backend = services_.backend, mailbox = mailbox_,
                    checks = std::move(checks)](std::stop_token stop) {
        lowerThisThreadsPriority();
        for (const auto& check : checks) {
            if (stop.stop_requested())
                return;
            bool exists = fileExists(check.url);
            std::optional<std::string> fingerprint = exists ? backend->fingerprint(check.url) : std::nullopt;
            auto applied = std::make_shared<Handshake>();
            bool posted = mailbox->post([this, check, exists, fingerprint, applied] {
                applyRestoreCheck(check.id, check.fingerprint, exists, fingerprint);
                applied->open();
            });
            if (!posted || !applied->wait(stop))
                return;
        }
    });
}

void AppModel::applyRestoreCheck(const std::string& id, const std::optional<std::string>& collected,
                                 bool exists, const std::optional<std::string>& fingerprint) {
    threads_.reap();
    // The list may have changed since the check began: only an entry that is still finished is touched.
    auto index = indexOf(id);
    if (!index || !analyses_[*index].status.is(Case::done))
        return;

    if (!exists) {
        setStatus(*index, FileAnalysis::Status::missing());
        if (selectedAnalysisID_ == id && player_) {
            dropPlayer();
            setPlayer(nullptr);
        }
        endCompareIfTooFew();
    } else if (collected && fingerprint && *fingerprint != *collected) {
        setStatus(*index, FileAnalysis::Status::queued());
        if (auto i = indexOf(id))
            setMedia(*i, std::nullopt);
        if (auto i = indexOf(id))
            setFingerprint(*i, fingerprint);
        endCompareIfTooFew();
        pump();
    } else if (!collected) {
        setFingerprint(*index, fingerprint);
    }
    scheduleWorkspaceSave();
}

// ---- Fields

void AppModel::setEnabledProfileIDs(std::set<std::string> ids) {
    if (ids == enabledProfileIDs_)
        return;
    enabledProfileIDs_ = std::move(ids);
    ProfileSelectionStore::save(*services_.settings, enabledProfileIDs_, profiles_);
    checkSettingsWritten();
    emit enabledProfileIDsChanged();
}

void AppModel::setSelectedAnalysisID(std::optional<std::string> id) {
    if (id == selectedAnalysisID_)
        return;
    selectedAnalysisID_ = std::move(id);
    emit selectedAnalysisIDChanged();

    if (player_) {
        const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
        if (!selected || player_->url() != selected->url) {
            dropPlayer();
            setPlayer(nullptr);
        }
    }
    scheduleWorkspaceSave();
}

void AppModel::setComparing(bool comparing) {
    if (comparing == comparing_)
        return;
    comparing_ = comparing;
    emit comparingChanged();
}

void AppModel::setVideoFocused(bool focused) {
    if (focused == videoFocused_)
        return;
    videoFocused_ = focused;
    emit videoFocusedChanged();
}

void AppModel::setAppearance(AppearanceMode mode) {
    bool changed = mode != appearance_;
    appearance_ = mode;
    services_.settings->setText(appearanceKey, toString(mode));
    checkSettingsWritten();
    services_.appearance->apply(mode);
    if (changed)
        emit appearanceChanged();
}

// ---- Derived values

std::vector<Profile> AppModel::enabledProfiles() const {
    std::vector<Profile> enabled;
    for (const auto& profile : profiles_)
        if (enabledProfileIDs_.count(profile.id))
            enabled.push_back(profile);
    return enabled;
}

std::vector<AppModel::CompareSource> AppModel::comparableSources() const {
    std::vector<CompareSource> sources;
    for (const auto& analysis : analyses_) {
        const FileReport* report = analysis.status.report();
        if (report && report->video && report->video->width >= 1)
            sources.push_back({analysis.url, report->fileName, *report->video, analysis.signOff});
    }
    return sources;
}

std::optional<MediaInfo> AppModel::selectedMedia() const {
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    return selected ? selected->media : std::nullopt;
}

std::optional<FileReport> AppModel::selectedReport() const {
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    if (!selected || !selected->status.report())
        return std::nullopt;
    return *selected->status.report();
}

const FileAnalysis* AppModel::entry(const std::string& id) const {
    auto index = indexOf(id);
    return index ? &analyses_[*index] : nullptr;
}

std::optional<std::size_t> AppModel::indexOf(const std::string& id) const {
    for (std::size_t i = 0; i < analyses_.size(); ++i)
        if (analyses_[i].id == id)
            return i;
    return std::nullopt;
}

bool AppModel::isVideoFile(const fs::path& url) {
    return hasExtension(url, videoExtensions);
}

bool AppModel::isCaptionFile(const fs::path& url) {
    return hasExtension(url, captionExtensions);
}

// ---- Operations

void AppModel::toggle(const std::string& profileID) {
    if (!enabledProfileIDs_.erase(profileID))
        enabledProfileIDs_.insert(profileID);
    ProfileSelectionStore::save(*services_.settings, enabledProfileIDs_, profiles_);
    checkSettingsWritten();
    emit enabledProfileIDsChanged();
}

void AppModel::add(const std::vector<fs::path>& urls) {
    for (const auto& url : urls) {
        if (!isCaptionFile(url))
            continue;
        if (player_)
            player_->loadCaptions(cleanPath(url));
        break;
    }

    for (const auto& given : urls) {
        if (!isVideoFile(given))
            continue;
        fs::path url = cleanPath(given);
        auto listed = std::find_if(analyses_.begin(), analyses_.end(),
                                   [&](const FileAnalysis& analysis) { return analysis.url == url; });
        if (listed != analyses_.end()) {
            if (listed->status.is(Case::queued) || listed->status.is(Case::running))
                continue;
            std::string oldID = listed->id;
            if (selectedAnalysisID_ == oldID)
                setSelectedAnalysisID(std::nullopt);
            if (auto index = indexOf(oldID)) {
                stopWorkOf(oldID);
                eraseEntry(*index);
            }
        }
        FileAnalysis fresh;
        fresh.id = makeUUID();
        fresh.url = url;
        insertEntry(std::move(fresh));
    }

    endCompareIfTooFew();
    if (!selectedAnalysisID_)
        setSelectedAnalysisID(analyses_.empty() ? std::nullopt : std::optional(analyses_.front().id));
    pump();
    scheduleWorkspaceSave();
}

void AppModel::pump() {
    if (isWorking_)
        return;
    auto queued = std::find_if(analyses_.begin(), analyses_.end(),
                               [](const FileAnalysis& analysis) { return analysis.status.is(Case::queued); });
    if (queued == analyses_.end())
        return;
    std::size_t index = queued - analyses_.begin();
    std::string id = queued->id;
    fs::path url = queued->url;
    std::vector<Profile> profiles = enabledProfiles();
    isWorking_ = true;

    std::uint64_t serial = ++runSerial_;
    auto progress = std::make_shared<AnalysisProgress>();
    progress->wantsPreview = true;
    progress->setOnUpdate([this, mailbox = mailbox_, serial, id](const AnalysisProgress::Snapshot& snapshot) {
        mailbox->post([this, serial, id, snapshot] { storeProgress(serial, id, snapshot); });
    });

    // Started before the status is announced, so a slot that removes the entry at once stops it.
    TaskThreads::TaskID task =
        threads_.start([this, backend = services_.backend, mailbox = mailbox_, progress = std::move(progress),
                        url, profiles, serial, id](std::stop_token stop) mutable {
            AnalysisOutcome outcome;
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
            if (!stop.stop_requested())
                outcome.fingerprint = backend->fingerprint(url);
            mailbox->post(
                [this, serial, id, outcome = std::move(outcome)] { finishAnalysis(serial, id, outcome); });
        });
    run_ = Run{id, serial, task};

    setStatus(index, FileAnalysis::Status::running());
}

void AppModel::storeProgress(std::uint64_t serial, const std::string& id,
                             const AnalysisProgress::Snapshot& snapshot) {
    // A snapshot that was on its way when its analysis ended must not bring the entry back.
    if (!run_ || run_->serial != serial)
        return;
    progress_[id] = snapshot;
    emit progressChanged(id);
}

void AppModel::finishAnalysis(std::uint64_t serial, const std::string& id, AnalysisOutcome outcome) {
    if (run_ && run_->serial == serial)
        run_.reset();
    threads_.reap();
    if (progress_.erase(id))
        emit progressChanged(id);

    if (auto index = indexOf(id)) {
        setStatus(*index, outcome.status);
        if (auto i = indexOf(id))
            setMedia(*i, outcome.media);
        if (auto i = indexOf(id))
            setFingerprint(*i, outcome.fingerprint);
        refreshPlayerReport();
        if (outcome.fingerprint)
            if (auto i = indexOf(id))
                setSignOff(*i, knownSignOff(*outcome.fingerprint));
        if (auto i = indexOf(id))
            rescore(static_cast<int>(*i));
    }

    endCompareIfTooFew();
    isWorking_ = false;
    pump();
    scheduleWorkspaceSave();
}

void AppModel::rescore(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= analyses_.size())
        return;
    const FileAnalysis& analysis = analyses_[index];
    // A vanished file keeps its old report out of sight until it is back on disk: scoring its stored
    // description again would show the report of a file that no longer exists.
    if (analysis.status.is(Case::missing) && !fileExists(analysis.url))
        return;

    if (analysis.media && analysis.media->isCurrentAnalysis()) {
        std::vector<Profile> profiles = enabledProfiles();
        if (!services_.backend->needsAdditionalSignalPass(*analysis.media, profiles)) {
            setStatus(index,
                      FileAnalysis::Status::done(services_.backend->report(*analysis.media, profiles)));
            refreshPlayerReport();
            endCompareIfTooFew();
            return;
        }
        if (rescoring_.count(analysis.id))
            return; // the running task catches up when it ends
        std::string id = analysis.id;
        std::uint64_t serial = mediaSerials_[id];
        rescoring_[id] = threads_.start([this, backend = services_.backend, mailbox = mailbox_, id, serial,
                                         media = *analysis.media, profiles](std::stop_token stop) mutable {
            std::optional<FileReport> report;
            try {
                report = backend->rescore(media, profiles, stop);
            } catch (...) {
                // the old report stays
            }
            mailbox->post([this, id, serial, startedFor = idsOf(profiles), media, report] {
                finishRescore(id, serial, startedFor, media, report);
            });
        });
        return;
    }

    std::error_code error;
    if (analysis.status.is(Case::done) && fs::exists(analysis.url, error)) {
        std::string id = analysis.id;
        setStatus(index, FileAnalysis::Status::queued());
        if (auto i = indexOf(id))
            setMedia(*i, std::nullopt);
        endCompareIfTooFew();
        pump();
    }
}

void AppModel::finishRescore(const std::string& id, std::uint64_t mediaSerial,
                             std::set<std::string> startedFor, std::optional<MediaInfo> media,
                             std::optional<FileReport> report) {
    rescoring_.erase(id);
    threads_.reap();
    auto index = indexOf(id);
    if (!index)
        return;

    // The result belongs to the description the task started from. It is dropped when the entry no longer
    // holds that description (queued or running again for a changed file, analysed afresh meanwhile) or
    // its file has vanished: putting it back would show an old report as current and, for a queued file,
    // end its new analysis before it ran.
    const FileAnalysis& analysis = analyses_[*index];
    bool sameDescription = mediaSerials_[id] == mediaSerial;
    bool applies = report && sameDescription && analysis.media && analysis.media->isCurrentAnalysis() &&
                   !analysis.status.is(Case::queued) && !analysis.status.is(Case::running) &&
                   !(analysis.status.is(Case::missing) && !fileExists(analysis.url));
    if (applies) {
        setMedia(*index, std::move(media));
        if (auto i = indexOf(id)) {
            setStatus(*i, FileAnalysis::Status::done(std::move(*report)));
            refreshPlayerReport();
        }
    }
    endCompareIfTooFew();
    // A newer description than the task's may still lack what the profiles need, so it is looked at anew.
    if (!sameDescription || idsOf(enabledProfiles()) != startedFor)
        if (auto i = indexOf(id))
            rescore(static_cast<int>(*i));
}

void AppModel::syncPlayer() {
    std::optional<FileReport> report = selectedReport();
    if (report && report->video && report->video->width > 0) {
        fs::path url(report->filePath);
        if (player_ && player_->url() == url) {
            player_->setReport(*report);
            return;
        }
        dropPlayer();
        setPlayer(services_.players ? services_.players(url, *report->video, *report) : nullptr);
        return;
    }
    dropPlayer();
    setPlayer(nullptr);
    setVideoFocused(false);
}

void AppModel::refreshPlayerReport() {
    std::optional<FileReport> report = selectedReport();
    if (report && player_ && player_->url() == fs::path(report->filePath))
        player_->setReport(*report);
}

void AppModel::remove(const std::string& id) {
    auto index = indexOf(id);
    if (!index)
        return;
    stopWorkOf(id);
    eraseEntry(*index);

    if (selectedAnalysisID_ == id) {
        if (analyses_.empty())
            setSelectedAnalysisID(std::nullopt);
        else
            setSelectedAnalysisID(analyses_[std::min(*index, analyses_.size() - 1)].id);
    }
    endCompareIfTooFew();
    scheduleWorkspaceSave();
}

void AppModel::clearAll() {
    for (const auto& analysis : analyses_)
        stopWorkOf(analysis.id);
    analyses_.clear();
    mediaSerials_.clear();
    emit entriesReset();
    emit analysesChanged();
    setSelectedAnalysisID(std::nullopt);
    setComparing(false);
    scheduleWorkspaceSave();
}

void AppModel::refreshSignOffs() {
    std::size_t count = analyses_.size();
    for (std::size_t i = 0; i < count && i < analyses_.size(); ++i)
        if (analyses_[i].fingerprint)
            setSignOff(i, knownSignOff(*analyses_[i].fingerprint));
}

std::optional<ReviewSignOff> AppModel::knownSignOff(const std::string& fingerprint) {
    if (const std::optional<FileReview>* known = services_.records->known(fingerprint))
        return *known ? (*known)->signOff : std::nullopt;
    // Loaded on the records' thread; recordChanged brings it to the entries.
    services_.records->request(fingerprint);
    return std::nullopt;
}

void AppModel::applyRecord(const std::string& fingerprint) {
    const std::optional<FileReview>* known = services_.records->known(fingerprint);
    if (!known)
        return;
    std::optional<ReviewSignOff> signOff = *known ? (*known)->signOff : std::nullopt;
    std::size_t count = analyses_.size();
    for (std::size_t i = 0; i < count && i < analyses_.size(); ++i)
        if (analyses_[i].fingerprint == fingerprint && !(analyses_[i].signOff == signOff))
            setSignOff(i, signOff);
}

void AppModel::togglePictureFullScreen() {
    if (!player_)
        return;
    if (!services_.fullScreen->isOpen())
        services_.fullScreen->open(*player_);
    else
        services_.fullScreen->close(player_);
}

void AppModel::scheduleWorkspaceSave() {
    services_.saveDelay->start(workspaceSaveDelay, [this] { saveWorkspaceNow(); });
}

void AppModel::saveWorkspaceNow() {
    Workspace workspace;
    for (const auto& analysis : analyses_) {
        WorkspaceFile file;
        file.path = analysis.url.string();
        file.fingerprint = analysis.fingerprint;
        if (const FileReport* report = analysis.status.report())
            file.report = *report;
        file.media = analysis.media;
        workspace.files.push_back(std::move(file));
        if (analysis.id == selectedAnalysisID_)
            workspace.selectedPath = analysis.url.string();
    }
    workspace.savedAt = std::chrono::system_clock::now();
    workspaceWriter_->save(std::move(workspace), services_.folders->workspaceFile());
}

void AppModel::workspaceWritten(const std::optional<std::string>& failure) {
    // Told once per run of failures, not on every change.
    if (failure && !workspaceFailing_)
        setExportMessage("Could not save the list of files: " + *failure);
    workspaceFailing_ = failure.has_value();
    ++workspaceWritesEnded_;
}

void AppModel::checkSettingsWritten() {
    if (auto failure = services_.settings->takeFailure())
        setExportMessage("Could not save the settings: " + *failure);
}

// ---- Exports

void AppModel::setExportMessage(std::optional<std::string> message) {
    if (message == exportMessage_)
        return;
    exportMessage_ = std::move(message);
    emit exportMessageChanged();
}

void AppModel::exportReviewPDF(ExportScope scope) {
    std::optional<FileReport> selected = selectedReport();
    std::string base = selected ? baseName(fs::path(selected->filePath)) : std::string("Trellmoor");
    std::string defaultName = scope == ExportScope::allFiles ? "Trellmoor reports.pdf" : base + " report.pdf";
    std::optional<fs::path> target =
        services_.dialogs->chooseSaveLocation({defaultName, "PDF document", {"pdf"}, selectedFilePath()});
    if (!target)
        return;

    std::vector<FileReport> reports;
    if (scope == ExportScope::allFiles) {
        for (const auto& analysis : analyses_)
            if (const FileReport* report = analysis.status.report())
                reports.push_back(*report);
        if (reports.empty()) {
            setExportMessage("There is nothing to export yet.");
            return;
        }
    } else {
        selected = selectedReport();
        if (!selected) {
            setExportMessage("Select a file to export.");
            return;
        }
        reports.push_back(*selected);
    }
    setExportMessage("Building the PDF\u2026");

    // Fingerprints, review records, thumbnails and the document itself are all work for the disk and
    // ffmpeg, so everything past the choice of reports happens on a thread of its own.
    threads_.start(
        [this, mailbox = mailbox_, reports = std::move(reports), target = *target](std::stop_token) {
            std::optional<std::string> failure;
            try {
                std::vector<ReviewPDF::FileSection> sections;
                for (const auto& report : reports)
                    sections.push_back(pdfSection(report));
                ReviewPDF::write(sections, target, std::nullopt);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            mailbox->post([this, target, failure] {
                threads_.reap();
                if (failure) {
                    setExportMessage("Could not export the PDF: " + *failure);
                    return;
                }
                setExportMessage("Saved " + target.filename().string());
                services_.desktop->reveal(target);
            });
        });
}

void AppModel::exportMarkers(MarkerExport::Format format) {
    // One gathering at a time: a second click would end in a second save dialog.
    if (gatheringMarkers_)
        return;
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    if (!selected || !selected->media) {
        setExportMessage("Analyse a file first.");
        return;
    }
    setGatheringMarkers(true);
    setExportMessage("Gathering the markers\u2026");
    std::optional<FileReport> report;
    if (const FileReport* done = selected->status.report())
        report = *done;

    // Reading the start timecode may run ffprobe, and the caption findings read and spell-check the
    // captions: both happen on a thread of their own, and the save dialog opens when they are done.
    threads_.start([this, mailbox = mailbox_, id = selected->id, url = selected->url,
                    media = *selected->media, fingerprint = selected->fingerprint, report,
                    format](std::stop_token) {
        try {
            std::optional<FileReview> review = reviewOf(fingerprint);
            MarkerContext context = MarkerExport::context(media);
            const FileReview* reviewPtr = review ? &*review : nullptr;
            const VideoSummary* video = report && report->video ? &*report->video : nullptr;
            std::vector<SignalEvent> captionEvents;
            try {
                captionEvents = CaptionEvents::events(reviewPtr, url, video, context.frameRate);
            } catch (const std::exception&) {
                // markers without caption findings
            }
            std::vector<Marker> markers = MarkerExport::markers(reviewPtr, report ? &*report : nullptr,
                                                                context.frameRate, true, true, captionEvents);
            mailbox->post([this, id, format, markers = std::move(markers), context] {
                finishMarkers(id, format, markers, context);
            });
        } catch (const std::exception& error) {
            mailbox->post([this, failure = std::string(error.what())] {
                threads_.reap();
                setGatheringMarkers(false);
                setExportMessage("Could not write the markers: " + failure);
            });
        }
    });
}

void AppModel::finishMarkers(const std::string& id, MarkerExport::Format format, std::vector<Marker> markers,
                             MarkerContext context) {
    threads_.reap();
    setGatheringMarkers(false);
    // A file removed while its markers were gathered is not asked about any more.
    const FileAnalysis* analysis = entry(id);
    if (!analysis) {
        setExportMessage(std::nullopt);
        return;
    }
    if (markers.empty()) {
        setExportMessage("This file has no notes or findings yet.");
        return;
    }
    std::optional<fs::path> target =
        services_.dialogs->chooseSaveLocation({MarkerExport::suggestedFileName(analysis->url, format),
                                               MarkerExport::displayName(format) + " markers",
                                               {MarkerExport::fileExtension(format)},
                                               analysis->url});
    if (!target) {
        // Cancelled: the sign of the gathering goes, and nothing takes its place.
        setExportMessage(std::nullopt);
        return;
    }
    try {
        MarkerExport::save(*target, MarkerExport::write(markers, format, context));
    } catch (const std::exception& error) {
        setExportMessage(std::string("Could not write the markers: ") + error.what());
        return;
    }
    setExportMessage(savedMarkersMessage(markers.size(), target->filename().string()));
    services_.desktop->reveal(*target);
}

void AppModel::saveReport() {
    std::vector<FileReport> reports;
    for (const auto& analysis : analyses_)
        if (const FileReport* report = analysis.status.report())
            reports.push_back(*report);
    if (reports.empty())
        return;
    std::string text = joinedTextReport(reports);
    std::optional<fs::path> target = services_.dialogs->chooseSaveLocation(
        {"Trellmoor Report.txt", "Plain text", {"txt"}, selectedFilePath()});
    if (!target)
        return;
    try {
        SaveFile::write(*target, text);
    } catch (const SaveFileError& error) {
        setExportMessage("Could not save the report: " + error.reason);
        return;
    }
    setExportMessage("Saved " + target->filename().string());
}

void AppModel::setGatheringMarkers(bool gathering) {
    if (gathering == gatheringMarkers_)
        return;
    gatheringMarkers_ = gathering;
    emit gatheringMarkersChanged();
}

std::optional<fs::path> AppModel::selectedFilePath() const {
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    return selected ? std::optional(selected->url) : std::nullopt;
}

void AppModel::presentOpenPanel() {
    std::vector<fs::path> chosen = services_.dialogs->chooseFilesToOpen();
    if (!chosen.empty())
        add(chosen);
}

// ---- Private helpers

void AppModel::dropPlayer() {
    services_.fullScreen->close(player_);
    if (!player_)
        return;
    PlayerHandle* leaving = player_;
    leaving->tearDown();
    leaving->deleteLater();
    player_ = nullptr;
}

void AppModel::setPlayer(PlayerHandle* player) {
    if (player)
        player->setParent(this);
    player_ = player;
    emit playerChanged();
}

void AppModel::stopWorkOf(const std::string& id) {
    if (run_ && run_->id == id)
        threads_.stop(run_->task);
    if (auto rescore = rescoring_.find(id); rescore != rescoring_.end())
        threads_.stop(rescore->second);
}

void AppModel::setStatus(std::size_t index, FileAnalysis::Status status) {
    analyses_[index].status = std::move(status);
    announceEntry(index);
}

void AppModel::setMedia(std::size_t index, std::optional<MediaInfo> media) {
    ++mediaSerials_[analyses_[index].id];
    analyses_[index].media = std::move(media);
    announceEntry(index);
}

void AppModel::setFingerprint(std::size_t index, std::optional<std::string> fingerprint) {
    analyses_[index].fingerprint = std::move(fingerprint);
    announceEntry(index);
}

void AppModel::setSignOff(std::size_t index, std::optional<ReviewSignOff> signOff) {
    analyses_[index].signOff = std::move(signOff);
    announceEntry(index);
}

void AppModel::announceEntry(std::size_t index) {
    emit entryChanged(static_cast<int>(index));
    emit analysesChanged();
}

void AppModel::insertEntry(FileAnalysis entry) {
    analyses_.push_back(std::move(entry));
    emit entryInserted(static_cast<int>(analyses_.size() - 1));
    emit analysesChanged();
}

void AppModel::eraseEntry(std::size_t index) {
    mediaSerials_.erase(analyses_[index].id);
    analyses_.erase(analyses_.begin() + static_cast<std::ptrdiff_t>(index));
    emit entryRemoved(static_cast<int>(index));
    emit analysesChanged();
}

void AppModel::endCompareIfTooFew() {
    if (comparing_ && comparableSources().size() < 2)
        setComparing(false);
}

} // namespace trellmoor
