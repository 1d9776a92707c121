// trellmoor: the desktop application. Files named on the command line are added to the list; when a
// window already runs for this user they are handed to it instead, and this process ends.

#include "app/model/ReviewRecords.h"
#include "app/playback/PictureMemory.h"
#include "app/playback/PlayerController.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/window/DesktopApp.h"
#include "app/window/QuitSignals.h"
#include "app/window/SingleInstance.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    // Before any thread: what the players free lands in few arenas, where closing compare can give it back.
    trellmoor::PictureMemory::shareArenas();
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
