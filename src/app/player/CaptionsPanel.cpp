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
    const QString chosen = QFileDialog::getOpenFileName(
        parent, QString::fromUtf8(PlayerCaptions::panelMessage), QString(), nameFilters());
    if (chosen.isEmpty())
        return;
    player.loadCaptions(std::filesystem::path(QFile::encodeName(chosen).toStdString()));
}

} // namespace trellmoor::CaptionsPanel
