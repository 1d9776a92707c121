#pragma once

// The one player of the window: made for the selected finished file with a picture, kept while it shows
// that file, and let go the one way (close the full-screen picture, tear the player down, delete it
// later). The slot owns the player through its owner object.
//
// Main thread only.

#include "app/model/Seams.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>

namespace trellmoor {

class PlayerSlot {
public:
    struct Hooks {
        // Every write of the player.
        std::function<void()> changed;
        // A new player is in the slot (before `changed`).
        std::function<void(PlayerHandle&)> arrived;
        // The player is about to be torn down and let go.
        std::function<void(PlayerHandle&)> leaving;
    };
    // `owner` becomes the players' parent.
    PlayerSlot(QObject& owner, PlayerFactory& players, FullScreenPicture& fullScreen, Hooks hooks);

    PlayerHandle* player() const { return player_; }
    // Makes the player fit the selected report: keeps one that shows the same file (handing it the
    // report), replaces one of another file; false, with no player, when there is no report with a
    // picture.
    bool fit(const std::optional<FileReport>& report);
    // Hands a refreshed report to a player that shows its file.
    void refresh(const std::optional<FileReport>& report);
    // Lets a player go that does not show `url` (any player when there is no `url`).
    void keepOnly(const std::optional<std::filesystem::path>& url);
    // Lets the player go, when there is one.
    void clear();
    // Hands a caption file to the player; nothing without a player.
    void loadCaptions(const std::filesystem::path& file);
    void toggleFullScreen();
    // For the owner's destructor: lets the player go without announcing it.
    void release() { drop(); }

private:
    // Announces nothing: the caller writes `player_` and announces that.
    void drop();
    void set(PlayerHandle* player);

    QObject& owner_;
    PlayerFactory& players_;
    FullScreenPicture& fullScreen_;
    Hooks hooks_;
    PlayerHandle* player_ = nullptr;
};

} // namespace trellmoor
