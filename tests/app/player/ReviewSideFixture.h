#pragma once

// What the tests of the player's captions, notes and findings share: controllers on the scripted media
// framework over real files, so the review store names their records by content, and waiting for the
// background caption reads.

#include "PlayerTestSupport.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trellmoor::test {

inline VideoSummary videoOf(std::int64_t width, std::int64_t height, double rate, double duration) {
    VideoSummary video;
    video.width = width;
    video.height = height;
    video.frameRate = rate;
    video.durationSeconds = duration;
    return video;
}

class ReviewSideFixture : public ::testing::Test {
protected:
    // A media file of its own for each test: the scripted framework never reads it, the review store
    // only fingerprints it.
    std::filesystem::path uniqueMedia(const std::string& name = "spot.mov") {
        auto file = scratchFolder("media") / name;
        writeAll(file, "not really a movie " + QUuid::createUuid().toString().toStdString());
        return file;
    }

    std::unique_ptr<PlayerController> make(const std::filesystem::path& media, VideoSummary video,
                                           std::optional<FileReport> report = std::nullopt) {
        PlayerController::Services services;
        services.makeBackend = [this] {
            auto backend = std::make_unique<FakePlaybackBackend>();
            fake = backend.get();
            return backend;
        };
        services.stills = RecordingStills().source();
        return std::make_unique<PlayerController>(media, std::move(video), std::move(report), services);
    }

    // Runs the event loop until no caption read is running.
    static bool settle(PlayerController& player) {
        return waitFor([&] { return !player.captions().busy(); }, 60000);
    }

    static std::optional<FileReview> stored(const std::filesystem::path& media) {
        return ReviewStore::load(ReviewStore::fingerprint(media));
    }

    FakePlaybackBackend* fake = nullptr;
};

} // namespace trellmoor::test
