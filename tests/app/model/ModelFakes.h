#pragma once

// Stand-ins for the window model's neighbours: a scripted analysis backend that can hold an analysis
// until the test lets it go, a player and a full-screen picture that record what they are told, and
// settings, folders and tools that stay inside the test.

#include "app/model/AppModel.h"
#include "kit/base/Error.h"
#include "kit/base/Resources.h"
#include "kit/signal/AnalysisProgress.h"
#include "support/Media.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trellmoor::test {

// A finished result whose report names the file and, with a width, carries a picture summary.
inline Analyzer::Result resultFor(const std::filesystem::path& url,
                                  std::optional<std::int64_t> width = 1920) {
    Analyzer::Result result;
    result.media.url = url;
    result.media.analysisVersion = MediaInfo::currentAnalysisVersion;
    result.report.fileName = url.filename().string();
    result.report.filePath = url.string();
    if (width) {
        VideoSummary video;
        video.width = *width;
        video.height = *width == 0 ? 0 : 1080;
        video.frameRate = 25;
        video.durationSeconds = 10;
        result.report.video = video;
    }
    return result;
}

// Analyses by script, keyed by file name. Unscripted files finish with a picture. A held file waits in
// analyze until released or stopped; a stopped analysis throws.
class FakeBackend : public AnalysisBackend {
public:
    struct Script {
        std::optional<std::int64_t> width = 1920;
        std::optional<std::string> error;
        std::optional<std::string> fingerprint;
        // The file is described as the prober reads it and scored against no profile, without measuring.
        bool probed = false;
    };

    void script(const std::string& name, Script script) {
        std::lock_guard guard(lock_);
        scripts_[name] = std::move(script);
    }
    void hold(const std::string& name) {
        std::lock_guard guard(lock_);
        held_.insert(name);
    }
    void release(const std::string& name) {
        {
            std::lock_guard guard(lock_);
            held_.erase(name);
        }
        wake_.notify_all();
    }
    std::vector<std::string> started() const {
        std::lock_guard guard(lock_);
        return started_;
    }
    std::vector<std::string> stopped() const {
        std::lock_guard guard(lock_);
        return stopped_;
    }
    // The progress callback of the last analysis, as the model set it.
    std::function<void(const AnalysisProgress::Snapshot&)> lastProgressCallback() const {
        std::lock_guard guard(lock_);
        return lastCallback_;
    }

    Analyzer::Result analyze(const std::filesystem::path& url, const std::vector<Profile>&,
                             AnalysisProgress* progress, std::stop_token stop) override {
        std::string name = url.filename().string();
        std::unique_lock guard(lock_);
        started_.push_back(name);
        if (progress)
            lastCallback_ = progress->onUpdate();
        while (held_.count(name) && !stop.stop_requested())
            wake_.wait_for(guard, std::chrono::milliseconds(5));
        if (stop.stop_requested()) {
            stopped_.push_back(name);
            throw Stopped{};
        }
        Script s = scripts_.count(name) ? scripts_[name] : Script{};
        if (s.error)
            throw Error(*s.error);
        if (s.probed) {
            guard.unlock();
            Analyzer::Result result;
            result.media = Analyzer::probe(url, stop);
            result.report = Analyzer::report(result.media, {});
            return result;
        }
        return resultFor(url, s.width);
    }
    // A file named here lacks a measurement until a rescore took it.
    void lack(const std::string& name) {
        std::lock_guard guard(lock_);
        lacking_.insert(name);
    }
    // The files rescored in the background, in the order the rescores started.
    std::vector<std::string> rescored() const {
        std::lock_guard guard(lock_);
        return rescored_;
    }
    bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>&) override {
        std::lock_guard guard(lock_);
        return lacking_.count(media.url.filename().string()) && !media.signal;
    }
    // How many times a description was scored without measuring.
    int reports() const {
        std::lock_guard guard(lock_);
        return reports_;
    }
    FileReport report(const MediaInfo& media, const std::vector<Profile>&) override {
        std::lock_guard guard(lock_);
        ++reports_;
        std::string name = media.url.filename().string();
        Script s = scripts_.count(name) ? scripts_[name] : Script{};
        return s.probed ? Analyzer::report(media, {}) : resultFor(media.url, s.width).report;
    }
    // Held like an analysis under the name "rescore <file>".
    FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles,
                       std::stop_token stop) override {
        std::string name = media.url.filename().string();
        {
            std::unique_lock guard(lock_);
            rescored_.push_back(name);
            while (held_.count("rescore " + name) && !stop.stop_requested())
                wake_.wait_for(guard, std::chrono::milliseconds(5));
            if (stop.stop_requested())
                throw Stopped{};
        }
        media.signal = SignalInfo{};
        FileReport scored = report(media, profiles);
        scored.fileName += " rescored";
        return scored;
    }
    std::optional<std::string> fingerprint(const std::filesystem::path& url) override {
        std::lock_guard guard(lock_);
        std::string name = url.filename().string();
        return scripts_.count(name) ? scripts_[name].fingerprint : std::nullopt;
    }
    // Every file is there until the test takes it away.
    void vanish(const std::string& name) {
        std::lock_guard guard(lock_);
        gone_.insert(name);
    }
    bool exists(const std::filesystem::path& url) override {
        std::lock_guard guard(lock_);
        return !gone_.count(url.filename().string());
    }

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::map<std::string, Script> scripts_;
    std::set<std::string> held_;
    std::set<std::string> lacking_;
    std::set<std::string> gone_;
    std::vector<std::string> rescored_;
    int reports_ = 0;
    std::vector<std::string> started_;
    std::vector<std::string> stopped_;
    std::function<void(const AnalysisProgress::Snapshot&)> lastCallback_;
};

// The real analysis library, with analyses and rescores that can be held until the test lets them go
// (by file name, rescores as "rescore <file>") and counted.
class HoldingBackend : public AnalysisBackend {
public:
    HoldingBackend() : real_(AppServices::real().backend) {}

    void hold(const std::string& name) {
        std::lock_guard guard(lock_);
        held_.insert(name);
    }
    void release(const std::string& name) {
        {
            std::lock_guard guard(lock_);
            held_.erase(name);
        }
        released_.notify_all();
    }
    // Calls by kind and file: "analyze a.mp4", "rescore a.mp4", "rescored a.mp4" once a rescore returned
    // or threw.
    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    int count(const std::string& call) const {
        auto all = calls();
        return static_cast<int>(std::count(all.begin(), all.end(), call));
    }

    Analyzer::Result analyze(const std::filesystem::path& url, const std::vector<Profile>& profiles,
                             AnalysisProgress* progress, std::stop_token stop) override {
        std::string name = url.filename().string();
        wait(name, "analyze " + name, stop);
        return real_->analyze(url, profiles, progress, stop);
    }
    bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>& profiles) override {
        return real_->needsAdditionalSignalPass(media, profiles);
    }
    FileReport report(const MediaInfo& media, const std::vector<Profile>& profiles) override {
        return real_->report(media, profiles);
    }
    FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles,
                       std::stop_token stop) override {
        std::string name = media.url.filename().string();
        struct Done {
            HoldingBackend* self;
            std::string call;
            ~Done() {
                std::lock_guard guard(self->lock_);
                self->calls_.push_back(call);
            }
        } done{this, "rescored " + name};
        wait("rescore " + name, "rescore " + name, stop);
        return real_->rescore(media, profiles, stop);
    }
    std::optional<std::string> fingerprint(const std::filesystem::path& url) override {
        return real_->fingerprint(url);
    }

private:
    void wait(const std::string& key, const std::string& call, std::stop_token stop) {
        std::unique_lock guard(lock_);
        calls_.push_back(call);
        // Wakes on the release or on the stop.
        if (!released_.wait(guard, stop, [&] { return !held_.count(key); }))
            throw Stopped{};
    }

    std::shared_ptr<AnalysisBackend> real_;
    mutable std::mutex lock_;
    std::condition_variable_any released_;
    std::set<std::string> held_;
    std::vector<std::string> calls_;
};

// A workspace save pause on a clock that stands still until the test moves it.
class ManualSaveDelay : public SaveDelay {
public:
    void start(std::chrono::milliseconds pause, std::function<void()> due) override {
        dueAt_ = now_ + pause;
        due_ = std::move(due);
        active_ = true;
    }
    bool isActive() const override { return active_; }
    // Moves the clock; a pause that ends on the way runs its save.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        if (active_ && now_ >= dueAt_) {
            active_ = false;
            ++ended;
            due_();
        }
    }
    int ended = 0;

private:
    std::chrono::milliseconds now_{0};
    std::chrono::milliseconds dueAt_{0};
    bool active_ = false;
    std::function<void()> due_;
};

// What happened to the players, kept beyond their life.
struct PlayerLog {
    std::vector<std::string> events; // "make <file>", "report <file>", "captions <file>", "teardown <file>"
    int made = 0;
};

class FakePlayer : public PlayerHandle {
public:
    FakePlayer(std::filesystem::path url, std::shared_ptr<PlayerLog> log)
        : url_(std::move(url)), log_(std::move(log)) {
        log_->events.push_back("make " + url_.filename().string());
        ++log_->made;
    }
    std::filesystem::path url() const override { return url_; }
    void setReport(const FileReport& report) override {
        log_->events.push_back("report " + std::filesystem::path(report.filePath).filename().string());
    }
    void loadCaptions(const std::filesystem::path& file) override {
        log_->events.push_back("captions " + file.string());
    }
    void tearDown() override { log_->events.push_back("teardown " + url_.filename().string()); }
    std::optional<NoteDraft> draft() const override { return draft_; }
    void restoreDraft(const NoteDraft& draft) override {
        log_->events.push_back("draft '" + draft.text + "' at " + std::to_string(draft.frame));
        draft_ = draft;
    }
    void setExportRunner(ExportRunner* runner) override { exportRunner = runner; }

    // The reviewer writes (or, with nothing, clears) the note.
    void write(std::optional<NoteDraft> draft) {
        draft_ = std::move(draft);
        emit draftChanged();
    }
    ExportRunner* exportRunner = nullptr;

private:
    std::filesystem::path url_;
    std::shared_ptr<PlayerLog> log_;
    std::optional<NoteDraft> draft_;
};

// Records into the players' log, so the order of closing and tearing down shows.
class FakeFullScreen : public FullScreenPicture {
public:
    explicit FakeFullScreen(std::shared_ptr<PlayerLog> log) : log_(std::move(log)) {}
    bool isOpen() const override { return open_; }
    void open(PlayerHandle& player) override {
        open_ = true;
        log_->events.push_back("fullscreen " + player.url().filename().string());
    }
    void close(PlayerHandle*) override {
        if (open_)
            log_->events.push_back("fullscreen closed");
        open_ = false;
    }

private:
    bool open_ = false;
    std::shared_ptr<PlayerLog> log_;
};

class MemorySettings : public Settings {
public:
    std::optional<std::string> text(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setText(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values;
};

// Save dialogs answer from a script, in order, and remember the requests and default names they were
// given; an empty script cancels. The open dialog gives `toOpen`; the one-file open dialog remembers its
// requests and gives `oneToOpen`.
class ScriptedDialogs : public FileDialogs {
public:
    std::vector<std::filesystem::path> chooseFilesToOpen() override {
        ++openDialogs;
        return toOpen;
    }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenRequest& request) override {
        openRequests.push_back(request);
        return oneToOpen;
    }
    std::optional<std::filesystem::path> chooseSaveLocation(const SaveRequest& request) override {
        requests.push_back(request);
        defaultNames.push_back(request.defaultName);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<SaveRequest> requests;
    std::vector<std::string> defaultNames;
    std::vector<std::filesystem::path> toOpen;
    int openDialogs = 0;
    std::vector<OpenRequest> openRequests;
    std::optional<std::filesystem::path> oneToOpen;
};

class RecordingDesktop : public DesktopServices {
public:
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    void openDocument(const std::filesystem::path& file) override { opened.push_back(file); }
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> opened;
};

class RecordingAppearance : public AppearanceApplier {
public:
    void apply(AppearanceMode mode) override { applied.push_back(mode); }
    std::vector<AppearanceMode> applied;
};

// The workspace in a scratch folder; the shipped profiles of the build tree unless told otherwise.
class ScratchFolders : public DataFolders {
public:
    explicit ScratchFolders(std::optional<std::vector<std::filesystem::path>> roots,
                            std::optional<std::filesystem::path> workspace = std::nullopt)
        : roots_(std::move(roots)),
          workspace_(workspace ? *workspace : scratchFolder("workspace") / "workspace.json") {}
    std::filesystem::path workspaceFile() const override { return workspace_; }
    std::vector<std::filesystem::path> profileRoots() const override {
        if (roots_)
            return *roots_;
        auto resources = Resources::folder();
        return resources ? std::vector{*resources} : std::vector<std::filesystem::path>{};
    }

private:
    std::optional<std::vector<std::filesystem::path>> roots_;
    std::filesystem::path workspace_;
};

class FixedTools : public ToolLocator {
public:
    std::optional<std::filesystem::path> find(const std::string& tool) override {
        return missing.count(tool) ? std::nullopt : std::optional<std::filesystem::path>("/usr/bin/" + tool);
    }
    std::set<std::string> missing;
};

// A model wired to fakes, with handles on them for the test.
struct ModelRig {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<PlayerLog> players = std::make_shared<PlayerLog>();
    FakeFullScreen* fullScreen = nullptr;
    MemorySettings* settings = nullptr;
    RecordingAppearance* appearance = nullptr;
    FixedTools* tools = nullptr;
    ScriptedDialogs* dialogs = nullptr;
    RecordingDesktop* desktop = nullptr;
    std::filesystem::path workspaceFile;
    std::unique_ptr<AppModel> model;
    ManualSaveDelay* saveClock = nullptr; // with `saveOnTestClock`

    struct Options {
        std::shared_ptr<AnalysisBackend> backend; // the fake when none
        std::map<std::string, std::string> settings;
        std::set<std::string> missingTools;
        std::optional<std::vector<std::filesystem::path>> profileRoots;
        PlayerFactory players; // players that log into `players` when none
        // No profile choice stored, as on the first run; otherwise tests start with none enabled.
        bool firstRun = false;
        // Where the workspace file lives: a fresh scratch folder when none, so a model starts empty.
        std::optional<std::filesystem::path> workspaceFile;
        // The event loop's pause before a workspace save when none.
        std::unique_ptr<SaveDelay> saveDelay;
        // The pause runs on `saveClock`, which the test moves.
        bool saveOnTestClock = false;
    };

    ModelRig() : ModelRig(Options{}) {}
    explicit ModelRig(Options options) {
        AppServices services;
        services.backend =
            options.backend ? options.backend : std::static_pointer_cast<AnalysisBackend>(backend);
        services.players = options.players
                               ? options.players
                               : [log = players](const std::filesystem::path& url, const VideoSummary&,
                                                 const FileReport&) { return new FakePlayer(url, log); };
        auto screen = std::make_unique<FakeFullScreen>(players);
        fullScreen = screen.get();
        services.fullScreen = std::move(screen);
        auto memory = std::make_unique<MemorySettings>();
        memory->values = std::move(options.settings);
        if (!options.firstRun)
            memory->values.try_emplace("profiles.enabled", "[]");
        settings = memory.get();
        services.settings = std::move(memory);
        auto applier = std::make_unique<RecordingAppearance>();
        appearance = applier.get();
        services.appearance = std::move(applier);
        auto folders = std::make_unique<ScratchFolders>(std::move(options.profileRoots),
                                                        std::move(options.workspaceFile));
        workspaceFile = folders->workspaceFile();
        services.folders = std::move(folders);
        auto locator = std::make_unique<FixedTools>();
        locator->missing = std::move(options.missingTools);
        tools = locator.get();
        services.tools = std::move(locator);
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        services.dialogs = std::move(scripted);
        auto recording = std::make_unique<RecordingDesktop>();
        desktop = recording.get();
        services.desktop = std::move(recording);
        if (options.saveOnTestClock) {
            auto clock = std::make_unique<ManualSaveDelay>();
            saveClock = clock.get();
            options.saveDelay = std::move(clock);
        }
        services.saveDelay = std::move(options.saveDelay);
        model = std::make_unique<AppModel>(std::move(services));
    }

    AppModel& operator*() { return *model; }
    AppModel* operator->() { return model.get(); }

    // Waits until no analysis runs and nothing is queued.
    // A generous bound: real analyses share the machine with every other test process.
    bool settle(std::chrono::milliseconds timeout = std::chrono::minutes(3)) {
        return waitFor(
            [&] {
                if (model->isWorking())
                    return false;
                for (const auto& analysis : model->analyses())
                    if (analysis.status.is(FileAnalysis::Status::Case::queued))
                        return false;
                return true;
            },
            timeout);
    }

    // Adds the files and waits until they are analysed.
    void addAndSettle(const std::vector<std::filesystem::path>& urls) {
        model->add(urls);
        EXPECT_TRUE(settle());
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& analysis : model->analyses())
            out.push_back(analysis.url.filename().string() + ":" + toString(analysis.status.kind()));
        return out;
    }

    std::string idOf(const std::string& name) const {
        for (const auto& analysis : model->analyses())
            if (analysis.url.filename() == name)
                return analysis.id;
        return {};
    }
};

// The folder the fake backend's clips are named in; nothing is read from it.
inline const std::filesystem::path clips = "/clips";

// A copy of `source` in `folder` under `name`, for real analyses that need a file of their own.
inline std::filesystem::path copyAs(const std::filesystem::path& source, const std::filesystem::path& folder,
                                    const std::string& name) {
    std::filesystem::copy_file(source, folder / name, std::filesystem::copy_options::overwrite_existing);
    return folder / name;
}

inline const FileAnalysis& entryNamed(ModelRig& rig, const std::string& name) {
    return *rig->entry(rig.idOf(name));
}

// A profile whose checks need neither the measuring pass nor the text placement pass.
inline std::string probeLevelProfile(const AppModel& model) {
    for (const auto& profile : model.profiles())
        if (!Analyzer::needsSignalPass({profile}) && !Analyzer::needsTextPlacement({profile}))
            return profile.id;
    return {};
}

} // namespace trellmoor::test
