#pragma once

// The window model's neighbours, each behind a small interface so that the model runs headless: the
// analysis library, the player, the full-screen picture, file dialogs, desktop services, the appearance
// applier, the settings, the data folders and the tool locator. `AppServices::real()` gives the working
// ones; the window replaces those that need widgets, and tests replace any of them.

#include "app/model/Appearance.h"
#include "kit/media/MediaInfo.h"
#include "kit/pipeline/Analyzer.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"
#include "kit/review/Workspace.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

class AnalysisProgress;
class ReviewRecords;

// The analysis library. analyze, rescore and fingerprint run on the model's background threads, the
// others on the main thread; an implementation must allow that.
class AnalysisBackend {
public:
    virtual ~AnalysisBackend() = default;
    // Probes, measures and scores one file; throws what the analysis throws, and Stopped once `stop` is
    // asked to stop (which ends any ffmpeg it runs).
    virtual Analyzer::Result analyze(const std::filesystem::path& url, const std::vector<Profile>& profiles,
                                     AnalysisProgress* progress, std::stop_token stop) = 0;
    virtual bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>& profiles) = 0;
    // Scores a description without measuring; never throws.
    virtual FileReport report(const MediaInfo& media, const std::vector<Profile>& profiles) = 0;
    // Takes only the missing measurements into `media`, then scores it; throws like analyze.
    virtual FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles,
                               std::stop_token stop) = 0;
    // The content fingerprint; nothing when the file cannot be read.
    virtual std::optional<std::string> fingerprint(const std::filesystem::path& url) = 0;
    // Whether something is still at the file's path (runs on the model's threads: a network share can
    // stall it).
    virtual bool exists(const std::filesystem::path& url);
};

// Runs an export's work on the window model's threads, so it ends its work after the player that started
// it is gone, and is stopped (its ffmpeg killed, no file left) only when the model goes. `work` answers
// the line that tells how it went; the line reaches the window's status line and then `told`, on the main
// thread. Work that is stopped tells nothing.
class ExportRunner {
public:
    virtual ~ExportRunner() = default;
    virtual void run(std::function<std::string(std::stop_token)> work,
                     std::function<void(const std::string& line)> told) = 0;
};

// What the model uses of the player of one file. The model owns it and, to let it go, closes the
// full-screen picture, calls tearDown and deletes it later.
class ReviewSide;

class PlayerHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The file shown, fixed at creation.
    virtual std::filesystem::path url() const = 0;
    // A refreshed report of the same file.
    virtual void setReport(const FileReport& report) = 0;
    virtual void loadCaptions(const std::filesystem::path& file) = 0;
    // Stops playback and everything the player runs, for good.
    virtual void tearDown() = 0;
    // The reviewer's side of the player (its notes, findings and sign-off), when it has one.
    virtual ReviewSide* reviewSide() { return nullptr; }
    // The note being written and not saved yet; nothing when there is none.
    virtual std::optional<NoteDraft> draft() const { return std::nullopt; }
    // Gives back a note written earlier on this file: its text and drawing, on its frame.
    virtual void restoreDraft(const NoteDraft&) {}
    // Where the player's exports run; without one they run on the player's own threads.
    virtual void setExportRunner(ExportRunner*) {}

signals:
    // The note being written changed.
    void draftChanged();
    // The player could not open its file or gave up on it: it may have been moved or deleted.
    void openFailed();
};

// Makes the player of a finished file with a picture; the model owns what it gives. May give nothing
// when no player can be shown.
using PlayerFactory = std::function<PlayerHandle*(const std::filesystem::path& url, const VideoSummary& video,
                                                  const FileReport& report)>;

// The one full-screen picture of the application.
class FullScreenPicture {
public:
    virtual ~FullScreenPicture() = default;
    virtual bool isOpen() const = 0;
    // Shows the player's picture full screen over the window that has the focus.
    virtual void open(PlayerHandle& player) = 0;
    // Closes it when open, giving the picture back to `player` (when there is one); else nothing.
    virtual void close(PlayerHandle* player) = 0;
};

// What a save dialog asks for: the proposed name, the kind of file it writes (a name for the filter and
// the extensions that kind takes, the first being the one added to a name that has none of them) and
// the file whose folder the dialog opens in.
struct SaveRequest {
    std::string defaultName;
    std::string kind;                    // "PDF document"
    std::vector<std::string> extensions; // lower case, without the dot: {"pdf"}
    std::optional<std::filesystem::path> beside;

    bool operator==(const SaveRequest&) const = default;
};

// The chosen name as the file is written: with the request's first extension added when it ends in none
// of them (in any case).
std::filesystem::path withExtension(const std::filesystem::path& chosen, const SaveRequest& request);

// What an open dialog for one file asks for: its message, the kind of file it offers first (a name for
// the filter and the extensions that kind takes; any other file may still be chosen) and the folder it
// opens in.
struct OpenRequest {
    std::string message;
    std::string kind;                    // "Captions"
    std::vector<std::string> extensions; // lower case, without the dot: {"scc", "srt", "vtt"}
    std::filesystem::path folder;

    bool operator==(const OpenRequest&) const = default;
};

// Modal file dialogs; a cancelled dialog gives nothing.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::vector<std::filesystem::path> chooseFilesToOpen() = 0;
    virtual std::optional<std::filesystem::path> chooseFileToOpen(const OpenRequest& request) = 0;
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const SaveRequest& request) = 0;
};

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Shows the file in the file manager.
    virtual void reveal(const std::filesystem::path& file) = 0;
    // Opens a document with the user's default application.
    virtual void openDocument(const std::filesystem::path& file) = 0;
};

// Puts an appearance mode into effect for the whole application.
class AppearanceApplier {
public:
    virtual ~AppearanceApplier() = default;
    virtual void apply(AppearanceMode mode) = 0;
};

// The user's settings as texts under keys.
class Settings {
public:
    virtual ~Settings() = default;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
    // Why the last writes did not reach the disk, once: nothing when they did.
    virtual std::optional<std::string> takeFailure() { return std::nullopt; }
};

// Where the model keeps and finds its files.
class DataFolders {
public:
    virtual ~DataFolders() = default;
    virtual std::filesystem::path workspaceFile() const = 0;
    // The folders whose "Profiles" folder holds the platform profiles, in search order.
    virtual std::vector<std::filesystem::path> profileRoots() const = 0;
};

class ToolLocator {
public:
    virtual ~ToolLocator() = default;
    // The executable of ffprobe or ffmpeg; nothing when it cannot be found.
    virtual std::optional<std::filesystem::path> find(const std::string& tool) = 0;
};

// The pause between a change to the list and the workspace save: each start begins the pause again,
// and `due` runs on the model's thread once a pause ends without another start. The window's runs on
// its event loop; tests move one of their own.
class SaveDelay {
public:
    virtual ~SaveDelay() = default;
    virtual void start(std::chrono::milliseconds pause, std::function<void()> due) = 0;
    virtual bool isActive() const = 0;

    static std::unique_ptr<SaveDelay> eventLoop();
};

struct AppServices {
    // Shared with the background threads, which may outlive a model being destroyed by a moment.
    std::shared_ptr<AnalysisBackend> backend;
    PlayerFactory players;
    std::unique_ptr<FullScreenPicture> fullScreen;
    std::unique_ptr<FileDialogs> dialogs;
    std::unique_ptr<DesktopServices> desktop;
    std::unique_ptr<AppearanceApplier> appearance;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DataFolders> folders;
    std::unique_ptr<ToolLocator> tools;
    // The window's review records, shared with the players it makes; the model makes its own when none.
    std::shared_ptr<ReviewRecords> records;
    // The event loop's when none.
    std::unique_ptr<SaveDelay> saveDelay;

    // The analysis library, the user's settings and data folders, the tool lookup and the desktop. The
    // player, the full-screen picture, the dialogs and the appearance need widgets, which this library
    // does not link: until the window sets its own, there is no player, the picture never goes full
    // screen, dialogs are cancelled and the appearance is only stored.
    static AppServices real();
};

} // namespace trellmoor
