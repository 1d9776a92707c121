#include "app/player/CaptionsPanel.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"

#include <QFileDialog>
#include <QStringList>

namespace trellmoor::CaptionsPanel {

QString nameFilters() {
    // The set is ordered, so the patterns come out alphabetically.
    QStringList patterns;
    for (const auto& extension : CaptionTrack::sidecarExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QStringLiteral("Captions (%1);;All files (*)").arg(patterns.join(' '));
}

void present(PlayerController& player, QWidget* parent) {
    // Sidecar captions are delivered beside the media: start in the folder of the file on screen.
    const QString folder = QFile::decodeName(player.url().parent_path().string().c_str());
    const QString chosen = QFileDialog::getOpenFileName(
        parent, QString::fromUtf8(PlayerCaptions::panelMessage), folder, nameFilters());
    if (chosen.isEmpty())
        return;
    player.loadCaptions(std::filesystem::path(QFile::encodeName(chosen).toStdString()));
}

} // namespace trellmoor::CaptionsPanel
