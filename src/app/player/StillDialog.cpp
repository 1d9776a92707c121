/*
 * Hands out a callable that runs a modal save dialog, starting in the pictures folder, and returns
 * the chosen path or nothing.
 */
#include "app/player/StillDialog.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace trellmoor::StillDialog {

std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>
chooser(QWidget* parent) {
    // The callable may outlive the parent: QPointer then reads as null, and the dialog opens
    // without a parent instead of using a dead pointer.
    QPointer<QWidget> owner(parent);
    return [owner](const std::string& proposedName) -> std::optional<std::filesystem::path> {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QFileDialog dialog(owner, QString(), folder + "/" + QString::fromStdString(proposedName),
                           QStringLiteral("PNG image (*.png)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("png"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().first().toStdString());
    };
}

} // namespace trellmoor::StillDialog
