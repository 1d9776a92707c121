#pragma once

// Real player models on the scripted media framework, so the window builds whole player panes
// (picture, transport bar, timecode field, comments panel) without playing anything.

#include "PlayerTestSupport.h"

#include "app/model/AppModel.h"

namespace trellmoor::test {

inline PlayerFactory scriptedPlayers() {
    return [](const std::filesystem::path& url, const VideoSummary& video, const FileReport& report) {
        PlayerController::Services services;
        services.makeBackend = [] { return std::make_unique<FakePlaybackBackend>(); };
        services.stills = RecordingStills().source();
        return new PlayerController(url, video, report, std::move(services));
    };
}

} // namespace trellmoor::test
