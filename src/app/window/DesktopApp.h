#pragma once

// The desktop application around the window model: it makes the model with the window's own dialogs,
// file manager and appearance, puts the stored appearance into effect before the first window shows,
// adds the files named on the command line, keeps exactly one main window half a second after launch,
// and saves the workspace at once when the application quits.

#include "app/model/AppModel.h"
#include "app/window/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <vector>

namespace trellmoor {

// The files a launch names: the arguments after the program's path (Qt has taken its own options out)
// that name an existing file or folder, made absolute, in order.
std::vector<std::filesystem::path> launchFiles(const QStringList& arguments);

class DesktopApp : public QObject {
    Q_OBJECT
public:
    // Neighbours left empty in `services` get the window's own (dialogs, file manager, appearance) or
    // the model's working ones.
    explicit DesktopApp(AppServices services = {}, QObject* parent = nullptr);
    ~DesktopApp() override;

    AppModel& model() { return *model_; }

    // Appearance, first window, then, after this call returns, the files; the single-window rule
    // follows 0.5 s later.
    void launch(const QStringList& arguments);
    MainWindow* openWindow();
    // Closes every visible main window but the first and brings that one forward; opens one when none
    // is visible.
    void enforceSingleWindow();
    // How often the rule has run (tests wait for the one after launch).
    int singleWindowChecks() const { return singleWindowChecks_; }
    // Files handed over by a later launch: added as a drop adds them, and the window comes forward (one
    // is opened when none is visible).
    void receive(const std::vector<std::filesystem::path>& files);
    // The main windows still open, in the order they were opened.
    std::vector<MainWindow*> windows() const;

private:
    AppearanceApplier* appearance_ = nullptr; // owned by the model
    std::unique_ptr<AppModel> model_;
    std::vector<QPointer<MainWindow>> windows_;
    int singleWindowChecks_ = 0;
};

} // namespace trellmoor
