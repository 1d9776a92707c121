// trellmoor: the desktop application. Files named on the command line are added to the list.

#include "app/player/PlayerController.h"
#include "app/player/QtPlaybackBackend.h"
#include "app/views/DesktopApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Qt Multimedia's GStreamer backend reports B-frame times late, which breaks frame accuracy; the
    // FFmpeg backend does not. The user's own choice wins.
    trellmoor::QtPlaybackBackend::chooseFFmpegBackend();

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Trellmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Trellmoor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMOOR_VERSION));

    trellmoor::AppServices services;
    services.records = std::make_shared<trellmoor::ReviewRecords>();
    services.players = trellmoor::PlayerController::factory(services.records);
    trellmoor::DesktopApp desktop(std::move(services));
    desktop.launch(QApplication::arguments());
    application.exec();
    return 0;
}
