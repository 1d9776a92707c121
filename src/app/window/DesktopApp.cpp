/*
 * Builds the model from the given services, filling the empty ones first, then opens and tracks
 * the windows that share it. A launch opens a window at once but posts both the file intake and
 * the single-window check to the event loop, so neither happens until that loop runs. Windows are
 * held through guarded pointers, so a deleted one reads as null and drops out of the list that
 * windows() gives.
 */
#include "app/window/DesktopApp.h"

#include "app/player/PictureFullScreen.h"
#include "app/widgets/PaletteAppearance.h"
#include "app/window/WindowActions.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {
constexpr int singleWindowDelayMs = 500;
}

std::vector<fs::path> launchFiles(const QStringList& arguments) {
    std::vector<fs::path> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        fs::path path(QFile::encodeName(arguments[i]).toStdString());
        std::error_code error;
        if (path.empty() || !fs::exists(path, error))
            continue;
        // A path that cannot be made absolute is kept as given, not dropped.
        fs::path absolute = fs::absolute(path, error);
        files.push_back(error ? path : absolute);
    }
    return files;
}

DesktopApp::DesktopApp(AppServices services, QObject* parent) : QObject(parent) {
    if (!services.fullScreen)
        services.fullScreen = std::make_unique<PictureFullScreen>();
    if (!services.dialogs)
        services.dialogs = std::make_unique<WindowFileDialogs>();
    if (!services.desktop)
        services.desktop = std::make_unique<FileManagerDesktop>();
    if (!services.appearance)
        services.appearance = std::make_unique<PaletteAppearance>();
    // Taken before the move below, which leaves services without the pointer.
    appearance_ = services.appearance.get();
    model_ = std::make_unique<AppModel>(std::move(services));
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { model_->saveWorkspaceNow(); });
}

DesktopApp::~DesktopApp() {
    // The windows were built on the model, so they go before the members, model_ among them, are
    // destroyed. Deleting a null pointer does nothing.
    for (const auto& window : windows_)
        delete window.data();
}

void DesktopApp::launch(const QStringList& arguments) {
    appearance_->apply(model_->appearance());
    openWindow();
    std::vector<fs::path> files = launchFiles(arguments);
    QTimer::singleShot(0, this, [this, files] {
        if (!files.empty())
            model_->add(files);
    });
    QTimer::singleShot(singleWindowDelayMs, this, &DesktopApp::enforceSingleWindow);
}

MainWindow* DesktopApp::openWindow() {
    auto* window = new MainWindow(*model_);
    windows_.emplace_back(window);
    window->show();
    return window;
}

void DesktopApp::receive(const std::vector<fs::path>& files) {
    if (!files.empty())
        model_->add(files);
    enforceSingleWindow();
}

std::vector<MainWindow*> DesktopApp::windows() const {
    std::vector<MainWindow*> open;
    for (const auto& window : windows_)
        if (window)
            open.push_back(window.data());
    return open;
}

void DesktopApp::enforceSingleWindow() {
    ++singleWindowChecks_;
    std::vector<MainWindow*> visible;
    for (MainWindow* window : windows())
        if (window->isVisible())
            visible.push_back(window);
    if (visible.empty()) {
        openWindow();
        return;
    }
    // The list is in opening order, so the oldest visible window stays: of three, the second and
    // third close.
    for (std::size_t i = 1; i < visible.size(); ++i)
        visible[i]->close();
    visible.front()->raise();
    visible.front()->activateWindow();
}

} // namespace trellmoor
