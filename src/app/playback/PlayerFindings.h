#pragma once

// The timed findings of the player's file in one list: the report's events and the spelling and
// doubled-word findings of the captions on show, merged by frame. Going to a finding seeks to it,
// selects it, switches on the guide or the captions that make it visible and rings its box on the
// picture while its frames show; next and previous step from finding to finding. Main thread only.

#include "kit/base/Geometry.h"
#include "kit/profiles/Report.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class PlayerController;

class PlayerFindings : public QObject {
    Q_OBJECT
public:
    // The box of the selected finding, ringed while the current frame lies in first...last.
    struct Highlight {
        NormalizedRect box;
        std::int64_t firstFrame = 0;
        std::int64_t lastFrame = 0;

        bool contains(std::int64_t frame) const { return firstFrame <= frame && frame <= lastFrame; }
        bool operator==(const Highlight&) const = default;
    };

    explicit PlayerFindings(PlayerController& player);

    // The caption findings of the track on show.
    std::vector<SignalEvent> captionEvents() const;
    // The report's events in their stored order when there are no caption findings; otherwise both,
    // sorted by frame, report events first on a shared frame.
    std::vector<SignalEvent> detectedEvents() const;

    const std::optional<std::string>& selectedEventID() const { return selectedEventID_; }
    const std::optional<Highlight>& highlight() const { return highlight_; }
    // The box to ring at `frame`, if any.
    std::optional<NormalizedRect> ringAt(std::int64_t frame) const;

    void goTo(const SignalEvent& event);
    // The finding after (before) the selected one in the list, or, with none selected, the first one
    // after (the last one before) the current frame. False when there is none.
    bool goToNext();
    bool goToPrevious();

    // Going to a note drops the selected finding and its ring.
    void clearSelection();

signals:
    void selectionChanged();

private:
    PlayerController& player_;
    std::optional<std::string> selectedEventID_;
    std::optional<Highlight> highlight_;
};

} // namespace trellmoor
