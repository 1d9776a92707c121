#pragma once

// The save dialog of still export: PNG files only, the proposed name filled in. A cancelled dialog
// gives nothing. The player's owner puts it into the player's services.

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace trellmoor::StillDialog {

std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> chooser(QWidget* parent);

} // namespace trellmoor::StillDialog
