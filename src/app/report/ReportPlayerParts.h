#pragma once

// The few values the report page reads of the model's player, and when they change. The page looks the
// model's player up each time: the model replaces it.

#include "app/model/AppModel.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace trellmoor {

// What the page reads of a player; all absent without one.
struct ReportPlayerFacts {
    std::optional<double> currentSeconds;        // the channel meter's playhead
    std::optional<ReviewSignOff> signOff;        // of the player's review record
    std::optional<std::string> message;          // the player's last one-line message
    std::optional<std::string> notesNotice;      // the saved notes could not be read, and where they are
    std::optional<ProfileReport> captionSection; // the checks of the loaded caption track
};

// The player's values now. The caption section is built afresh each time, so it is asked for only when
// the captions change.
ReportPlayerFacts reportPlayerFacts(const PlayerHandle* player, bool withCaptionSection);
// Calls `changed` on the main thread when one of those values changes, and `captionsChanged` when the
// loaded caption track or its checks change, for as long as both the player and `context` live.
void watchReportPlayer(PlayerHandle* player, QObject* context, std::function<void()> changed,
                       std::function<void()> captionsChanged);

} // namespace trellmoor
