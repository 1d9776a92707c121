/*
 * Builds the list of findings afresh on each call from the player's report and captions, so
 * nothing cached can go stale. Stepping forward or back looks up the selected id in a new list,
 * falls back to the current frame when it is not there, and ends in `goTo`, which sets the
 * selection. The selected id and the ring are the only state kept here; they change together,
 * before `selectionChanged` is emitted.
 */
#include "app/playback/PlayerFindings.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/review/CaptionReport.h"

#include <algorithm>

namespace trellmoor {

PlayerFindings::PlayerFindings(PlayerController& player) : player_(player) {}

std::vector<SignalEvent> PlayerFindings::captionEvents() const {
    const auto& track = player_.captions().track();
    const auto& spelling = player_.captions().spelling();
    // A track without a spelling result gives no findings, just as no track does.
    if (!track || !spelling)
        return {};
    return CaptionEvents::events(*spelling, *track, player_.frameRate());
}

std::vector<SignalEvent> PlayerFindings::detectedEvents() const {
    std::vector<SignalEvent> events;
    if (const auto& report = player_.report(); report && report->events)
        events = *report->events;
    auto captions = captionEvents();
    if (captions.empty())
        return events;
    events.insert(events.end(), captions.begin(), captions.end());
    // The caption findings were appended behind the report's, and only a stable sort is sure to
    // keep that order on a shared frame, where `goToNext` steps by place in the list.
    std::stable_sort(events.begin(), events.end(),
                     [](const SignalEvent& a, const SignalEvent& b) { return a.frame < b.frame; });
    return events;
}

std::optional<NormalizedRect> PlayerFindings::ringAt(std::int64_t frame) const {
    if (highlight_ && highlight_->contains(frame))
        return highlight_->box;
    return std::nullopt;
}

// The finding takes over from a selected note, and the ring is set or dropped before the signal
// and the seek, so whoever they wake reads the new state.
void PlayerFindings::goTo(const SignalEvent& event) {
    selectedEventID_ = event.id;
    player_.review().clearSelectedComment();
    if (event.box) {
        // A finding's end is the first frame after it. An end at or before the start would ring nothing:
        // such a finding is ringed on its first frame.
        std::int64_t last = std::max(event.frame, event.endFrame.value_or(event.frame) - 1);
        // A finding at frame 100 with end 110 is ringed on 100 to 109; with end 100, or no end, on
        // 100 alone.
        highlight_ = Highlight{*event.box, event.frame, last};
    } else {
        highlight_.reset();
    }
    emit selectionChanged();
    player_.seek(event.frame);

    switch (event.kind) {
    case SignalEvent::Kind::captionSpelling:
    case SignalEvent::Kind::captionDoubled:
        player_.captions().setShown(true);
        break;
    case SignalEvent::Kind::safeZone: {
        GuideOptions options = player_.guideOptions();
        const auto& video = player_.video();
        // The zones that fit the picture's shape join those already switched on; none is switched
        // off.
        for (const auto& zone :
             PlatformZoneCatalog::zones(classifyAspect(video.width, video.height, aspectTolerance)))
            options.platformZoneIDs.insert(zone.id);
        player_.setGuideOptions(options);
        break;
    }
    case SignalEvent::Kind::safeArea: {
        GuideOptions options = player_.guideOptions();
        options.safeAreas = true;
        player_.setGuideOptions(options);
        break;
    }
    default:
        break;
    }
}

bool PlayerFindings::goToNext() {
    auto events = detectedEvents();
    // Without a selection no id matches, and a selected finding that has left the list is not
    // found either: both cases search by frame.
    auto selected = std::find_if(events.begin(), events.end(),
                                 [&](const SignalEvent& event) { return event.id == selectedEventID_; });
    auto next = events.end();
    if (selected != events.end()) {
        next = std::next(selected);
    } else {
        // The nearest one after the current frame, also when the report's list is not in frame order.
        const std::int64_t frame = player_.currentFrame();
        // With findings at 30, 10 and 20 and the playhead at 5 this picks 10; on a shared frame
        // the first in the list wins.
        for (auto it = events.begin(); it != events.end(); ++it)
            if (it->frame > frame && (next == events.end() || it->frame < next->frame))
                next = it;
    }
    if (next == events.end())
        return false;
    goTo(*next);
    return true;
}

bool PlayerFindings::goToPrevious() {
    auto events = detectedEvents();
    auto selected = std::find_if(events.begin(), events.end(),
                                 [&](const SignalEvent& event) { return event.id == selectedEventID_; });
    if (selected != events.end()) {
        // Stepping does not wrap round: the first finding has none before it.
        if (selected == events.begin())
            return false;
        goTo(*std::prev(selected));
        return true;
    }
    const std::int64_t frame = player_.currentFrame();
    auto previous = events.end();
    // The mirror of the search in `goToNext`: `>=` lets the last in the list win on a shared
    // frame.
    for (auto it = events.begin(); it != events.end(); ++it)
        if (it->frame < frame && (previous == events.end() || it->frame >= previous->frame))
            previous = it;
    if (previous == events.end())
        return false;
    goTo(*previous);
    return true;
}

void PlayerFindings::clearSelection() {
    // Without this, clearing nothing would still wake every listener.
    if (!selectedEventID_ && !highlight_)
        return;
    selectedEventID_.reset();
    highlight_.reset();
    emit selectionChanged();
}

} // namespace trellmoor
