#pragma once

// What the report page uses of the model's player, made by small factory functions so that the
// player's own views replace these stand-ins without touching the page: the player pane at the top of
// the results, the comments panel beside or below them, and the few values the page reads of the
// player. Each looks the model's player up when it runs: the model replaces it.

#include "app/model/AppModel.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QWidget>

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

// The picture with its transport. The page shows it while the model has a player.
QWidget* makeReportPlayerPane(AppModel& model, QWidget* parent);
// The review notes beside the results; `onSignOff` runs after the shown file's sign-off changed.
QWidget* makeReportCommentsPanel(AppModel& model, std::function<void()> onSignOff, QWidget* parent);
// The player's values now. The caption section is built afresh each time, so it is asked for only when
// the captions change.
ReportPlayerFacts reportPlayerFacts(const PlayerHandle* player, bool withCaptionSection);
// Calls `changed` on the main thread when one of those values changes, and `captionsChanged` when the
// loaded caption track or its checks change, for as long as both the player and `context` live.
void watchReportPlayer(PlayerHandle* player, QObject* context, std::function<void()> changed,
                       std::function<void()> captionsChanged);

} // namespace trellmoor
