// trellmoor: the desktop application. Files named on the command line are added to the list; when a
// window already runs for this user they are handed to it instead, and this process ends.

#include "app/model/ReviewRecords.h"
#include "app/player/PlayerController.h"
#include "app/player/QtPlaybackBackend.h"
#include "app/views/DesktopApp.h"
#include "app/views/QuitSignals.h"
#include "app/views/SingleInstance.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    // Qt Multimedia's GStreamer backend reports B-frame times late, which breaks frame accuracy; the
    // FFmpeg backend does not. The user's own choice wins.
    trellmoor::QtPlaybackBackend::chooseFFmpegBackend();

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Trellmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Trellmoor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMOOR_VERSION));

    // Before anything else can be stopped half-way: a signal from here on quits through the event loop.
    trellmoor::QuitSignals quitSignals;

    std::vector<std::filesystem::path> files = trellmoor::launchFiles(QApplication::arguments());
    trellmoor::SingleInstance instance(trellmoor::SingleInstance::defaultSocket(),
                                       trellmoor::SingleInstance::defaultLock());
    if (instance.claim(files) == trellmoor::SingleInstance::Claim::handedOver)
        return 0;

    trellmoor::AppServices services;
    services.records = std::make_shared<trellmoor::ReviewRecords>();
    services.players = trellmoor::PlayerController::factory(services.records);
    trellmoor::DesktopApp desktop(std::move(services));
    QObject::connect(&instance, &trellmoor::SingleInstance::filesArrived, &desktop,
                     &trellmoor::DesktopApp::receive);
    desktop.launch(QApplication::arguments());
    application.exec();
    return 0;
}
