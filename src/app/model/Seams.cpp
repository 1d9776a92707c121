/*
 * Adapts the static functions of the analysis library and its stores, and a few Qt classes, to the
 * model's interfaces. The adapters sit in an unnamed namespace, so other code gets them only as
 * interface pointers, from AppServices::real() or, for the timer, from SaveDelay::eventLoop().
 * Where widgets would be needed, the adapter does nothing or gives an empty answer. withExtension
 * stands apart and works on the path text alone, without looking at the disk.
 */
#include "app/model/Seams.h"

#include "kit/media/FFTool.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <QDesktopServices>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <utility>

namespace trellmoor {

namespace fs = std::filesystem;

// The error_code overload does not throw on a failed lookup. Links are followed, so a link whose
// target is gone counts as gone.
bool AnalysisBackend::exists(const fs::path& url) {
    std::error_code error;
    return fs::exists(url, error);
}

namespace {

class LibraryBackend : public AnalysisBackend {
public:
    Analyzer::Result analyze(const fs::path& url, const std::vector<Profile>& profiles,
                             AnalysisProgress* progress, std::stop_token stop) override {
        return Analyzer::analyze(url, profiles, false, false, progress, stop);
    }
    bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>& profiles) override {
        return Analyzer::needsAdditionalSignalPass(media, profiles);
    }
    FileReport report(const MediaInfo& media, const std::vector<Profile>& profiles) override {
        return Analyzer::report(media, profiles);
    }
    FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles,
                       std::stop_token stop) override {
        return Analyzer::rescore(media, profiles, nullptr, stop);
    }
    std::optional<std::string> fingerprint(const fs::path& url) override {
        // The interface promises an empty result for an unreadable file, so the store's exceptions
        // end here. The restore check calls this in a loop without a catch of its own, where an
        // escaping exception would cut the remaining checks short.
        try {
            return ReviewStore::fingerprint(url);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

class WindowlessFullScreen : public FullScreenPicture {
public:
    bool isOpen() const override { return false; }
    void open(PlayerHandle&) override {}
    void close(PlayerHandle*) override {}
};

class CancelledDialogs : public FileDialogs {
public:
    std::vector<fs::path> chooseFilesToOpen() override { return {}; }
    std::optional<fs::path> chooseFileToOpen(const OpenRequest&) override { return std::nullopt; }
    std::optional<fs::path> chooseSaveLocation(const SaveRequest&) override { return std::nullopt; }
};

class SystemDesktop : public DesktopServices {
public:
    void reveal(const fs::path& file) override { openDocument(file.parent_path()); }
    void openDocument(const fs::path& file) override {
        // fromLocalFile takes the text as a path, so a # or % in a file name stays part of the
        // name instead of being read as URL syntax.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
};

class StoredOnlyAppearance : public AppearanceApplier {
public:
    void apply(AppearanceMode) override {}
};

class UserSettings : public Settings {
public:
    std::optional<std::string> text(const std::string& key) const override {
        QVariant value = settings_.value(QString::fromStdString(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString().toStdString();
    }
    void setText(const std::string& key, const std::string& value) override {
        settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
        // Written now, so a file that cannot take it is known while the user is there to be told.
        settings_.sync();
        // The first failure is kept until takeFailure collects it, so two failed writes in a row
        // leave one message.
        if (settings_.status() != QSettings::NoError && !failure_)
            failure_ = QFile::encodeName(settings_.fileName()).toStdString() + " cannot be written";
    }
    std::optional<std::string> takeFailure() override { return std::exchange(failure_, std::nullopt); }

private:
    QSettings settings_{"Trellmoor", "Trellmoor"};
    std::optional<std::string> failure_;
};

class UserDataFolders : public DataFolders {
public:
    fs::path workspaceFile() const override { return WorkspaceStore::url(); }
    std::vector<fs::path> profileRoots() const override { return ProfileStore::defaultRoots(); }
};

class SearchingToolLocator : public ToolLocator {
public:
    std::optional<fs::path> find(const std::string& tool) override { return FFTool::find(tool); }
};

class TimerSaveDelay : public SaveDelay {
public:
    TimerSaveDelay() {
        timer_.setSingleShot(true);
        // Connected once here and not in start, because every further connection would run due_
        // one more time per timeout.
        QObject::connect(&timer_, &QTimer::timeout, [this] { due_(); });
    }
    void start(std::chrono::milliseconds pause, std::function<void()> due) override {
        // The newest callback replaces the waiting one, and starting a running QTimer restarts it:
        // with a 400 ms pause, starts at 0 and 300 ms give one call at 700 ms.
        due_ = std::move(due);
        timer_.start(pause);
    }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> due_;
};

} // namespace

// The timer belongs to the thread that calls this, and that thread must run a Qt event loop or the
// pause never ends.
std::unique_ptr<SaveDelay> SaveDelay::eventLoop() {
    return std::make_unique<TimerSaveDelay>();
}

fs::path withExtension(const fs::path& chosen, const SaveRequest& request) {
    // The calls of front() and back() below rely on this test. A path such as /out/ has no file
    // name to extend and is returned as it is.
    if (request.extensions.empty() || chosen.filename().empty())
        return chosen;
    std::string extension = chosen.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Only the chosen side is lowered, so the request's extensions must already be lower case. The
    // unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the last suffix counts, and an unknown one stays part of the name: with pdf requested,
    // Spot.PDF is returned unchanged, while cut.v2 goes on to become cut.v2.pdf.
    if (std::find(request.extensions.begin(), request.extensions.end(), extension) !=
        request.extensions.end())
        return chosen;
    // "spot." gets "spot.pdf", not "spot..pdf".
    std::string name = chosen.filename().string();
    if (name.back() != '.')
        name += '.';
    return chosen.parent_path() / (name + request.extensions.front());
}

AppServices AppServices::real() {
    AppServices services;
    services.backend = std::make_shared<LibraryBackend>();
    services.fullScreen = std::make_unique<WindowlessFullScreen>();
    services.dialogs = std::make_unique<CancelledDialogs>();
    services.desktop = std::make_unique<SystemDesktop>();
    services.appearance = std::make_unique<StoredOnlyAppearance>();
    services.settings = std::make_unique<UserSettings>();
    services.folders = std::make_unique<UserDataFolders>();
    services.tools = std::make_unique<SearchingToolLocator>();
    return services;
}

} // namespace trellmoor
