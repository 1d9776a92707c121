/*
 * Keeps the window's player in step with the chosen report. A replacement is always a drop
 * followed by a set: the first closes the full-screen picture, tells the `leaving` hook and tears
 * the player down, the second parents the new player, stores it and announces it. Releasing does
 * the drop alone.
 */
#include "app/model/PlayerSlot.h"

namespace trellmoor {

namespace fs = std::filesystem;

PlayerSlot::PlayerSlot(QObject& owner, PlayerFactory& players, FullScreenPicture& fullScreen, Hooks hooks)
    : owner_(owner), players_(players), fullScreen_(fullScreen), hooks_(std::move(hooks)) {}

bool PlayerSlot::fit(const std::optional<FileReport>& report) {
    if (report && report->video && report->video->width > 0) {
        fs::path url(report->filePath);
        if (player_ && player_->url() == url) {
            player_->setReport(*report);
            return true;
        }
        // The old player is torn down before the factory is asked for the next. Without a usable
        // factory the slot ends up empty, yet the answer is still true, since the report has a
        // picture.
        drop();
        set(players_ ? players_(url, *report->video, *report) : nullptr);
        return true;
    }
    // Unlike `clear`, this runs `changed` even when the slot was already empty.
    drop();
    set(nullptr);
    return false;
}

void PlayerSlot::refresh(const std::optional<FileReport>& report) {
    if (report && player_ && player_->url() == fs::path(report->filePath))
        player_->setReport(*report);
}

void PlayerSlot::keepOnly(const std::optional<fs::path>& url) {
    if (player_ && (!url || player_->url() != *url)) {
        drop();
        set(nullptr);
    }
}

void PlayerSlot::clear() {
    if (player_) {
        drop();
        set(nullptr);
    }
}

void PlayerSlot::loadCaptions(const fs::path& file) {
    if (player_)
        player_->loadCaptions(file);
}

void PlayerSlot::toggleFullScreen() {
    if (!player_)
        return;
    if (!fullScreen_.isOpen())
        fullScreen_.open(*player_);
    else
        fullScreen_.close(player_);
}

void PlayerSlot::drop() {
    fullScreen_.close(player_);
    if (!player_)
        return;
    PlayerHandle* leaving = player_;
    if (hooks_.leaving)
        hooks_.leaving(*leaving);
    leaving->tearDown();
    // Deletion waits for the event loop, so a call of the player still on the stack can return
    // first.
    leaving->deleteLater();
    player_ = nullptr;
}

void PlayerSlot::set(PlayerHandle* player) {
    if (player)
        player->setParent(&owner_);
    player_ = player;
    if (player && hooks_.arrived)
        hooks_.arrived(*player);
    if (hooks_.changed)
        hooks_.changed();
}

} // namespace trellmoor
