#pragma once

// The open dialog that picks a caption file for the player: it offers the caption file types first and
// still lets any other file be chosen (a file without captions then says so).

#include <QString>

class QWidget;

namespace trellmoor {

class PlayerController;

namespace CaptionsPanel {

// The dialog's name filters: the caption extensions in alphabetical order, then every file.
QString nameFilters();

// Runs the modal dialog, opened in the folder of the player's file, and loads the chosen file into the
// player; a cancelled dialog does nothing.
void present(PlayerController& player, QWidget* parent);

} // namespace CaptionsPanel

} // namespace trellmoor
